// INTERIM: see side_panels.h.
#include "render/drawing/surface.h"
#include "render/render.h"
#include "trackview/side_panels.h"

namespace {

// Empty sizes and missing targets leave before any state changes. g_drawAlpha is 0xC0 only while
// the shape is filled and ends at 255, whatever it held before, so a caller that needs another
// alpha must set it again.
void FillShape(Graphics* graphics, int32_t left, int32_t top, int32_t width, int32_t height) {
    if (!graphics || !graphics->nativeGraphics || width <= 0 || height <= 0) return;
    g_drawAlpha = 0xC0;
    GpSolidFill* brush = nullptr;
    if (GdipCreateSolidFill(MakeDrawColour(255, 255, 255, 255), &brush) == Ok) {
        const GpStatus status =
            GdipFillRectangleI(graphics->nativeGraphics, brush, left, top, width, height);
        if (status != Ok) graphics->lastStatus = status;
        GdipDeleteBrush(brush);
    }
    g_drawAlpha = 255;
}

}  // namespace

void DrawPanelTabs(int32_t, int32_t, int32_t, int32_t, int32_t) {}

void DrawInstrumentPanel(int32_t, int32_t) {}

void DrawNoteFilterTabShape(Graphics* graphics, int32_t x, int32_t y, int32_t width) {
    FillShape(graphics, x - width, y, width, 20);
}

void DrawStatusTextShape(Graphics* graphics, int32_t x, int32_t y, int32_t width) {
    // Here y is the bottom edge, unlike in the two 20-pixel shapes: x 300, y 200 and width 80 fill
    // 220..300 by 176..200.
    FillShape(graphics, x - width, y - 24, width, 24);
}

void DrawLabelShape(Graphics* graphics, int32_t x, int32_t y, int32_t width) {
    FillShape(graphics, x - width, y, width, 20);
}

bool ApplyViewPanelClick(const MouseEvent*, BOOL) {
    return false;
}
