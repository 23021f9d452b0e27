// INTERIM: the score window's editing state, repaint and page records that
// the score renderer reads, until the window lifecycle and the score view
// input are built.  The page layout is the page store's; the view layout is
// score/view/score_view_layout.h.  Each declaration says
// what its stand-in lacks (render_services_interim.cpp).
// User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"
#include "score/page/page_image.h"
#include "score/page/page_store.h"
#include "score/view/detail_window.h"
#include "score/view/score_view_layout.h"

// The score is shown in Performance Mode.
extern uint8_t g_performanceMode;

// The selection and editing state the painters read: the row of the
// selection or caret (-1 none).
extern int32_t g_currentStaffRow;
// The score text being edited: its object index (-1 none) and the first and
// end (exclusive) character of its selected part.
extern int32_t g_textEditObject;
extern int32_t g_textEditSelStart;
extern int32_t g_textEditSelEnd;
// The score editing's row reference (row + 4).
extern int32_t g_currentRowRef;

// Repaints the score view.  INTERIM: only counts its calls.
void PaintScoreView(bool force, bool reload);
extern int32_t g_paintScoreViewCalls;

// The Performance Mode window of view rows: only rows from the first to the
// last (inclusive) are painted and labelled.  INTERIM: the Performance Mode
// windows are not built; a test sets the range.
extern int32_t g_performanceFirstRow;
extern int32_t g_performanceLastRow;

// Page flags.  INTERIM: nothing sets them but the tests and the painter.
extern uint8_t g_pageNotEditable;  // not fully read, or from an earlier version
extern uint8_t g_alignBars;        // the next paint clears the bar-line alignment
extern uint8_t g_relayoutPending;  // the next paint re-orders and re-lays bars out
