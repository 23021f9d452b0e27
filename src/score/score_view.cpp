/*
 * Holds the scroll, drag and hover state that the score views share, starting with no drag and
 * empty extents, and marks the detail window for repainting.
 */
#include "score/score_view.h"

#include "app/globals.h"
#include "score/internal/view_rules.h"

// The score and page views' state (score_view.h); user-interface thread.
int32_t g_scoreDragFlag = 0;
int32_t g_scoreSelDragFlag = 0;
int32_t g_pageHoverFlag = 0;
int32_t g_pageHoverState = -1;
int32_t g_scoreScrollX = 0, g_scoreScrollY = 0, g_scoreMaxScrollX = 0, g_scoreMaxScrollY = 0;
RECT g_scoreExtent = {};
int32_t g_pageScrollX = 0, g_pageScrollY = 0, g_pageMaxScrollX = 0, g_pageMaxScrollY = 0;
RECT g_pageViewExtent = {};
RECT g_inkExtent = {};
ViewMetrics g_viewMetrics = {};

void UpdateDetailWindow() {
    // Without a detail window nothing happens; FALSE asks for no background erase.
    if (WindowExists(g_hwndDetail)) InvalidateRect(g_hwndDetail, nullptr, FALSE);
}

void PageViewHoverTick(int32_t*, UINT) {}
