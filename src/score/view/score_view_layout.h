// The score view's layout: the page size in view pixels and the scroll
// ranges.  User-interface thread only.
#pragma once

#include <cstdint>

// The remembered depth of the view's work area; -1: take the page height.
// It only grows until it is set to -1 again (page loads and changes).
extern int32_t g_scoreViewDepth;

// Score units per tenth of a millimetre, set with the view layout.
extern double g_pageUnitFactorX;
extern double g_pageUnitFactorY;

// Recomputes the view geometry and the window layout.
void UpdateScoreViewLayout(bool reopen, bool noResize);
