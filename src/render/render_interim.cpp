// INTERIM: the renderer's paint mutex, drawing context, palette and colour
// table, defined here until the score renderer is built; the colour set-up
// that fills the table and the image strip above the score are missing (the
// strip is always hidden).
#include "platform/win32.h"
#include "render/render.h"

HANDLE g_paintMutex = nullptr;
HDC g_hdcCurrent = nullptr;
HPALETTE g_hPalette = nullptr;
COLORREF g_colourTable[256] = {};
COLORREF g_currentColour = 0;

void Render_CreatePaintMutex() {
    if (!g_paintMutex) g_paintMutex = CreateMutexW(nullptr, FALSE, nullptr);
}

int ImageStripHeight() {
    return 0;
}
