/*
 * Starts, stops and cancels recordings into the current track, and keeps the clock, button and
 * status text in step with them. ToggleRecording is the hub: it tests the shared state flags in a
 * fixed order, ends whatever is under way, and otherwise checks the conditions and starts an audio
 * or MIDI keyboard recording. An audio start opens the capture device, then lets a punch-in cut
 * the track, then sets the byte, sample and frame counters to the end of the existing audio.
 * FinishRecording puts the cut part back behind the take and resets the display, on the interface
 * thread when a relay window exists.
 */
#include "devices/recording.h"

#include <algorithm>
#include <cmath>
#include <string_view>
#include <vector>

#include "app/globals.h"
#include "app/program_entry.h"
#include "app/toolbars.h"
#include "app/track_document.h"
#include "app/track_part.h"
#include "devices/audio_part_devices.h"
#include "devices/audio_state.h"
#include "devices/capture.h"
#include "devices/live_output.h"
#include "devices/midi_playback.h"
#include "devices/midi_recording.h"
#include "devices/playback.h"
#include "devices/run_end_services.h"
#include "devices/sound_messages.h"
#include "devices/work_wave.h"
#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/internal/analysis_run.h"
#include "engine/notes/note_building.h"
#include "engine/wave_open.h"
#include "model/bars.h"
#include "model/globals.h"
#include "model/records.h"
#include "model/selection.h"
#include "model/timebase.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "render/render.h"
#include "score/score_session.h"
#include "trackview/hover.h"
#include "trackview/level_meter.h"
#include "trackview/selection_range.h"
#include "trackview/time_edits.h"
#include "trackview/track_commands.h"
#include "trackview/track_creation.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"
#include "trackview/view_scrolling.h"
#include "unicode/utils/clock.h"
#include "unicode/utils/drag.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"
#include "unicode/utils/toolpane.h"
#include "unicode/utils/uni_user.h"
#include "unicode/utils/worker.h"

// Owner of the recording state; see recording.h.
std::atomic<uint8_t> g_audioCountInPending{0};
std::atomic<uint8_t> g_midiCountInPending{0};
// Centiseconds, as Clock_Centiseconds returns them; the same holds for g_lastToggleTime.
int32_t g_countInStartTime = 0;
uint8_t g_resetBeforeRecording = 0;
std::atomic<uint8_t> g_punchInRecording{0};
float g_punchInTailLength = 0.0f;
// The place within its bar, as a fraction, where the set-aside part began. FinishRecordingHere
// uses it to bring that part back at the same place in a later bar.
float g_punchInBarPos = 0.0f;
int32_t g_lastToggleTime = 0;
WCHAR g_recordingClockLabel[kRecordingClockText] = {};
WCHAR g_recordingClockTimes[2][kRecordingClockText] = {};
WCHAR g_recordingStatusText[kRecordingStatusLength] = {};

namespace {

enum : UINT {
    IDS_RECORDING = 10315,
    IDS_PLEASE_WAIT = 10316,
    IDS_OPENING = 10328,
    IDS_LOW_DISK = 10333,
    IDS_OPENING_AUDIO = 10335,
    IDS_NO_WAVE_TRACK = 10348,
    IDS_BLANK_STATUS = 10429,
    IDS_OPENING_TIP = 10430,
    IDS_RECORDING_TIP = 10431,
    IDS_FINISHING_TIP = 10432,
    IDS_PREPARING = 10665,
    IDS_UPDATING_TRACK = 10666,
    IDS_AUDIO_TRACK_NAME = 10745,
};

constexpr uint32_t kRecordingDiskReserve = 104857600;  // 100 MiB
// Centiseconds, so a tenth of a second.
constexpr int32_t kToggleRepeatCs = 10;
constexpr UINT kRelayCallMessage = WM_APP + 20;

// The button labels and status tips of the four record button states.
constexpr UINT kRecordLabels[4] = {194, 222, 217, 218};
// Both tables are indexed by the kind given to SetRecordButtonState, so their entries must stay in
// step. The code here passes 0 once a recording has ended, 1 during the count-in and 3 while the
// engine finishes.
constexpr UINT kRecordTips[4] = {11618, 11616, 11565, 11617};

// The samples of the part of the track a punch-in set aside, to follow the
// take with its notes.  User-interface thread.
std::vector<uint8_t> g_punchInAudio;

// The relay window of the interface thread (see RunOnInterfaceThread).
HWND g_relayWindow = nullptr;
DWORD g_interfaceThreadId = 0;

LRESULT CALLBACK RelayWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // lParam points at a function object owned by the sending thread. That works because
    // SendMessage keeps the sender waiting until this returns; with a posted message the object
    // could be gone by then.
    if (message == kRelayCallMessage && lParam) {
        (*reinterpret_cast<const std::function<void()>*>(lParam))();
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

// A message-only window on the thread that starts a recording; it stays for
// the process.
void EnsureRelayWindow() {
    g_interfaceThreadId = GetCurrentThreadId();
    // A window handle can outlive its window or belong to an earlier interface thread, so the old
    // one is kept only if it still exists and was created by this thread. A window's messages are
    // handled by the thread that created it.
    if (g_relayWindow && IsWindow(g_relayWindow) &&
        GetWindowThreadProcessId(g_relayWindow, nullptr) == g_interfaceThreadId)
        return;
    static const WCHAR kClass[] = u"MelvantaRecordingRelay";
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = RelayWndProc;
    windowClass.lpszClassName = kClass;
    RegisterClassW(&windowClass);  // fails harmlessly once registered
    g_relayWindow =
        UniCreateWindowEx(0, kClass, u"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

bool HaveCurrentTrack() {
    // The negative test has to come first: cast to unsigned, -1 would become a huge index.
    return g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < g_trackCount;
}

void HideLevelMeter() {
    if (IsRealHandle(g_hwndMeter) && IsWindow(g_hwndMeter) && IsWindowVisible(g_hwndMeter))
        ShowWindow(g_hwndMeter, SW_HIDE);
}

// The end of a cancelled count-in: the recording never started, and an empty
// track it made goes again.
void EndCountIn() {
    // The count-in flags are still set during this call, which tells FinishRecordingHere to put a
    // punch-in part straight back without blank time to line up the bars. Clearing them first
    // would lengthen a track into which nothing was recorded.
    FinishRecording();
    g_audioCountInPending = 0;
    g_midiCountInPending = 0;
    // The track goes only if it has no frames and no other recording state is active, so a track
    // with content survives a cancelled count-in.
    if (HaveCurrentTrack() && g_tracks[g_currentTrack].frameCount == 0 && !g_isRecording &&
        g_captureStopping < 0 && !g_pluginFeeding && !g_isOpeningAudio && !g_midiRecording &&
        !g_punchInRecording)
        DeleteTrack(g_currentTrack, FALSE);
    HideLevelMeter();
}

// The count-in applies outside virtual MIDI input mode by the metronome
// setting: 2 always, 1 for every track but the first.
bool CountInApplies() {
    if (g_midiDeviceMode) return false;
    return g_newTrackFlagsMode == 2 || (g_newTrackFlagsMode == 1 && g_currentTrack > 0);
}

LPCGUID ChosenCaptureDevice() {
    if (g_recordingDevice >= 0 && g_recordingDevice < g_captureDeviceCount)
        return g_captureDeviceGuids[g_recordingDevice];
    // With a null device GUID DirectSound opens the default capture device, so a choice outside
    // the list falls back to that.
    return nullptr;
}

// Writes minutes and seconds with two decimals: 75.5 seconds gives 1 minute and a rest of 15.5,
// shown as 1:15.50. Negative times show as zero.
void FormatClock(WCHAR* out, double seconds) {
    seconds = std::max(0.0, seconds);
    const int minutes = static_cast<int>(seconds / 60);
    _snwprintf(out, kRecordingClockText, u"%d:%05.2f", minutes, seconds - 60.0 * minutes);
    // _snwprintf leaves out the terminator when the text fills the buffer, so the last place is
    // set by hand.
    out[kRecordingClockText - 1] = 0;
}

// Holds g_modelMutex (when it exists) for the edits of one step.
class ModelEdit {
public:
    ModelEdit() {
        if (g_modelMutex) WaitForSingleObject(g_modelMutex, INFINITE);
    }
    ~ModelEdit() {
        if (g_modelMutex) ReleaseMutex(g_modelMutex);
    }
    // A copy would release the mutex a second time.
    ModelEdit(const ModelEdit&) = delete;
    ModelEdit& operator=(const ModelEdit&) = delete;
};

// Bytes of the current track's work WAV up to frame (one channel).
uint32_t WaveBytesAtFrame(uint32_t frame) {
    // Frame to sample, then sample to byte: with a block align of 2, sample 1000 lies at byte
    // 2000. A block align of 0 counts as 1, so the result is not forced to 0.
    const TrackRecord& track = g_tracks[g_currentTrack];
    return FrameToSample(frame) * std::max<uint32_t>(1, track.waveFormat.nBlockAlign);
}

// Where a punch-in starts: the end of the selection as the user left it
// (the track's set-up for recording changes the selection).
struct PunchInPoint {
    float start;            // seconds
    bool replaceSelection;  // a time selection ends there and the take replaces it
    float selectionStart;
};

// StartAudioRecording must call this before it touches the track, and hands the result to
// PreparePunchIn once the device is ready.
PunchInPoint FindPunchInPoint() {
    PunchInPoint point{};
    // Without bar lines a bar number means nothing: the selection's own end.
    const bool barred = g_tracks[FindReferenceTrack()].barCount > 0;
    point.start = barred ? BarToTime(SelectionEndBar()) : SelectionEndTime();
    point.replaceSelection = g_timeSelActive && g_timeSelEnd > g_timeSelStart;
    point.selectionStart = g_timeSelStart;
    return point;
}

// Punch-in: recording into a track that has audio starts at the end of the
// selection; blank time pads the track up to there, and the part after it
// goes aside (its notes into the track clipboard, its samples into
// g_punchInAudio) for FinishRecording to put back after the take.  With a
// time selection the selected span is replaced by the take.
void PreparePunchIn(const PunchInPoint& point) {
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    StatusBar_SetTextId(IDS_PREPARING);
    ModelEdit edit;
    const TrackRecord& track = g_tracks[g_currentTrack];
    // A remainder of half a frame or less counts as none, so rounding in the times does not set
    // aside a sliver of the track.
    const double halfFrame = 0.5 * track.secondsPerFrame;
    auto trackEnd = [] {
        return static_cast<float>(FramesToSeconds(g_tracks[g_currentTrack].frameCount, -1));
    };
    float end = trackEnd();
    float start = point.start;
    // A start beyond the track's end is reached with blank time: on a 10 second track with a start
    // at 12, 2 seconds go in at 10. Both ends are then read again from the track, which leaves no
    // rest to set aside.
    if (start > end) {
        InsertBlankTime(end, start - end);
        end = start = trackEnd();
    }
    // Taken before time is removed below, while the track still has its old length.
    g_punchInBarPos = BarFractionAt(FALSE, start);
    const float rest = end - start;
    g_punchInAudio.clear();
    // The notes and samples have to be copied out before removeTimeFromSong cuts the same span.
    // Setting g_punchInRecording here is what later makes FinishRecordingHere put them back.
    if (rest > halfFrame) {
        g_selectionKind = 3;
        copyTimeToClipboard(TRUE, start, rest);
        // The audio goes aside whole, also what lies past the last frame.
        const uint32_t frame = static_cast<uint32_t>((start + 0.0005) / track.secondsPerFrame);
        WaitForSingleObject(g_trackFileMutex, INFINITE);
        TakeTrackWaveTail(WaveBytesAtFrame(frame), &g_punchInAudio);
        ReleaseMutex(g_trackFileMutex);
        g_punchInTailLength = rest;
        g_punchInRecording = 1;
        g_pendingPasteKind = 0;
    }
    if (point.replaceSelection && point.selectionStart < start) {
        // One cut takes both the selected span and the part behind it. With a 60 second track and
        // 20 to 30 selected, 30 to 60 has been set aside, 20 to 60 is removed, and the take starts
        // at 20. The selection collapses to that point.
        removeTimeFromSong(TRUE, point.selectionStart, end - point.selectionStart);
        g_timeSelActive = 1;
        g_timeSelStart = g_timeSelEnd = point.selectionStart;
    } else if (rest > halfFrame) {
        removeTimeFromSong(TRUE, start, rest);
    }
    g_trackUndoSaved = 0;
    StatusBar_SetTextId(IDS_BLANK_STATUS);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

// The part a punch-in set aside comes back at the track's end: its samples
// after the audio (silence filling any gap), its notes over the same time.
void RestorePunchInPart() {
    // Measured before anything is appended, so samples and notes come back at the same time.
    const float end = static_cast<float>(FramesToSeconds(g_tracks[g_currentTrack].frameCount, -1));
    if (!g_punchInAudio.empty()) {
        WaitForSingleObject(g_trackFileMutex, INFINITE);
        const int64_t size =
            AppendTrackWave(WaveBytesAtFrame(g_tracks[g_currentTrack].frameCount),
                            g_punchInAudio.data(), static_cast<uint32_t>(g_punchInAudio.size()));
        if (size >= 0) g_capturedBytes = static_cast<uint32_t>(size);
        ReleaseMutex(g_trackFileMutex);
        // Shown after the mutex is released, so the track file is not locked while the message is
        // up. The notes are still pasted below when the samples could not be written.
        if (size < 0) ShowError(u"Wav work file could not be opened.");
    }
    g_punchInAudio.clear();
    // clear alone keeps the memory, and the part may hold minutes of audio.
    g_punchInAudio.shrink_to_fit();
    // Any kind but 0 pastes; what happened to the selection meanwhile does
    // not decide whether the part comes back.
    g_selectionKind = 3;
    PasteTime(TRUE, end, 0, 0);
}

// The track's frames reach at least to the end of its audio, so that the
// part a punch-in set aside comes back behind the whole take.
void CoverTrackWave() {
    TrackRecord& track = g_tracks[g_currentTrack];
    const double samplesPerFrame = track.secondsPerFrame * track.waveFormat.nSamplesPerSec;
    // Written as a negation so that a NaN also leaves here, before the division below.
    if (!(samplesPerFrame > 0)) return;
    WaitForSingleObject(g_trackFileMutex, INFINITE);
    // With no data and offset 0 the call serves just to learn how many bytes the file holds.
    const int64_t bytes = AppendTrackWave(0, nullptr, 0);
    ReleaseMutex(g_trackFileMutex);
    if (bytes <= 0) return;
    const double samples =
        static_cast<double>(bytes) / std::max<uint32_t>(1, track.waveFormat.nBlockAlign);
    // A partly filled last frame counts as a whole one. At 441 samples per frame, 441100 samples
    // make 1000.23 frames, so 1001; exactly 441000 make 1000, and the 0.001 keeps a rounding error
    // from turning that into 1001. The count is raised but not lowered.
    const auto frames = static_cast<uint32_t>(std::ceil(samples / samplesPerFrame - 0.001));
    if (frames > track.frameCount) track.frameCount = frames;
}

// The work WAV a recording into a track with audio continues: silence fills
// it up to the track's end, so that the take starts where its notes do.  Its
// data bytes, or -1.
int64_t ContinueTrackWave() {
    WaitForSingleObject(g_trackFileMutex, INFINITE);
    const int64_t size =
        AppendTrackWave(WaveBytesAtFrame(g_tracks[g_currentTrack].frameCount), nullptr, 0);
    ReleaseMutex(g_trackFileMutex);
    return size;
}

// The audio start proper (steps after the checks): the device, the track,
// the format, the ring and the work WAV.  1 on failure.
int StartAudioRecording(BOOL newTrack) {
    // A punch-in needs an existing track of more than one frame, outside virtual MIDI input mode
    // and plugin sessions. Other recordings get an empty point that is not used.
    const bool punchIn = !newTrack && !g_midiDeviceMode && !g_pluginSession && HaveCurrentTrack() &&
                         g_tracks[g_currentTrack].frameCount > 1;
    const PunchInPoint punchInPoint = punchIn ? FindPunchInPoint() : PunchInPoint{};
    std::fill(std::begin(g_captureNotifyPositions), std::end(g_captureNotifyPositions),
              DSBPOSITIONNOTIFY{});
    g_captureBufferBytes = 0;
    g_captureBlockBytes = 0;
    delete g_captureWaveFile;
    g_captureWaveFile = nullptr;
    ReleaseCaptureObjects();
    g_captureDeviceOpen =
        SUCCEEDED(DirectSoundCaptureCreate(ChosenCaptureDevice(), &g_captureDevice, nullptr)) &&
        g_captureDevice;
    if (!g_captureDeviceOpen) {
        g_captureDevice = nullptr;
        ShowNoSoundDevice(true);
        return 1;
    }

    if (newTrack || g_trackCount == 0) {
        // A new track goes directly after the current one, or to index 0 when there are none.
        const int32_t index = g_trackCount == 0 ? 0 : g_currentTrack + 1;
        if (!CreateNewTrack(index, FALSE, TRUE, FALSE, 2)) {
            ReleaseCaptureObjects();
            // A track that was not created ends the start with 0 rather than 1, so the caller does
            // not see it as a failure.
            return 0;
        }
    }
    MarkCurrentTrackAsAudio();

    if (PrepareCaptureFormat(TRUE) != 0) {
        ReleaseCaptureObjects();
        return 1;
    }
    g_maxSimultaneousPitches = 1;
    SetTrackAnalysisParameters(g_currentTrack);

    if (g_captureNotify) g_captureNotify->Release();
    g_captureNotify = nullptr;
    if (g_captureBuffer) g_captureBuffer->Release();
    g_captureBuffer = nullptr;
    auto fail = [] {
        ShowCaptureBufferError();
        ReleaseCaptureObjects();
        return 1;
    };
    // At most two bytes per sample frame are accepted, for example 16-bit mono.
    if (g_captureFormat.nBlockAlign > 2) {
        ShowError(u"Block alignment problem");
        return fail();
    }
    const TrackRecord& track = g_tracks[g_currentTrack];
    // Bits per sample times samples per block, over 8: with 16 bits, a hop of 441 samples and 10
    // frames a block this is 8820 bytes. The ring holds kCaptureRingBlocks such blocks. A result
    // of 0 is refused below before DirectSound is asked for a buffer.
    g_captureBlockBytes = g_captureFormat.wBitsPerSample * track.hopSamples * g_blockFrames / 8;
    g_captureBufferBytes = kCaptureRingBlocks * g_captureBlockBytes;
    DSCBUFFERDESC desc{};
    desc.dwSize = 28;
    desc.dwBufferBytes = g_captureBufferBytes;
    desc.lpwfxFormat = &g_captureFormat;
    if (g_captureBlockBytes == 0 ||
        FAILED(g_captureDevice->CreateCaptureBuffer(&desc, &g_captureBuffer, nullptr)) ||
        !g_captureBuffer) {
        g_captureBuffer = nullptr;
        return fail();
    }

    g_captureReadOffset = 0;
    g_leadInBytes = 0;
    g_captureLagBytes = -1;
    ResetLateNoteStatistics();
    g_recordedSeconds = 0;
    if (SetCaptureNotifications() != 0) return fail();

    // Everything that can refuse has passed: only now is the track changed.
    g_punchInRecording = 0;
    if (punchIn) PreparePunchIn(punchInPoint);

    g_isRecording = 1;
    g_isOpeningAudio = 0;
    g_midiRecording = 0;
    g_captureStopping = -1;
    g_stopAnalysis = 0;
    g_analysisPhase = 0;
    g_analysisLoad = 0;
    g_pitchedLevelMax = g_bandLevelMax = 0;
    g_noteFilterThreshold = 110;

    // A track with audio keeps it, and the run starts at the track's end.
    int64_t existingBytes = 0;
    if (g_tracks[g_currentTrack].frameCount > 0) {
        existingBytes = ContinueTrackWave();
        if (existingBytes < 0) ShowError(u"Wav work file could not be opened.");
    } else if (CreateCaptureWaveFile(g_currentTrack) != 0) {
        existingBytes = -1;
    }
    // A punch-in may already have cut the track, so this failure goes through FinishRecording,
    // which puts the part back, and not through the fail lambda used above.
    if (existingBytes < 0) {
        StopCapture();
        FinishRecording();
        return 1;
    }
    // The pump runs during the count-in already and patches this file.
    if (!SharedPath(g_captureWavePath, TrackWorkFileName(g_currentTrack, u"fw", 0)))
        g_captureWavePath[0] = 0;
    // The counters count the whole file, as the engine reads it from its start.
    g_capturedBytes = static_cast<uint32_t>(existingBytes);
    g_readOffset = g_capturedBytes;
    // Bytes to samples: 882000 bytes at 16 bits are 441000 samples, which at 44100 Hz is 10
    // seconds. A track without audio starts at 0. g_samplePos moves on from here while
    // g_runStartSample marks the start of the run.
    g_runStartSample = g_samplePos =
        g_capturedBytes / std::max<uint32_t>(1, g_captureFormat.wBitsPerSample / 8);
    g_recordedSeconds = static_cast<float>(static_cast<double>(g_samplePos) /
                                           std::max<DWORD>(1, g_captureFormat.nSamplesPerSec));
    g_inputSampleCount = 0;
    ResetAudioInputState();
    AllocSliceBuffer();
    // The run's notes and frames follow the track's own.
    const double secondsPerFrame = g_tracks[g_currentTrack].secondsPerFrame;
    const double startSeconds =
        static_cast<double>(g_runStartSample) / std::max<DWORD>(1, g_captureFormat.nSamplesPerSec);
    // The half millisecond makes up for rounding before the cast cuts off the fraction. At 0.01
    // seconds per frame, 10 seconds gives 1000.05 and so frame 1000, where a quotient of 999.9999
    // would have given 999.
    g_runBaseFrame =
        secondsPerFrame > 0 ? static_cast<int32_t>((startSeconds + 0.0005) / secondsPerFrame) : 0;
    g_tracks[g_currentTrack].notesDoneFrame = static_cast<uint32_t>(g_runBaseFrame);
    g_tracks[g_currentTrack].slicesReadyFrame = static_cast<uint32_t>(g_runBaseFrame);
    g_pendingPasteKind = 0;

    CreateWaveviewWindow();
    StatusBar_SetTextId(IDS_RECORDING_TIP);
    ShowLevelMeter();
    g_audioCountInPending = 0;

    if (CountInApplies()) {
        g_countInStartTime = Clock_Centiseconds();
        const int32_t before = Clock_Milliseconds();
        const float countIn = StartCountIn(newTrack != FALSE, kAudioCountInTimer, StartCapture);
        char line[64];
        snprintf(line, sizeof line, "Time to start metronome: %f secs\n",
                 static_cast<double>(Clock_Milliseconds() - before) / 1000.0);
        OutputDebugStringA(line);
        g_audioCountInPending = 1;
        // Taken again because StartCountIn itself needs time, which the debug line above reports;
        // the count-in is timed from here.
        g_countInStartTime = Clock_Centiseconds();
        SetRecordButtonState(1);
        ScrollToRecordingEnd();
        const double bytesPerSecond =
            static_cast<double>(g_captureFormat.nSamplesPerSec) * g_captureFormat.wBitsPerSample;
        // Seconds times bits per second, and 0.125 turns bits into bytes. A latency of 0.01 and a
        // count-in of 2 seconds at 44100 Hz and 16 bits give about 177282 bytes, cut to 177280 as
        // the next multiple of 4 below. That also keeps 16-bit samples whole.
        uint32_t leadIn = static_cast<uint32_t>(
            std::trunc((g_midiOutputLatency + countIn) * bytesPerSecond * 0.125));
        g_leadInBytes = leadIn - leadIn % 4;
        g_captureLagBytes = -1;
        g_captureStarted = 1;
        // Capture already runs during the count-in, which is why the work WAV and all counters had
        // to be set up before this point. An error here is shown but does not end the count-in.
        if (FAILED(SetCaptureRunning(true))) ShowCaptureBufferError();
        return 0;
    }
    // Without a count-in, the function otherwise handed to StartCountIn as the callback is called
    // directly.
    StartCapture(nullptr, 0, 0, 0);
    return 0;
}

}  // namespace

void EnsureInterfaceRelay() {
    EnsureRelayWindow();
}

bool IsInterfaceThread() {
    // Until a relay has been set up the id is 0 and any thread passes, so RunOnInterfaceThread
    // then runs its call in place.
    return g_interfaceThreadId == 0 || GetCurrentThreadId() == g_interfaceThreadId;
}

void ForgetInterfaceThread() {
    // Windows lets a window be destroyed only by the thread that created it. On another thread the
    // handle and id are merely forgotten.
    if (g_relayWindow && IsWindow(g_relayWindow) &&
        GetWindowThreadProcessId(g_relayWindow, nullptr) == GetCurrentThreadId())
        DestroyWindow(g_relayWindow);
    g_relayWindow = nullptr;
    g_interfaceThreadId = 0;
}

void RunOnInterfaceThread(const std::function<void()>& call) {
    // The copy makes the test and the send below use the same handle, even if another thread
    // clears g_relayWindow in between. SendMessage returns after the call has run, so the caller
    // may pass a temporary.
    HWND relay = g_relayWindow;
    if (!IsInterfaceThread() && relay && IsWindow(relay))
        SendMessageW(relay, kRelayCallMessage, 0, reinterpret_cast<LPARAM>(&call));
    else
        call();
}

bool IsAudioBusy() {
    // g_captureStopping is -1 when no stop is in progress, so 0 already counts as busy.
    return g_isRecording || g_captureStopping >= 0 || g_pluginFeeding || g_isOpeningAudio ||
           g_midiRecording || g_audioCountInPending || g_midiCountInPending || g_punchInRecording;
}

float RecordingBufferedSeconds() {
    const uint32_t rate = g_captureFormat.nSamplesPerSec;
    if (!g_isRecording || rate == 0) return 0.0f;
    // Recorded time less transcribed time: with 12.5 seconds recorded and g_samplePos at 441000 of
    // 44100 Hz, 2.5 seconds are still waiting. A negative difference gives 0.
    const double transcribed = static_cast<double>(g_samplePos) / rate;
    return static_cast<float>(std::max(0.0, g_recordedSeconds.load() - transcribed));
}

float RecordingProcessorLoad() {
    return g_analysisLoad.load();
}

// Returns 0 when the press was handled and 1 when it was refused or failed. The order of the tests
// matters: a pending count-in comes before g_isRecording, because the audio start sets both.
int ToggleRecording(BOOL newTrack) {
    g_dragMode = 0;
    g_dragActive = 0;
    if (g_audioCountInPending) {
        // The timer goes first, so that it does not start the capture after StopCapture. Both
        // count-ins can be pending together, and then both are stopped before EndCountIn.
        if (g_hwndFrame) KillTimer(g_hwndFrame, kAudioCountInTimer);
        StopCapture();
        if (g_midiCountInPending) {
            if (g_hwndFrame) KillTimer(g_hwndFrame, kMidiCountInTimer);
            StopMidiRecording();
        }
        EndCountIn();
        return 0;
    }
    if (g_midiCountInPending) {
        if (g_hwndFrame) KillTimer(g_hwndFrame, kMidiCountInTimer);
        StopMidiRecording();
        EndCountIn();
        return 0;
    }
    if (g_isOpeningAudio) {
        ShowMessageId(IDS_OPENING_AUDIO);
        return 1;
    }
    const int32_t now = Clock_Centiseconds();
    if (g_captureStopping >= 0) {
        // A second press while the engine finishes tells it to stop at once, but one within a
        // tenth of a second of the stopping press is taken as a repeat. After a stop at 1000, a
        // press at 1005 does nothing and one at 1010 counts. The stored time is not renewed here.
        if (now - g_lastToggleTime >= kToggleRepeatCs) {
            g_stopAnalysis = 1;
            WakeWaveDataThread();
        }
        return 0;
    }
    g_lastToggleTime = now;

    if (g_isRecording) {
        StopMidiPlayback();
        if (!g_captureDeviceOpen) return 1;
        // The ring stops first and the pump takes everything it captured, so
        // that the engine, told to finish, finds the whole take in the file.
        g_captureStarted = 0;
        const bool stopped = SUCCEEDED(SetCaptureRunning(false));
        MVRecordCapturedDataThread();
        g_captureStopping = 1;
        WakeWaveDataThread();
        // Reported after the engine has been told to finish, so the message does not hold it up.
        if (!stopped) ShowCaptureBufferError();
        HideLevelMeter();
        SetRecordButtonState(3);
        SetCursorFromHover();
        StatusBar_SetTextId(IDS_FINISHING_TIP);
        return 0;
    }
    if (g_midiRecording) {
        StopMidiRecording();
        return 0;
    }
    // The engine thread of the previous run must have ended before a new one can start.
    if (g_waveDataThread || g_waveDataThreadRunning) return 1;

    const bool midiKeyboard = g_recordFromMidiKeyboard && !g_midiDeviceMode;
    // Recording audio into an existing track continues its work file, which a track with this flag
    // cannot offer. A new track or the MIDI keyboard does not need one.
    if (!midiKeyboard && !newTrack && HaveCurrentTrack() &&
        (g_tracks[g_currentTrack].flags & kTrackNoWorkFile)) {
        ShowMessageId(IDS_NO_WAVE_TRACK);
        return 1;
    }
    if (Disk_FreeSpace(nullptr) < kRecordingDiskReserve) {
        ShowMessageId(IDS_LOW_DISK);
        return 1;
    }
    if (!g_midiDeviceMode && !g_pluginSession && IsPlaying(true)) return 1;
    if (g_midiDeviceMode || g_resetBeforeRecording) {
        ResetAudioState(FALSE, FALSE);
        g_resetBeforeRecording = 0;
    }
    // Saved before the start, as creating a track or preparing a punch-in changes the document.
    if (g_trackCount > 0) StoreUndoStep(nullptr, FALSE);
    g_punchInRecording = 0;

    if (midiKeyboard) return RecordFromMidiKeyboard(newTrack);
    // Made on this thread before capture begins, so that other threads can reach it through
    // RunOnInterfaceThread.
    EnsureRelayWindow();
    return StartAudioRecording(newTrack);
}

bool StopOrCancelRecording(BOOL cancel) {
    if (cancel) {
        if (IsPlaying(false)) StopMidiPlayback();
        g_stopAnalysis = 1;
        WakeWaveDataThread();
        const int32_t start = Clock_Centiseconds();
        // Waits in steps of 10 ms, for at most 5 seconds, until either thread handle or the stop
        // request is cleared. With the fixed half second below, the caller can be held for about
        // 5.5 seconds.
        while (g_liveNoteOutThread && g_waveDataThread && g_stopAnalysis &&
               Clock_Centiseconds() - start < 500)
            Sleep(10);
        Sleep(500);
        return true;
    }
    if (g_isOpeningAudio) {
        if (g_midiDeviceMode || g_pluginSession) return true;
        if (IsPlaying(false)) StopMidiPlayback();
        g_stopAnalysis = 1;
        return true;
    }
    // The caller has to know that something is running: when idle, the same call goes on to start
    // a recording.
    ToggleRecording(FALSE);
    return true;
}

namespace {

void FinishRecordingHere() {
    if (g_punchInRecording && !g_midiDeviceMode && !g_pluginSession && HaveCurrentTrack()) {
        SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        StatusBar_SetTextId(IDS_UPDATING_TRACK);
        auto trackEnd = [] {
            return static_cast<float>(FramesToSeconds(g_tracks[g_currentTrack].frameCount, -1));
        };
        // Held until the end of this block, so other threads that take the mutex see the track
        // either before the part comes back or complete. The display updates below run without it.
        ModelEdit edit;
        CoverTrackWave();
        float end = trackEnd();
        if (!g_audioCountInPending && !g_midiCountInPending) {
            // The share of a bar to skip so that the part resumes at its old place in a bar. If it
            // began at 0.25 and the take ends at 0.75, k is -0.5, raised to 0.5; with bars of 2
            // seconds, 1 second of blank time follows the take.
            float k = g_punchInBarPos - BarFractionAt(FALSE, end);
            while (k < 0) k += 1;
            float barStart = -1, barEnd = -1;
            BarIntervalAt(&barStart, &barEnd, end, FALSE);
            // The limits stay at -1 when no bar is found, and the part then follows the take
            // directly.
            if (barStart >= 0 && barEnd >= 0) InsertBlankTime(end, (barEnd - barStart) * k);
        }
        RestorePunchInPart();
        g_selectionKind = 0;
        // Cleared last: IsAudioBusy reports busy until the part is back, and a second call does
        // not paste it again.
        g_punchInRecording = 0;
        StatusBar_SetTextId(IDS_BLANK_STATUS);
        SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    }
    SetRecordButtonState(0);
    if (IsRealHandle(g_hwndWaveview) && IsWindow(g_hwndWaveview)) {
        POINT pointer{};
        GetCursorPos(&pointer);
        ScreenToClient(g_hwndWaveview, &pointer);
        // Adds the scroll offset, rounded to the nearest pixel, to turn the window position into
        // one in the track content.
        UpdateHover(g_hwndWaveview, pointer.x + static_cast<int32_t>(g_trackViewScrollX + 0.5f),
                    pointer.y);
        RefreshWaveview();
    }
    SetCursorFromHover();
    StatusBar_SetTextId(IDS_BLANK_STATUS);
    if (!g_midiDeviceMode) {
        g_projectSaved = 0;
        UpdateWaveviewCaption();
    }
}

}  // namespace

// The relay runs the body itself: a relay window that has gone (or none)
// leaves it on this thread rather than passing it back and forth forever.
void FinishRecording() {
    // A call from another thread waits until the body has run. With a punch-in the body takes
    // g_modelMutex and g_trackFileMutex, so such a caller must hold neither or both threads would
    // wait forever.
    RunOnInterfaceThread(FinishRecordingHere);
}

void BeginRecordingSession() {
    g_pendingPasteKind = 0;
    CreateWaveviewWindow();
    ResetLateNoteStatistics();
    g_recordedSeconds = 0;
    g_punchInRecording = 0;
    const bool haveTrack = HaveCurrentTrack();
    const double length =
        haveTrack ? g_tracks[g_currentTrack].frameCount * g_tracks[g_currentTrack].secondsPerFrame
                  : 0;
    // Current clock time in seconds plus the track's length: a clock of 5000 centiseconds and a 30
    // second track give 80.
    g_liveOutputClock = static_cast<float>(Clock_Centiseconds() / 100.0 + length);
    StoreUndoStep(nullptr, FALSE);
    SetCursorFromHover();
    StatusBar_SetTextId(IDS_OPENING_TIP);
    if (g_midiDeviceMode) StartLiveNoteOut();
    if (haveTrack && g_tracks[g_currentTrack].frameCount == 0 && !g_midiDeviceMode) {
        StripPathAndExtension(g_documentTitle, g_openPath);
        for (WCHAR* title : g_sourceTitles) StripPathAndExtension(title, g_openPath);
    }
    UpdateWaveviewCaption();
}

void SetRecordedSourceNames(UINT textId) {
    WCHAR text[MAX_PATH] = {};
    LoadLibraryText(textId, text, MAX_PATH);
    Text_Copy(g_documentTitle, MAX_PATH, text);
    for (WCHAR* title : g_sourceTitles) Text_Copy(title, MAX_PATH, text);
}

void SetRecordButtonState(int kind) {
    if (kind < 0 || kind > 3) return;
    WCHAR tip[64] = {};
    LoadLibraryText(kRecordTips[kind], tip, 64);
    Text_Copy(g_recordingStatusText, kRecordingStatusLength, tip);
    WCHAR label[81] = {};
    LoadButtonLabel(label, kRecordLabels[kind]);
    // Tries the mutex without waiting, so a paint in progress does not hold up the caller. The
    // label changes either way, and the mutex is released below only if it was obtained.
    const bool painting = g_paintMutex && WaitForSingleObject(g_paintMutex, 0) == WAIT_OBJECT_0;
    for (int i = 0; i < g_frameToolbarCount; ++i) {
        ToolbarButton& button = g_frameToolbarButtons[i];
        bool isRecordButton = false;
        for (const UINT id : kRecordLabels) {
            WCHAR known[81] = {};
            LoadButtonLabel(known, id);
            // The button is recognised by its text, which may be the label of any of the four
            // states, whichever was shown last. The test for an empty label keeps a button without
            // text from matching one that failed to load.
            if (known[0] && std::u16string_view(button.label) == known) isRecordButton = true;
        }
        if (!isRecordButton) continue;
        Text_Copy(button.label, 64, label);
        if (IsRealHandle(g_hwndFrameToolbar) && IsWindow(g_hwndFrameToolbar))
            RedrawToolbarButton(g_hwndFrameToolbar, g_frameToolbarButtons, i);
        break;
    }
    if (painting) ReleaseMutex(g_paintMutex);
    if (IsRealHandle(g_hwndWaveview) && IsWindow(g_hwndWaveview))
        InvalidateRect(g_hwndWaveview, nullptr, FALSE);
}

void ScrollToRecordingEnd() {
    CreateWaveviewWindow();
    if (IsRealHandle(g_hwndWaveview) && IsWindow(g_hwndWaveview) && HaveCurrentTrack() &&
        !(g_waveviewFitZoom && g_trackViewZoom > kMinTrackViewZoom)) {
        RECT client{};
        GetClientRect(g_hwndWaveview, &client);
        const TrackRecord& track = g_tracks[g_currentTrack];
        const double end = track.frameCount * track.secondsPerFrame;
        // Puts the end of the recording 110 pixels left of the window's right edge: an end at 2000
        // in a window 800 wide scrolls to 1310. Short recordings stay at 0.
        const double x = TimeToContentX(end) + 110 - (client.right - client.left);
        g_trackViewScrollX = static_cast<float>(std::max(0.0, x));
    }
    UpdateRecordingClock();
}

void UpdateRecordingClock() {
    UINT label = IDS_RECORDING;
    double written = 0, transcribed = 0;
    const uint32_t rate = g_captureFormat.nSamplesPerSec;
    if (g_midiRecording) {
        // MIDI notes need no transcription, so both clocks show the same time. For audio the
        // second one follows g_samplePos and lags behind.
        written = transcribed = g_recordedSeconds.load();
    } else {
        if (g_captureStopping >= 0)
            label = IDS_PLEASE_WAIT;
        else if (g_isOpeningAudio)
            label = IDS_OPENING;
        written = g_recordedSeconds.load();
        transcribed = rate ? static_cast<double>(g_samplePos) / rate : 0;
    }
    LoadLibraryText(label, g_recordingClockLabel, kRecordingClockText);
    FormatClock(g_recordingClockTimes[0], written);
    FormatClock(g_recordingClockTimes[1], transcribed);
    // Clears the note and pitch readout.
    g_readoutNote = -1;
    g_readoutPitch = -1;
    g_readoutPitchName[0] = 0;
    g_readoutFrequencyText[0] = 0;
}

void MarkCurrentTrackAsAudio() {
    // Checked here as well, since the function can be called from outside this start sequence. A
    // track being continued also takes the audio name.
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return;
    TrackRecord& track = g_tracks[g_currentTrack];
    track.flags |= kTrackAudioNotes;
    WCHAR name[kTrackNameLength] = {};
    LoadLibraryText(IDS_AUDIO_TRACK_NAME, name, kTrackNameLength);
    Text_Copy(track.name, kTrackNameLength, name);
    SetNoteMode(kNoteModeSonivell, FALSE);
    SetScaleMode(kScaleModeChromatic, FALSE);
    SelectTrack(g_currentTrack, FALSE);
}
