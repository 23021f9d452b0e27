/*
 * Records from a MIDI keyboard into the current or a new track. RecordFromMidiKeyboard makes the
 * track, selects the device and prepares the view, then calls StartMidiRecording directly or hands
 * it to the count-in. From then on MidiRecordTimer fetches events until StopMidiRecording ends the
 * input and finishes the track. g_midiCountInPending tells a stop during the count-in, before the
 * input was opened, from the stop of a running recording.
 */
#include "devices/midi_recording.h"

#include "app/globals.h"
#include "app/program_entry.h"
#include "app/track_part.h"
#include "app/track_save.h"
#include "devices/audio_state.h"
#include "devices/capture.h"
#include "devices/midi_input.h"
#include "devices/playback.h"
#include "devices/recording.h"
#include "devices/run_end_services.h"
#include "devices/work_wave.h"
#include "engine/analysis_setup.h"
#include "model/globals.h"
#include "model/note_edits.h"
#include "model/timebase.h"
#include "trackview/track_creation.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/message.h"
#include "unicode/utils/toolpane.h"

// Owner of the keyboard recording's state; see midi_recording.h.
int32_t g_firstRecordedNote = 0;

namespace {

enum : UINT {
    kRecordedAudioText = 10336,
    kMidiRecordingTipText = 10431,
    kMidiDeviceUnavailableText = 11506,
};

// The poll's re-entry guard: a message box shown by the poll serves timers.
uint8_t g_midiPollRunning = 0;

bool RecordingHasCurrentTrack() {
    return g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < g_trackCount;
}

int RefuseKeyboardRecording() {
    g_trackUndoSaved = 1;
    return 1;
}

// The index is checked against the table's size as well as the device count, so the pointer
// returned lies inside the global table. Null leads to the device message.
const GUID* ChosenMidiInputDevice() {
    if (g_midiInputDevice < 0 || g_midiInputDevice >= g_midiInputDeviceCount ||
        g_midiInputDevice >= kMidiInputListEntries)
        return nullptr;
    return &g_midiInputDevices[g_midiInputDevice];
}

}  // namespace

int RecordFromMidiKeyboard(BOOL newTrack) {
    if (newTrack || g_trackCount == 0) {
        // The new track goes right after the current one, so with track 2 current it gets index 3;
        // in an empty song it gets 0.
        const int32_t index = g_trackCount == 0 ? 0 : g_currentTrack + 1;
        if (!CreateNewTrack(index, FALSE, FALSE, FALSE, 2)) return RefuseKeyboardRecording();
    }
    const GUID* device = ChosenMidiInputDevice();
    if (!g_midiLiveCntrl || !device || !g_midiLiveCntrl->SelectMIDIRecordingDevice(device)) {
        ShowMessageId(kMidiDeviceUnavailableText);
        return RefuseKeyboardRecording();
    }
    if (PrepareCaptureFormat(FALSE) != 0) return RefuseKeyboardRecording();
    SetTrackAnalysisParameters(g_currentTrack);
    g_capturedBytes = 0;
    g_recordedSeconds = 0;
    g_pendingPasteKind = 0;
    CreateWaveviewWindow();
    StatusBar_SetTextId(kMidiRecordingTipText);
    g_midiCountInPending = 0;
    // Mode 2 counts in for any track, mode 1 just when the current track is not the first.
    const bool countIn =
        g_newTrackFlagsMode == 2 || (g_newTrackFlagsMode == 1 && g_currentTrack > 0);
    if (countIn) {
        StartCountIn(newTrack != FALSE, kMidiCountInTimer, StartMidiRecording);
        g_midiCountInPending = 1;
        SetRecordButtonState(1);
        KeepRecordingInView();
        return 0;
    }
    StartMidiRecording(nullptr, 0, 0, 0);
    return 0;
}

void CALLBACK StartMidiRecording(HWND window, UINT, UINT_PTR, DWORD) {
    // A window timer repeats until it is killed, so without this the recording would be started
    // again and again. A null window means a direct call with no timer.
    if (window) KillTimer(window, kMidiCountInTimer);
    g_midiCountInPending = 0;
    const int32_t track = g_currentTrack < 0 ? 0 : g_currentTrack;
    const float offset = static_cast<float>(FramesToSeconds(
        static_cast<uint32_t>(track) < g_trackCount ? g_tracks[track].frameCount : 0, track));
    if (!g_midiLiveCntrl || !g_midiLiveCntrl->StartMidiInput(offset)) {
        ShowMessageId(kMidiDeviceUnavailableText);
        // The count-in's state is over; the record button goes back.
        SetRecordButtonState(0);
        return;
    }
    // Has to be read before the poll can add notes, because StopMidiRecording sorts from this
    // index.
    g_firstRecordedNote = RecordingHasCurrentTrack()
                              ? static_cast<int32_t>(g_tracks[g_currentTrack].noteLists[0].count)
                              : 0;
    if (g_hwndFrame) SetTimer(g_hwndFrame, kMidiRecordTimer, kMidiRecordPollMs, MidiRecordTimer);
    g_midiRecording = 1;
    g_isRecording = 0;
    g_isOpeningAudio = 0;
    SetRecordButtonState(2);
    if (!g_midiDeviceMode && RecordingHasCurrentTrack() && g_tracks[g_currentTrack].frameCount == 0)
        SetRecordedSourceNames(kRecordedAudioText);
}

void CALLBACK MidiRecordTimer(HWND, UINT, UINT_PTR, DWORD) {
    if (g_midiPollRunning) return;
    g_midiPollRunning = 1;
    if (g_midiLiveCntrl) g_midiLiveCntrl->GetEvents();
    KeepRecordingInView();
    g_midiPollRunning = 0;
}

void KeepRecordingInView() {
    ScrollToRecordingEnd();
    if (IsRealHandle(g_hwndWaveview) && IsWindow(g_hwndWaveview) && IsWindowVisible(g_hwndWaveview))
        InvalidateRect(g_hwndWaveview, nullptr, FALSE);
}

int StopMidiRecording() {
    // The poll ends first, so that it fetches no further events while the recording is wound up.
    if (g_hwndFrame) KillTimer(g_hwndFrame, kMidiRecordTimer);
    StopMidiPlayback();
    if (g_midiLiveCntrl) g_midiLiveCntrl->StopMidiInput();
    g_midiRecording = 0;
    // The mutex is held while the work file changes; INFINITE blocks this thread until another
    // holder lets go.
    if (g_trackFileMutex) WaitForSingleObject(g_trackFileMutex, INFINITE);
    ScrambleTrackWave();
    if (g_trackFileMutex) ReleaseMutex(g_trackFileMutex);
    if (!g_midiCountInPending) {
        g_trackUndoSaved = 0;
        if (RecordingHasCurrentTrack()) {
            const int32_t count = static_cast<int32_t>(g_tracks[g_currentTrack].noteLists[0].count);
            // With 40 notes before the recording and 52 now, notes 40 to 51 are sorted. After a
            // stop in the count-in, g_firstRecordedNote still has its older value, so the loop is
            // skipped.
            for (int32_t n = g_firstRecordedNote < 0 ? 0 : g_firstRecordedNote; n < count; ++n)
                SortChordEntriesByPitch(n);
        }
    }
    FinishRecording();
    // Comes after FinishRecording so that the backup is made from the finished track.
    if (g_applicationMode) AutoBackup(TRUE);
    return 0;
}
