// Zoom and view origin of the score view, the refresh entry point and the
// invalidation helpers.  User-interface thread only.
#pragma once

#include <cstdint>

// Window pixels per score unit (1.33 shows as 100 %).
extern double g_scoreZoom;
// The view origin in score units: (scroll position - 1) / zoom.
extern double g_viewOriginX;
extern double g_viewOriginY;

// Origins from window-pixel origins: (x - 1) / zoom and (y - 1) / zoom.
void SetViewOrigin(int32_t x, int32_t y);
// Sets the zoom, snapping values near 1, 2 and 1.33; repaints when asked.
void SetScoreZoom(bool repaint, double zoom);
// Recomputes the view after the score or the window changed; returns the
// image strip height (65536 while hidden).
int32_t RefreshScoreView();

// Invalidation of view rows and of a rectangle of score units (y down).
void InvalidateStaffRow(int32_t row);
void InvalidateStaffRowFull(int32_t row);
void InvalidateStaffRowFromLeft(int32_t row);
void InvalidateScoreRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
