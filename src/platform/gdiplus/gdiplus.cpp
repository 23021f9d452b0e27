// The GDI+ flat API over the DC drawing core: anti-aliased Cairo drawing
// with alpha on the DC's surface, recorded in the DC's display list.
#include "platform/win32/gdiplus.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gdi/internal/dc.h"
#include "platform/gdi/internal/fonts.h"
#include "platform/testing.h"

using namespace platform::gdi;

// Hands out heap objects for drawing contexts, brushes, pens, paths, fonts and string formats, and
// draws with them through Cairo on a DC's surface. The create calls allocate, the setters change
// plain fields, and the matching delete call frees. Shape calls check their arguments and pass a
// callback to Draw, which finds the DC, records a primitive and renders; strings are laid out
// first and take a similar route of their own. Integer variants convert and forward to the REAL
// ones. The start count, DC lookups and rendering are guarded by the recursive Lock(), and
// GdiplusStartup has to succeed before a graphics can be created.
struct GpGraphics {
    HDC dc = nullptr;
    SmoothingMode smoothing = SmoothingModeNone;
    TextRenderingHint textHint = TextRenderingHintSystemDefault;
};

// One struct serves both solid and gradient brushes, with `gradient` telling them apart. The
// solid-colour calls refuse a gradient brush and GdipSetLineBlend refuses a solid one, so the flag
// must be set when the brush is created.
struct GpBrush {
    bool gradient = false;
    // The fill of a solid brush, or the colour a gradient shows where its blend factor is 0.
    ARGB colour = 0;
    // Gradients: from point 1 (colour) to point 2 (colour2), with the blend.
    GpPointF from{0, 0}, to{1, 0};
    ARGB colour2 = 0;
    // Parallel arrays: SetBrush reads both with one index, so they must keep the same length. The
    // defaults give a plain ramp from `colour` at position 0 to `colour2` at position 1.
    std::vector<REAL> factors{0, 1}, positions{0, 1};
    GpWrapMode wrap = WrapModeTile;
};

// Holds its brush by value, so a pen made from a brush does not depend on that brush afterwards.
struct GpPen {
    ARGB colour = 0;
    REAL width = 1;
    GpUnit unit = UnitWorld;
    GpDashStyle dash = DashStyleSolid;
    GpLineCap startCap = LineCapFlat, endCap = LineCapFlat;
    // When set, SetPen strokes with `brush`, and `colour` serves only as the colour noted in the
    // display list.
    bool hasBrush = false;
    GpBrush brush;
};

// A path is a list of verbs plus a flat list of points. Move and Line use one point, Curve uses
// three and Close uses none, so code that adds a verb must add exactly that many points or Build
// falls out of step.
struct GpPath {
    GpFillMode fillMode = FillModeAlternate;
    PathRecord record;
    // True while a new segment should join the previous one. It also implies that `record.points`
    // is not empty, which Continue relies on when it reads the last point.
    bool figureOpen = false;
};

// Keeps the LOGFONTW for finding the face again at each layout, next to the em size worked out
// once at creation.
struct GpFont {
    LOGFONTW logFont{};
    double emPixels = 16;
};

struct GpStringFormat {
    StringAlignment align = StringAlignmentNear;
};

namespace {

// Whether GdiplusStartup has run (and how often).  Guarded by Lock().
int& StartCount() {
    // A function-local static is initialised on first use, so it is ready even if another static
    // object's constructor gets here first.
    static int count = 0;
    return count;
}
bool& StartupFails() {
    static bool fails = false;
    return fails;
}

// Its constructor runs during static initialisation and registers a callback that returns the
// start count and the forced-failure flag to their initial values, so one test's startups do not
// carry over into the next.
struct GdiplusResetHook {
    GdiplusResetHook() {
        platform::testing::RegisterReset([] {
            std::lock_guard<std::recursive_mutex> guard(Lock());
            StartCount() = 0;
            StartupFails() = false;
        });
    }
} gdiplusResetHook;

// Splits the colour into bytes, alpha in the top one, then red, green and blue, and scales each to
// 0..1. For example 0x80FF0000 becomes red 1.0 with alpha 128/255, about 0.5. Cairo expects colour
// components not multiplied by alpha, so they go in as they are.
void SetSource(cairo_t* cr, ARGB c) {
    cairo_set_source_rgba(cr, ((c >> 16) & 0xFF) / 255.0, ((c >> 8) & 0xFF) / 255.0,
                          (c & 0xFF) / 255.0, ((c >> 24) & 0xFF) / 255.0);
}

// Blends the four bytes separately, alpha included, rounding each to the nearest whole number. A
// byte going from 0 to 255 at t = 0.25 gives 63.75, stored as 64. Factors are expected within
// 0..1, so that a result still fits its byte.
ARGB Lerp(ARGB a, ARGB b, double t) {
    ARGB out = 0;
    for (int shift = 0; shift <= 24; shift += 8) {
        double va = (a >> shift) & 0xFF, vb = (b >> shift) & 0xFF;
        out |= ARGB(std::lround(va + (vb - va) * t)) << shift;
    }
    return out;
}

// Cairo fixes a pattern to the user space in force when the source is set. Callers therefore set
// the brush before changing the matrix further, as EllipsePath does, or the gradient would be
// scaled along with the shape.
void SetBrush(cairo_t* cr, const GpBrush& brush) {
    if (!brush.gradient) {
        SetSource(cr, brush.colour);
        return;
    }
    cairo_pattern_t* pattern =
        cairo_pattern_create_linear(brush.from.X, brush.from.Y, brush.to.X, brush.to.Y);
    for (size_t i = 0; i < brush.positions.size(); ++i) {
        // The factor says how far to go towards `colour2` at this position. Factors 0, 1, 0 at
        // positions 0, 0.5, 1 run from `colour` to `colour2` in the middle and back again.
        ARGB c = Lerp(brush.colour, brush.colour2, brush.factors[i]);
        cairo_pattern_add_color_stop_rgba(pattern, brush.positions[i], ((c >> 16) & 0xFF) / 255.0,
                                          ((c >> 8) & 0xFF) / 255.0, (c & 0xFF) / 255.0,
                                          ((c >> 24) & 0xFF) / 255.0);
    }
    // Decides the colour beyond the two end points. With a gradient from x = 0 to 10, a pixel at x
    // = 12 takes the colour of 10 when clamped, of 2 when tiled and of 8 when reflected. Wrap
    // modes other than clamp and tile all reflect.
    cairo_pattern_set_extend(pattern, brush.wrap == WrapModeClamp  ? CAIRO_EXTEND_PAD
                                      : brush.wrap == WrapModeTile ? CAIRO_EXTEND_REPEAT
                                                                   : CAIRO_EXTEND_REFLECT);
    cairo_set_source(cr, pattern);
    // The context holds its own reference after cairo_set_source, so this drops only the one from
    // creation.
    cairo_pattern_destroy(pattern);
}

// Sets source, width, join, caps and dashes, but no path. The width is measured under the matrix
// in force at the stroke, so path builders must undo any scaling of their own before the caller
// strokes.
void SetPen(cairo_t* cr, const GpPen& pen) {
    if (pen.hasBrush)
        SetBrush(cr, pen.brush);
    else
        SetSource(cr, pen.colour);
    // A width of zero or less still draws a line, one unit wide, and the dash lengths below are
    // based on this adjusted value.
    double width = pen.width <= 0 ? 1.0 : pen.width;
    cairo_set_line_width(cr, width);
    cairo_set_line_join(cr, CAIRO_LINE_JOIN_MITER);
    // Cairo has one cap for both ends; a round or square end on either side wins.
    auto cap = [](GpLineCap c) {
        return c == LineCapRound    ? CAIRO_LINE_CAP_ROUND
               : c == LineCapSquare ? CAIRO_LINE_CAP_SQUARE
                                    : CAIRO_LINE_CAP_BUTT;
    };
    cairo_line_cap_t start = cap(pen.startCap), end = cap(pen.endCap);
    // If both ends have a cap that is not flat, the start cap is used: a round start with a square
    // end draws both ends round.
    cairo_set_line_cap(cr, start != CAIRO_LINE_CAP_BUTT ? start : end);
    // Lengths alternate between on and off and grow with the pen: DashStyleDash at width 2 gives 6
    // on, 2 off. Solid and custom styles leave the list empty and set no dash.
    std::vector<double> dashes;
    switch (pen.dash) {
        case DashStyleDash:
            dashes = {3 * width, 1 * width};
            break;
        case DashStyleDot:
            dashes = {1 * width, 1 * width};
            break;
        case DashStyleDashDot:
            dashes = {3 * width, width, width, width};
            break;
        case DashStyleDashDotDot:
            dashes = {3 * width, width, width, width, width, width};
            break;
        default:
            break;
    }
    if (!dashes.empty()) cairo_set_dash(cr, dashes.data(), int(dashes.size()), 0);
}

// Runs a drawing on the graphics' DC, GDI+ pixel centres on whole numbers.
GpStatus Draw(GpGraphics* graphics, const char* op, std::vector<std::pair<double, double>> points,
              ARGB argb, double width, const std::function<void(cairo_t*)>& draw) {
    if (!graphics) return InvalidParameter;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // The graphics keeps only the handle, so the DC is looked up for each drawing. If the lookup
    // fails, the call returns before anything is recorded or rendered.
    auto dc = LookupDC(graphics->dc);
    if (!dc) return Win32Error;
    bool smooth = graphics->smoothing == SmoothingModeAntiAlias ||
                  graphics->smoothing == SmoothingModeHighQuality;
    platform::testing::gdi::Primitive p;
    p.op = op;
    p.points = std::move(points);
    p.argb = argb;
    p.pen.width = width;
    p.antiAlias = smooth;
    // The display list gets the caller's raw coordinates, without the half-pixel shift applied
    // below.
    Record(*dc, p);
    Render(
        *dc, false,
        [&](cairo_t* cr) {
            // Cairo's pixel centres lie at .5. With the shift, a one-unit horizontal line at y = 3
            // covers 3 to 4, exactly pixel row 3; without it the line would straddle rows 2 and 3.
            cairo_translate(cr, 0.5, 0.5);
            draw(cr);
        },
        smooth ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
    return Ok;
}

// Reads the first point unconditionally, so the list must not be empty; callers ensure this by
// checking `count`. Closing joins the last point to the first with a proper corner in place of two
// caps.
void Polyline(cairo_t* cr, const std::vector<std::pair<double, double>>& points, bool close) {
    cairo_move_to(cr, points[0].first, points[0].second);
    for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr, points[i].first, points[i].second);
    if (close) cairo_close_path(cr);
}

template <class P>
std::vector<std::pair<double, double>> Points(const P* points, INT count) {
    std::vector<std::pair<double, double>> out;
    for (INT i = 0; i < count; ++i) out.push_back({double(points[i].X), double(points[i].Y)});
    return out;
}

// Picks the single colour noted in the display list for a brush. A gradient is represented by its
// end colour, whatever its blend; the actual drawing goes through SetBrush.
ARGB ColourOf(const GpBrush* brush) {
    return brush->gradient ? brush->colour2 : brush->colour;
}

}  // namespace

namespace platform::testing::gdi {
// Makes later GdiplusStartup calls return GenericError until it is switched off or the test reset
// runs. Startups that already succeeded stay counted.
void SetGdiplusStartupFails(bool fails) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    StartupFails() = fails;
}
}  // namespace platform::testing::gdi

// Startups nest: each success raises the count and returns the new count as the token, so the
// first token is 1. A failed call leaves both the count and the token unchanged.
GpStatus GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input,
                        GdiplusStartupOutput* output) {
    if (!token || !input) return InvalidParameter;
    if (input->GdiplusVersion != 1) return UnsupportedGdiplusVersion;
    // A caller that suppresses the background thread needs the output structure, because GDI+
    // passes back its notification hooks there.
    if (input->SuppressBackgroundThread && !output) return InvalidParameter;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (StartupFails()) return GenericError;
    *token = ULONG_PTR(++StartCount());
    if (output) *output = {nullptr, nullptr};
    return Ok;
}

// The token is ignored and one startup is undone per call. After two startups and one shutdown the
// count is 1 and new graphics can still be created; surplus shutdowns leave it at 0.
void GdiplusShutdown(ULONG_PTR) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (StartCount() > 0) --StartCount();
}

GpStatus GdipCreateFromHDC(HDC dc, GpGraphics** graphics) {
    if (!graphics) return InvalidParameter;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // Checked before the DC, so a call made without a startup reports that even when the handle is
    // bad too.
    if (StartCount() == 0) return GdiplusNotInitialized;
    if (!LookupDC(dc)) return OutOfMemory;  // what GDI+ answers for a bad DC
    *graphics = new GpGraphics{dc};
    return Ok;
}

// Frees only the wrapper; the DC handle inside it still belongs to the caller.
GpStatus GdipDeleteGraphics(GpGraphics* graphics) {
    if (!graphics) return InvalidParameter;
    delete graphics;
    return Ok;
}

GpStatus GdipSetSmoothingMode(GpGraphics* graphics, SmoothingMode mode) {
    if (!graphics || mode < SmoothingModeDefault || mode > SmoothingModeAntiAlias)
        return InvalidParameter;
    // Folds the modes into two, smoothed or not, and stores the result. GdipGetSmoothingMode
    // returns this folded value: after setting HighQuality it reports AntiAlias, and after Default
    // or HighSpeed it reports None.
    graphics->smoothing = mode == SmoothingModeHighQuality ? SmoothingModeAntiAlias
                          : mode == SmoothingModeDefault || mode == SmoothingModeHighSpeed
                              ? SmoothingModeNone
                              : mode;
    return Ok;
}

GpStatus GdipGetSmoothingMode(GpGraphics* graphics, SmoothingMode* mode) {
    if (!graphics || !mode) return InvalidParameter;
    *mode = graphics->smoothing;
    return Ok;
}

// Affects GdipDrawString alone; shapes follow the smoothing mode instead.
GpStatus GdipSetTextRenderingHint(GpGraphics* graphics, TextRenderingHint hint) {
    if (!graphics || hint < TextRenderingHintSystemDefault ||
        hint > TextRenderingHintClearTypeGridFit)
        return InvalidParameter;
    graphics->textHint = hint;
    return Ok;
}

// ---------------------------------------------------------------- pens and brushes

GpStatus GdipCreatePen1(ARGB colour, REAL width, GpUnit unit, GpPen** pen) {
    if (!pen || unit == UnitDisplay || width < 0) return InvalidParameter;
    *pen = new GpPen;
    (*pen)->colour = colour;
    (*pen)->width = width;
    (*pen)->unit = unit;
    return Ok;
}

// Copies the whole brush, blend included, so the caller may change or delete its own brush without
// affecting the pen.
GpStatus GdipCreatePen2(GpBrush* brush, REAL width, GpUnit unit, GpPen** pen) {
    if (!pen || !brush || unit == UnitDisplay || width < 0) return InvalidParameter;
    *pen = new GpPen;
    (*pen)->colour = ColourOf(brush);
    (*pen)->width = width;
    (*pen)->unit = unit;
    (*pen)->hasBrush = true;
    (*pen)->brush = *brush;
    return Ok;
}

GpStatus GdipDeletePen(GpPen* pen) {
    if (!pen) return InvalidParameter;
    delete pen;
    return Ok;
}

GpStatus GdipSetPenColor(GpPen* pen, ARGB colour) {
    if (!pen) return InvalidParameter;
    pen->colour = colour;
    // Without this, SetPen would go on using the brush of a pen made by GdipCreatePen2 and the new
    // colour would not show.
    pen->hasBrush = false;
    return Ok;
}

// Stores the width unchecked; SetPen draws zero or negative widths as 1, while the display list
// shows the stored number.
GpStatus GdipSetPenWidth(GpPen* pen, REAL width) {
    if (!pen) return InvalidParameter;
    pen->width = width;
    return Ok;
}

GpStatus GdipSetPenDashStyle(GpPen* pen, GpDashStyle style) {
    if (!pen || style < DashStyleSolid || style > DashStyleCustom) return InvalidParameter;
    pen->dash = style;
    return Ok;
}

GpStatus GdipSetPenStartCap(GpPen* pen, GpLineCap cap) {
    if (!pen) return InvalidParameter;
    pen->startCap = cap;
    return Ok;
}

GpStatus GdipSetPenEndCap(GpPen* pen, GpLineCap cap) {
    if (!pen) return InvalidParameter;
    pen->endCap = cap;
    return Ok;
}

GpStatus GdipCreateSolidFill(ARGB colour, GpSolidFill** brush) {
    if (!brush) return InvalidParameter;
    *brush = new GpBrush;
    (*brush)->colour = colour;
    return Ok;
}

GpStatus GdipSetSolidFillColor(GpSolidFill* brush, ARGB colour) {
    // In a gradient brush `colour` is the starting colour, so a gradient is refused here to keep
    // its ramp unchanged.
    if (!brush || brush->gradient) return InvalidParameter;
    brush->colour = colour;
    return Ok;
}

GpStatus GdipGetSolidFillColor(GpSolidFill* brush, ARGB* colour) {
    if (!brush || !colour || brush->gradient) return InvalidParameter;
    *colour = brush->colour;
    return Ok;
}

// The points must differ, since the line between them gives the gradient its direction and length.
// The blend keeps the struct's default two-stop ramp until GdipSetLineBlend replaces it.
GpStatus GdipCreateLineBrush(const GpPointF* point1, const GpPointF* point2, ARGB colour1,
                             ARGB colour2, GpWrapMode wrap, GpLineGradient** brush) {
    if (!point1 || !point2 || !brush) return InvalidParameter;
    if (point1->X == point2->X && point1->Y == point2->Y) return OutOfMemory;  // as GDI+ reports
    *brush = new GpBrush;
    (*brush)->gradient = true;
    (*brush)->from = *point1;
    (*brush)->to = *point2;
    (*brush)->colour = colour1;
    (*brush)->colour2 = colour2;
    (*brush)->wrap = wrap;
    return Ok;
}

// Turns the rectangle into a start and an end point. For x 10, y 20, width 100, height 50, forward
// diagonal runs from (10, 20) to (110, 70) and backward diagonal from (110, 20) to (10, 70).
GpStatus GdipCreateLineBrushFromRect(const GpRectF* rect, ARGB colour1, ARGB colour2,
                                     LinearGradientMode mode, GpWrapMode wrap,
                                     GpLineGradient** brush) {
    // One test catches both kinds of bad input, and the return then separates them: a null pointer
    // is InvalidParameter, a rectangle with no width or no height is OutOfMemory.
    if (!rect || !brush || rect->Width == 0 || rect->Height == 0)
        return rect && brush ? OutOfMemory : InvalidParameter;
    GpPointF from{rect->X, rect->Y}, to{rect->X + rect->Width, rect->Y};
    switch (mode) {
        case LinearGradientModeHorizontal:
            break;
        case LinearGradientModeVertical:
            to = {rect->X, rect->Y + rect->Height};
            break;
        case LinearGradientModeForwardDiagonal:
            to = {rect->X + rect->Width, rect->Y + rect->Height};
            break;
        case LinearGradientModeBackwardDiagonal:
            from = {rect->X + rect->Width, rect->Y};
            to = {rect->X, rect->Y + rect->Height};
            break;
        default:
            return InvalidParameter;
    }
    return GdipCreateLineBrush(&from, &to, colour1, colour2, wrap, brush);
}

GpStatus GdipCreateLineBrushFromRectI(const GpRect* rect, ARGB colour1, ARGB colour2,
                                      LinearGradientMode mode, GpWrapMode wrap,
                                      GpLineGradient** brush) {
    if (!rect) return InvalidParameter;
    GpRectF r{REAL(rect->X), REAL(rect->Y), REAL(rect->Width), REAL(rect->Height)};
    return GdipCreateLineBrushFromRect(&r, colour1, colour2, mode, wrap, brush);
}

// Replaces the ramp only after all checks pass, so a refused call leaves the old blend in place.
// The ends must be exactly 0 and 1. Equal neighbours are accepted and make a hard step, as in
// positions 0, 0.5, 0.5, 1.
GpStatus GdipSetLineBlend(GpLineGradient* brush, const REAL* factors, const REAL* positions,
                          INT count) {
    if (!brush || !brush->gradient || !factors || !positions || count < 2) return InvalidParameter;
    // Positions run from 0 to 1, rising.
    if (positions[0] != 0 || positions[count - 1] != 1) return InvalidParameter;
    for (INT i = 1; i < count; ++i)
        if (positions[i] < positions[i - 1]) return InvalidParameter;
    brush->factors.assign(factors, factors + count);
    brush->positions.assign(positions, positions + count);
    return Ok;
}

GpStatus GdipDeleteBrush(GpBrush* brush) {
    if (!brush) return InvalidParameter;
    delete brush;
    return Ok;
}

// ---------------------------------------------------------------- lines and shapes

GpStatus GdipDrawLines(GpGraphics* graphics, GpPen* pen, const GpPointF* points, INT count) {
    if (!pen || !points || count < 2) return InvalidParameter;
    // Draw receives a copy of this list and moves it into the record, while the callback still
    // reads the original.
    auto pts = Points(points, count);
    // Two points are recorded under the single-line name, so GdipDrawLine and a two-point
    // GdipDrawLines look the same in the display list.
    return Draw(graphics, count == 2 ? "GdipDrawLine" : "GdipDrawLines", pts, pen->colour,
                pen->width, [&](cairo_t* cr) {
                    SetPen(cr, *pen);
                    Polyline(cr, pts, false);
                    cairo_stroke(cr);
                });
}

GpStatus GdipDrawLinesI(GpGraphics* graphics, GpPen* pen, const GpPoint* points, INT count) {
    if (!points || count < 2) return InvalidParameter;
    std::vector<GpPointF> f;
    for (INT i = 0; i < count; ++i) f.push_back({REAL(points[i].X), REAL(points[i].Y)});
    return GdipDrawLines(graphics, pen, f.data(), count);
}

GpStatus GdipDrawLine(GpGraphics* graphics, GpPen* pen, REAL x1, REAL y1, REAL x2, REAL y2) {
    GpPointF points[2] = {{x1, y1}, {x2, y2}};
    return GdipDrawLines(graphics, pen, points, 2);
}

GpStatus GdipDrawLineI(GpGraphics* graphics, GpPen* pen, INT x1, INT y1, INT x2, INT y2) {
    return GdipDrawLine(graphics, pen, REAL(x1), REAL(y1), REAL(x2), REAL(y2));
}

// The outline is centred on the edges, so it reaches one pixel further than a fill of the same
// size: x = 10, width = 5 and a one-wide pen touch columns 10 to 15.
GpStatus GdipDrawRectangle(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width,
                           REAL height) {
    if (!pen || width < 0 || height < 0) return InvalidParameter;
    return Draw(graphics, "GdipDrawRectangle", {{x, y}, {x + width, y + height}}, pen->colour,
                pen->width, [&](cairo_t* cr) {
                    SetPen(cr, *pen);
                    cairo_rectangle(cr, x, y, width, height);
                    cairo_stroke(cr);
                });
}

GpStatus GdipDrawRectangleI(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width, INT height) {
    return GdipDrawRectangle(graphics, pen, REAL(x), REAL(y), REAL(width), REAL(height));
}

GpStatus GdipFillRectangle(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width,
                           REAL height) {
    if (!brush || width < 0 || height < 0) return InvalidParameter;
    // Fills cover whole pixels: the rectangle's edges fall between pixel centres.
    return Draw(graphics, "GdipFillRectangle", {{x, y}, {x + width, y + height}}, ColourOf(brush),
                0, [&](cairo_t* cr) {
                    SetBrush(cr, *brush);
                    // Taking off half a pixel cancels the shift made in Draw. With x = 10 and
                    // width = 5 the fill spans 10 to 15, which is exactly columns 10 to 14.
                    cairo_rectangle(cr, x - 0.5, y - 0.5, width, height);
                    cairo_fill(cr);
                });
}

GpStatus GdipFillRectangleI(GpGraphics* graphics, GpBrush* brush, INT x, INT y, INT width,
                            INT height) {
    return GdipFillRectangle(graphics, brush, REAL(x), REAL(y), REAL(width), REAL(height));
}

namespace {
// Scales a unit circle into the box. The restore brings back the matrix but keeps the path, since
// Cairo's saved state does not include it; a stroke that follows therefore has even thickness all
// round. An empty or negative box adds no path, because a zero scale would put the context into an
// error state.
void EllipsePath(cairo_t* cr, double x, double y, double w, double h) {
    if (w <= 0 || h <= 0) return;
    cairo_save(cr);
    cairo_translate(cr, x + w / 2, y + h / 2);
    cairo_scale(cr, w / 2, h / 2);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_restore(cr);
}
}  // namespace

// A size of zero or less is not refused: the call is still recorded and returns Ok, but
// EllipsePath adds nothing to stroke.
GpStatus GdipDrawEllipse(GpGraphics* graphics, GpPen* pen, REAL x, REAL y, REAL width,
                         REAL height) {
    if (!pen) return InvalidParameter;
    return Draw(graphics, "GdipDrawEllipse", {{x, y}, {x + width, y + height}}, pen->colour,
                pen->width, [&](cairo_t* cr) {
                    SetPen(cr, *pen);
                    EllipsePath(cr, x, y, width, height);
                    cairo_stroke(cr);
                });
}

GpStatus GdipDrawEllipseI(GpGraphics* graphics, GpPen* pen, INT x, INT y, INT width, INT height) {
    return GdipDrawEllipse(graphics, pen, REAL(x), REAL(y), REAL(width), REAL(height));
}

GpStatus GdipFillEllipse(GpGraphics* graphics, GpBrush* brush, REAL x, REAL y, REAL width,
                         REAL height) {
    if (!brush) return InvalidParameter;
    return Draw(graphics, "GdipFillEllipse", {{x, y}, {x + width, y + height}}, ColourOf(brush), 0,
                [&](cairo_t* cr) {
                    SetBrush(cr, *brush);
                    // Shifted back by half a pixel, as in GdipFillRectangle, so that the ellipse
                    // fills the box between pixel edges.
                    EllipsePath(cr, x - 0.5, y - 0.5, width, height);
                    cairo_fill(cr);
                });
}

GpStatus GdipFillEllipseI(GpGraphics* graphics, GpBrush* brush, INT x, INT y, INT width,
                          INT height) {
    return GdipFillEllipse(graphics, brush, REAL(x), REAL(y), REAL(width), REAL(height));
}

// Two points are enough here, giving a line that goes there and back, whereas GdipFillPolygon
// needs three to enclose an area.
GpStatus GdipDrawPolygon(GpGraphics* graphics, GpPen* pen, const GpPointF* points, INT count) {
    if (!pen || !points || count < 2) return InvalidParameter;
    auto pts = Points(points, count);
    return Draw(graphics, "GdipDrawPolygon", pts, pen->colour, pen->width, [&](cairo_t* cr) {
        SetPen(cr, *pen);
        Polyline(cr, pts, true);
        cairo_stroke(cr);
    });
}

GpStatus GdipDrawPolygonI(GpGraphics* graphics, GpPen* pen, const GpPoint* points, INT count) {
    if (!points || count < 2) return InvalidParameter;
    std::vector<GpPointF> f;
    for (INT i = 0; i < count; ++i) f.push_back({REAL(points[i].X), REAL(points[i].Y)});
    return GdipDrawPolygon(graphics, pen, f.data(), count);
}

GpStatus GdipFillPolygon(GpGraphics* graphics, GpBrush* brush, const GpPointF* points, INT count,
                         GpFillMode fillMode) {
    if (!brush || !points || count < 3) return InvalidParameter;
    auto pts = Points(points, count);
    return Draw(graphics, "GdipFillPolygon", pts, ColourOf(brush), 0, [&](cairo_t* cr) {
        SetBrush(cr, *brush);
        // Matters where the outline crosses itself: even-odd leaves the middle of a five-pointed
        // star empty, while winding fills it.
        cairo_set_fill_rule(
            cr, fillMode == FillModeWinding ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        Polyline(cr, pts, true);
        cairo_fill(cr);
    });
}

GpStatus GdipFillPolygonI(GpGraphics* graphics, GpBrush* brush, const GpPoint* points, INT count,
                          GpFillMode fillMode) {
    if (!points || count < 3) return InvalidParameter;
    std::vector<GpPointF> f;
    for (INT i = 0; i < count; ++i) f.push_back({REAL(points[i].X), REAL(points[i].Y)});
    return GdipFillPolygon(graphics, brush, f.data(), count, fillMode);
}

// ---------------------------------------------------------------- paths

GpStatus GdipCreatePath(GpFillMode fillMode, GpPath** path) {
    if (!path) return InvalidParameter;
    *path = new GpPath;
    (*path)->fillMode = fillMode;
    return Ok;
}

GpStatus GdipDeletePath(GpPath* path) {
    if (!path) return InvalidParameter;
    delete path;
    return Ok;
}

namespace {
// Joins a new segment to the open figure, as GDI+ does: a line from the last
// point when the segment starts elsewhere.
void Continue(GpPath* path, double x, double y) {
    auto& r = path->record;
    // The first segment of a figure starts with a Move. Later ones add a Line only across a gap:
    // after a line to (10, 0), a segment starting at (10, 0) adds nothing here, while one starting
    // at (20, 0) first gets a Line to that point.
    if (!path->figureOpen) {
        r.verbs.push_back(PathRecord::Move);
        r.points.push_back({x, y});
        path->figureOpen = true;
    } else if (r.points.back() != std::make_pair(x, y)) {
        r.verbs.push_back(PathRecord::Line);
        r.points.push_back({x, y});
    }
}
}  // namespace

// Continue has already brought the path to the start point, so only the end point is added here.
// On a new path, a line from (0, 0) to (10, 0) yields the verbs Move, Line and two points.
GpStatus GdipAddPathLine(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2) {
    if (!path) return InvalidParameter;
    Continue(path, x1, y1);
    path->record.verbs.push_back(PathRecord::Line);
    path->record.points.push_back({x2, y2});
    return Ok;
}

GpStatus GdipAddPathLineI(GpPath* path, INT x1, INT y1, INT x2, INT y2) {
    return GdipAddPathLine(path, REAL(x1), REAL(y1), REAL(x2), REAL(y2));
}

GpStatus GdipAddPathBezier(GpPath* path, REAL x1, REAL y1, REAL x2, REAL y2, REAL x3, REAL y3,
                           REAL x4, REAL y4) {
    if (!path) return InvalidParameter;
    Continue(path, x1, y1);
    path->record.verbs.push_back(PathRecord::Curve);
    // The two control points and the end point, in the order Build passes them to cairo_curve_to;
    // the start is whatever point Continue left last.
    path->record.points.insert(path->record.points.end(), {{x2, y2}, {x3, y3}, {x4, y4}});
    return Ok;
}

GpStatus GdipAddPathBezierI(GpPath* path, INT x1, INT y1, INT x2, INT y2, INT x3, INT y3, INT x4,
                            INT y4) {
    return GdipAddPathBezier(path, REAL(x1), REAL(y1), REAL(x2), REAL(y2), REAL(x3), REAL(y3),
                             REAL(x4), REAL(y4));
}

// Ends the current figure without a Close verb, so a stroke leaves it open. The next segment
// begins with a Move, not a connecting line.
GpStatus GdipStartPathFigure(GpPath* path) {
    if (!path) return InvalidParameter;
    path->figureOpen = false;
    return Ok;
}

GpStatus GdipClosePathFigure(GpPath* path) {
    if (!path) return InvalidParameter;
    // With no open figure nothing is added, so closing twice in a row has the same result as
    // closing once.
    if (path->figureOpen) path->record.verbs.push_back(PathRecord::Close);
    path->figureOpen = false;
    return Ok;
}

namespace {
// Replays the record into the context, with `at` moving through the points by as many as each verb
// uses. It only reads the path, so one path can be filled and stroked any number of times.
void Build(cairo_t* cr, const PathRecord& path) {
    size_t at = 0;
    for (auto verb : path.verbs) {
        const auto* p = &path.points[at];
        switch (verb) {
            case PathRecord::Move:
                cairo_move_to(cr, p[0].first, p[0].second), ++at;
                break;
            case PathRecord::Line:
                cairo_line_to(cr, p[0].first, p[0].second), ++at;
                break;
            case PathRecord::Curve:
                cairo_curve_to(cr, p[0].first, p[0].second, p[1].first, p[1].second, p[2].first,
                               p[2].second);
                at += 3;
                break;
            case PathRecord::Close:
                cairo_close_path(cr);
                break;
        }
    }
}
}  // namespace

// The fill rule comes from the path, set in GdipCreatePath, whereas GdipFillPolygon takes it as an
// argument.
GpStatus GdipFillPath(GpGraphics* graphics, GpBrush* brush, GpPath* path) {
    if (!brush || !path) return InvalidParameter;
    return Draw(
        graphics, "GdipFillPath", path->record.points, ColourOf(brush), 0, [&](cairo_t* cr) {
            SetBrush(cr, *brush);
            cairo_set_fill_rule(cr, path->fillMode == FillModeWinding ? CAIRO_FILL_RULE_WINDING
                                                                      : CAIRO_FILL_RULE_EVEN_ODD);
            Build(cr, path->record);
            cairo_fill(cr);
        });
}

GpStatus GdipDrawPath(GpGraphics* graphics, GpPen* pen, GpPath* path) {
    if (!pen || !path) return InvalidParameter;
    return Draw(graphics, "GdipDrawPath", path->record.points, pen->colour, pen->width,
                [&](cairo_t* cr) {
                    SetPen(cr, *pen);
                    Build(cr, path->record);
                    cairo_stroke(cr);
                });
}

// ---------------------------------------------------------------- text

GpStatus GdipCreateFontFromLogfontW(HDC dc, const LOGFONTW* logFont, GpFont** font) {
    if (!logFont || !font) return InvalidParameter;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dcObject = LookupDC(dc);
    if (!dcObject) return InvalidParameter;
    auto face = FaceFor(*logFont);
    if (!face) return NotTrueTypeFont;
    // A negative height is the em size itself: -12 gives 12. A positive one is the cell height,
    // ascent plus descent, and is converted: height 20 with 2048 units per em and a cell of 2288
    // units gives 20 * 2048 / 2288, about 17.9. Zero falls back to 16.
    double em = logFont->lfHeight < 0   ? -logFont->lfHeight
                : logFont->lfHeight > 0 ? logFont->lfHeight * double(face->unitsPerEm) /
                                              (face->winAscent + face->winDescent)
                                        : 16;
    *font = new GpFont{*logFont, em};
    return Ok;
}

GpStatus GdipCreateFontFromDC(HDC dc, GpFont** font) {
    // Held across the nested call, which takes the lock again; this works because the mutex is
    // recursive. It also covers the time during which the pointer into the DC's selected font is
    // in use.
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dcObject = LookupDC(dc);
    if (!dcObject || !font) return InvalidParameter;
    return GdipCreateFontFromLogfontW(dc, &dcObject->state.font->logFont, font);
}

GpStatus GdipDeleteFont(GpFont* font) {
    if (!font) return InvalidParameter;
    delete font;
    return Ok;
}

// The flags and the language are ignored; a new format starts with near alignment.
GpStatus GdipCreateStringFormat(INT, WORD, GpStringFormat** format) {
    if (!format) return InvalidParameter;
    *format = new GpStringFormat;
    return Ok;
}

GpStatus GdipDeleteStringFormat(GpStringFormat* format) {
    if (!format) return InvalidParameter;
    delete format;
    return Ok;
}

GpStatus GdipSetStringFormatAlign(GpStringFormat* format, StringAlignment align) {
    if (!format) return InvalidParameter;
    format->align = align;
    return Ok;
}

namespace {
struct GpLayout {
    std::shared_ptr<FontFace> face;
    std::vector<unsigned> glyphs;
    std::vector<double> advances;
    double width = 0, ascent = 0, height = 0;
};

// Lays the text out as one line with no wrapping, giving each UTF-16 unit one glyph and one
// advance. Drawing and measuring both use it, so their widths agree. Both callers hold Lock()
// while it runs.
GpLayout LayOut(const GpFont& font, std::u16string_view text) {
    GpLayout layout;
    layout.face = FaceFor(font.logFont);
    // Converts font design units to pixels: at 16 pixels per em and 2048 units per em, an advance
    // of 1024 units becomes 8 pixels. Advances stay fractional so that rounding errors do not add
    // up along the line.
    double scale = font.emPixels / layout.face->unitsPerEm;
    for (char16_t c : text) {
        unsigned glyph;
        int advance = layout.face->Advance(c, &glyph);
        layout.glyphs.push_back(glyph);
        layout.advances.push_back(advance * scale);
        layout.width += advance * scale;
    }
    layout.ascent = layout.face->winAscent * scale;
    layout.height = (layout.face->winAscent + layout.face->winDescent) * scale;
    return layout;
}
}  // namespace

// Does not go through Draw, because smoothing here follows the text hint, not the smoothing mode,
// and no half-pixel shift is added. The text is one line placed from the rectangle's top edge; the
// rectangle's height plays no part.
GpStatus GdipDrawString(GpGraphics* graphics, const WCHAR* text, INT length, const GpFont* font,
                        const GpRectF* layoutRect, const GpStringFormat* format,
                        const GpBrush* brush) {
    if (!graphics || !text || !font || !layoutRect || !brush) return InvalidParameter;
    // A negative length means the text ends at its terminating null; otherwise exactly `length`
    // units are used.
    std::u16string_view run(text,
                            length < 0 ? std::char_traits<char16_t>::length(text) : size_t(length));
    std::lock_guard<std::recursive_mutex> guard(Lock());
    GpLayout layout = LayOut(*font, run);
    double x = layoutRect->X;
    // Alignment needs a rectangle with a width. For text 40 wide in a rectangle 100 wide, centre
    // moves the start by 30 and far by 60. Text wider than the rectangle gets a negative offset
    // and starts left of it.
    if (format && layoutRect->Width > 0) {
        if (format->align == StringAlignmentCenter) x += (layoutRect->Width - layout.width) / 2;
        if (format->align == StringAlignmentFar) x += layoutRect->Width - layout.width;
    }
    // Cairo places glyphs by their baseline, while the rectangle gives the top of the line, so the
    // ascent is added.
    double baseline = layoutRect->Y + layout.ascent;
    // Only the two single-bit hints turn smoothing off; the others, ClearType included, are drawn
    // with grey anti-aliasing.
    bool smoothText = graphics->textHint != TextRenderingHintSingleBitPerPixel &&
                      graphics->textHint != TextRenderingHintSingleBitPerPixelGridFit;
    auto dc = LookupDC(graphics->dc);
    if (!dc) return Win32Error;
    platform::testing::gdi::Primitive p;
    p.op = "GdipDrawString";
    // Records the rectangle's corner and then the actual start of the baseline, so the effect of
    // alignment can be read from the display list.
    p.points = {{layoutRect->X, layoutRect->Y}, {x, baseline}};
    p.text = std::u16string(run);
    p.argb = ColourOf(brush);
    p.font.face = font->logFont.lfFaceName;
    p.font.height = font->logFont.lfHeight;
    p.antiAlias = smoothText;
    Record(*dc, p);
    Render(*dc, false, [&](cairo_t* cr) {
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_antialias(options,
                                         smoothText ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
        // Hinting of shapes and metrics is off so that the glyphs keep the unrounded spacing
        // LayOut worked out.
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_set_font_options(cr, options);
        // Cairo copies the options into the context, so they can be freed at once.
        cairo_font_options_destroy(options);
        cairo_set_font_face(cr, layout.face->cairoFace);
        cairo_set_font_size(cr, font->emPixels);
        SetBrush(cr, *brush);
        std::vector<cairo_glyph_t> glyphs;
        // Each glyph gets an absolute position, built up from the same advances that make up the
        // layout's width, so the line ends where alignment assumed it would.
        double pen = x;
        for (size_t i = 0; i < layout.glyphs.size(); ++i) {
            glyphs.push_back({layout.glyphs[i], pen, baseline});
            pen += layout.advances[i];
        }
        cairo_show_glyphs(cr, glyphs.data(), int(glyphs.size()));
    });
    return Ok;
}

// Reports the size of the single line that GdipDrawString would draw. The rectangle supplies only
// the origin; its size neither wraps nor limits the result, and the string format is ignored, so
// alignment does not move the bounds.
GpStatus GdipMeasureString(GpGraphics* graphics, const WCHAR* text, INT length, const GpFont* font,
                           const GpRectF* layoutRect, const GpStringFormat*, GpRectF* bounds,
                           INT* codepointsFitted, INT* linesFilled) {
    if (!graphics || !text || !font || !layoutRect || !bounds) return InvalidParameter;
    std::u16string_view run(text,
                            length < 0 ? std::char_traits<char16_t>::length(text) : size_t(length));
    std::lock_guard<std::recursive_mutex> guard(Lock());
    GpLayout layout = LayOut(*font, run);
    *bounds = {layoutRect->X, layoutRect->Y, REAL(layout.width), REAL(layout.height)};
    // The whole text counts as fitted, measured in UTF-16 units. Empty text gives 0 units, 0 lines
    // and zero width, but the bounds still have the height of a line.
    if (codepointsFitted) *codepointsFitted = INT(run.size());
    if (linesFilled) *linesFilled = run.empty() ? 0 : 1;
    return Ok;
}
