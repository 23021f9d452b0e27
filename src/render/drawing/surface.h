// The drawing surface: colour conversion for GDI+, the colour tables, the
// cursors and interface bitmaps loaded at start-up, and two text routines.
// The shared state itself is declared in render/render.h.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// The GDI+ colour (alpha in bits 24-31, then red, green, blue) of a colour in
// the current translucency: with g_translucentDrawing the alpha is
// g_drawAlpha and the channels are unchanged (level unused); otherwise the
// colour is opaque and each channel moves toward white by
// (255 - c) x level x (255 - g_drawAlpha) / 65025, truncated.
uint32_t MakeDrawColour(uint8_t red, uint8_t green, uint8_t blue, uint8_t level);
// The same for a COLORREF.
uint32_t MakeDrawColourFromRgb(COLORREF rgb, uint8_t level);

// Builds g_colourTable for the display (NUMCOLORS of the frame's DC, or of
// the screen before the frame exists), g_dibColourTable, loads the cursors and
// the interface bitmaps, and creates g_paintMutex when it does not exist.
// Run at start-up and again when the system colours change.
void SetUpColours();
// Deletes every loaded interface bitmap and loads them all again; the button
// set is themed on NT 5.1 or later with non-classic button colours.
void ReloadUiBitmaps();
// The colour of the entry of g_hPalette nearest to the colour; the colour
// itself when there is no palette.
COLORREF NearestPaletteColour(COLORREF colour);

// Draws a text with a one-pixel light halo at device position (x, y) (no y
// negation) in the DC's font, alignment and background mode, then the text
// itself in `colour`.
void DrawOutlinedText(int x, int y, const WCHAR* text, COLORREF colour);
// TextOutW of `count` characters.  A negative count is a programming error:
// it asserts in debug builds and draws nothing otherwise.
void TextOutChecked(HDC dc, int x, int y, const WCHAR* text, int count);
// Ends the process at once, without clean-up.
[[noreturn]] void AbortProgram();
