// Drawing of page images: reduction of the 1-bit or 8-bit page sprite to the
// display size, the image strip pane, and the recolouring of one colour in a
// rectangle of the drawing surface (selection highlights).
// User-interface thread only, inside a paint.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

struct PageImageStore;

// An 8-bit bottom-up DIB in one zeroed locked movable global block: a 40-byte
// header, 256 colour entries, then the rows, each padded to 4 bytes.  The
// caller unlocks and frees `handle` with GlobalUnlock and GlobalFree.  Null
// (and no handle) when the memory cannot be had.
BITMAPINFOHEADER* AllocDib8(int width, int height, HGLOBAL* handle);
// The grey palette tinted with the paper colour (g_dibColourTable entry 12):
// entry 32 is the paper, larger entries darker, 0 black, 31 light grey.
void TintGreyPalette(BITMAPINFOHEADER* dib);

// Page scale: display size = image size x numerator / denominator.
struct PageScale {
    uint32_t numeratorX, numeratorY, denominatorX, denominatorY;
};

// Draws the store's picture on g_hdcCurrent with its lower-left corner at
// `position` (y up); on return position->y is the device row of the page's
// top.  `clip` (device units, may be null) is narrowed to the visible part of
// the page.  `dimmed` lightens the picture.  An inconsistent or missing sprite
// draws nothing.
void DrawPageBitmap(const PageImageStore* store, POINT* position, const PageScale& scale,
                    RECT* clip, bool dimmed);

// In the rectangle with columns x1..x2 and y-up rows y1..y2 of g_hdcCurrent,
// cut to the update rectangle of the redraw (g_redrawRect), repaints every
// pixel of colour `fromIndex` of g_colourTable in colour `toIndex`.
void ReplaceColourInRect(int x1, int y1, int x2, int y2, int fromIndex, int toIndex);

// The keyboard focus is in the score view.
bool ScoreViewHasFocus();

// Paints the score window's scanned-image strip pane ("OutImage").
void PaintImagePane(int originX, int originY, HDC dc, const RECT* update);

// Painters return at once while this is set.  This system captures no page
// images as sprites, so nothing sets it.
extern uint8_t g_spriteCaptureMode;
