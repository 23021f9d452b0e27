#include "trackview/waveview_paint.h"

uint8_t g_waveviewOffscreenPaint = 0;
uint32_t g_waveviewPaints = 0;

// INTERIM: see the header; the track view's painter replaces this.
void PaintWaveview(HWND, HDC, const RECT*) {
    ++g_waveviewPaints;
    g_waveviewOffscreenPaint = 0;
}
