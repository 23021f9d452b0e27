// Regions, the clip of a DC, and the rectangle and region fills.
#include <algorithm>
#include <cmath>

#include "platform/gdi/internal/dc.h"
#include "platform/win32.h"

using namespace platform::gdi;

namespace {

// Turns the rectangle count into the GDI result code. An L shape needs two rectangles and is
// therefore COMPLEXREGION.
int Complexity(cairo_region_t* region) {
    int n = cairo_region_num_rectangles(region);
    return n == 0 ? NULLREGION : n == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Takes ownership of rects: the new region object holds them and the caller must not destroy them.
// The rectangles the object was created with are released first.
HRGN NewRegion(cairo_region_t* rects) {
    auto region = std::make_shared<Region>();
    cairo_region_destroy(region->rects);
    region->rects = rects;
    return ToHandle<HRGN>(Register(region));
}

// Accepts corners in either order and returns a non-negative size: left 10 and right 4 give x = 4,
// width = 6. Right and bottom are exclusive.
cairo_rectangle_int_t Normalised(int left, int top, int right, int bottom) {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    return {left, top, right - left, bottom - top};
}

// Rasterises a shape (drawn by `shape` in region coordinates) into rows of
// rectangles.
cairo_region_t* Rasterise(int left, int top, int right, int bottom,
                          const std::function<void(cairo_t*)>& shape) {
    // The caller owns the result. An empty box gives an empty region, not null, and returns before
    // shape runs.
    cairo_region_t* region = cairo_region_create();
    int w = right - left, h = bottom - top;
    if (w <= 0 || h <= 0) return region;
    cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, w, h);
    cairo_t* cr = cairo_create(mask);
    // Without antialiasing a pixel is either covered or not, so the 128 threshold below splits
    // them cleanly.
    cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
    // Moves the shape's own coordinates so that (left, top) falls on mask pixel (0, 0); the offset
    // is added back when the runs are stored.
    cairo_translate(cr, -left, -top);
    shape(cr);
    cairo_destroy(cr);
    // Cairo requires a flush before the pixels are read directly.
    cairo_surface_flush(mask);
    const unsigned char* data = cairo_image_surface_get_data(mask);
    // Rows may be padded beyond w bytes, so they are addressed by stride and not by width.
    int stride = cairo_image_surface_get_stride(mask);
    for (int y = 0; y < h; ++y) {
        int x = 0;
        while (x < w) {
            while (x < w && data[y * stride + x] < 128) ++x;
            // Each pass skips uncovered pixels and then measures one covered run. A row of 0 0 255
            // 255 255 0 gives start = 2 and x = 5, a run 3 wide; the next pass finds only the tail
            // and adds nothing.
            int start = x;
            while (x < w && data[y * stride + x] >= 128) ++x;
            if (x > start) {
                cairo_rectangle_int_t r{left + start, top + y, x - start, 1};
                cairo_region_union_rectangle(region, &r);
            }
        }
    }
    cairo_surface_destroy(mask);
    return region;
}

}  // namespace

namespace platform::gdi {
// Pixels inside a DC's closed path, in device units (SelectClipPath).
cairo_region_t* PathRegion(const DC& dc, const std::function<void(cairo_t*)>& buildPath) {
    // The mask spans the DC from (0, 0) to its width and height, so parts of the path outside that
    // area are dropped.
    return Rasterise(0, 0, dc.Width(), dc.Height(), [&](cairo_t* cr) {
        // Decides overlapping parts of the path: even-odd leaves a doubly enclosed area out, while
        // winding keeps it if both outlines run the same way.
        cairo_set_fill_rule(cr, dc.state.polyFillMode == WINDING ? CAIRO_FILL_RULE_WINDING
                                                                 : CAIRO_FILL_RULE_EVEN_ODD);
        buildPath(cr);
        cairo_fill(cr);
    });
}
}  // namespace platform::gdi

namespace {

std::shared_ptr<Region> GetRegion(HRGN handle) {
    return LookupAs<Region>(handle, Kind::Region);
}

// A logical rectangle on a DC as device pixels.
cairo_rectangle_int_t DeviceRect(const DC& dc, int left, int top, int right, int bottom) {
    // Rounds the corners, not the size, so neighbouring rectangles still meet. At a scale of 1.5
    // with no offset, 1..3 becomes 2..5 and 3..5 becomes 5..8. Normalising afterwards handles
    // mappings that flip an axis.
    auto [x0, y0] = ToDevice(dc, left, top);
    auto [x1, y1] = ToDevice(dc, right, bottom);
    return Normalised(int(std::lround(x0)), int(std::lround(y0)), int(std::lround(x1)),
                      int(std::lround(y1)));
}

// Takes ownership of clip, where null means unclipped. The old clip is destroyed first, so passing
// dc.state.clip itself would store a freed region; callers pass a new or copied one.
void SetClip(DC& dc, cairo_region_t* clip) {
    if (dc.state.clip) cairo_region_destroy(dc.state.clip);
    dc.state.clip = clip;
}

// The region the DC may draw into now, in device units (for the clip calls
// that start from "everything").
cairo_region_t* CurrentClipOrAll(const DC& dc) {
    // Hands back a new region in both cases. The caller must destroy it or give it to SetClip.
    if (dc.state.clip) return cairo_region_copy(dc.state.clip);
    cairo_rectangle_int_t all{0, 0, dc.Width(), dc.Height()};
    return cairo_region_create_rectangle(&all);
}

}  // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto r = Normalised(left, top, right, bottom);
    return NewRegion(cairo_region_create_rectangle(&r));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    return rect ? CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom) : nullptr;
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom) {
    auto r = Normalised(left, top, right, bottom);
    return NewRegion(Rasterise(r.x, r.y, r.x + r.width, r.y + r.height, [&](cairo_t* cr) {
        // Maps the unit circle onto the box: 10 by 6 at the origin gives centre (5, 3) and radii 5
        // and 3. The translation comes before the scale so that the centre itself is not scaled.
        // An empty box never gets here, which keeps a zero scale away from cairo.
        cairo_translate(cr, r.x + r.width / 2.0, r.y + r.height / 2.0);
        cairo_scale(cr, r.width / 2.0, r.height / 2.0);
        cairo_arc(cr, 0, 0, 1, 0, 2 * M_PI);
        cairo_fill(cr);
    }));
}

HRGN CreatePolygonRgn(const POINT* points, int count, int fillMode) {
    // Fewer than three points cannot enclose an area and give no region. Three points on one
    // horizontal or vertical line do give a handle, but to an empty region.
    if (!points || count < 3) return nullptr;
    // Finds the bounding box that sizes the mask, starting from the first point so that negative
    // coordinates work too.
    int left = points[0].x, right = points[0].x, top = points[0].y, bottom = points[0].y;
    for (int i = 1; i < count; ++i) {
        left = std::min<int>(left, points[i].x), right = std::max<int>(right, points[i].x);
        top = std::min<int>(top, points[i].y), bottom = std::max<int>(bottom, points[i].y);
    }
    return NewRegion(Rasterise(left, top, right, bottom, [&](cairo_t* cr) {
        // Matters for outlines that cross themselves: the centre of a five-pointed star drawn in
        // one stroke is filled under WINDING and left out otherwise.
        cairo_set_fill_rule(
            cr, fillMode == WINDING ? CAIRO_FILL_RULE_WINDING : CAIRO_FILL_RULE_EVEN_ODD);
        cairo_move_to(cr, points[0].x, points[0].y);
        for (int i = 1; i < count; ++i) cairo_line_to(cr, points[i].x, points[i].y);
        cairo_close_path(cr);
        cairo_fill(cr);
    }));
}

// Combines two regions into an existing destination and returns the complexity of the result.
// RGN_COPY ignores source2, which may then be null.
int CombineRgn(HRGN destination, HRGN source1, HRGN source2, int mode) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dst = GetRegion(destination), a = GetRegion(source1);
    auto b = mode == RGN_COPY ? nullptr : GetRegion(source2);
    if (!dst || !a || (mode != RGN_COPY && !b)) return ERROR;
    // Works on a copy, so the destination may also be one of the sources. For example,
    // CombineRgn(a, a, b, RGN_OR) grows a in place.
    cairo_region_t* result = cairo_region_copy(a->rects);
    switch (mode) {
        case RGN_AND:
            cairo_region_intersect(result, b->rects);
            break;
        case RGN_OR:
            cairo_region_union(result, b->rects);
            break;
        case RGN_XOR:
            cairo_region_xor(result, b->rects);
            break;
        case RGN_DIFF:
            cairo_region_subtract(result, b->rects);
            break;
        case RGN_COPY:
            break;
        default:
            // An unknown mode leaves the destination as it was; only the working copy is released.
            cairo_region_destroy(result);
            return ERROR;
    }
    cairo_region_destroy(dst->rects);
    dst->rects = result;
    return Complexity(result);
}

BOOL SetRectRgn(HRGN handle, int left, int top, int right, int bottom) {
    auto region = GetRegion(handle);
    if (!region) return FALSE;
    auto r = Normalised(left, top, right, bottom);
    // Swaps the contents behind the handle, so code that already holds this handle sees the new
    // rectangle.
    cairo_region_destroy(region->rects);
    region->rects = cairo_region_create_rectangle(&r);
    return TRUE;
}

int OffsetRgn(HRGN handle, int x, int y) {
    auto region = GetRegion(handle);
    if (!region) return ERROR;
    cairo_region_translate(region->rects, x, y);
    return Complexity(region->rects);
}

int GetRgnBox(HRGN handle, LPRECT rect) {
    auto region = GetRegion(handle);
    if (!region || !rect) return ERROR;
    cairo_rectangle_int_t box;
    cairo_region_get_extents(region->rects, &box);
    *rect = {box.x, box.y, box.x + box.width, box.y + box.height};
    // An empty region yields a box without width or height and returns NULLREGION, so callers can
    // tell it apart from ERROR.
    return Complexity(region->rects);
}

BOOL PtInRegion(HRGN handle, int x, int y) {
    auto region = GetRegion(handle);
    return region && cairo_region_contains_point(region->rects, x, y);
}

BOOL RectInRegion(HRGN handle, const RECT* rect) {
    auto region = GetRegion(handle);
    if (!region || !rect) return FALSE;
    auto r = Normalised(rect->left, rect->top, rect->right, rect->bottom);
    // A partial overlap is enough; the rectangle need not lie wholly inside.
    return cairo_region_contains_rectangle(region->rects, &r) != CAIRO_REGION_OVERLAP_OUT;
}

BOOL EqualRgn(HRGN a, HRGN b) {
    auto ra = GetRegion(a), rb = GetRegion(b);
    return ra && rb && cairo_region_equal(ra->rects, rb->rects);
}

// ---------------------------------------------------------------- clipping

int ExtSelectClipRgn(HDC handle, HRGN regionHandle, int mode) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc) return ERROR;
    auto region = regionHandle ? GetRegion(regionHandle) : nullptr;
    if (!region) {
        // Without a region there is nothing to combine with, so only RGN_COPY has a meaning here.
        if (mode != RGN_COPY) return ERROR;
        SetClip(*dc, nullptr);  // null region: no clip
        return SIMPLEREGION;
    }
    // The region is in device units and is copied: later changes to it do not count.
    cairo_region_t* chosen = cairo_region_copy(region->rects);
    if (mode != RGN_COPY) {
        // An unclipped DC starts from its whole surface, so RGN_DIFF with a corner region leaves
        // everything but that corner.
        cairo_region_t* current = CurrentClipOrAll(*dc);
        switch (mode) {
            case RGN_AND:
                cairo_region_intersect(current, chosen);
                break;
            case RGN_OR:
                cairo_region_union(current, chosen);
                break;
            case RGN_XOR:
                cairo_region_xor(current, chosen);
                break;
            case RGN_DIFF:
                cairo_region_subtract(current, chosen);
                break;
            default:
                // Both working copies are released and the DC keeps its former clip.
                cairo_region_destroy(current);
                cairo_region_destroy(chosen);
                return ERROR;
        }
        // From here chosen holds the combined region, so both paths hand exactly one owned region
        // to SetClip.
        cairo_region_destroy(chosen);
        chosen = current;
    }
    SetClip(*dc, chosen);
    return Complexity(chosen);
}

int SelectClipRgn(HDC dc, HRGN region) {
    return ExtSelectClipRgn(dc, region, RGN_COPY);
}

BOOL SelectClipPath(HDC handle, int mode) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    // Only a path that has been closed can become a clip.
    if (!dc || !dc->pathClosed) return FALSE;
    // The path is taken out of the DC and used up even if the mode later turns out to be invalid.
    // It is reset explicitly because a moved-from object need not be empty.
    PathRecord path = std::move(dc->path);
    dc->path = {};
    dc->pathClosed = false;
    cairo_region_t* inside = PathRegion(*dc, [&](cairo_t* cr) { BuildPathInto(path, cr); });
    // ExtSelectClipRgn works with handles, so the pixels get a temporary one. It copies the
    // region, which is why the handle can be deleted right after.
    HRGN region = NewRegion(inside);
    int result = ExtSelectClipRgn(handle, region, mode);
    DeleteObject(region);
    // A clip that ends up empty is still a success; only ERROR becomes FALSE.
    return result != ERROR;
}

int IntersectClipRect(HDC handle, int left, int top, int right, int bottom) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc) return ERROR;
    // The rectangle comes in logical units and is converted first, because the clip is kept in
    // device units.
    auto r = DeviceRect(*dc, left, top, right, bottom);
    cairo_region_t* clip = CurrentClipOrAll(*dc);
    cairo_region_intersect_rectangle(clip, &r);
    // The DC owns the region now, so reading it below is fine but destroying it here would not be.
    SetClip(*dc, clip);
    return Complexity(clip);
}

int ExcludeClipRect(HDC handle, int left, int top, int right, int bottom) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc) return ERROR;
    auto r = DeviceRect(*dc, left, top, right, bottom);
    // For an unclipped DC this starts from the full surface, so the stored clip becomes the
    // surface with a hole in it.
    cairo_region_t* clip = CurrentClipOrAll(*dc);
    cairo_region_subtract_rectangle(clip, &r);
    SetClip(*dc, clip);
    return Complexity(clip);
}

int OffsetClipRgn(HDC handle, int x, int y) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc) return ERROR;
    // With no clip set there is nothing to move, and the DC stays unclipped.
    if (!dc->state.clip) return SIMPLEREGION;
    // x and y are distances, so they are only scaled; the mapping's origin must not be added. At a
    // scale of 1.5 an offset of 10 moves the clip by 15 pixels.
    cairo_region_translate(dc->state.clip, int(std::lround(x * ScaleX(*dc))),
                           int(std::lround(y * ScaleY(*dc))));
    return Complexity(dc->state.clip);
}

int GetClipBox(HDC handle, LPRECT rect) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc || !rect) return ERROR;
    cairo_region_t* clip = CurrentClipOrAll(*dc);
    // The paint clip narrows only this working copy, so the reported box shrinks while the DC's
    // stored clip is unchanged.
    if (dc->paintClip) {
        const RECT& p = *dc->paintClip;
        cairo_rectangle_int_t r{p.left, p.top, p.right - p.left, p.bottom - p.top};
        cairo_region_intersect_rectangle(clip, &r);
    }
    cairo_rectangle_int_t box;
    cairo_region_get_extents(clip, &box);
    int complexity = Complexity(clip);
    cairo_region_destroy(clip);
    // Back to logical units.
    POINT corners[2] = {{box.x, box.y}, {box.x + box.width, box.y + box.height}};
    // An axis that runs the other way swaps the corners during conversion, so the smaller and
    // larger values are sorted out again below.
    DPtoLP(handle, corners, 2);
    *rect = {std::min(corners[0].x, corners[1].x), std::min(corners[0].y, corners[1].y),
             std::max(corners[0].x, corners[1].x), std::max(corners[0].y, corners[1].y)};
    return complexity;
}

int GetClipRgn(HDC handle, HRGN regionHandle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    auto region = GetRegion(regionHandle);
    // Three results: -1 for a bad handle, 0 for a DC without a clip, with the region left
    // untouched, and 1 when the clip was copied.
    if (!dc || !region) return -1;
    if (!dc->state.clip) return 0;
    cairo_region_destroy(region->rects);
    // A copy keeps the two independent: changing the region later does not alter the DC's clip.
    region->rects = cairo_region_copy(dc->state.clip);
    return 1;
}

BOOL PtVisible(HDC handle, int x, int y) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc) return FALSE;
    auto [dx, dy] = ToDevice(*dc, x, y);
    cairo_region_t* clip = CurrentClipOrAll(*dc);
    // Rounding down picks the pixel that contains the point. At -0.5 this gives -1, outside the
    // surface, where a plain cast would give 0 and count as inside.
    bool inside = cairo_region_contains_point(clip, int(std::floor(dx)), int(std::floor(dy)));
    cairo_region_destroy(clip);
    return inside;
}

BOOL RectVisible(HDC handle, const RECT* rect) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc || !rect) return FALSE;
    auto r = DeviceRect(*dc, rect->left, rect->top, rect->right, rect->bottom);
    cairo_region_t* clip = CurrentClipOrAll(*dc);
    // True as soon as part of the rectangle touches the clip.
    bool visible = cairo_region_contains_rectangle(clip, &r) != CAIRO_REGION_OVERLAP_OUT;
    cairo_region_destroy(clip);
    return visible;
}

// ---------------------------------------------------------------- rectangle and region fills

namespace {

// Brushes given as a system colour index + 1, as window classes do, take the
// window manager's colour.  Called without GDI's lock held (the window manager
// calls into GDI under its own lock), so it takes the lock only for the look-up.
std::shared_ptr<Brush> BrushFrom(HBRUSH handle) {
    auto value = reinterpret_cast<uintptr_t>(handle);
    // A value of 6 gives system colour 5. Zero is excluded, so a null handle goes on to the
    // ordinary look-up.
    if (value > 0 && value <= 31) {
        auto brush = std::make_shared<Brush>();
        brush->colour = GetSysColor(int(value) - 1);
        return brush;
    }
    std::lock_guard<std::recursive_mutex> guard(Lock());
    return LookupAs<Brush>(handle, Kind::Brush);
}

// Fills a region already in device units. With invert set the brush is ignored, and callers must
// have set rop2 to R2_NOT beforehand and restore it afterwards.
void FillDeviceRegion(DC& dc, cairo_region_t* region, const Brush& brush, bool invert) {
    Render(dc, invert, [&](cairo_t* cr) {
        if (invert)
            cairo_set_source_rgb(cr, 0, 0, 0);
        else if (!SetBrushSource(dc, cr, &brush))
            return;
        // The rectangles are gathered into one path and filled once, so the region is painted in a
        // single operation.
        int n = cairo_region_num_rectangles(region);
        for (int i = 0; i < n; ++i) {
            cairo_rectangle_int_t r;
            cairo_region_get_rectangle(region, i, &r);
            cairo_rectangle(cr, r.x, r.y, r.width, r.height);
        }
        cairo_fill(cr);
    });
}

}  // namespace

int FillRect(HDC handle, const RECT* rect, HBRUSH brushHandle) {
    // Resolved before the guard below is taken, since BrushFrom may call GetSysColor and must not
    // run under GDI's lock.
    auto brush = BrushFrom(brushHandle);
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc || !rect || !brush) return 0;
    auto r = DeviceRect(*dc, rect->left, rect->top, rect->right, rect->bottom);
    auto p = MakePrimitive(*dc, "FillRect", false, false);
    p.points = {{r.x, r.y}, {r.x + r.width, r.y + r.height}};
    p.brush = {brush->style, Resolve(*dc, brush->colour)};
    // Recorded before the size check, so an empty rectangle still leaves a primitive and returns
    // 1, although nothing is painted.
    Record(*dc, p);
    if (r.width <= 0 || r.height <= 0) return 1;
    cairo_region_t* region = cairo_region_create_rectangle(&r);
    FillDeviceRegion(*dc, region, *brush, false);
    cairo_region_destroy(region);
    return 1;
}

int FrameRect(HDC handle, const RECT* rect, HBRUSH brushHandle) {
    auto brush = BrushFrom(brushHandle);
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc || !rect || !brush) return 0;
    auto r = DeviceRect(*dc, rect->left, rect->top, rect->right, rect->bottom);
    // Unlike FillRect, an empty rectangle fails here and is not recorded.
    if (r.width <= 0 || r.height <= 0) return 0;
    auto p = MakePrimitive(*dc, "FrameRect", false, false);
    p.points = {{r.x, r.y}, {r.x + r.width, r.y + r.height}};
    p.brush = {brush->style, Resolve(*dc, brush->colour)};
    Record(*dc, p);
    cairo_region_t* region = cairo_region_create_rectangle(&r);
    // The border is one device pixel wide at any scale: a 10 by 6 frame has an 8 by 4 inside. At
    // two pixels or less in either direction no inside remains and the whole rectangle is filled.
    cairo_rectangle_int_t inner{r.x + 1, r.y + 1, r.width - 2, r.height - 2};
    if (inner.width > 0 && inner.height > 0) cairo_region_subtract_rectangle(region, &inner);
    FillDeviceRegion(*dc, region, *brush, false);
    cairo_region_destroy(region);
    return 1;
}

BOOL InvertRect(HDC handle, const RECT* rect) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc || !rect) return FALSE;
    auto r = DeviceRect(*dc, rect->left, rect->top, rect->right, rect->bottom);
    auto p = MakePrimitive(*dc, "InvertRect", false, false);
    p.points = {{r.x, r.y}, {r.x + r.width, r.y + r.height}};
    Record(*dc, p);
    // The DC's own drawing mode is set aside for the inversion and put back afterwards, so later
    // drawing is not affected.
    int saved = dc->state.rop2;
    dc->state.rop2 = R2_NOT;
    cairo_region_t* region = cairo_region_create_rectangle(&r);
    // The empty brush only satisfies the parameter; inverting does not read it.
    FillDeviceRegion(*dc, region, Brush{}, true);
    cairo_region_destroy(region);
    dc->state.rop2 = saved;
    return TRUE;
}

BOOL DrawFocusRect(HDC handle, const RECT* rect) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc || !rect) return FALSE;
    auto r = DeviceRect(*dc, rect->left, rect->top, rect->right, rect->bottom);
    auto p = MakePrimitive(*dc, "DrawFocusRect", false, false);
    p.points = {{r.x, r.y}, {r.x + r.width, r.y + r.height}};
    Record(*dc, p);
    // Every other pixel of the border, inverted: drawing it twice removes it.
    cairo_region_t* dots = cairo_region_create();
    // For a 5 by 5 rectangle at the origin this marks x = 0, 2 and 4 in the top and bottom rows,
    // and the next loop adds y = 2 at both sides. Collecting the dots in a region keeps a pixel
    // from counting twice where the two rows coincide.
    for (int x = r.x; x < r.x + r.width; x += 2) {
        cairo_rectangle_int_t top{x, r.y, 1, 1}, bottom{x, r.y + r.height - 1, 1, 1};
        cairo_region_union_rectangle(dots, &top);
        cairo_region_union_rectangle(dots, &bottom);
    }
    // Starts two rows down because the corner dots belong to the loop above, and stops before the
    // bottom row for the same reason.
    for (int y = r.y + 2; y < r.y + r.height - 1; y += 2) {
        cairo_rectangle_int_t left{r.x, y, 1, 1}, right{r.x + r.width - 1, y, 1, 1};
        cairo_region_union_rectangle(dots, &left);
        cairo_region_union_rectangle(dots, &right);
    }
    int saved = dc->state.rop2;
    dc->state.rop2 = R2_NOT;
    FillDeviceRegion(*dc, dots, Brush{}, true);
    dc->state.rop2 = saved;
    cairo_region_destroy(dots);
    return TRUE;
}

namespace {
// Shared by the region calls: records the operation under the name op, then paints. The brush may
// be null only when inverting.
BOOL RegionFill(HDC handle, HRGN regionHandle, std::shared_ptr<Brush> brush, bool invert,
                const char* op) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    auto region = GetRegion(regionHandle);
    if (!dc || !region || (!brush && !invert)) return FALSE;
    auto p = MakePrimitive(*dc, op, false, false);
    cairo_rectangle_int_t box;
    // The record holds only the bounding box; the fill below uses the exact rectangles.
    cairo_region_get_extents(region->rects, &box);
    p.points = {{box.x, box.y}, {box.x + box.width, box.y + box.height}};
    if (brush) p.brush = {brush->style, Resolve(*dc, brush->colour)};
    Record(*dc, p);
    int saved = dc->state.rop2;
    if (invert) dc->state.rop2 = R2_NOT;
    FillDeviceRegion(*dc, region->rects, brush ? *brush : Brush{}, invert);
    dc->state.rop2 = saved;
    return TRUE;
}
}  // namespace

BOOL FillRgn(HDC dc, HRGN region, HBRUSH brush) {
    // The brush is resolved as an argument, so that happens before RegionFill takes the lock.
    return RegionFill(dc, region, BrushFrom(brush), false, "FillRgn");
}

BOOL PaintRgn(HDC handle, HRGN region) {
    auto dc = LookupDC(handle);
    return dc && RegionFill(handle, region, dc->state.brush, false, "PaintRgn");
}

BOOL InvertRgn(HDC dc, HRGN region) {
    return RegionFill(dc, region, nullptr, true, "InvertRgn");
}

BOOL FrameRgn(HDC handle, HRGN regionHandle, HBRUSH brushHandle, int width, int height) {
    auto region = GetRegion(regionHandle);
    // Zero sizes must be refused: the loops below step by width and height and would never end.
    if (!region || width <= 0 || height <= 0) return FALSE;
    // The frame is the region minus the region shrunk by (width, height).
    cairo_region_t* inner = cairo_region_copy(region->rects);
    // Visits the nine offsets made of -width, 0 and width with -height, 0 and height. A pixel
    // stays in inner only if the region also covers it in each shifted copy. A 10 by 10 square
    // with width and height 2 keeps a 6 by 6 centre, so the frame is the 64 pixels around it.
    for (int dx = -width; dx <= width; dx += width)
        for (int dy = -height; dy <= height; dy += height) {
            cairo_region_t* moved = cairo_region_copy(region->rects);
            cairo_region_translate(moved, dx, dy);
            cairo_region_intersect(inner, moved);
            cairo_region_destroy(moved);
        }
    cairo_region_t* frame = cairo_region_copy(region->rects);
    cairo_region_subtract(frame, inner);
    cairo_region_destroy(inner);
    // The new handle takes over frame, so deleting the handle replaces a cairo_region_destroy
    // here. RegionFill accepts only handles, hence the temporary one.
    HRGN frameHandle = NewRegion(frame);
    BOOL ok = RegionFill(handle, frameHandle, BrushFrom(brushHandle), false, "FrameRgn");
    DeleteObject(frameHandle);
    return ok;
}
