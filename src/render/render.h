// Drawing services of the score renderer that the desktop library uses: the
// paint mutex, the current device context, the palette and the colour table.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// Held by every view's painting and by the drag callbacks, so that nothing
// draws on a view while it paints.  A platform mutex; any thread.
extern HANDLE g_paintMutex;
// The device context the drawing primitives draw on (user-interface thread).
extern HDC g_hdcCurrent;
// The application palette; null on true-colour displays.
extern HPALETTE g_hPalette;
// Drawing colours by palette index (COLORREF).
extern COLORREF g_colourTable[256];
// The current drawing colour, set by Colour_Set.
extern COLORREF g_currentColour;

// Creates the paint mutex when it does not exist yet.
void Render_CreatePaintMutex();

// Height in pixels of the scanned-image strip above the score (0 when hidden).
int ImageStripHeight();
