// Fills and lines the track view's pane passes draw into their buffers.
#pragma once

#include <cstdint>

#include "platform/win32.h"
#include "render/drawing/primitives.h"

inline void PaneFill(HDC dc, int32_t x, int32_t y, int32_t w, int32_t h, COLORREF colour) {
    if (w <= 0 || h <= 0) return;
    HBRUSH brush = CreateSolidBrush(colour);
    RECT r = {x, y, x + w, y + h};
    FillRect(dc, &r, brush);
    DeleteObject(brush);
}

// A one-pixel GDI line; the end point is not drawn.
inline void PaneGdiLine(HDC dc, int32_t x0, int32_t y0, int32_t x1, int32_t y1, COLORREF colour,
                        int style = PS_SOLID) {
    HPEN pen = CreatePen(style, 1, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    MoveToEx(dc, x0, y0, nullptr);
    LineTo(dc, x1, y1);
    SelectObject(dc, old);
    DeleteObject(pen);
}

inline void PaneFillArgb(Graphics& graphics, float x, float y, float w, float h, uint32_t argb) {
    if (!graphics.nativeGraphics || w <= 0 || h <= 0) return;
    GpSolidFill* brush = nullptr;
    GpStatus status = GdipCreateSolidFill(argb, &brush);
    if (status == Ok) status = GdipFillRectangle(graphics.nativeGraphics, brush, x, y, w, h);
    if (status != Ok) graphics.lastStatus = status;
    if (brush) GdipDeleteBrush(brush);
}

inline void PaneFillArgb(Graphics* graphics, float x, float y, float w, float h, uint32_t argb) {
    if (graphics) PaneFillArgb(*graphics, x, y, w, h, argb);
}

// A linear gradient between two points, with the blend of the time
// selection (the second colour over the middle third) when `middle`.
inline void PaneFillGradient(Graphics& graphics, float x, float y, float w, float h,
                             GpPointF from, GpPointF to, uint32_t colour1, uint32_t colour2,
                             bool middle) {
    if (!graphics.nativeGraphics || w <= 0 || h <= 0) return;
    GpLineGradient* brush = nullptr;
    GpStatus status = GdipCreateLineBrush(&from, &to, colour1, colour2, WrapModeTileFlipXY, &brush);
    if (status == Ok && middle) {
        const REAL factors[4] = {0.0f, 1.0f, 1.0f, 0.0f};
        const REAL positions[4] = {0.0f, 1.0f / 3.0f, 2.0f / 3.0f, 1.0f};
        status = GdipSetLineBlend(brush, factors, positions, 4);
    }
    if (status == Ok) status = GdipFillRectangle(graphics.nativeGraphics, brush, x, y, w, h);
    if (status != Ok) graphics.lastStatus = status;
    if (brush) GdipDeleteBrush(brush);
}
