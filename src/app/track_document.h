// Shell services around the track document: resetting the audio part before
// a project is read, asking to save first, and the progress window of long
// jobs.  User-interface thread.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// Releases the loaded audio and its counters, removes every track (with
// undo the contours are kept for the undo restore to re-link by id), resets
// the selection and, without keepWorkFiles, deletes the work files of the
// track indexes 0 to 32 and "MV.fp" and "TEMP.fw".
// INTERIM: the view state and the undo folder are not reset (neither exists
// yet).
void ResetAudioState(BOOL keepWorkFiles, BOOL undo);
// Stops playback, asks whether to save the documents, then ResetAudioState
// (keepWorkFiles, off).  A result whose low byte is 0 means the user
// cancelled.
// INTERIM: no playback to stop and no question: never cancels.
uint32_t AskSaveThenReset(BOOL withScore, BOOL keepWorkFiles);

// The modeless progress window; null while closed.
// INTERIM: no window is made; ShowProgress records its title and the calls
// count, so that callers can be tested.
extern HWND g_hwndProgress;
void ShowProgress(const WCHAR* title, const WCHAR* fileName, BOOL flag);
void SetProgressPercent(int32_t percent);
void CloseProgress();
extern uint32_t g_progressShown;   // ShowProgress calls
extern int32_t g_progressPercent;  // the last percentage set, -1 none
