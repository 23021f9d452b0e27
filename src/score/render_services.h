// The score window's editing state, repaint and page records that the score
// renderer reads.  The page layout is the page store's; the view layout is
// score/view/score_view_layout.h.  User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"
#include "score/page/page_image.h"
#include "score/page/page_store.h"
#include "score/view/detail_window.h"
#include "score/view/score_view_layout.h"
#include "score/view/score_view_state.h"
#include "score/view/selection.h"

// The score is shown in Performance Mode (score/view/performance_mode.cpp).
extern uint8_t g_performanceMode;

// The row of the selection or caret the painters highlight is the score
// view's g_currentRow (score/view/selection.h); the request to lay the
// page's bars out again on the next paint is g_relayoutOnPaint
// (score/view/score_view_state.h).

// The score text being edited in place: its object index (-1 none) and the
// first and end (exclusive) character of its selected part.  The score
// view edits texts through the Text dialog, so they stay -1 and nothing is
// highlighted (score/view/score_view_state.cpp).
extern int32_t g_textEditObject;
extern int32_t g_textEditSelStart;
extern int32_t g_textEditSelEnd;
// The score editing's row reference (row + 4).
extern int32_t g_currentRowRef;

// Repaints the score view: with both flags the page is reloaded and laid
// out again (PaintScoreView(true)); with force alone the view is painted
// at once as it stands; without force the pointer is tracked.
void PaintScoreView(bool force, bool reload);

// The Performance Mode window of view rows: only rows from the first to the
// last (inclusive) are painted and labelled; the screen on show sets them.
extern int32_t g_performanceFirstRow;
extern int32_t g_performanceLastRow;

// Page flags.  g_pageNotEditable is kept for the painter's sake: the page
// reading here never marks a page so (it reads every page whole and in the
// current version), so only tests set it.
extern uint8_t g_pageNotEditable;  // not fully read, or from an earlier version
// The next paint clears the bar-line alignment (page changes set it).
extern uint8_t g_alignBars;
