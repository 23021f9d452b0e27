// Composition of a top-level window from the surfaces of its windows.
#include "platform/user/internal/compose.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

#include "platform/gdi/internal/window_dc.h"
#include "platform/testing.h"
#include "platform/user/internal/windows.h"

namespace platform::user {

namespace {

// Builds a picture of a top-level window by drawing its surface and then those of its descendants,
// back to front, into one cairo image. Positions are translated from screen coordinates to the
// picture, whose origin is the window's top-left corner. Each level narrows the clip for the level
// below, so a child never draws outside its parent's client area. The result is a plain pixel
// array, which the testing functions turn into a bitmap or a PNG; an empty array means the window
// could not be read.
struct Placement {
    RECT window;      // in the picture
    RECT clientArea;  // in the picture
    bool visible;
};

// Copies what is needed under the lock, so callers can draw without holding it. With origin (90,
// 40), a window at screen (100, 50)-(300, 200) lands at (10, 10)-(210, 160). An unknown window
// counts as invisible.
Placement Place(HWND hwnd, POINT origin) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    if (!w) return Placement{{}, {}, false};
    RECT screen = ScreenRectLocked(*w);
    POINT client = ClientOriginLocked(*w);
    RECT area = ClientRectLocked(*w);
    RECT window{screen.left - origin.x, screen.top - origin.y, screen.right - origin.x,
                screen.bottom - origin.y};
    RECT clientArea{client.x - origin.x, client.y - origin.y, client.x - origin.x + area.right,
                    client.y - origin.y + area.bottom};
    return Placement{window, clientArea, (w->style & WS_VISIBLE) != 0};
}

// Rectangles that do not overlap give an inverted result: spans 0-10 and 20-30 yield left 20,
// right 10. Intersecting further keeps it inverted, since the left edge can only grow and the
// right only shrink.
RECT Intersect(const RECT& a, const RECT& b) {
    return RECT{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom)};
}

// Group boxes and WS_EX_TRANSPARENT windows frame their siblings rather than
// cover them, so they go under the others whatever their z-order.
bool SeeThrough(HWND hwnd) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    if (!w) return false;
    if (w->exStyle & WS_EX_TRANSPARENT) return true;
    // The class is checked as well because the low style bits mean something different in each
    // class.
    return Lower(w->cls->name) == u"button" && (w->style & BS_TYPEMASK) == BS_GROUPBOX;
}

// A tab control that does not clip its siblings draws its frame over the
// pages laid on it, as the pages are placed to its very edge.
bool FramesItsSiblings(HWND hwnd) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    return w && (w->style & WS_VISIBLE) && !(w->style & WS_CLIPSIBLINGS) &&
           Lower(w->cls->name) == u"systabcontrol32";
}

void DrawFrameOver(cairo_surface_t* target, HWND hwnd, POINT origin, const RECT& clip) {
    constexpr int kFrame = 2;
    Placement p = Place(hwnd, origin);
    const RECT& r = p.window;
    // Four strips along the edges. For a 200 by 100 window at the origin the top strip is (0,
    // 0)-(200, 2) and the right one (198, 0)-(200, 100).
    const RECT strips[] = {{r.left, r.top, r.right, r.top + kFrame},
                           {r.left, r.bottom - kFrame, r.right, r.bottom},
                           {r.left, r.top, r.left + kFrame, r.bottom},
                           {r.right - kFrame, r.top, r.right, r.bottom}};
    // The whole surface is placed at the same spot each time and only the clip changes, so the
    // middle of the pages stays untouched.
    for (const RECT& strip : strips)
        platform::gdi::DrawWindowSurface(hwnd, target, r.left, r.top, Intersect(clip, strip));
}

void ComposeInto(cairo_surface_t* target, HWND hwnd, POINT origin, const RECT& clip) {
    Placement p = Place(hwnd, origin);
    // Stops the recursion too, so children of a hidden window are not drawn even if they are
    // marked visible.
    if (!p.visible) return;
    RECT visible = Intersect(clip, p.window);
    platform::gdi::DrawWindowSurface(hwnd, target, p.window.left, p.window.top, visible);
    // Children are limited to the client area, while the window's own surface above may also cover
    // its frame.
    RECT inner = Intersect(visible, p.clientArea);
    std::vector<HWND> children = ChildrenOf(hwnd);  // topmost first
    // Moves see-through windows to the end without disturbing the order otherwise. The loops run
    // backwards, so the end is painted first: A, G, B with G a group box becomes A, B, G and is
    // painted G, B, A.
    std::stable_partition(children.begin(), children.end(),
                          [](HWND child) { return !SeeThrough(child); });
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        ComposeInto(target, *it, origin, inner);
    // A separate pass, because a page drawn after its tab control would cover the frame again.
    for (auto it = children.rbegin(); it != children.rend(); ++it)
        if (FramesItsSiblings(*it)) DrawFrameOver(target, *it, origin, inner);
}

}  // namespace

ComposedPicture ComposeWindow(HWND topLevel) {
    ComposedPicture picture;
    RECT screen;
    if (!GetWindowRect(topLevel, &screen)) return picture;
    PaintPendingFrames(topLevel);
    // At least one pixel each way, so a window of zero size still gives a non-empty picture, which
    // callers take as success.
    picture.width = std::max<LONG>(1, screen.right - screen.left);
    picture.height = std::max<LONG>(1, screen.bottom - screen.top);
    cairo_surface_t* target =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, picture.width, picture.height);
    POINT origin{screen.left, screen.top};
    ComposeInto(target, topLevel, origin, RECT{0, 0, picture.width, picture.height});
    // Cairo requires a flush before the pixel memory is read directly.
    cairo_surface_flush(target);
    picture.pixels.resize((size_t)picture.width * picture.height);
    const unsigned char* data = cairo_image_surface_get_data(target);
    // A row may be longer than width * 4 bytes, so rows are addressed by the stride.
    int stride = cairo_image_surface_get_stride(target);
    for (int y = 0; y < picture.height; ++y)
        for (int x = 0; x < picture.width; ++x) {
            uint32_t pixel;
            std::memcpy(&pixel, data + (size_t)y * stride + (size_t)x * 4, 4);
            // The top byte of an RGB24 pixel is unused in cairo; masking it gives each pixel a
            // definite 0x00RRGGBB value.
            picture.pixels[(size_t)y * picture.width + x] = pixel & 0xFFFFFF;
        }
    cairo_surface_destroy(target);
    return picture;
}

}  // namespace platform::user

namespace platform::testing {

HBITMAP ComposeTopLevel(HWND topLevel) {
    platform::user::ComposedPicture picture = platform::user::ComposeWindow(topLevel);
    if (picture.pixels.empty()) return nullptr;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = picture.width;
    // A negative height makes the bitmap top-down, the same row order as the pixel array.
    info.bmiHeader.biHeight = -picture.height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bitmap || !bits) return bitmap;
    // Rows of 32-bit pixels need no padding, so a single copy covers the whole picture.
    std::memcpy(bits, picture.pixels.data(), picture.pixels.size() * 4);
    return bitmap;
}

bool SnapshotTopLevel(HWND topLevel, const std::string& pngPath) {
    platform::user::ComposedPicture picture = platform::user::ComposeWindow(topLevel);
    if (picture.pixels.empty()) return false;
    // Cairo uses the pixel array in place without copying it, so the picture must outlive this
    // surface.
    cairo_surface_t* out = cairo_image_surface_create_for_data(
        (unsigned char*)picture.pixels.data(), CAIRO_FORMAT_RGB24, picture.width, picture.height,
        picture.width * 4);
    bool ok = cairo_surface_write_to_png(out, pngPath.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(out);
    return ok;
}

}  // namespace platform::testing
