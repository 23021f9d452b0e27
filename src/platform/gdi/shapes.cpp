// Lines, curves, closed shapes and paths.  Coordinates are mapped to device
// units here; strokes of odd width sit on pixel centres as GDI's do.
#include <cmath>

#include "platform/gdi/internal/dc.h"

using namespace platform::gdi;

namespace {

using Point = std::pair<double, double>;

// Shift that makes a stroke cover whole pixels without antialiasing. A width of 1 along y = 10 is
// centred on 10.5 and fills row 10 exactly; a width of 2 needs no shift, as it covers rows 9 and
// 10. Printer output is not tied to pixels and gets none.
double StrokeOffset(const DC& dc) {
    if (dc.type == DcType::Printer) return 0;
    return (long(std::lround(PenDeviceWidth(dc))) % 2) ? 0.5 : 0.0;
}

bool Stroking(const DC& dc) { return dc.state.pen && dc.state.pen->style != PS_NULL; }
bool Filling(const DC& dc) { return dc.state.brush && dc.state.brush->style != BS_NULL; }

// Computes the matrix once for the whole array, where ToDevice would rebuild it for each point.
std::vector<Point> Map(const DC& dc, const POINT* points, size_t count) {
    Matrix m = LogicalToDevice(dc.state);
    std::vector<Point> out;
    out.reserve(count);
    for (size_t i = 0; i < count; ++i) out.push_back(m.Apply(points[i].x, points[i].y));
    return out;
}

// Adds to the open path instead of drawing, while BeginPath is in force.
void PathMove(DC& dc, Point p) {
    dc.path.verbs.push_back(PathRecord::Move);
    dc.path.points.push_back(p);
}
void PathLine(DC& dc, Point p) {
    dc.path.verbs.push_back(PathRecord::Line);
    dc.path.points.push_back(p);
}
// One Curve verb owns three points, Move and Line own one, and Close owns none. BuildPath walks
// the two lists by these counts, so verbs and points must be added together.
void PathCurve(DC& dc, Point a, Point b, Point c) {
    dc.path.verbs.push_back(PathRecord::Curve);
    dc.path.points.insert(dc.path.points.end(), {a, b, c});
}
void PathClose(DC& dc) { dc.path.verbs.push_back(PathRecord::Close); }

// The fill rule matters only where outlines overlap: WINDING goes by their direction, any other
// mode alternates between inside and outside.
void FillRule(const DC& dc, cairo_t* cr) {
    cairo_set_fill_rule(cr, dc.state.polyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
}

// Fills then strokes the path that `build(cr, offset)` makes.
void FillAndStroke(DC& dc, bool fill, bool stroke, const std::function<void(cairo_t*, double)>& build) {
    // Both passes share one Render call, so a raster operation is applied once to the finished
    // shape. cairo_fill consumes the path, which is why `build` runs again for the stroke, this
    // time with the pixel offset. `build` must therefore be repeatable.
    Render(dc, true, [&](cairo_t* cr) {
        if (fill && SetBrushSource(dc, cr)) {
            FillRule(dc, cr);
            build(cr, 0);
            cairo_fill(cr);
        }
        if (stroke && SetPenSource(dc, cr)) {
            build(cr, StrokeOffset(dc));
            cairo_stroke(cr);
        }
    });
}

template <class F>
BOOL OnDC(HDC handle, F body) {
    // The lock is held for the whole body, so changes to the DC's state, its display list and its
    // pixels happen as one step for other holders of the lock. An unknown handle returns FALSE
    // without running the body.
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc) return FALSE;
    return body(*dc);
}

void EllipsePath(cairo_t* cr, double cx, double cy, double rx, double ry) {
    // A zero radius would make the scale below singular and put the Cairo context into an error
    // state.
    if (rx <= 0 || ry <= 0) return;
    // The unit circle is scaled into an ellipse, and the old matrix is restored before the caller
    // strokes. The path keeps its shape, while the pen keeps an even width instead of being
    // stretched with it.
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    // Starts a fresh subpath, so no line is drawn from an earlier current point to the start of
    // the arc.
    cairo_new_sub_path(cr);
    cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
    cairo_close_path(cr);
    cairo_restore(cr);
}

struct Box {
    double left, top, right, bottom;
};
// Sorts the mapped corners, so left <= right and top <= bottom hold even if the caller swaps them
// or the mapping mirrors an axis.
Box DeviceBox(const DC& dc, int left, int top, int right, int bottom) {
    auto [x0, y0] = ToDevice(dc, left, top);
    auto [x1, y1] = ToDevice(dc, right, bottom);
    return {std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1)};
}

}  // namespace

BOOL MoveToEx(HDC handle, int x, int y, LPPOINT old) {
    return OnDC(handle, [&](DC& dc) {
        // The old position is handed back before it is overwritten. The position is kept in
        // logical units, so a later change of mapping changes where it lies on the device.
        if (old) *old = dc.state.currentPos;
        dc.state.currentPos = {x, y};
        if (dc.inPath) PathMove(dc, ToDevice(dc, x, y));
        return TRUE;
    });
}

BOOL LineTo(HDC handle, int x, int y) {
    return OnDC(handle, [&](DC& dc) {
        // The start must be mapped before currentPos moves to the new end.
        Point from = ToDevice(dc, dc.state.currentPos.x, dc.state.currentPos.y);
        Point to = ToDevice(dc, x, y);
        dc.state.currentPos = {x, y};
        if (dc.inPath) {
            // A path that begins with a line has no starting point yet, so the current position
            // supplies it. Later lines continue from the last point recorded.
            if (dc.path.verbs.empty()) PathMove(dc, from);
            PathLine(dc, to);
            return TRUE;
        }
        auto p = MakePrimitive(dc, "LineTo", true, false);
        p.points = {from, to};
        Record(dc, p);
        Render(dc, true, [&](cairo_t* cr) {
            // With a null pen nothing is drawn, yet the position has moved and the primitive has
            // been recorded.
            if (!SetPenSource(dc, cr)) return;
            double o = StrokeOffset(dc);
            cairo_move_to(cr, from.first + o, from.second + o);
            cairo_line_to(cr, to.first + o, to.second + o);
            cairo_stroke(cr);
        });
        return TRUE;
    });
}

namespace {
// Shared by Polyline and PolylineTo. With `fromCurrent` the current position becomes the first
// point, so a single given point is enough, and the last point becomes the new position. Without
// it, the position is neither read nor changed.
BOOL DrawPolyline(HDC handle, const POINT* points, size_t count, bool fromCurrent, const char* op) {
    if (!points || count == 0) return FALSE;
    return OnDC(handle, [&](DC& dc) {
        auto mapped = Map(dc, points, count);
        if (fromCurrent) {
            mapped.insert(mapped.begin(), ToDevice(dc, dc.state.currentPos.x, dc.state.currentPos.y));
            dc.state.currentPos = points[count - 1];
        } else if (count < 2) {
            return FALSE;
        }
        if (dc.inPath) {
            // PolylineTo continues the open figure, so its first mapped point is skipped unless
            // the path is still empty. Polyline starts a figure of its own.
            if (!fromCurrent || dc.path.verbs.empty()) PathMove(dc, mapped[0]);
            for (size_t i = 1; i < mapped.size(); ++i) PathLine(dc, mapped[i]);
            return TRUE;
        }
        auto p = MakePrimitive(dc, op, true, false);
        p.points = mapped;
        Record(dc, p);
        Render(dc, true, [&](cairo_t* cr) {
            if (!SetPenSource(dc, cr)) return;
            double o = StrokeOffset(dc);
            cairo_move_to(cr, mapped[0].first + o, mapped[0].second + o);
            for (size_t i = 1; i < mapped.size(); ++i) cairo_line_to(cr, mapped[i].first + o, mapped[i].second + o);
            cairo_stroke(cr);
        });
        return TRUE;
    });
}
}  // namespace

BOOL Polyline(HDC dc, const POINT* points, int count) {
    if (count < 2) return FALSE;
    return DrawPolyline(dc, points, size_t(count), false, "Polyline");
}

BOOL PolylineTo(HDC dc, const POINT* points, DWORD count) { return DrawPolyline(dc, points, count, true, "PolylineTo"); }

// Maps all polygons first and draws them as one shape. In an open path each becomes a closed
// figure and nothing is drawn or recorded.
BOOL PolyPolygon(HDC handle, const POINT* points, const INT* counts, int polygons) {
    if (!points || !counts || polygons <= 0) return FALSE;
    return OnDC(handle, [&](DC& dc) {
        std::vector<std::vector<Point>> rings;
        // Index of the current polygon's first point in the flat array. Counts of 3 and 4 give
        // rings starting at 0 and 3.
        size_t at = 0;
        for (int i = 0; i < polygons; ++i) {
            // One polygon that is too short rejects the whole call before anything is drawn, even
            // if earlier ones were valid.
            if (counts[i] < 2) return FALSE;
            rings.push_back(Map(dc, points + at, size_t(counts[i])));
            at += size_t(counts[i]);
        }
        if (dc.inPath) {
            for (auto& ring : rings) {
                PathMove(dc, ring[0]);
                for (size_t i = 1; i < ring.size(); ++i) PathLine(dc, ring[i]);
                PathClose(dc);
            }
            return TRUE;
        }
        auto p = MakePrimitive(dc, polygons == 1 ? "Polygon" : "PolyPolygon", true, true);
        // The record joins the rings into one list, so their boundaries cannot be read back from
        // it.
        for (auto& ring : rings) p.points.insert(p.points.end(), ring.begin(), ring.end());
        Record(dc, p);
        FillAndStroke(dc, Filling(dc), Stroking(dc), [&](cairo_t* cr, double o) {
            // The rings go into one Cairo path, so the fill rule sees them together: in alternate
            // mode a ring inside another becomes a hole.
            for (auto& ring : rings) {
                cairo_move_to(cr, ring[0].first + o, ring[0].second + o);
                for (size_t i = 1; i < ring.size(); ++i) cairo_line_to(cr, ring[i].first + o, ring[i].second + o);
                cairo_close_path(cr);
            }
        });
        return TRUE;
    });
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
    if (count < 2) return FALSE;
    // The address of the single count serves as an array of one, and the record is then named
    // "Polygon".
    return PolyPolygon(dc, points, &count, 1);
}

BOOL Rectangle(HDC handle, int left, int top, int right, int bottom) {
    return OnDC(handle, [&](DC& dc) {
        Box b = DeviceBox(dc, left, top, right, bottom);
        if (dc.inPath) {
            // Uses the sorted box, so the figure runs clockwise on screen from the top left,
            // whatever order the corners were given in. That direction counts when the path is
            // later filled in WINDING mode.
            PathMove(dc, {b.left, b.top});
            PathLine(dc, {b.right, b.top});
            PathLine(dc, {b.right, b.bottom});
            PathLine(dc, {b.left, b.bottom});
            PathClose(dc);
            return TRUE;
        }
        auto p = MakePrimitive(dc, "Rectangle", true, true);
        p.points = {{b.left, b.top}, {b.right, b.bottom}};
        Record(dc, p);
        bool stroke = Stroking(dc);
        double w = stroke ? PenDeviceWidth(dc) : 0;
        Render(dc, true, [&](cairo_t* cr) {
            if (SetBrushSource(dc, cr)) {
                // Without a pen the fill stops one pixel short on the right and bottom.
                double shrink = stroke || dc.type == DcType::Printer ? 0 : 1;
                cairo_rectangle(cr, b.left, b.top, b.right - b.left - shrink, b.bottom - b.top - shrink);
                cairo_fill(cr);
            }
            if (stroke && SetPenSource(dc, cr)) {
                // Insetting by half the width keeps the whole stroke inside the box and also puts
                // it on pixel centres, so StrokeOffset is not needed. For a box from 0 to 10 and
                // width 1 the line runs from 0.5 to 9.5 and covers columns 0 and 9.
                cairo_rectangle(cr, b.left + w / 2, b.top + w / 2, b.right - b.left - w, b.bottom - b.top - w);
                cairo_stroke(cr);
            }
        });
        return TRUE;
    });
}

BOOL RoundRect(HDC handle, int left, int top, int right, int bottom, int width, int height) {
    return OnDC(handle, [&](DC& dc) {
        Box b = DeviceBox(dc, left, top, right, bottom);
        // The caller gives the full width and height of the corner ellipse, hence the halving.
        // Each radius is limited to half the side so corners cannot overlap: a corner width of 50
        // on a box 20 wide gives 25, cut to 10.
        double rx = std::min(std::fabs(width * ScaleX(dc)) / 2, (b.right - b.left) / 2);
        double ry = std::min(std::fabs(height * ScaleY(dc)) / 2, (b.bottom - b.top) / 2);
        auto p = MakePrimitive(dc, "RoundRect", true, true);
        // The third entry is the size of the corner ellipse after limiting, not a position.
        p.points = {{b.left, b.top}, {b.right, b.bottom}, {rx * 2, ry * 2}};
        Record(dc, p);
        double w = Stroking(dc) ? PenDeviceWidth(dc) : 0;
        FillAndStroke(dc, Filling(dc), Stroking(dc), [&](cairo_t* cr, double o) {
            double inset = o ? w / 2 : 0;
            double l = b.left + inset, t = b.top + inset, r = b.right - inset, btm = b.bottom - inset;
            // Adds a quarter ellipse. cairo_arc joins its start to the current point with a
            // straight line, so calling the corners clockwise from the top right also draws the
            // sides between them, and closing the path adds the top edge.
            auto corner = [&](double cx, double cy, double a0, double a1) {
                cairo_save(cr);
                cairo_translate(cr, cx, cy);
                // A zero radius would make the matrix singular; the tiny minimum gives what looks
                // like a square corner instead.
                cairo_scale(cr, std::max(rx, 1e-6), std::max(ry, 1e-6));
                cairo_arc(cr, 0, 0, 1, a0, a1);
                cairo_restore(cr);
            };
            cairo_new_sub_path(cr);
            corner(r - rx, t + ry, -M_PI / 2, 0);
            corner(r - rx, btm - ry, 0, M_PI / 2);
            corner(l + rx, btm - ry, M_PI / 2, M_PI);
            corner(l + rx, t + ry, M_PI, 3 * M_PI / 2);
            cairo_close_path(cr);
        });
        return TRUE;
    });
}

BOOL Ellipse(HDC handle, int left, int top, int right, int bottom) {
    return OnDC(handle, [&](DC& dc) {
        Box b = DeviceBox(dc, left, top, right, bottom);
        auto p = MakePrimitive(dc, "Ellipse", true, true);
        p.points = {{b.left, b.top}, {b.right, b.bottom}};
        Record(dc, p);
        double w = Stroking(dc) ? PenDeviceWidth(dc) : 0;
        FillAndStroke(dc, Filling(dc), Stroking(dc), [&](cairo_t* cr, double o) {
            // The offset is not added to the centre, as that would push the outline out of the
            // box; the radii shrink by half the pen width instead. In a box from 0 to 10 a pen of
            // width 2 gives radius 4, and the stroke's outer edge reaches 5. With a one-pixel pen
            // only the stroke pass is inset, and the fill keeps the full radius.
            double inset = o || w > 1 ? w / 2 : 0;
            EllipsePath(cr, (b.left + b.right) / 2, (b.top + b.bottom) / 2, (b.right - b.left) / 2 - inset,
                        (b.bottom - b.top) / 2 - inset);
        });
        return TRUE;
    });
}

namespace {
// Arc, Pie and Chord: counter-clockwise on screen from the start radial to
// the end radial.
BOOL ArcShape(HDC handle, int left, int top, int right, int bottom, int xs, int ys, int xe, int ye, int kind) {
    static const char* names[] = {"Arc", "Pie", "Chord"};
    return OnDC(handle, [&](DC& dc) {
        Box b = DeviceBox(dc, left, top, right, bottom);
        double cx = (b.left + b.right) / 2, cy = (b.top + b.bottom) / 2;
        double rx = (b.right - b.left) / 2, ry = (b.bottom - b.top) / 2;
        // An empty box fails before anything is recorded, and this also guards the divisions by
        // the radii below.
        if (rx <= 0 || ry <= 0) return FALSE;
        auto [sx, sy] = ToDevice(dc, xs, ys);
        auto [ex, ey] = ToDevice(dc, xe, ye);
        // Dividing by the radii turns the ellipse into the unit circle on which the arc is drawn,
        // so the radial points need not lie on the curve. For a box of 200 by 100 with a radial
        // through its bottom right corner, both quotients are 1 and the angle is 45 degrees, not
        // the 26.6 seen on screen.
        double a0 = std::atan2((sy - cy) / ry, (sx - cx) / rx), a1 = std::atan2((ey - cy) / ry, (ex - cx) / rx);
        // `kind` is 0 for an open arc, which has no interior and so takes no brush, either here or
        // in the fill below.
        auto p = MakePrimitive(dc, names[kind], true, kind != 0);
        p.points = {{b.left, b.top}, {b.right, b.bottom}, {sx, sy}, {ex, ey}};
        Record(dc, p);
        FillAndStroke(dc, kind != 0 && Filling(dc), Stroking(dc), [&](cairo_t* cr, double o) {
            cairo_save(cr);
            cairo_translate(cr, cx + o, cy + o);
            cairo_scale(cr, rx, ry);
            // A pie starts at the centre: the arc call draws the first radial and closing the path
            // draws the second. A chord has no such point, so closing joins the two ends of the
            // curve directly.
            if (kind == 1) cairo_move_to(cr, 0, 0);
            // Y grows downwards, so falling angles run counter-clockwise on screen. The end is
            // moved back a full turn when it lies above the start: from 0 to pi/2 becomes 0 to
            // -3pi/2, three quarters of a turn over the top and left to the bottom.
            cairo_arc_negative(cr, 0, 0, 1, a0, a1 <= a0 ? a1 : a1 - 2 * M_PI);
            if (kind != 0) cairo_close_path(cr);
            cairo_restore(cr);
        });
        return TRUE;
    });
}
}  // namespace

BOOL Arc(HDC dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    return ArcShape(dc, l, t, r, b, xs, ys, xe, ye, 0);
}
BOOL Pie(HDC dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    return ArcShape(dc, l, t, r, b, xs, ys, xe, ye, 1);
}
BOOL Chord(HDC dc, int l, int t, int r, int b, int xs, int ys, int xe, int ye) {
    return ArcShape(dc, l, t, r, b, xs, ys, xe, ye, 2);
}

namespace {
// Shared by PolyBezier and PolyBezierTo. Each curve needs two control points and an end, and
// starts where the previous one ended. PolyBezierTo takes its first start from the current
// position and leaves the position at the last point.
BOOL Bezier(HDC handle, const POINT* points, DWORD count, bool fromCurrent) {
    if (!points || count == 0) return FALSE;
    // From the current position the count must be a multiple of 3; otherwise one more point is
    // needed for the start. So 6 points suit PolyBezierTo and 7 suit PolyBezier, two curves each.
    if (fromCurrent ? count % 3 != 0 : (count < 4 || (count - 1) % 3 != 0)) return FALSE;
    return OnDC(handle, [&](DC& dc) {
        auto mapped = Map(dc, points, count);
        if (fromCurrent) {
            // Once the start is put in front, both forms have the same layout: the start at index
            // 0, then groups of three.
            mapped.insert(mapped.begin(), ToDevice(dc, dc.state.currentPos.x, dc.state.currentPos.y));
            dc.state.currentPos = points[count - 1];
        }
        if (dc.inPath) {
            if (!fromCurrent || dc.path.verbs.empty()) PathMove(dc, mapped[0]);
            for (size_t i = 1; i + 2 < mapped.size(); i += 3) PathCurve(dc, mapped[i], mapped[i + 1], mapped[i + 2]);
            return TRUE;
        }
        auto p = MakePrimitive(dc, fromCurrent ? "PolyBezierTo" : "PolyBezier", true, false);
        p.points = mapped;
        Record(dc, p);
        Render(dc, true, [&](cairo_t* cr) {
            if (!SetPenSource(dc, cr)) return;
            double o = StrokeOffset(dc);
            cairo_move_to(cr, mapped[0].first + o, mapped[0].second + o);
            for (size_t i = 1; i + 2 < mapped.size(); i += 3)
                cairo_curve_to(cr, mapped[i].first + o, mapped[i].second + o, mapped[i + 1].first + o,
                               mapped[i + 1].second + o, mapped[i + 2].first + o, mapped[i + 2].second + o);
            cairo_stroke(cr);
        });
        return TRUE;
    });
}
}  // namespace

BOOL PolyBezier(HDC dc, const POINT* points, DWORD count) { return Bezier(dc, points, count, false); }
BOOL PolyBezierTo(HDC dc, const POINT* points, DWORD count) { return Bezier(dc, points, count, true); }

// ---------------------------------------------------------------- paths

BOOL BeginPath(HDC handle) {
    // A path goes through three states: collecting (inPath), finished (pathClosed) and none.
    // Starting a new one drops whatever was collected or finished before. While inPath is set, the
    // line, polygon, rectangle and Bezier calls add points instead of drawing.
    return OnDC(handle, [](DC& dc) {
        dc.inPath = true;
        dc.pathClosed = false;
        dc.path = {};
        return TRUE;
    });
}

BOOL EndPath(HDC handle) {
    return OnDC(handle, [](DC& dc) {
        // Only a path being collected can be finished. Its points stay in the DC until a stroke or
        // fill uses them or another path replaces them.
        if (!dc.inPath) return FALSE;
        dc.inPath = false;
        dc.pathClosed = true;
        return TRUE;
    });
}

BOOL AbortPath(HDC handle) {
    return OnDC(handle, [](DC& dc) {
        // Works from any of the path states and succeeds even when there is no path to drop.
        dc.inPath = dc.pathClosed = false;
        dc.path = {};
        return TRUE;
    });
}

BOOL CloseFigure(HDC handle) {
    return OnDC(handle, [](DC& dc) {
        // There must be a figure to close, so an empty path fails. The current position is left as
        // it was.
        if (!dc.inPath || dc.path.verbs.empty()) return FALSE;
        PathClose(dc);
        return TRUE;
    });
}

namespace {
// Replays the recorded verbs, with `at` moving through the shared point list. Move, Line, Curve,
// Close uses 1 + 1 + 3 + 0 points. These are already device coordinates, so only the stroke offset
// is added and a mapping changed after recording has no effect on them.
void BuildPath(const PathRecord& path, cairo_t* cr, double o) {
    size_t at = 0;
    for (auto verb : path.verbs) {
        switch (verb) {
        case PathRecord::Move:
            cairo_move_to(cr, path.points[at].first + o, path.points[at].second + o);
            ++at;
            break;
        case PathRecord::Line:
            cairo_line_to(cr, path.points[at].first + o, path.points[at].second + o);
            ++at;
            break;
        case PathRecord::Curve:
            cairo_curve_to(cr, path.points[at].first + o, path.points[at].second + o, path.points[at + 1].first + o,
                           path.points[at + 1].second + o, path.points[at + 2].first + o,
                           path.points[at + 2].second + o);
            at += 3;
            break;
        case PathRecord::Close: cairo_close_path(cr); break;
        }
    }
}

BOOL UsePath(HDC handle, bool fill, bool stroke, const char* op) {
    return OnDC(handle, [&](DC& dc) {
        // Fails unless EndPath has completed the path, so a path still being collected is left
        // untouched.
        if (!dc.pathClosed) return FALSE;
        // The path is taken out of the DC before drawing, so it can be used once: a second
        // StrokePath or FillPath returns FALSE. To both fill and stroke it, StrokeAndFillPath has
        // to do so in one call.
        PathRecord path = std::move(dc.path);
        dc.path = {};
        dc.pathClosed = false;
        auto p = MakePrimitive(dc, op, stroke, fill);
        p.points = path.points;
        Record(dc, p);
        FillAndStroke(dc, fill && Filling(dc), stroke && Stroking(dc), [&](cairo_t* cr, double o) {
            BuildPath(path, cr, o);
            // Fills close open figures.
            if (!stroke || o == 0) cairo_close_path(cr);
        });
        return TRUE;
    });
}
}  // namespace

BOOL StrokePath(HDC dc) { return UsePath(dc, false, true, "StrokePath"); }
BOOL FillPath(HDC dc) { return UsePath(dc, true, false, "FillPath"); }
BOOL StrokeAndFillPath(HDC dc) { return UsePath(dc, true, true, "StrokeAndFillPath"); }

// ---------------------------------------------------------------- pixels

COLORREF SetPixel(HDC handle, int x, int y, COLORREF colour) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc) return CLR_INVALID;
    auto [dx, dy] = ToDevice(*dc, x, y);
    // Floor picks the pixel that contains the point, also below zero: -0.25 belongs to pixel -1,
    // where a plain cast would give 0.
    double px = std::floor(dx), py = std::floor(dy);
    auto p = MakePrimitive(*dc, "SetPixel", false, false);
    p.points = {{px, py}};
    p.brush = {BS_SOLID, Resolve(*dc, colour)};
    Record(*dc, p);
    // Passing false writes the colour directly, whatever raster operation the DC has set.
    Render(*dc, false, [&](cairo_t* cr) {
        cairo_set_source_rgb(cr, Red(Resolve(*dc, colour)), Green(Resolve(*dc, colour)), Blue(Resolve(*dc, colour)));
        cairo_rectangle(cr, px, py, 1, 1);
        cairo_fill(cr);
    });
    // Returns the colour after palette resolution, which may differ from the one passed in. The
    // call succeeds even where the clip kept the pixel from being written.
    return Resolve(*dc, colour);
}

BOOL SetPixelV(HDC dc, int x, int y, COLORREF colour) { return SetPixel(dc, x, y, colour) != CLR_INVALID; }

COLORREF GetPixel(HDC handle, int x, int y) {
    // Does not go through OnDC because failure must be CLR_INVALID here; FALSE is 0, which is also
    // the colour black.
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc || !dc->Target()) return CLR_INVALID;
    auto [dx, dy] = ToDevice(*dc, x, y);
    // Reading bypasses Cairo's matrix, so the surface offset that SetBaseMatrix applies when
    // drawing is added by hand. The bounds and clip tests below take it off again, since they use
    // the DC's own device coordinates.
    int px = int(std::floor(dx)) + dc->surfaceOffset.x, py = int(std::floor(dy)) + dc->surfaceOffset.y;
    if (dc->type != DcType::Memory) {
        int lx = px - dc->surfaceOffset.x, ly = py - dc->surfaceOffset.y;
        // Right and bottom are exclusive, so a DC with bounds 0 to 100 can be read at 99 but not
        // at 100.
        if (lx < dc->bounds.left || ly < dc->bounds.top || lx >= dc->bounds.right || ly >= dc->bounds.bottom)
            return CLR_INVALID;
    }
    // A pixel outside the clip cannot be read, just as it cannot be drawn. Without a region no
    // such limit applies.
    if (dc->state.clip && !cairo_region_contains_point(dc->state.clip, px - dc->surfaceOffset.x,
                                                       py - dc->surfaceOffset.y))
        return CLR_INVALID;
    return dc->Target()->ReadPixel(px, py);
}
