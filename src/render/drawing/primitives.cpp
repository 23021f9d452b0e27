// Drawing primitives over GDI and GDI+ (see primitives.h).
#include "render/drawing/primitives.h"

#include <cstdlib>

#include "render/drawing/surface.h"
#include "render/render.h"
#include "unicode/utils/osapi.h"

namespace {

bool Gdi16() {
    return !OS_UseWideApi();
}
// The 64-bit parameter lets callers pass sums that would overflow an int.
bool InRange(int64_t value) {
    return value >= -kGdi16Limit && value <= kGdi16Limit;
}
// The range test of the point primitives.
bool PointAllowed(int64_t x, int64_t y) {
    return !Gdi16() || (InRange(x) && InRange(y));
}

// Only failures are stored, so a later success does not hide an earlier error; of several failures
// the last one remains.
void Check(Graphics* graphics, GpStatus status) {
    if (status != Ok) graphics->lastStatus = status;
}

// A GDI pen (and optionally brush) selected for the length of one call.
class GdiTools {
public:
    // The pen takes g_drawColour at construction, so the colour must be set before the object is
    // made. A null brush leaves the DC's own brush selected. With ownBrush the object takes over
    // the brush and deletes it, which lets a caller pass a freshly created one; the stock null
    // brush is passed without it.
    GdiTools(int penStyle, int width, HBRUSH brush, bool ownBrush)
        : pen_(CreatePen(penStyle, width, g_drawColour)), brush_(brush), ownBrush_(ownBrush) {
        oldPen_ = SelectObject(g_hdcCurrent, pen_);
        if (brush_) oldBrush_ = SelectObject(g_hdcCurrent, brush_);
    }
    ~GdiTools() {
        // The old objects go back first, because GDI does not delete a pen that is still selected.
        // g_hdcCurrent must be the same DC as at construction.
        SelectObject(g_hdcCurrent, oldPen_);
        if (brush_) SelectObject(g_hdcCurrent, oldBrush_);
        DeleteObject(pen_);
        if (ownBrush_) DeleteObject(brush_);
    }
    GdiTools(const GdiTools&) = delete;
    GdiTools& operator=(const GdiTools&) = delete;

private:
    HPEN pen_;
    HBRUSH brush_;
    bool ownBrush_;
    HGDIOBJ oldPen_ = nullptr;
    HGDIOBJ oldBrush_ = nullptr;
};

HBRUSH NullBrush() {
    return static_cast<HBRUSH>(GetStockObject(NULL_BRUSH));
}

// The alpha is also passed as the level, which counts only when translucent drawing is off. With
// alpha 128 the fade is 128 * 127 = 16256, and a black channel becomes 63.
uint32_t CurrentArgb() {
    return MakeDrawColourFromRgb(g_drawColour, g_drawAlpha);
}

// A GDI+ line from g_drawPoint to the device point (tx, ty).
void GdipLine(Graphics* graphics, int tx, int ty, int width, int caps, bool dotted) {
    GpPen* pen = nullptr;
    Check(graphics, GdipCreatePen1(CurrentArgb(), static_cast<REAL>(width), UnitWorld, &pen));
    if (pen) {
        // An end not named in caps keeps the flat default of a new GDI+ pen. Dotted lines ignore
        // caps and round both ends.
        const bool roundStart = dotted || caps == kCapRoundStart || caps == kCapsRound;
        const bool roundEnd = dotted || caps == kCapRoundEnd || caps == kCapsRound;
        if (roundStart) Check(graphics, GdipSetPenStartCap(pen, LineCapRound));
        if (roundEnd) Check(graphics, GdipSetPenEndCap(pen, LineCapRound));
        if (dotted) Check(graphics, GdipSetPenDashStyle(pen, DashStyleDot));
        Check(graphics,
              GdipDrawLineI(graphics->nativeGraphics, pen, g_drawPoint.x, g_drawPoint.y, tx, ty));
        Check(graphics, GdipDeletePen(pen));
    }
    // The point moves even when no pen could be made, so the following segments still start where
    // they should.
    g_drawPoint = {tx, ty};
}

// Clips one axis to the 16-bit range and keeps the sign of the extent. Start 16000 with extent
// 1000 ends at 17000, is cut to 16383 and leaves extent 383; start -16000 with extent -1000 leaves
// -383. On false, start and extent may or may not have been changed.
bool ClipAxis(int& start, int& extent) {
    int64_t near = start;
    int64_t far = int64_t{start} + extent;
    if (extent >= 0) {
        if (near > kGdi16Limit || far < -kGdi16Limit) return false;
        if (far > kGdi16Limit) far = kGdi16Limit;
        if (near < -kGdi16Limit) near = -kGdi16Limit;
    } else {
        if (near < -kGdi16Limit || far > kGdi16Limit) return false;
        if (far < -kGdi16Limit) far = -kGdi16Limit;
        if (near > kGdi16Limit) near = kGdi16Limit;
    }
    // An extent that was zero from the start still counts as drawable; one that clipping reduced
    // to zero does not. Start 16383 with extent 10 therefore returns false.
    const bool hadExtent = extent != 0;
    start = static_cast<int>(near);
    extent = static_cast<int>(far - near);
    return !(hadExtent && extent == 0);
}

// k runs from 0 (unchanged) to 255 (white). For c = 100 and k = 75, 155 * 75 / 255 gives 45, so
// the result is 145.
uint8_t Lighten(uint8_t c, int k) {
    return static_cast<uint8_t>(c + (255 - c) * k / 255);
}
// Here 255 leaves the channel unchanged and 0 makes it black: 100 with k = 64 gives 25.
uint8_t Darken(uint8_t c, int k) {
    return static_cast<uint8_t>(c * k / 255);
}
COLORREF Lightened(COLORREF base, int k) {
    return RGB(Lighten(GetRValue(base), k), Lighten(GetGValue(base), k),
               Lighten(GetBValue(base), k));
}
COLORREF Darkened(COLORREF base, int k) {
    return RGB(Darken(GetRValue(base), k), Darken(GetGValue(base), k), Darken(GetBValue(base), k));
}

// A line from g_drawPoint by (dx, dy), which then becomes the stored point.
void LineBy(int dx, int dy, int width, int caps, Graphics* graphics, bool dotted) {
    const int tx = g_drawPoint.x + dx;
    // The stored point is already in device units with y down, so a step upwards is subtracted.
    const int ty = g_drawPoint.y - dy;
    if (graphics) {
        GdipLine(graphics, tx, ty, width, caps, dotted);
        return;
    }
    if (!PointAllowed(dx, dy)) return;
    GdiTools tools(dotted ? PS_DOT : PS_SOLID, width, nullptr, false);
    // GDI starts at the DC's own position, not at g_drawPoint. The two agree after Draw_MoveTo
    // without graphics or after an earlier GDI line from this function.
    LineTo(g_hdcCurrent, tx, ty);
    g_drawPoint = {tx, ty};
}

// The pen and brush of an open filled path, and the DC's own ones.
struct OpenPath {
    HBRUSH brush = nullptr;
    HPEN pen = nullptr;
    HGDIOBJ oldBrush = nullptr;
    HGDIOBJ oldPen = nullptr;
} g_openPath;

}  // namespace

void Draw_MoveTo(int x, int y, Graphics* graphics) {
    if (graphics) {
        g_drawPoint = {x, -y};
        return;
    }
    // The test precedes both moves, so g_drawPoint and the DC's position either move together or
    // both stay.
    if (!PointAllowed(x, y)) return;
    g_drawPoint = {x, -y};
    MoveToEx(g_hdcCurrent, x, -y, nullptr);
}

void Draw_LineTo(int x, int y, int width, int caps, Graphics* graphics) {
    if (graphics) {
        GdipLine(graphics, x, -y, width, caps, false);
        return;
    }
    if (!PointAllowed(x, y)) return;
    GdiTools tools(PS_SOLID, width, nullptr, false);
    LineTo(g_hdcCurrent, x, -y);
}

void Plot_LineTo(int x, int y, int width, int caps, Graphics* graphics) {
    Draw_LineTo(x, y, width, caps, graphics);
}

void Draw_LineBy(int dx, int dy, int width, int caps, Graphics* graphics) {
    LineBy(dx, dy, width, caps, graphics, false);
}

void Draw_DottedLineBy(int dx, int dy, int width, Graphics* graphics) {
    LineBy(dx, dy, width, kCapsRound, graphics, true);
}

void Draw_Line(int x1, int y1, int x2, int y2, int width) {
    MoveToEx(g_hdcCurrent, x1, -y1, nullptr);
    GdiTools tools(PS_SOLID, width, nullptr, false);
    LineTo(g_hdcCurrent, x2, -y2);
}

bool Plot_ClipRectangle(int& x, int& y, int& w, int& h) {
    if (!Gdi16()) return true;
    // When the x axis has nothing left, the y axis is not looked at, so y and h keep their values
    // while x and w may already have changed. Callers must not use the four values after false.
    return ClipAxis(x, w) && ClipAxis(y, h);
}

void Draw_Rectangle(int x, int y, int w, int h, int width) {
    if (!Plot_ClipRectangle(x, y, w, h)) return;
    GdiTools tools(PS_SOLID, width, NullBrush(), false);
    Rectangle(g_hdcCurrent, x, -y, x + w, -(y + h));
}

void Draw_FilledRectangle(int x, int y, int w, int h, Graphics* graphics) {
    Plot_FilledRectangle(x, y, w, h, graphics);
}

void Plot_FilledRectangle(int x, int y, int w, int h, Graphics* graphics) {
    if (!Plot_ClipRectangle(x, y, w, h)) return;
    if (graphics) {
        GpSolidFill* brush = nullptr;
        Check(graphics, GdipCreateSolidFill(CurrentArgb(), &brush));
        if (!brush) return;
        // GDI+ wants the top left corner and positive sizes. For y = 10, h = 5 the top is -15; for
        // h = -5 it is -10; both cover 5 units. For x = 20, w = -6 the left edge is 14.
        const int left = w < 0 ? x + w : x;
        const int top = h > 0 ? -(y + h) : -y;
        Check(graphics, GdipFillRectangleI(graphics->nativeGraphics, brush, left, top, std::abs(w),
                                           std::abs(h)));
        Check(graphics, GdipDeleteBrush(brush));
        return;
    }
    // Rectangle also draws a border with the selected pen, so the pen gets the fill's colour. The
    // new brush is handed to the tools, which delete it.
    GdiTools tools(PS_SOLID, 1, CreateSolidBrush(g_drawColour), true);
    Rectangle(g_hdcCurrent, x, -y, x + w, -(y + h));
}

void Plot_FillRectangle(int x, int y, int w, int h, bool highlighted, Graphics* graphics) {
    const COLORREF base = g_drawColour;
    if (graphics) {
        if (!Plot_ClipRectangle(x, y, w, h)) return;
        const int left = w < 0 ? x + w : x;
        const int width = std::abs(w);
        GpSolidFill* brush = nullptr;
        // One brush serves all the bands and is recoloured before each of them, hence the
        // placeholder colour 0.
        Check(graphics, GdipCreateSolidFill(0, &brush));
        if (!brush) return;
        // Rows in y-up units from the bottom: y + 1 outline, y + 2 shade,
        // y + 3 .. y + h - 2 body, y + h - 1 highlight, y + h outline.
        auto fill = [&](COLORREF colour, int topRow, int rows) {
            // A bar of four rows or fewer reaches this with a body height of zero or less and
            // skips the body.
            if (rows <= 0) return;
            Check(graphics, GdipSetSolidFillColor(brush, MakeDrawColourFromRgb(colour, 192)));
            Check(graphics,
                  GdipFillRectangleI(graphics->nativeGraphics, brush, left, -topRow, width, rows));
        };
        // For y = 0 and h = 10 the body starts at row 8 and is 6 rows tall, covering rows 8 down
        // to 3. That leaves row 2 for the shade, 9 for the highlight, and 1 and 10 for the
        // outline.
        fill(Lightened(base, highlighted ? 31 : 75), y + h - 2, h - 4);
        fill(Lightened(base, highlighted ? 0 : 47), y + 2, 1);
        fill(Lightened(base, highlighted ? 191 : 127), y + h - 1, 1);
        // 255 leaves the base colour as it is; 64 cuts it to about a quarter for a highlighted
        // bar.
        const COLORREF outline = Darkened(base, highlighted ? 64 : 255);
        fill(outline, y + 1, 1);
        fill(outline, y + h, 1);
        Check(graphics, GdipDeleteBrush(brush));
        return;
    }
    auto row = [&](int rowY) {
        Draw_MoveTo(x, rowY, nullptr);
        Draw_LineTo(x + w, rowY, 1, kCapsRound, nullptr);
    };
    // The GDI primitives take their colour from g_drawColour, so it is changed for each band and
    // set back to the base before the two outline rows.
    g_drawColour = Lightened(base, highlighted ? 55 : 75);
    // A bar of 4 rows or fewer has no body.
    if (h > 4) Plot_FilledRectangle(x, y + 2, w, h - 4, nullptr);
    g_drawColour = Lightened(base, highlighted ? 15 : 47);
    row(y + 2);
    g_drawColour = Lightened(base, highlighted ? 175 : 127);
    row(y + h - 1);
    g_drawColour = base;
    row(y + 1);
    row(y + h);
}

void Draw_Circle(int cx, int cy, int r, int width) {
    if (!PointAllowed(cx, cy)) return;
    GdiTools tools(PS_SOLID, width, NullBrush(), false);
    Ellipse(g_hdcCurrent, cx - r, -cy - r, cx + r, -cy + r);
}

void Draw_FilledCircle(int cx, int cy, int r) {
    if (!PointAllowed(cx, cy)) return;
    GdiTools tools(PS_SOLID, 1, CreateSolidBrush(g_drawColour), true);
    Ellipse(g_hdcCurrent, cx - r, -cy - r, cx + r, -cy + r);
}

void Draw_FilledTriangle(float x1, float y1, float x2, float y2, float x3, float y3) {
    // The casts cut towards zero before the sign is turned, so 2.9 becomes -2 and -2.9 becomes 2.
    const POINT points[3] = {{static_cast<LONG>(x1), -static_cast<LONG>(y1)},
                             {static_cast<LONG>(x2), -static_cast<LONG>(y2)},
                             {static_cast<LONG>(x3), -static_cast<LONG>(y3)}};
    Polygon(g_hdcCurrent, points, 3);
}

void Path_BeginFilled() {
    LOGBRUSH solid{BS_SOLID, g_drawColour, 0};
    // Pen and brush take g_drawColour now, so changing the colour before Path_EndFilled does not
    // affect the figure.
    g_openPath.brush = CreateBrushIndirect(&solid);
    g_openPath.pen = CreatePen(PS_SOLID, 1, g_drawColour);
    g_openPath.oldBrush = SelectObject(g_hdcCurrent, g_openPath.brush);
    g_openPath.oldPen = SelectObject(g_hdcCurrent, g_openPath.pen);
    BeginPath(g_hdcCurrent);
}

void Path_EndFilled() {
    EndPath(g_hdcCurrent);
    // The path is painted with the pen and brush selected at this moment, so they may be put back
    // and deleted only afterwards.
    StrokeAndFillPath(g_hdcCurrent);
    SelectObject(g_hdcCurrent, g_openPath.oldPen);
    SelectObject(g_hdcCurrent, g_openPath.oldBrush);
    DeleteObject(g_openPath.pen);
    DeleteObject(g_openPath.brush);
    g_openPath = OpenPath{};
}

void Draw_SlurCurve(int x1, int y1, int xm, int ym, int x2, int y2, int thickness) {
    int h1 = static_cast<int>(0.5 * x1 + 0.5 * xm);
    // Keeps each control point at least one unit inside its end, even when xm lies outside the
    // span. For x1 = 0 and xm = 50, h1 is 25; for xm = -10 it would be -5 and becomes 1.
    if (h1 <= x1) h1 = x1 + 1;
    int h2 = static_cast<int>(0.5 * x2 + 0.5 * xm);
    if (h2 >= x2) h2 = x2 - 1;
    const int mid = (y1 + y2) / 2;
    // Both control points at c make the cubic peak near ym.
    const int c = ym - static_cast<int>((ym - mid) * -0.333333333);
    // The views' vertical pixel unit is 1, so the thickness is already whole.
    const int t = thickness;
    Path_BeginFilled();
    MoveToEx(g_hdcCurrent, x1, -y1, nullptr);
    // Two curves of three points each: out to (x2, y2), then back to the start with the control
    // points moved by t. Both meet at the ends, so the shape tapers to a point there; in the
    // middle it is three quarters of t thick, 3 for t = 4.
    const POINT points[6] = {{h1, -c},       {h2, -c},       {x2, -y2},
                             {h2, -(c + t)}, {h1, -(c + t)}, {x1, -y1}};
    PolyBezierTo(g_hdcCurrent, points, 6);
    Path_EndFilled();
}
