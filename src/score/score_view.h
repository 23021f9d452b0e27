// State and services of the score, page and handwriting views that the
// desktop library's drag tracking, hover and window-state layer use.
// User-interface thread.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// The views' drag, hover and scroll state.  Drag_End clears the two drag
// flags of the score view.
extern int32_t g_scoreDragFlag;     // an object drag runs in the score view
extern int32_t g_scoreSelDragFlag;  // a rubber band runs in the score view
extern int32_t g_pageHoverFlag;     // the page view's hover flag
extern int32_t g_pageHoverState;    // the page view's hover state (-1 none)
// Scroll offsets (pixels, y down), their maxima and the extents
// (0, 0, width, depth) of the score and page views; the handwriting view has
// only an extent.
extern int32_t g_scoreScrollX, g_scoreScrollY, g_scoreMaxScrollX, g_scoreMaxScrollY;
extern RECT g_scoreExtent;
extern int32_t g_pageScrollX, g_pageScrollY, g_pageMaxScrollX, g_pageMaxScrollY;
extern RECT g_pageViewExtent;
extern RECT g_inkExtent;

// The object drag's end (score/view/score_mouse.h).
void EndScoreDrag();
// The pointer left the score view for another: the detail window shows
// what was under it last.
void UpdateDetailWindow();
// Gives the keyboard focus to the score window and tracks the pointer.
void FocusScoreView();
// The page view's claimed timer handler.  No page view opens in this
// system (no scanned pages are made), so it has nothing to track.
void PageViewHoverTick(int32_t* eventBlock, UINT timerId);

// What View_UpdateMetrics records for the score and page views' zoom.
struct ViewMetrics {
    int32_t width, height;  // client size of the page window's frame or the MDI client
    int32_t unitsPerInch;   // 90
    int32_t flagA, flagB;   // both set to 1
};
extern ViewMetrics g_viewMetrics;
