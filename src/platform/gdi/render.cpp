// The drawing core: logical-to-device mapping, opening Cairo on a DC's target
// with its clip, pens and brushes as Cairo sources, binary raster operations
// and the display list.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <sstream>

#include "platform/gdi/internal/dc.h"

namespace platform::gdi {

// Builds one matrix that applies the world transform first and the window-to-viewport mapping
// second. The world part counts only in GM_ADVANCED; in other graphics modes the identity stands
// in for it, whatever s.world holds. For example, with window origin 100 and extent 1000, viewport
// origin 10 and extent 500, sx is 0.5 and x0 is -40, so logical x 300 lands on device x 110.
Matrix LogicalToDevice(const DcState& s) {
    // Window-to-viewport: device = (logical - windowOrg) * vExt / wExt + viewportOrg.
    double sx = 1, sy = 1;
    // MM_TEXT ignores the extents but still honours both origins below. In the other modes a zero
    // window extent falls back to scale 1 instead of dividing by zero.
    if (s.mapMode != MM_TEXT) {
        sx = s.windowExt.cx ? double(s.viewportExt.cx) / s.windowExt.cx : 1;
        sy = s.windowExt.cy ? double(s.viewportExt.cy) / s.windowExt.cy : 1;
    }
    Matrix m;
    const XFORM& w = s.world;
    bool advanced = s.graphicsMode == GM_ADVANCED;
    // world (x', y') = (x*m11 + y*m21 + dx, x*m12 + y*m22 + dy)
    double a = advanced ? w.eM11 : 1, b = advanced ? w.eM12 : 0, c = advanced ? w.eM21 : 0,
           d = advanced ? w.eM22 : 1, e = advanced ? w.eDx : 0, f = advanced ? w.eDy : 0;
    m.xx = a * sx;
    m.xy = c * sx;
    // The window origin is subtracted before scaling and the viewport origin added after it, so
    // the first is in logical units and the second in device units.
    m.x0 = (e - s.windowOrg.x) * sx + s.viewportOrg.x;
    m.yx = b * sy;
    m.yy = d * sy;
    m.y0 = (f - s.windowOrg.y) * sy + s.viewportOrg.y;
    return m;
}

std::pair<double, double> ToDevice(const DC& dc, double x, double y) {
    return LogicalToDevice(dc.state).Apply(x, y);
}

// Length in device units of one logical unit along x. Taking the hypotenuse of the matrix column
// keeps it positive and correct when the axis is mirrored or rotated: a quarter turn gives xx = 0
// and yx = 1, still a scale of 1.
double ScaleX(const DC& dc) {
    Matrix m = LogicalToDevice(dc.state);
    return std::hypot(m.xx, m.yx);
}

double ScaleY(const DC& dc) {
    Matrix m = LogicalToDevice(dc.state);
    return std::hypot(m.xy, m.yy);
}

// Colours are resolved against the palette selected at the moment of use, so pens and brushes keep
// the COLORREF they were created with.
COLORREF Resolve(const DC& dc, COLORREF colour) { return ResolveColour(colour, dc.state.palette.get()); }

// Gives the pen width in whole device pixels and never less than 1. Width 3 at scale 0.5 becomes
// 1.5 and rounds to 2; at scale 0.1 it rounds to 0 and is raised to 1. A missing pen also counts
// as 1.
double PenDeviceWidth(const DC& dc) {
    const Pen* pen = dc.state.pen.get();
    if (!pen || pen->width <= 1) {
        // Cosmetic pens stay one pixel whatever the mapping; so does width 1 in MM_TEXT.
        if (!pen || pen->width == 0 || !(pen->geometric || dc.state.mapMode != MM_TEXT)) return 1.0;
    }
    double w = pen->width * ScaleX(dc);
    return std::max(1.0, std::round(w));
}

namespace {

void SetColour(cairo_t* cr, COLORREF c) { cairo_set_source_rgb(cr, Red(c), Green(c), Blue(c)); }

// Combines pen and destination bit by bit. The complements also set bits in the top byte, so the
// result is masked to 24 bits and the destination's own top byte is put back. With R2_XORPEN, pen
// FF0000 over FFFFFF gives 00FFFF, and drawing the same again restores FFFFFF.
uint32_t ApplyRop2(int rop, uint32_t pen, uint32_t dst) {
    uint32_t r;
    switch (rop) {
    case R2_BLACK: r = 0; break;
    case R2_NOTMERGEPEN: r = ~(dst | pen); break;
    case R2_MASKNOTPEN: r = dst & ~pen; break;
    case R2_NOTCOPYPEN: r = ~pen; break;
    case R2_MASKPENNOT: r = pen & ~dst; break;
    case R2_NOT: r = ~dst; break;
    case R2_XORPEN: r = dst ^ pen; break;
    case R2_NOTMASKPEN: r = ~(dst & pen); break;
    case R2_MASKPEN: r = dst & pen; break;
    case R2_NOTXORPEN: r = ~(dst ^ pen); break;
    case R2_NOP: r = dst; break;
    case R2_MERGENOTPEN: r = dst | ~pen; break;
    case R2_MERGEPENNOT: r = pen | ~dst; break;
    case R2_MERGEPEN: r = dst | pen; break;
    case R2_WHITE: r = 0xFFFFFF; break;
    // R2_COPYPEN and unknown codes simply take the pen colour.
    default: r = pen; break;
    }
    return (r & 0xFFFFFF) | (dst & 0xFF000000);
}

// Device-to-surface matrix of a DC: printer page scale, window offset,
// bottom-up flip.
void SetBaseMatrix(const DC& dc, cairo_t* cr, bool forSurfaceItself) {
    cairo_identity_matrix(cr);
    if (dc.type == DcType::Printer) {
        // PDF surfaces measure in points, 72 to the inch, while drawing code works in printer
        // dots. At 600 dpi the scale is 0.12, so 600 dots become 72 points. The margin is
        // translated after the scale and is therefore given in dots.
        double scale = 72.0 / dc.printDpi;
        cairo_scale(cr, scale, scale);
        double margin = dc.marginMm / 25.4 * dc.printDpi;
        cairo_translate(cr, margin, margin);
        return;
    }
    Bitmap* target = dc.Target();
    // The flip sends y to height - y, so row 0 lands on the last row in memory. The offset below
    // is applied inside the flipped space and so stays in top-down coordinates. The caller passes
    // false for a layer that is flipped later, row by row.
    if (forSurfaceItself && target && target->bottomUp && !target->shadowed) {
        cairo_translate(cr, 0, target->height);
        cairo_scale(cr, 1, -1);
    }
    cairo_translate(cr, dc.surfaceOffset.x, dc.surfaceOffset.y);
}

// Needs the base matrix already set, because the rectangles are given in device coordinates.
// Successive cairo_clip calls intersect, so the result is the area shared by bounds, paint clip
// and the DC's own region.
void ApplyClip(const DC& dc, cairo_t* cr) {
    if (dc.type == DcType::Window || dc.type == DcType::Screen) {
        cairo_rectangle(cr, dc.bounds.left, dc.bounds.top, dc.bounds.right - dc.bounds.left,
                        dc.bounds.bottom - dc.bounds.top);
        cairo_clip(cr);
        if (dc.paintClip) {
            const RECT& r = *dc.paintClip;
            cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
            cairo_clip(cr);
        }
    }
    if (dc.state.clip) {
        // The region's rectangles are gathered into one path before clipping; clipping to them one
        // at a time would leave only their intersection.
        int n = cairo_region_num_rectangles(dc.state.clip);
        for (int i = 0; i < n; ++i) {
            cairo_rectangle_int_t r;
            cairo_region_get_rectangle(dc.state.clip, i, &r);
            cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        }
        // An empty region must hide everything, so an empty rectangle makes that clip explicit.
        if (n == 0) cairo_rectangle(cr, 0, 0, 0, 0);
        cairo_clip(cr);
    }
}

}  // namespace

// Runs `draw` on a context whose units are device pixels, with matrix, clip and antialiasing set.
// The callback may not run at all: a printer without an open page, a missing surface or R2_NOP
// skips it, so callers must not put state changes in it. Printer output ignores the raster
// operation. The context is destroyed on return and must not be kept.
void Render(DC& dc, bool useRop, const std::function<void(cairo_t*)>& draw) {
    if (dc.type == DcType::Printer) {
        if (!dc.pdf || !dc.pageStarted) return;
        cairo_t* cr = cairo_create(dc.pdf);
        SetBaseMatrix(dc, cr, true);
        ApplyClip(dc, cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_DEFAULT);
        draw(cr);
        cairo_destroy(cr);
        return;
    }
    Bitmap* target = dc.Target();
    if (!target || !target->surface) return;
    // Pulls before drawing and pushes at the end, so the surface and the bitmap's bits are matched
    // up around the whole operation, including the raster path that edits pixels directly.
    target->PullFromBits();
    int rop = dc.state.rop2;
    if (!useRop || rop == R2_COPYPEN) {
        cairo_t* cr = cairo_create(target->surface);
        SetBaseMatrix(dc, cr, true);
        ApplyClip(dc, cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        draw(cr);
        cairo_destroy(cr);
    } else if (rop != R2_NOP) {
        // Draw into a clear layer, then combine each covered pixel bitwise.
        int w = target->width, h = target->height;
        // The layer is as large as the target and starts transparent. Fill and stroke both land in
        // it before combining, so a pixel covered by both is combined once, with the stroke's
        // colour.
        cairo_surface_t* layer = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, w, h);
        cairo_t* cr = cairo_create(layer);
        SetBaseMatrix(dc, cr, false);
        ApplyClip(dc, cr);
        cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
        draw(cr);
        cairo_destroy(cr);
        cairo_surface_flush(layer);
        // Cairo requires a flush before its pixel memory is touched directly, and mark_dirty
        // afterwards so that it notices the change.
        cairo_surface_flush(target->surface);
        const unsigned char* src = cairo_image_surface_get_data(layer);
        int srcStride = cairo_image_surface_get_stride(layer);
        unsigned char* dst = cairo_image_surface_get_data(target->surface);
        int dstStride = cairo_image_surface_get_stride(target->surface);
        bool flip = target->bottomUp && !target->shadowed;
        for (int y = 0; y < h; ++y) {
            const uint32_t* s = reinterpret_cast<const uint32_t*>(src + size_t(y) * srcStride);
            // The layer is always top-down, so rows are reversed here for a bottom-up target. With
            // height 100, layer row 0 goes to row 99, matching the flip in SetBaseMatrix.
            uint32_t* d = reinterpret_cast<uint32_t*>(dst + size_t(flip ? h - 1 - y : y) * dstStride);
            for (int x = 0; x < w; ++x)
                if ((s[x] >> 24) >= 0x80) d[x] = ApplyRop2(rop, s[x] & 0xFFFFFF, d[x]);
        }
        cairo_surface_mark_dirty(target->surface);
        cairo_surface_destroy(layer);
    }
    target->PushToBits();
}

// Sets colour, width, caps, joins and dashes from the DC's pen. Returns false when there is
// nothing to stroke, and the caller must then skip the stroke, as the context still holds its
// previous source.
bool SetPenSource(DC& dc, cairo_t* cr) {
    const Pen* pen = dc.state.pen.get();
    if (!pen || pen->style == PS_NULL) return false;
    SetColour(cr, Resolve(dc, pen->colour));
    double width = PenDeviceWidth(dc);
    cairo_set_line_width(cr, width);
    // Geometric pens keep their caps and joins; GDI's default pen ends are round.
    switch (pen->endCap) {
    case PS_ENDCAP_SQUARE: cairo_set_line_cap(cr, CAIRO_LINE_CAP_SQUARE); break;
    case PS_ENDCAP_FLAT: cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT); break;
    default: cairo_set_line_cap(cr, width > 1 ? CAIRO_LINE_CAP_ROUND : CAIRO_LINE_CAP_BUTT); break;
    }
    switch (pen->join) {
    case PS_JOIN_BEVEL: cairo_set_line_join(cr, CAIRO_LINE_JOIN_BEVEL); break;
    case PS_JOIN_MITER: cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER); break;
    default: cairo_set_line_join(cr, width > 1 ? CAIRO_LINE_JOIN_ROUND : CAIRO_LINE_JOIN_MITER); break;
    }
    std::vector<double> dashes;
    // Dash lengths grow with the pen: PS_DASH at width 3 gives 54 on and 18 off. User styles are
    // scaled by the mapping instead.
    double unit = std::max(1.0, width);
    switch (pen->style) {
    case PS_DASH: dashes = {18 * unit, 6 * unit}; break;
    case PS_DOT: dashes = {3 * unit, 3 * unit}; break;
    case PS_DASHDOT: dashes = {9 * unit, 6 * unit, 3 * unit, 6 * unit}; break;
    case PS_DASHDOTDOT: dashes = {9 * unit, 3 * unit, 3 * unit, 3 * unit, 3 * unit, 3 * unit}; break;
    case PS_ALTERNATE: dashes = {1, 1}; break;
    case PS_USERSTYLE:
        for (DWORD d : pen->userStyle) dashes.push_back(std::max(0.0, d * ScaleX(dc)));
        break;
    default: break;
    }
    // Cosmetic dotted pens of one pixel: one on, one off, as the display does.
    if (pen->style == PS_DOT && !pen->geometric && width <= 1) dashes = {1, 1};
    if (!dashes.empty()) cairo_set_dash(cr, dashes.data(), int(dashes.size()), 0);
    return true;
}

// Sets the source for a fill; a null `brush` means the one selected in the DC. False means no fill
// should be made.
bool SetBrushSource(DC& dc, cairo_t* cr, const Brush* brush) {
    if (!brush) brush = dc.state.brush.get();
    if (!brush || brush->style == BS_NULL) return false;
    // The stock DC_BRUSH takes its colour from the DC, so it is recognised by handle.
    COLORREF colour = Resolve(dc, brush->stock && brush->handle == StockObject(DC_BRUSH)->handle
                                      ? dc.state.dcBrushColour
                                      : brush->colour);
    if (brush->style == BS_SOLID) {
        SetColour(cr, colour);
        return true;
    }
    if (brush->style == BS_PATTERN && brush->pattern) {
        brush->pattern->PullFromBits();
        cairo_pattern_t* pattern = SourcePattern(*brush->pattern);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        // The context holds its own reference to the source, so the pattern can be released at
        // once; the same goes for the hatch tile below.
        cairo_set_source(cr, pattern);
        cairo_pattern_destroy(pattern);
        return true;
    }
    // Hatches: an 8x8 tile, transparent between the lines when the background is.
    cairo_surface_t* tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_t* t = cairo_create(tile);
    if (dc.state.bkMode == OPAQUE) {
        SetColour(t, Resolve(dc, dc.state.bkColour));
        cairo_paint(t);
    }
    SetColour(t, colour);
    cairo_set_antialias(t, CAIRO_ANTIALIAS_NONE);
    auto line = [&](double x0, double y0, double x1, double y1) {
        cairo_move_to(t, x0, y0);
        cairo_line_to(t, x1, y1);
    };
    int h = brush->hatch;
    // A one-pixel line centred on 3.5 covers exactly row or column 3. The diagonals run corner to
    // corner and so continue into the neighbouring tiles.
    if (h == HS_HORIZONTAL || h == HS_CROSS) line(0, 3.5, 8, 3.5);
    if (h == HS_VERTICAL || h == HS_CROSS) line(3.5, 0, 3.5, 8);
    if (h == HS_FDIAGONAL || h == HS_DIAGCROSS) line(0, 0, 8, 8);
    if (h == HS_BDIAGONAL || h == HS_DIAGCROSS) line(8, 0, 0, 8);
    cairo_set_line_width(t, 1);
    cairo_stroke(t);
    cairo_destroy(t);
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(tile);
    // The tile repeats from the DC's origin, not the shape's corner, so hatches of adjacent shapes
    // line up.
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_set_source(cr, pattern);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(tile);
    return true;
}

// Snapshots the drawing state for the display list. Pen width is in device pixels while the font
// keeps its logical sizes; the caller fills in the points.
testing::gdi::Primitive MakePrimitive(const DC& dc, const char* op, bool withPen, bool withBrush) {
    testing::gdi::Primitive p;
    p.op = op;
    if (withPen && dc.state.pen && dc.state.pen->style != PS_NULL) {
        p.pen.style = dc.state.pen->style;
        p.pen.width = PenDeviceWidth(dc);
        p.pen.colour = Resolve(dc, dc.state.pen->colour);
    }
    if (withBrush && dc.state.brush && dc.state.brush->style != BS_NULL) {
        p.brush.style = dc.state.brush->style;
        p.brush.colour = Resolve(dc, dc.state.brush->colour);
    }
    if (dc.state.font) {
        const LOGFONTW& lf = dc.state.font->logFont;
        p.font.face = lf.lfFaceName;
        p.font.height = lf.lfHeight;
        p.font.width = lf.lfWidth;
        p.font.weight = lf.lfWeight;
        p.font.italic = lf.lfItalic != 0;
    }
    p.textColour = Resolve(dc, dc.state.textColour);
    p.textAlign = dc.state.textAlign;
    p.rop2 = dc.state.rop2;
    return p;
}

// Drawing functions record before they call Render, so a primitive is listed even when nothing
// reaches a surface.
void Record(DC& dc, testing::gdi::Primitive primitive) { dc.list.push_back(std::move(primitive)); }

}  // namespace platform::gdi

namespace platform::testing::gdi {

// Compares points in order, x and y separately, with the tolerance itself still accepted: at 0.5,
// 10.5 matches 10. Differing counts fail at once.
bool PointsNear(const Primitive& actual, const std::vector<std::pair<double, double>>& expected,
                double tolerance) {
    if (actual.points.size() != expected.size()) return false;
    for (size_t i = 0; i < expected.size(); ++i)
        if (std::fabs(actual.points[i].first - expected[i].first) > tolerance ||
            std::fabs(actual.points[i].second - expected[i].second) > tolerance)
            return false;
    return true;
}

// Writes one line per primitive and leaves out null pens, null brushes, empty text and the default
// R2_COPYPEN. Colours are in hex, and the stream returns to decimal after each so later numbers
// read normally.
std::string Describe(const DisplayList& list) {
    std::ostringstream out;
    for (const auto& p : list) {
        out << p.op;
        for (auto& [x, y] : p.points) out << " (" << x << "," << y << ")";
        if (p.pen.style != PS_NULL) out << " pen=" << p.pen.style << "/" << p.pen.width << "/" << std::hex
                                        << p.pen.colour << std::dec;
        if (p.brush.style != BS_NULL) out << " brush=" << std::hex << p.brush.colour << std::dec;
        if (!p.text.empty()) {
            out << " text=\"";
            // Characters beyond ASCII print as a question mark, keeping the output plain text.
            for (char16_t c : p.text) out << (c < 128 ? char(c) : '?');
            out << "\"";
        }
        if (p.rop2 != R2_COPYPEN) out << " rop2=" << p.rop2;
        out << "\n";
    }
    return out.str();
}

}  // namespace platform::testing::gdi
