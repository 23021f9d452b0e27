// The score view's state around painting: its extent, titles, page counter,
// menus, focus and cursor, the object and row under the pointer, and the
// automatic save; with three small services of the document side.
// User-interface thread only; owned by score_view_state.cpp and hover.cpp.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"
#include "score/view/score_view_layout.h"

// The page's size in view pixels: tenths of a millimetre x s x zoom, with
// s = 24 / g_staffSpace.
extern int32_t g_pageViewWidth;
extern int32_t g_pageViewHeight;
// The painter's staff-unit scales: s, 2s and 5s, two variables each.
extern double g_pageUnitFactorX, g_pageUnitFactorY;
extern double g_pageTextScaleX, g_pageTextScaleY;
extern double g_itemScaleX, g_itemScaleY;
// The next paint lays out every bar of the page again (the painter clears it).
extern uint8_t g_relayoutOnPaint;

// Hover state: the element place of the object under the pointer in view
// units, the cursor chosen for it, whether the pointer is over the current
// row's staff label, whether it entered the view since it last left, and
// the scroll position at the last tracking.
extern int32_t g_hoverPlaceBox[4];
extern HCURSOR g_hoverCursor;
extern uint8_t g_overStaffLabel;
extern uint8_t g_scoreHoverEntered;
extern int32_t g_lastViewLeft, g_lastViewTop;
// Desktop clock (centiseconds, 31 bits) of the last automatic save or backup.
extern int32_t g_lastAutoSave;

// With force: reloads and relays out the current page; without: tracks the
// pointer (current object, current row, hover boxes, cursor).
void PaintScoreView(bool force);
// The pointer left the view: the hover highlight goes.
void ClearScoreHover();
void FocusScoreView();
void UpdateScoreCursor();
// "Output - name - at 100% *": the title of the score window.
void FormatScoreTitle(const WCHAR* name, WCHAR* out, int capacity);
// Page counter fields; clears the per-page view state and the selection.
void UpdatePageCounterText();
// Enables and greys the score menus by whether the score has pages.
void UpdateScoreMenus();
// Opens the score window when it is closed (a frame is needed to hold it)
// and scrolls its view to the top-left corner.
void ResetScoreViewScroll();
// The automatic backup "_BackupFile_"; without force only once per period,
// never while the score plays or a drag runs.
void AutoSaveScore(bool force);

// Allocates size bytes into *out, or shows the shortage (message id, the
// size needed; fatal adds that the program ends) and returns false.
bool AllocOrReport(void** out, size_t size, UINT messageId, bool fatal);
// A Yes/No question from a formatted string-table text: 1 Yes, 2 No.
int AskYesNoFormatted(UINT id, ...);
// The decimal digits of n and a terminator (buffer of at least 11).
void FormatDecimal(WCHAR* buffer, uint32_t n);
// Prepares the drawing context for rubber-band drawing (XOR pen).
void SetXorDrawColour();
