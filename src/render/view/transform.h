// The score view transform: score units on the page, window pixels of the
// score view and logical units of the DC being drawn on; the zoom with its
// snapping and fit rule, the image strip, the refresh entry point, the
// invalidation helpers and the selection band.  State in render/render.h.
//
// Drawing coordinates: x to the right from the page's left edge, y up, the
// page's top edge at y = 0.  Downward coordinates: the same with y down (the
// object table, row positions, the selection band).
// User-interface thread only.
#pragma once

#include "platform/win32.h"

// The zoom in use: g_altZoom while g_useAltZoom is set, else g_scoreZoom.
double ViewZoom();

// x and y are window-pixel origins: x = 1 - horizontal scroll, y = vertical
// scroll + 1; the origin becomes ((x - 1) / zoom, (y - 1) / zoom).
void SetViewOrigin(int x, int y);
// Logical units of the drawing DC per window pixel: 2 on screen; 16 while
// printing, limited to 16383 / the larger page dimension where GDI takes only
// 16-bit coordinates.
double DeviceScaleFactor();
// The drawing x of the window pixel column nearest to x.
double SnapToPixel(double x);
// Stores the update rectangle's left and top and sets g_viewClip from the
// rectangle (window pixels) with the painters' margins.
void SetViewClip(const RECT& rect);

// Half away from zero, then truncated.
int RoundHalfAway(double value);
// A drawing point or length in DC units of the current paint.
int DeviceX(double x);
int DeviceY(double y);
int DeviceLength(double length);

// Sets the zoom (snapping values near 1, 2 and 1.33), rebuilds the music fonts
// and, outside printing, the view layout; with repaint, clears the view rows,
// invalidates a visible score view and refreshes the titles.
void SetScoreZoom(bool repaint, double zoom);
// The zoom that fits the page and the image strip into the score window; at
// most 8, not clamped below.
double FitPageZoom();
// Re-lays the current page out, decides the image strip and, in fit mode,
// the zoom; the new g_imageStripHeight (kStripHidden when hidden).
int RefreshScoreView();
// v x 2 / 3 on a small staff (the slot in g_paintStaff), else v.
double ScaleForSmallStaff(double value);
int ScaleForSmallStaff(int value);

// The rectangles (window pixels) the invalidation helpers pass on: the rows of
// view row r from `left` to `right`.
RECT StaffRowRect(int row, int left, int right);
void InvalidateStaffRow(int row);
void InvalidateStaffRowFull();
void InvalidateStaffRowFromLeft(int row);
// x and y in downward score units.
RECT ScoreRect(int x0, int y0, int x1, int y1);
void InvalidateScoreRect(int x0, int y0, int x1, int y1);

// Recolours the band between (xa, ya) and (xb, yb) (downward score units)
// through ReplaceColourInRect with `index` and `replacement`.
void DrawSelectionBand(int index, int replacement, double xa, double ya, double xb, double yb);
