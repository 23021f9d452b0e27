// Conventions every dialog follows (placement when it opens, number fields,
// spins) and the one shared modeless progress window of long jobs (dialog
// 1105).  User-interface thread.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// Centred horizontally over the frame and at a third of the spare height,
// measured by the frame's window rectangle and the dialog's client
// rectangle.  No resize, no change of Z order.
void CentreOnFrame(HWND dialog);
// The client area centred on the mouse cursor, raised by a small caption's
// height, then kept inside the work area of the monitor nearest the cursor
// (or the desktop's): left and top at least 2 inside, right at least 8,
// bottom at least 16 plus a small caption's height (those bounds win).
void PlaceDialogAtCursor(HWND dialog);
// The control's text (at most maxChars characters) as a signed decimal
// integer; a text that is no number reads as 0.
int32_t ReadNumberField(HWND dialog, int control, int maxChars);
// A spin step: the field's value plus delta, clamped to low .. high, written
// back with "%d".
void StepSpinField(HWND dialog, int control, int delta, int32_t low, int32_t high);

// The progress window; null while none is open.
extern HWND g_hwndProgress;
// Opens the progress window or reuses the open one: the title line becomes
// title + "..."; with a file name the caption becomes "Processing '<name>'...",
// the name being the last part of the current page path; the "Hold down Esc
// to Cancel" line shows only with showEscapeLine.  A failed creation is not
// reported (the later calls then find no window).
void ShowProgress(const WCHAR* title, const WCHAR* fileName, BOOL showEscapeLine);
// Sets the bar (0 .. 100) and redraws at once; nothing without a visible
// progress window.
void SetProgressPercent(int32_t percent);
// Destroys the progress window (the arrow cursor comes back); nothing when
// none is open.
void CloseProgress();
INT_PTR CALLBACK ProgressDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
// What the jobs asked of the progress window, for their tests: ShowProgress
// calls, and the last percentage shown (0 after ShowProgress).
extern uint32_t g_progressShown;
extern int32_t g_progressPercent;

