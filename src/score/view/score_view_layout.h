// The score view's layout: the page size in view pixels and the scroll
// ranges.  User-interface thread only.
#pragma once

#include <cstdint>

// The remembered depth of the view's work area; -1: take the page height.
extern int32_t g_scoreViewDepth;

// Score units per tenth of a millimetre, set with the view layout.
extern double g_pageUnitFactorX;
extern double g_pageUnitFactorY;
// Score units per page unit of text and staff-start positions (2 x 24 / d)
// and of item offsets (5 x 24 / d), set with the view layout.
extern double g_pageTextScaleX;
extern double g_pageTextScaleY;
extern double g_itemScaleX;
extern double g_itemScaleY;
// Page size of the score view in pixels.
extern int32_t g_pagePixelWidth;
extern int32_t g_pagePixelHeight;

// Recomputes the view geometry and the window layout.
void UpdateScoreViewLayout(bool reopen, bool noResize);
// Calls so far, for tests of the callers.
extern int32_t g_scoreViewLayoutCalls;
