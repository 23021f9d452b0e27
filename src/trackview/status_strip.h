// The 28-pixel read-out strip at the bottom of the track view (what the
// pointer hovers over or the visible range, the tempo, the tuning indicator
// and the recording warnings), and the small note-value drawing of the side
// panel's tabs.  User-interface thread, inside the painter (under its locks).
#pragma once

#include <cstdint>

#include "platform/win32/types.h"
#include "render/drawing/primitives.h"

// Paints the strip of g_hwndWaveview on g_hdcCurrent through a top-down
// off-screen bitmap; a failure on the way releases what was made and paints
// nothing.
void DrawTimeRuler();

// The strip's content drawn on dc, whose row 0 is the strip's top; width is
// the client width + 1.
void DrawStatusStripContent(HDC dc, int32_t width);

// Lit segments of the tuning indicator for a frequency against MIDI pitch:
// 0 within about 12.5 cents, else 1 .. 5 on the sharp side (positive) or the
// flat side (negative).
int32_t TuningSegments(double frequency, int32_t pitch);

// Draws note value `kind` (0 128th .. 5 quarter, 6 half, 7 whole, 8 breve)
// in the music font at `size` with its head at (x + 1, y + 1) and an upward
// stem of stemLength (eighths of size), in colour; lines through graphics
// when given.  Returns the drawn width in pixels.  Callers pass kinds 0 .. 8.
int32_t DrawNoteValueGlyph(int32_t kind, int32_t x, int32_t size, int32_t y, int32_t stemLength,
                           COLORREF colour, Graphics* graphics);
