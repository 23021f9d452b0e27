// State and services of the score, page and handwriting views that the
// desktop library's drag tracking, hover and window-state layer use.
// User-interface thread.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// INTERIM: the views' drag, hover and scroll state, until the score view
// (ScoreOutputWndProc) is built; nothing but the library uses them yet.
extern int32_t g_scoreDragFlag;     // the score view's drag flag
extern int32_t g_scoreSelDragFlag;  // its selection-drag flag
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

// INTERIM: count their calls only (g_scoreViewCalls); the score view's
// mouse handling and the detail window are missing.
void EndScoreDrag();
void UpdateDetailWindow();
// Gives the keyboard focus to the score window and tracks the pointer.
void FocusScoreView();
// The page view's claimed timer handler.
void PageViewHoverTick(int32_t* eventBlock, UINT timerId);
struct ScoreViewCalls {
    int endScoreDrag, updateDetail, pageHoverTicks;
};
extern ScoreViewCalls g_scoreViewCalls;

// What View_UpdateMetrics records for the score and page views' zoom.
// INTERIM: kept here until the score view reads it.
struct ViewMetrics {
    int32_t width, height;  // client size of the page window's frame or the MDI client
    int32_t unitsPerInch;   // 90
    int32_t flagA, flagB;   // both set to 1
};
extern ViewMetrics g_viewMetrics;
