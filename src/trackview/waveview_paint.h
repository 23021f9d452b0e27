// The track view's paint as other parts call it outside a paint message.
// User-interface thread.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// While set, PaintWaveview paints off screen only (nothing reaches the
// window) and clears the flag at its end; the staff painter reads it too.
extern uint8_t g_waveviewOffscreenPaint;

// Paints the track view on dc over area, with the notation strips that keep
// the notes' notation data current.
// INTERIM: the track view's painter is not built: nothing is painted and the
// notes' notation data is left as the rhythm pass wrote it; the off-screen
// flag is cleared as the real paint would.  g_waveviewPaints counts calls.
void PaintWaveview(HWND window, HDC dc, const RECT* area);
extern uint32_t g_waveviewPaints;
