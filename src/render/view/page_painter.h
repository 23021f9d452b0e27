// The page painter and the redraw dispatcher: every paint of the score's
// windows goes through RedrawWindowArea, every paint of a score page (on
// screen, on the printer or only to lay it out) through PaintScorePage, which
// rebuilds the object table and the row tables (render.h).
// User-interface thread only; the window procedures hold g_paintMutex.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

struct ViewIconButton;

// Stores the update rectangle (g_redrawRect) and sends the paint to the
// painter of the window: the scanned-page view, the image pane, the score
// view, the detail pane or the level meter.  Other windows are left alone.
void RedrawWindowArea(HWND window, int originX, int originY, HDC dc, const RECT* update);

// The hovered object's highlight: the page background under its box in the
// selection tint.  The score view's paint draws it after the page, so a
// repaint keeps it and a repaint after the hover moved takes it off.  Uses
// the view origin and the update rectangle of that paint.
constexpr int kHoverBackground = 0;
constexpr int kHoverTint = 15;
void DrawHoverBand(HDC dc);

// Paints the current page with the window-pixel origins (1 - horizontal
// scroll, vertical scroll + 1) over the update rectangle (window pixels).
// On screen it composes the page off screen and copies it in one blit; with
// printing it draws straight onto dc (the printer); with g_measureOnly set it
// draws nothing, rebuilds the tables and clears the flag.  A screen paint
// while g_printing is set returns at once.  Nothing thrown inside leaves the
// call: a failed paint shows a failure text instead of the page.
void PaintScorePage(int originX, int originY, HDC dc, const RECT* update, bool printing);

// The score document's layout paint: with kPaintRepaintAll it sets
// g_measureOnly and lays the page out at origin (0, 0) over `area`; without
// it, a screen paint at that origin.
constexpr uint32_t kPaintRepaintAll = 1;
void PaintScorePage(HDC hdc, const RECT* area, uint32_t flags);

// Draws on g_hdcCurrent the buttons of `group` among `count` records, each
// at its position moved by (xOffset, yOffset) pixels; hot and pressed ones
// on their background.
void DrawViewIconButtons(const ViewIconButton* buttons, int count, int group, int xOffset,
                         int yOffset);
