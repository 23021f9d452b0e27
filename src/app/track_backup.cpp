// The automatic backup of the track part and the operations that clear it.
#include <cstdlib>

#include "app/globals.h"
#include "app/shell_settings.h"
#include "app/track_document.h"
#include "app/track_save.h"
#include "devices/audio_state.h"
#include "devices/work_wave.h"
#include "engine/wave_open.h"
#include "model/contour_edits.h"
#include "model/globals.h"
#include "model/project.h"
#include "model/selection.h"
#include "model/tracks.h"
#include "rhythm/bar_list.h"
#include "trackview/selection_range.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/clock.h"
#include "unicode/utils/drag.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/winstate.h"

uint32_t g_lastBackupClock = 0;
uint32_t g_autoBackups = 0;

namespace {

constexpr uint32_t kBackupLowDiskBytes = 4194304;

// Only records the failure in the error block, so callers carry on with the next file. A later
// failure overwrites an earlier one.
void NoteDeleteFailure() {
    g_errorBlock.number = 0;
    LoadLibraryText(25012, g_errorBlock.message, 252);
}

// A file that does not exist is not a failure. Checking the attributes first keeps the error block
// untouched for it.
void RemoveSharedIfPresent(const WCHAR* name) {
    WCHAR path[MAX_PATH];
    if (!SharedPath(path, name) || GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES) return;
    if (UniRemove(path) != 0) NoteDeleteFailure();
}

// The index is range-checked before g_tracks is read, because g_currentTrack is -1 after a reset.
// AutoBackup relies on this test so that a project without audio does not overwrite the last
// backup.
bool CurrentTrackHasFrames() {
    return g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < g_trackCount &&
           g_tracks[g_currentTrack].frameCount >= 1;
}

}  // namespace

// Unforced calls write only when the period has elapsed and nothing is playing, busy or being
// dragged. A forced call skips those tests and adds a disk space check, but it still needs a
// current track with frames.
void AutoBackup(BOOL force) {
    if (!force) {
        const uint32_t period = g_autoSavePeriod < 1 ? 1u : static_cast<uint32_t>(g_autoSavePeriod);
        const uint32_t now = static_cast<uint32_t>(Clock_Centiseconds());
        // The unsigned difference stays right when the clock wraps past 32 bits. The period is in
        // minutes: a setting of 5 gives 30000 centiseconds, and 0 or a negative setting counts as
        // 1 minute.
        if (now - g_lastBackupClock < period * 6000u) return;
        // Returns without touching g_lastBackupClock, so the backup stays due and the next call
        // tries again.
        if (IsPlaying(true) || IsAudioBusy() || g_dragMode != 0) return;
    }
    if (!CurrentTrackHasFrames()) return;
    if (force) {
        WCHAR shared[MAX_PATH];
        // Low space only brings up a message; the write below is still attempted.
        if (SharedPath(shared, u"") && Disk_FreeSpace(shared) < kBackupLowDiskBytes)
            ShowMessageId(10017);
    }
    WCHAR path[MAX_PATH];
    // The project writer replaces the old backup only once the new one is
    // whole, so a failed write keeps the last good backup.
    if (!g_isOpeningAudio && SharedPath(path, kProjectBackupName) &&
        WriteProject(path, TRUE, TRUE, FALSE))
        ++g_autoBackups;
    // Restarts the period even when the write failed or was skipped during opening, so the next
    // unforced attempt waits a full period.
    g_lastBackupClock = static_cast<uint32_t>(Clock_Centiseconds());
}

void ResetAudioState(BOOL keepWorkFiles, BOOL keepState) {
    // The default format is a global object, not a heap block, so it must never reach HeapFree.
    if (g_waveFormat && g_waveFormat != &g_defaultWaveFormat)
        HeapFree(GetProcessHeap(), 0, g_waveFormat);
    g_waveFormat = nullptr;
    // Iterates by reference so that the null lands in the array itself; a second reset then frees
    // nothing twice.
    for (void*& buffer : g_loadedAudioBuffers) {
        if (buffer) HeapFree(GetProcessHeap(), 0, buffer);
        buffer = nullptr;
    }
    g_loadedAudioCapacity = 0;
    g_capturedBytes = 0;
    g_audioDurationSeconds = 0;

    // Held while the capture writer is closed and the files are deleted, and released before
    // g_modelMutex is taken, so the two locks are never nested.
    if (g_trackFileMutex) WaitForSingleObject(g_trackFileMutex, INFINITE);
    if (g_captureWaveFile) {
        g_captureWaveFile->Close();
        delete g_captureWaveFile;
        g_captureWaveFile = nullptr;
    }
    // Covers the current tracks only; the loop over kMaxTracks further down also reaches files
    // left under indexes no longer in use.
    if (!keepWorkFiles && !keepState)
        for (uint32_t track = 0; track < g_trackCount; ++track) {
            WCHAR path[MAX_PATH];
            if (SharedPath(path, TrackWorkFileName(static_cast<int32_t>(track), u"fw", 0)) &&
                GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES && UniRemove(path) != 0)
                NoteDeleteFailure();
        }
    if (g_trackFileMutex) ReleaseMutex(g_trackFileMutex);

    for (uint32_t track = 0; track < g_trackCount; ++track) {
        g_tracks[track].notesDoneFrame = 0;
        g_tracks[track].slicesReadyFrame = 0;
        g_tracks[track].frameCount = 0;
    }

    // A reset project opens unfitted at zoom 2, whatever the last one used.
    g_waveviewFitZoom = 0;
    g_trackViewZoom = 2.0f;

    if (g_modelMutex) WaitForSingleObject(g_modelMutex, INFINITE);
    RemoveAllTracks(keepWorkFiles, keepState);
    // The model's "no track"; a reset project has none to be current.
    g_currentTrack = -1;
    g_keySignatureChanged = 0;
    if (!g_midiDeviceMode && !g_pluginSession) {
        ResetRhythmState();
        if (!keepState) {
            g_trackViewScrollX = 0;
            g_trackViewScrollY = 0;
            // The scroll positions are cleared either way, but the view is refreshed only if its
            // window still exists.
            if (IsRealHandle(g_hwndWaveview) && IsWindow(g_hwndWaveview)) {
                UpdateWaveviewExtent();
                Window_UpdateScrollBars(g_hwndWaveview);
                UpdateWaveviewCaption();
            }
        }
    }
    if (!keepState) {
        // All three at zero make the undo ring empty, so its files in the folder can go too.
        g_undoCount = g_undoOldest = g_undoIndex = 0;
        g_trackUndoSaved = 1;
        WCHAR undo[MAX_PATH];
        if (SharedPath(undo, u"MVUndo\\*.*")) Folder_DeleteTree(undo);
        if (!keepWorkFiles) {
            for (int32_t track = 0; track < kMaxTracks; ++track) DeleteTrackWorkFiles(track);
            RemoveSharedIfPresent(u"MV.fp");
            RemoveSharedIfPresent(u"TEMP.fw");
        }
        ClearNoteSelection();
    }
    // Here -1 means none, for the note indexes as well as the time and bar ranges. These are
    // cleared even with keepState, since they refer to tracks just removed.
    g_currentNote = g_currentChordEntry = g_joinNote = -1;
    g_selectedBarCount = 0;
    g_selectedNoteCount = 0;
    g_timeSelMode = 0;
    g_timeSelStart = g_timeSelEnd = -1.0f;
    g_timeSelActive = 0;
    g_timeSelStartBar = g_timeSelEndBar = -1.0f;
    g_dragMode = 0;
    g_dragPending = 0;
    if (!keepState) {
        g_selectionKind = 0;
        PruneContourBuffer(0);
        for (WCHAR* title : g_sourceTitles) title[0] = 0;
        g_documentPath[0] = 0;
    }
    if (g_modelMutex) ReleaseMutex(g_modelMutex);
}

// Playback and any drag end before the questions, so they stay ended even if the user cancels. The
// model is reset only after every window asked has agreed.
uint32_t AskSaveThenReset(BOOL alsoScore, BOOL keepWorkFiles) {
    g_dragMode = 0;
    g_dragActive = 0;
    StopAudioPlayback(TRUE);
    StopMidiPlayback();
    constexpr LRESULT kCancelled = 0x1000;
    // Only the reply 0x1000 stops the reset; a missing window counts as agreement.
    if (IsRealHandle(g_hwndWaveFrame) && IsWindow(g_hwndWaveFrame) &&
        SendMessageW(g_hwndWaveFrame, WM_CLOSE, 0, 10485) == kCancelled)
        return 0;
    if (alsoScore && IsRealHandle(g_hwndScoreFrame) && IsWindow(g_hwndScoreFrame) &&
        SendMessageW(g_hwndScoreFrame, WM_CLOSE, 0, 0) == kCancelled)
        return 0;
    ResetAudioState(keepWorkFiles, FALSE);
    return 1;
}
