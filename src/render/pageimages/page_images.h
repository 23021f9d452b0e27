// Recolouring of the off-screen page bitmap.  User-interface thread only.
#pragma once

#include <cstdint>

// In the rectangle with columns x1..x2 and rows y1..y2 of g_hdcCurrent,
// repaints every pixel of g_dibColourTable colour fromIndex with colour toIndex.
// INTERIM: the stand-in records its last call instead of recolouring.
struct ReplaceColourCall {
    int x1, y1, x2, y2, fromIndex, toIndex;
};
extern ReplaceColourCall g_lastReplaceColour;
extern int g_replaceColourCalls;

void ReplaceColourInRect(int x1, int y1, int x2, int y2, int fromIndex, int toIndex);

#include "platform/win32/types.h"

// Paints the score window's scanned-image strip pane ("OutImage").
// INTERIM: the pane painter is not built; it counts its calls only.
void PaintImagePane(int originX, int originY, HDC dc, const RECT* update);
extern int g_imagePanePaints;

// Set while the page images are being captured as sprites: painters return
// at once without drawing.
// INTERIM: the sprite capture is not built; never set outside tests.
extern uint8_t g_spriteCaptureMode;
