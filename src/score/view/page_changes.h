// Changing the page on show, deleting the current page and closing the score.
// User-interface thread only; owned by page_changes.cpp.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// Desktop clock (centiseconds) of the last previous/next click, and whether
// the page-change timer event is claimed.
extern int32_t g_pageChangeTime;
extern uint8_t g_pageChangeTimerClaimed;

// (GoToPage and CloseScore are declared in score/score_session.h.)
// After the toolbar moved g_currentPage: empties the page's places, loads it
// and shows the page counter.
void ShowPagePlaceholder();
// The toolbar's previous (-1) or next (+1) page; false on the first or last
// page.  The counters and the view follow 8 centiseconds after the last click.
bool TurnPageFromToolbar(int32_t step);
// The claimed timer handler that finishes a toolbar page change.
void PageChangeTimerTick(int32_t* eventBlock, UINT timerId);
// "Delete Page": asks, then removes the current page from every stream.
void DeleteCurrentPage();
// Closes the score without asking (before a document is read).
void CloseScoreDocument();
