// Staff names, instrument brackets and the label column.  User-interface
// thread, inside a paint (BuildStaffNameLabels also when the rows change).
#pragma once

#include "platform/win32/types.h"
#include "render/render.h"
#include "render/view/score_draw.h"

// One label rectangle per view row (left, top, right, bottom) in view pixels
// of the page: downward score units times the view zoom, no device factor.
// Only rows below g_viewRowCount are current; the score view's pointer
// tracking compares the current row's entry with the pointer.
extern RECT g_staffLabelRects[kViewRows];

// The text style of a row's own name.
constexpr int kStaffNameStyle = 14;
// How far left of its staff a name can end, in score units: 2, or 12 on a
// row grouped with its neighbour.
constexpr int kStaffNameGapMost = 12;
// A name may reach into the page's left margin but keeps this far from the
// paper's edge, which a printer may not reach.
constexpr double kStaffNameEdgeMm = 5.0;

// Recomputes g_staffLabelRects for the view rows 0 .. g_viewRowCount - 1.
void BuildStaffNameLabels();
// After the music of a page: the names of the painted rows, then the
// brackets queued during the walk (each closing an instrument group of two or
// more rows) with their group labels.  The queue is empty afterwards; with
// g_measureOnly set nothing is drawn.  The layout is g_pageLayout.
void PaintStaffNamesAndBrackets(BracketQueue& queue);
// The name of view row `row`, right-aligned at the label column, in palette
// colour `colour` and text style `style`.  y 0: the row's own label, 4 units
// below its middle; otherwise the baseline (drawing coordinates, y up) of an
// instrument group's label.
void DrawStaffNameLabel(int colour, int style, int row, const PageLayout& layout,
                        bool performanceMode, int y);
// The frame of the scanned-image strip pane: a dark left edge and a stepped
// shadow on the right edge of the page, the area right of the page filled.
// (x, y): the pane's drawing origin, x the page's left edge and y the top of
// the strip (window pixels, y up).
void DrawImageStripFrame(int x, int y);
