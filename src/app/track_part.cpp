/*
 * Brings up and tears down the audio side of the program: window classes, mutexes, lookup tables,
 * MIDI and capture devices, and the tray. StartAudioPart runs the steps in an order where later
 * ones use what earlier ones made, and ShutdownAudioPart stops the activity before it frees the
 * objects and closes the mutexes. Mutex creation fills only empty slots and the sine table frees
 * its predecessor, so both can be repeated. The mutex handles and device pointers are globals
 * shared with other modules, while the sine table pointer is defined here.
 */
#include "app/track_part.h"

#include <cmath>
#include <cstdlib>

#include "app/globals.h"
#include "app/program_entry.h"
#include "app/track_document.h"
#include "devices/audio_part_devices.h"
#include "devices/audio_state.h"
#include "devices/run_end_services.h"
#include "devices/input_assistant.h"
#include "devices/recording.h"
#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/instrument_types.h"
#include "engine/wave_open.h"
#include "model/contour_edits.h"
#include "model/globals.h"
#include "rhythm/voice_patterns.h"
#include "trackview/trackview_state.h"
#include "trackview/waveview_window.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"
#include "unicode/utils/uni_user.h"

double* g_sineTable = nullptr;

namespace {

// The two mutexes no code takes; made and closed with the others all the same.
HANDLE g_spareMutexA = nullptr;
HANDLE g_spareMutexB = nullptr;

// Holds the addresses of the handle variables, so creating and closing write straight into the
// owners' globals. An entry too few would leave a null pointer at the end, which both loops would
// dereference.
HANDLE* const kTrackPartMutexSlots[kTrackPartMutexes] = {
    &g_sliceMutex,       &g_waveviewPaintMutex, &g_analysisReadGate, &g_spareMutexA,
    &g_trackFileMutex,   &g_liveNoteQueueMutex, &g_modelMutex,       &g_playbackMutex,
    &g_playbackFillMutex, &g_spareMutexB,       &g_trackIdMutex,     &g_poolMutex,
    &g_blockResultMutex,
};

void RegisterTrackWindowClasses() {
    WNDCLASSEXW frame{};
    frame.cbSize = sizeof frame;
    frame.lpfnWndProc = WaveviewWndProc;
    frame.cbWndExtra = 4;
    frame.hInstance = g_hInstance;
    frame.hIcon = LoadIconW(g_hInstance, MAKEINTRESOURCEW(184));
    frame.hIconSm =
        static_cast<HICON>(LoadImageW(g_hInstance, MAKEINTRESOURCEW(184), IMAGE_ICON, 0, 0, 0));
    frame.lpszClassName = u"WaveviewM";
    UniRegisterClassEx(&frame);
    WNDCLASSEXW view{};
    view.cbSize = sizeof view;
    // Without CS_DBLCLKS Windows sends a window no double-click messages; CS_VREDRAW repaints the
    // whole client area when the height changes.
    view.style = CS_VREDRAW | CS_DBLCLKS;
    view.lpfnWndProc = WaveviewWndProc;
    view.cbWndExtra = 4;
    view.hInstance = g_hInstance;
    view.lpszClassName = u"Waveview";
    UniRegisterClassEx(&view);
}

// Versions 4.10 and 4.90 are Windows 98 and Me. Version 4.0 gives false, and so does a failed
// query.
bool IsWindows9x() {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    if (!GetVersionExW(&version)) return false;
    return version.dwMajorVersion == 4 &&
           (version.dwMinorVersion == 10 || version.dwMinorVersion == 90);
}

}  // namespace

void CreateTrackPartMutexes() {
    for (HANDLE* slot : kTrackPartMutexSlots)
        if (!*slot) *slot = UniCreateMutex();
}

// Nulling each slot makes a second call do nothing and lets CreateTrackPartMutexes fill the slots
// again.
void CloseTrackPartMutexes() {
    for (HANDLE* slot : kTrackPartMutexSlots) {
        if (*slot) CloseHandle(*slot);
        *slot = nullptr;
    }
}

HANDLE* const* TrackPartMutexSlots() {
    return kTrackPartMutexSlots;
}

void BuildSineTable() {
    FreeSineTable();
    auto* table = static_cast<double*>(std::malloc(kSineTableEntries * sizeof(double)));
    if (!table) return;
    // The half step samples the middle of each slot, so a lookup that truncates the phase is off
    // by at most half a step: entry 0 is sin(pi / 32768), about 0.000096, not 0.
    for (uint32_t i = 0; i < kSineTableEntries; ++i)
        table[i] = std::sin(2.0 * M_PI * (i + 0.5) / kSineTableEntries);
    // Set only once the table is full; after a failed allocation it stays null.
    g_sineTable = table;
}

void FreeSineTable() {
    std::free(g_sineTable);
    g_sineTable = nullptr;
}

// The order matters: the mutexes exist before the MIDI and port objects are activated, and the
// devices are enumerated before the chosen indices are checked against the counts.
void StartAudioPart(bool recover) {
    RegisterTrackWindowClasses();
    if (g_currentTrack >= 0 && g_currentTrack < kMaxTracks) {
        g_tracks[g_currentTrack].notesDoneFrame = 0;
        g_tracks[g_currentTrack].slicesReadyFrame = 0;
    }
    // A start-up after an earlier one in the same process (tests) frees the
    // copies that one left, rather than dropping them.
    FreePreviewContours();
    // No drag has run yet: the drag's copies start empty.
    g_dragContourCopies = nullptr;
    g_dragNoteCount = 0;
    g_waveFormat = nullptr;
    for (void*& buffer : g_loadedAudioBuffers) buffer = nullptr;
    BuildLoudnessTables();
    CreateTrackPartMutexes();
    for (WCHAR* title : g_sourceTitles) title[0] = 0;
    g_documentTitle[0] = 0;
    BuildSineTable();
    if (!recover) ResetAudioState(FALSE, FALSE);

    delete g_midiLiveCntrl;
    g_midiLiveCntrl = new MIDILivePortCntrl();
    if (g_midiLiveCntrl->ActivatePort() == 1) {
        g_midiInputDeviceCount = 0;
        g_midiLiveCntrl->EnumerateMIDIRecordingDevices();
    }
    // The enumeration runs its callback for each device before it returns, so it has finished when
    // the indices are checked below.
    g_captureDeviceCount = 0;
    DirectSoundCaptureEnumerateW(EnumCaptureDeviceCallback, nullptr);

    // An index outside the devices now present falls back to 0: with two devices, 0 and 1 stay and
    // 2 becomes 0. With no device the index is 0 as well, so the MIDI keyboard choice is switched
    // off separately.
    if (g_recordingDevice < 0 || g_recordingDevice >= g_captureDeviceCount) g_recordingDevice = 0;
    if (g_midiInputDevice < 0 || g_midiInputDevice >= g_midiInputDeviceCount) g_midiInputDevice = 0;
    if (g_midiInputDeviceCount <= 0) g_recordFromMidiKeyboard = 0;

    InitTrayMenu();
    delete g_portCntrl;
    g_portCntrl = new PortCntrl(u"No error recorded.", IsWindows9x());
    // A port that does not activate is deleted at once, so a null g_portCntrl means that no port
    // is available.
    if (g_portCntrl->ActivatePort() == 0) {
        delete g_portCntrl;
        g_portCntrl = nullptr;
    }
    UpdateTrayState();
    if (g_midiDeviceActive) EnableMidiInputDevice();
    LoadInstrumentTypes();
    InitVoicePatternTables();
}

// Recording and live note output stop before the port objects are deleted, and the mutexes close
// after the audio state has been reset.
void ShutdownAudioPart() {
    if (g_midiDeviceMode && g_isRecording) StopOrCancelRecording(true);
    StopLiveNoteOut();
    DeletePortCntrl();
    delete g_midiLiveCntrl;
    g_midiLiveCntrl = nullptr;
    FreePluginMidiEvents();
    ResetAudioState(FALSE, FALSE);
    ForgetInterfaceThread();
    FreeSineTable();
    FreeInstrumentTypes();
    CloseTrackPartMutexes();
    WCHAR backup[MAX_PATH];
    // Each test guards the next: without a path, or without a backup file, nothing is removed. A
    // backup that cannot be deleted only leaves its text in g_errorBlock; no message is shown
    // here.
    if (SharedPath(backup, u"_MVBackupFile_") &&
        GetFileAttributesW(backup) != INVALID_FILE_ATTRIBUTES && UniRemove(backup) != 0) {
        g_errorBlock.number = 0;
        LoadLibraryText(25012, g_errorBlock.message, 252);
    }
}
