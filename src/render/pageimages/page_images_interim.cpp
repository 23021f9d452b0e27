// INTERIM: the page-image recolouring is not built; ReplaceColourInRect
// records its last call and draws nothing.
#include "render/pageimages/page_images.h"

ReplaceColourCall g_lastReplaceColour = {};
int g_replaceColourCalls = 0;

void ReplaceColourInRect(int x1, int y1, int x2, int y2, int fromIndex, int toIndex) {
    g_lastReplaceColour = {x1, y1, x2, y2, fromIndex, toIndex};
    ++g_replaceColourCalls;
}

int g_imagePanePaints = 0;
uint8_t g_spriteCaptureMode = 0;

void PaintImagePane(int, int, HDC, const RECT*) {
    ++g_imagePanePaints;
}
