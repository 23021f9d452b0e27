/*
 * Clears the loaded audio, the tracks and their work files, and keeps a small progress state.
 * AskSaveThenReset asks nothing here: it goes straight to ResetAudioState and reports 1.
 * ShowProgress creates no window, it only counts the call and zeroes the percentage, while the
 * other two progress functions act on g_hwndProgress.
 */
#include <cstring>

#include "app/track_document.h"
#include "devices/audio_state.h"
#include "engine/wave_open.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "unicode/utils/filename.h"

HWND g_hwndProgress = nullptr;
uint32_t g_progressShown = 0;
int32_t g_progressPercent = -1;

void ResetAudioState(BOOL keepWorkFiles, BOOL undo) {
    if (g_waveFormat && g_waveFormat != &g_defaultWaveFormat)
        HeapFree(GetProcessHeap(), 0, g_waveFormat);
    g_waveFormat = nullptr;
    for (void*& buffer : g_loadedAudioBuffers) {
        if (buffer) HeapFree(GetProcessHeap(), 0, buffer);
        buffer = nullptr;
    }
    g_capturedBytes = 0;
    g_audioDurationSeconds = 0;
    RemoveAllTracks(keepWorkFiles, undo);
    g_currentTrack = -1;
    g_selectedNoteCount = 0;
    g_currentNote = g_currentChordEntry = g_joinNote = -1;
    // The tracks and selection are already cleared here; only the files on disk are spared.
    if (keepWorkFiles) return;
    for (int32_t track = 0; track < kMaxTracks; ++track) DeleteTrackWorkFiles(track);
    for (const WCHAR* name : {u"MV.fp", u"TEMP.fw"}) {
        WCHAR path[MAX_PATH];
        if (SharedPath(path, name) && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
            _wremove(path);
    }
}

uint32_t AskSaveThenReset(BOOL, BOOL keepWorkFiles) {
    ResetAudioState(keepWorkFiles, FALSE);
    return 1;
}

void ShowProgress(const WCHAR*, const WCHAR*, BOOL) {
    ++g_progressShown;
    g_progressPercent = 0;
}

void SetProgressPercent(int32_t percent) {
    // Without a visible window the percentage keeps its previous value.
    if (!g_hwndProgress || !IsWindowVisible(g_hwndProgress)) return;
    g_progressPercent = percent;
}

void CloseProgress() {
    if (g_hwndProgress) DestroyWindow(g_hwndProgress);
    g_hwndProgress = nullptr;
    // Restores the arrow cursor even when there was no window to destroy.
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}
