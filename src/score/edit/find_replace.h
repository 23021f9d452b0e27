// Find and replace in the score's text items, page by page, for the
// buttons of the "Find and replace" dialog.  User-interface thread only;
// the search position is owned by find_replace.cpp.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

enum : UINT {
    IDS_MESSAGE_CAPTION = 10110,
    IDS_SEARCH_COMPLETE_NO_MORE = 11582,
    IDS_SEARCH_COMPLETE_NONE = 11583,
    IDS_SEARCH_FROM_BEGINNING = 11584,
    IDS_REPLACEMENTS_MADE = 11587,
    IDS_REPLACEMENT_MADE = 11588,
};

// The dialog's buttons and its "&Replace" button to enable.
enum : int {
    kFindCancelButton = 1323,
    kFindReplaceButton = 1324,
    kFindReplaceAllButton = 1325,
    kFindNextButton = 1326,
};
constexpr int32_t kFindTextLimit = 512;

// The object-table index of the item holding the current match (-1: no
// search under way) and the match's characters [start, end).
extern int32_t g_findObject;
extern int32_t g_findMatchStart;
extern int32_t g_findMatchEnd;
// The search already restarted at page 1; it does not ask again.
extern uint8_t g_findWrapped;
// The dialog's values kept between openings (set by the dialog): the style
// list indexes (0 any or keep existing, 2.. the text codes of
// TextStyleCode(index - 2)) and the two check boxes.
extern int32_t g_findStyleIndex;
extern int32_t g_replaceStyleIndex;
extern uint8_t g_findMatchCase;
extern uint8_t g_findWholeWords;

// A button of the dialog; Cancel (the button or IDCANCEL) resets the search:
// no match current and the next search starts afresh.  Any other command
// returns 1 and does nothing.
int RunFindReplace(HWND dialog, int command, const WCHAR* findText, const WCHAR* replaceText);
// The next match from the search position, made current; 1 when found.
// With a dialog: scrolls to the item, moves the dialog off it, asks to
// restart from page 1 and reports the end of the search.
uint8_t FindNextMatch(HWND dialog, int32_t styleIndex, const WCHAR* findText, bool matchCase,
                      bool wholeWords);
// Replaces the current match's characters (or only the item's style, for
// an empty replacement with a style chosen); an emptied item is deleted.
// 1 when replaced.
uint8_t ReplaceCurrentMatch(int32_t styleIndex, const WCHAR* replaceText);
// Moves the dialog off the item's screen rectangle when the two overlap
// (the dialog's caption counted): above the item, or below it when above
// would leave the work area of the frame's monitor (the desktop work area
// without per-monitor information), never past its right edge less 6.
void MoveFindDialogOffItem(HWND dialog, const RECT& item);
