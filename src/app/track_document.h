// Clearing the track part: before a project is read, at start-up and
// shut-down, by recording and by the hidden modes.  User-interface thread;
// the wave-data thread and the workers must have stopped.
#pragma once

#include <cstdint>

#include "app/dialogs.h"
#include "platform/win32/types.h"

// Releases the loaded audio and its counters, closes a recording's WAV
// writer, removes every track (keepState keeps the contours for an undo
// restore to re-link by id) and resets the editing state.  Unless keepState:
// the view positions, the undo ring and its folder "MVUndo", the paste mode,
// the engine's contour buffer and the document path are reset too, and
// unless keepWorkFiles as well the work files of track indexes 0 to 32,
// "MV.fp" and "TEMP.fw" are deleted (failures only fill the error block).
// Takes g_trackFileMutex, then g_modelMutex, never both at once.
// g_currentTrack is -1 afterwards.
void ResetAudioState(BOOL keepWorkFiles, BOOL keepState);
// Ends a drag, stops playback, asks the track window (and with alsoScore the
// score window) to close with the save question, then
// ResetAudioState(keepWorkFiles, FALSE).  1 when reset; 0 when the user
// cancelled a question (nothing reset).
uint32_t AskSaveThenReset(BOOL alsoScore, BOOL keepWorkFiles);
