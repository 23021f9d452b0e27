/*
 * Writes the current track's recognised notes to an event file while audio is still arriving, and
 * controls how such a session starts and ends. AddBarsWhileRecording lays bar lines from the song
 * tempo when rhythm analysis is on and appends the finished notes after each line; otherwise the
 * notes go straight out. g_nextEventNote keeps the place in the note list from call to call, so
 * notes already written must keep their positions. Once analysis has begun, EndPluginSession
 * raises a flag and wakes the wave-data thread instead of finishing the session itself.
 */
#include "devices/plugin_session.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/globals.h"
#include "app/track_document.h"
#include "app/track_part.h"
#include "devices/audio_state.h"
#include "devices/input_assistant.h"
#include "devices/recording.h"
#include "devices/run_end_services.h"
#include "devices/score_playback.h"
#include "engine/internal/analysis_run.h"
#include "engine/wave_open.h"
#include "model/globals.h"
#include "model/records.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "rhythm/barline_snapper.h"
#include "trackview/track_commands.h"
#include "trackview/track_creation.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"
#include "unicode/utils/worker.h"

int32_t g_pluginSessionCount = 0;
uint8_t g_pluginAnalysisStarted = 0;
float g_pluginStartTime = 0;
uint8_t g_pluginConnecting = 0;
uint8_t g_midiInputWasActive = 0;
uint32_t g_nextEventNote = 0;

namespace {

constexpr uint32_t kMinimumDisk = 104857600;
// AddBarsWhileRecording tests this before each write to barEnd and ends its loop once the count is
// reached.
constexpr uint32_t kMaxSessionBars = 2048;
// The floor has to stay above 0, because a Note On with velocity 0 reads as a Note Off.
constexpr uint8_t kMinimumVelocity = 32;
constexpr UINT IDS_SESSION_END_FAILED = 10498;
constexpr UINT IDS_NOT_WHILE_RECORDING = 10334;
constexpr UINT IDS_NOT_WHILE_OPENING = 10335;
constexpr UINT IDS_DISK_LOW_FOR_AUDIO = 10333;

void DeleteIfPresent(const WCHAR* path) {
    if (path[0] && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES) File_Delete(path);
}

// The event file beside the plug-in's audio; false when the name does not fit.
bool EventFilePath(WCHAR* out) {
    const size_t length = wcslen(g_inputPath);
    if (length < 4 || length >= MAX_PATH) return false;
    std::memcpy(out, g_inputPath, (length - 4) * sizeof(WCHAR));
    // Five characters, so that the terminator is copied too. The result is as long as g_inputPath,
    // so the length test above covers the output buffer as well.
    std::memcpy(out + length - 4, u".mid", 5 * sizeof(WCHAR));
    return true;
}

// A record is 11 packed bytes: an 8-byte double, then status, pitch and velocity. Filling a byte
// array keeps out the padding that a struct holding a double would bring.
void AppendRecord(FILE* file, double timeInSamples, uint8_t pitch, uint8_t velocity) {
    uint8_t record[11];
    std::memcpy(record, &timeInSamples, 8);
    record[8] = 0x90;
    record[9] = pitch;
    record[10] = velocity;
    fwrite(record, 1, sizeof record, file);
}

// One Note On record per chord entry at the note's start, then one Note Off
// per entry at its end.
void AppendNoteEvents(FILE* file, const NoteRecord& note, double rate) {
    // Seconds times samples per second gives the sample position: a start of 1.5 s at 44100 Hz is
    // written as 66150.
    for (uint8_t e = 0; e < note.chordCount; ++e)
        AppendRecord(file, rate * note.start, note.chord[e].midiPitch,
                     EventVelocity(note.chord[e].level));
    for (uint8_t e = 0; e < note.chordCount; ++e)
        AppendRecord(file, rate * note.end, note.chord[e].midiPitch, 0);
}

// Appends the notes from g_nextEventNote on that end before `until` (the
// notes are in start order; the first one still sounding stops the walk).
void AppendCompletedNotes(float until, bool stopAtOpenNote) {
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return;
    // Opened before the model's lock is taken, since the retries can last about a second and would
    // hold up the workers. On failure g_nextEventNote has not moved, so a later call tries the
    // same notes again.
    FILE* file = OpenSessionEventFile();
    if (!file) return;
    // While the run goes the workers add notes to the list: read it under
    // the model's lock.
    WaitForSingleObject(g_modelMutex, INFINITE);
    const TrackRecord& track = g_tracks[g_currentTrack];
    const NoteList& notes = track.noteLists[0];
    const double rate = track.waveFormat.nSamplesPerSec;
    while (g_nextEventNote < notes.count) {
        const NoteRecord& note = notes.notes[g_nextEventNote];
        // A long open note also holds back shorter ones listed after it, so a single index is
        // enough to remember the place. With stopAtOpenNote false the rest of the list is written
        // out.
        if (stopAtOpenNote && note.end > until) break;
        AppendNoteEvents(file, note, rate);
        ++g_nextEventNote;
    }
    ReleaseMutex(g_modelMutex);
    fclose(file);
}

}  // namespace

// The exponent makes velocity double for each tenfold rise in level: 262144 gives 127, 65536 gives
// 84 and 2621 gives 32. Higher levels are clamped to 127, and level 0 is raised to 1 first because
// its logarithm does not exist.
uint8_t EventVelocity(uint32_t level) {
    const double a = std::max<double>(level, 1.0);
    const double v = std::trunc(127.0 / std::pow(10.0, -0.30103 * std::log10(a / 262144.0)) + 0.5);
    return static_cast<uint8_t>(std::clamp(std::max(v, double{kMinimumVelocity}), 1.0, 127.0));
}

bool IsPluginFilePath(const WCHAR* path) {
    if (!path || !path[0]) return false;
    // ".." anywhere could climb out once the path is mapped.
    for (const WCHAR* p = path; *p; ++p)
        if (p[0] == u'.' && p[1] == u'.') return false;
    WCHAR folder[MAX_PATH];
    WCHAR full[MAX_PATH];
    if (!SharedPath(folder, u"VST")) return false;
    const DWORD length = GetFullPathNameW(path, MAX_PATH, full, nullptr);
    if (length == 0 || length >= MAX_PATH) return false;
    const size_t prefix = wcslen(folder);
    // The separator test keeps out a sibling folder whose name merely begins with the same
    // letters, such as "VST2". Reading full[prefix] is within bounds because the comparison has
    // already matched that many characters.
    if (_wcsnicmp(full, folder, prefix) != 0 || full[prefix] != u'\\') return false;
    // Directly in the folder: no deeper folder that could be a link.
    if (wcschr(full + prefix + 1, u'\\') || !full[prefix + 1]) return false;
    const DWORD folderAttributes = GetFileAttributesW(folder);
    if (folderAttributes == INVALID_FILE_ATTRIBUTES ||
        (folderAttributes & FILE_ATTRIBUTE_REPARSE_POINT))
        return false;
    const DWORD attributes = GetFileAttributesW(full);
    return attributes != INVALID_FILE_ATTRIBUTES &&
           !(attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

bool EndPluginSession() {
    if (g_applicationMode) return false;
    if (IsRealHandle(g_hwndMeter) && IsWindow(g_hwndMeter)) ShowWindow(g_hwndMeter, SW_HIDE);
    // The count drops even when nothing feeds; an unmatched call puts it back to 0 so that the
    // next session starts from a correct count.
    if (--g_pluginSessionCount < 0) {
        g_pluginSessionCount = 0;
        ShowMessageId(IDS_SESSION_END_FAILED);
        return false;
    }
    if (!g_pluginFeeding) return false;
    // No audio block has arrived, so there is no analysis to wait for and the feeding flag is
    // cleared here. In the other case it stays set on return.
    if (!g_pluginAnalysisStarted) {
        g_pluginFeeding = 0;
        UpdateTrayState();
        return true;
    }
    // The flag is raised before the signal, so that the woken thread finds it set.
    g_pluginSessionEnded = 1;
    g_pluginAnalysisStarted = 0;
    if (g_waveDataThread) g_waveDataThread->signal();
    return true;
}

FILE* OpenSessionEventFile() {
    WCHAR path[MAX_PATH];
    if (!EventFilePath(path)) return nullptr;
    for (int attempt = 0; attempt <= 100; ++attempt) {
        // Mode "rb+" opens only an existing file and keeps its contents; nothing here creates the
        // event file.
        if (FILE* file = UniFOpen(path, u"rb+")) {
            fseek(file, 0, SEEK_END);
            return file;
        }
        Sleep(10);
    }
    return nullptr;
}

void DeletePluginResultFiles() {
    for (WCHAR* path : g_pluginResultPaths) {
        DeleteIfPresent(path);
        // Clearing the global slot makes a repeated call do nothing for it.
        path[0] = 0;
    }
}

void AddBarsWhileRecording(float seconds) {
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return;
    // While audio feeds, a note still open at `seconds` waits; after feeding has ended, everything
    // left is written.
    if (!g_vstRhythmAnalysis) {
        AppendCompletedNotes(seconds, g_pluginFeeding != 0);
        return;
    }
    TrackRecord& track = g_tracks[g_currentTrack];
    const double numerator = track.timeSigNumerator ? track.timeSigNumerator : 4;
    const double denominator = track.timeSigDenominator ? track.timeSigDenominator : 4;
    const double tempo = g_songTempo > 0 ? g_songTempo : 120;
    // Bar length in seconds: 4/4 at tempo 120 gives 2, and 7/8 gives 3.5 quarters or 1.75. The
    // doubles keep the half quarter that integer division would drop.
    const float bar = static_cast<float>(numerator * 4 / denominator * 60 / tempo);
    float limit = seconds;
    if (!g_pluginFeeding) {
        const NoteList& notes = track.noteLists[0];
        // After feeding, the last note sets the limit instead of the clock, with nearly one bar
        // added so that a line can still close the bar it ends in.
        limit = notes.count ? notes.notes[notes.count - 1].end + bar - 0.001f : 0;
    }
    float next;
    {
        WaitForSingleObject(g_modelMutex, INFINITE);
        track.barOrigin = 0;
        // The first line falls on the host's bar grid: with 2 s bars and a start at host time 5, 1
        // s of the bar has passed, so the line is at 1 s of the track.
        next = track.barCount > 0
                   ? track.barEnd[track.barCount - 1] + bar
                   : bar - (g_pluginStartTime - bar * std::trunc(g_pluginStartTime / bar));
        ReleaseMutex(g_modelMutex);
    }
    // A line waits until a fifth of a bar beyond it is covered: with 2 s bars, a line at 1 s is
    // added once the limit passes 1.4 s.
    while (next + bar / 5 < limit) {
        WaitForSingleObject(g_modelMutex, INFINITE);
        const bool full = track.barCount >= kMaxSessionBars;
        if (!full) track.barEnd[track.barCount++] = next;
        const uint32_t barIndex = track.barCount - 1;
        // Released before the steps below, so that the workers are not blocked while the event
        // file is being opened.
        ReleaseMutex(g_modelMutex);
        if (full) break;
        RequantiseAtBarline(barIndex);
        // The notes that end before the new bar line are due: their starts
        // and ends go out together once the line has snapped them.
        AppendCompletedNotes(next, true);
        // Read back from the track, because the snapping may have moved the line; the next bar is
        // measured from where it now lies.
        next = track.barEnd[barIndex] + bar;
    }
}

// The refusals come before AskSaveThenReset, so a session that cannot start leaves the existing
// tracks alone. That call may empty the track list, which is why the count is tested again after
// it. With tracks left and newTrack false, the current track is reused.
bool StartProcessingAudio(BOOL newTrack) {
    if (g_isRecording || g_midiRecording || g_captureStopping >= 0) {
        ShowMessageId(IDS_NOT_WHILE_RECORDING);
        return false;
    }
    if (g_isOpeningAudio) {
        ShowMessageId(IDS_NOT_WHILE_OPENING);
        return false;
    }
    WCHAR shared[MAX_PATH];
    if (!SharedPath(shared, u"") || Disk_FreeSpace(shared) < kMinimumDisk) {
        ShowMessageId(IDS_DISK_LOW_FOR_AUDIO);
        return false;
    }
    if (g_trackCount > 0 && !AskSaveThenReset(FALSE, FALSE)) return false;
    // A hidden session makes its track without asking.
    const BOOL quiet = g_pluginSession || !g_applicationMode;
    if (g_trackCount == 0) {
        g_instrumentForAllTracks = 0;
        if (!CreateNewTrack(0, FALSE, TRUE, quiet, 4)) return false;
    } else if (newTrack) {
        if (!CreateNewTrack(g_currentTrack + 1, FALSE, TRUE, quiet, 4)) return false;
    }
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return false;
    MarkCurrentTrackAsAudio();
    return true;
}
