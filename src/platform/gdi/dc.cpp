// Device contexts: memory, window, screen and information DCs, saving and
// restoring state, and the device capabilities.
#include "platform/gdi/internal/dc.h"

#include <cairo-pdf.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>

#include "platform/gdi/internal/window_dc.h"
#include "platform/testing.h"
#include "platform/win32.h"

namespace platform::gdi {

namespace {

// Window surfaces and last paints, by HWND; the screen's settings.  Guarded
// by Lock(); any thread.
struct Windows {
    // Shared with open DCs, so a DC keeps its surface alive even after a resize replaces the entry
    // or the window goes away.
    std::map<HWND, std::shared_ptr<Bitmap>> surfaces;
    // The display list of the window DC released last for each window, copied by ReleaseWindowDC.
    std::map<HWND, testing::gdi::DisplayList> lastPaint;
    testing::gdi::Screen screen;
    // Made when a screen DC is first asked for, and again when the screen's size has changed by
    // then.
    std::shared_ptr<Bitmap> screenSurface;
};
Windows& TheWindows() {
    static Windows windows;
    return windows;
}

// Window size and the client area's rectangle inside the window, as the
// window manager has them.  Asked without GDI's lock held: the window manager
// calls into GDI under its own lock.
bool WindowGeometry(HWND hwnd, RECT* window, RECT* clientInWindow) {
    RECT client{};
    POINT origin{0, 0};
    if (!GetWindowRect(hwnd, window) || !GetClientRect(hwnd, &client) ||
        !ClientToScreen(hwnd, &origin))
        return false;
    // With the window at (100, 100) and the client origin at (104, 123), the client area starts at
    // (4, 23). GetClientRect starts at zero, so its right and bottom are the width and height. The
    // result is written only when the three queries succeed.
    const LONG left = origin.x - window->left, top = origin.y - window->top;
    *clientInWindow = {left, top, left + client.right, top + client.bottom};
    return true;
}

// The casts are unchecked, so each stock index must yield an object of the type named. The bitmap
// is left out because only memory DCs get one, in NewDC.
void InitState(DcState& state) {
    state.pen = std::static_pointer_cast<Pen>(StockObject(BLACK_PEN));
    state.brush = std::static_pointer_cast<Brush>(StockObject(WHITE_BRUSH));
    state.font = std::static_pointer_cast<Font>(StockObject(SYSTEM_FONT));
    state.palette = std::static_pointer_cast<Palette>(StockObject(DEFAULT_PALETTE));
}

// The global object registers its reset during static initialisation. A reset replaces the whole
// state in one go: surfaces, last paints and screen settings.
struct DcResetHook {
    DcResetHook() {
        testing::RegisterReset([] {
            std::lock_guard<std::recursive_mutex> guard(Lock());
            TheWindows() = Windows{};
        });
    }
} dcResetHook;

}  // namespace

// Clip regions are raw pointers, and each state, current or saved, owns its own. Only the current
// bitmap is counted in selectedInto, because SaveDC does not count the bitmaps it stores; lowering
// the count for saved ones too would drive it below the real number.
DC::~DC() {
    if (state.clip) cairo_region_destroy(state.clip);
    for (auto& s : saved)
        if (s.clip) cairo_region_destroy(s.clip);
    if (state.bitmap) --state.bitmap->selectedInto;
    if (pdf) cairo_surface_destroy(pdf);
}

// The bitmap that drawing lands on: the selected one for a memory DC, otherwise the window or
// screen surface. It can be null, so callers must test it.
Bitmap* DC::Target() const {
    if (type == DcType::Memory) return state.bitmap.get();
    return windowSurface.get();
}

int DC::Width() const {
    // Paper is kept in millimetres and converted to printer dots: 210 mm at 300 dpi is 2480.3, so
    // 2480.
    if (type == DcType::Printer) return int(std::lround(paperWidthMm / 25.4 * printDpi));
    if (type == DcType::Memory) return state.bitmap ? state.bitmap->width : 1;
    return bounds.right - bounds.left;
}

int DC::Height() const {
    if (type == DcType::Printer) return int(std::lround(paperHeightMm / 25.4 * printDpi));
    if (type == DcType::Memory) return state.bitmap ? state.bitmap->height : 1;
    return bounds.bottom - bounds.top;
}

std::shared_ptr<DC> LookupDC(HDC dc) {
    return LookupAs<DC>(dc, Kind::DC);
}

// The type must be set before the call, since it decides whether a bitmap is selected. The callers
// in this file hold Lock(), which also protects the shared stock bitmap while it is first made.
HDC NewDC(std::shared_ptr<DC> dc) {
    InitState(dc->state);
    if (dc->type == DcType::Memory) {
        // A memory DC starts with the stock one-pixel monochrome bitmap.
        static std::shared_ptr<Bitmap> stockBitmap;
        if (!stockBitmap) {
            stockBitmap = NewBitmap(1, 1, 1, false, false);
            stockBitmap->stock = true;
            Register(stockBitmap);
        }
        dc->state.bitmap = stockBitmap;
        // One bitmap serves as the start for each memory DC, so its count goes up here and comes
        // down when another is selected or the DC is destroyed.
        ++stockBitmap->selectedInto;
    }
    return ToHandle<HDC>(Register(dc));
}

HDC CreateWindowDC(HWND hwnd, bool clientOnly, const RECT* clip) {
    RECT window{}, client{};
    // Must stay ahead of the guard, because the query goes to the window manager, which takes its
    // own lock first.
    if (hwnd && !WindowGeometry(hwnd, &window, &client)) return nullptr;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto& windows = TheWindows();
    auto dc = std::make_shared<DC>();
    if (!hwnd) {
        auto& screen = windows.screen;
        // The screen surface is replaced when its size no longer fits the settings, and its old
        // content is not carried over.
        if (!windows.screenSurface || windows.screenSurface->width != screen.width ||
            windows.screenSurface->height != screen.height)
            windows.screenSurface = NewBitmap(screen.width, screen.height, 32, false, false);
        dc->type = DcType::Screen;
        dc->windowSurface = windows.screenSurface;
        dc->bounds = {0, 0, screen.width, screen.height};
        return NewDC(dc);
    }
    // A window without area still gets a surface of one pixel, so there is something valid to draw
    // on.
    int width = std::max<LONG>(1, window.right - window.left);
    int height = std::max<LONG>(1, window.bottom - window.top);
    // A reference into the map: assigning to it below replaces the stored surface, while DCs
    // opened earlier go on using the old one.
    auto& surface = windows.surfaces[hwnd];
    if (!surface || surface->width != width || surface->height != height) {
        auto fresh = NewBitmap(width, height, 32, false, false);
        if (surface) {  // keep what was drawn where the sizes overlap
            cairo_t* cr = cairo_create(fresh->surface);
            cairo_set_source_surface(cr, surface->surface, 0, 0);
            cairo_paint(cr);
            cairo_destroy(cr);
        }
        surface = fresh;
    }
    dc->type = DcType::Window;
    dc->hwnd = hwnd;
    dc->windowSurface = surface;
    if (clientOnly) {
        // A client DC has its origin at the client corner of the window's surface. For a client
        // area of {4, 23, 204, 173} the offset is (4, 23) and the bounds are {0, 0, 200, 150}, so
        // device point (0, 0) is surface pixel (4, 23).
        dc->surfaceOffset = {client.left, client.top};
        dc->bounds = {0, 0, client.right - client.left, client.bottom - client.top};
    } else {
        dc->bounds = {0, 0, width, height};
    }
    // In the DC's own device coordinates, like bounds: SurfaceClip applies both before it adds the
    // offset.
    if (clip) dc->paintClip = *clip;
    return NewDC(dc);
}

void ReleaseWindowDC(HDC handle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    // Other kinds of DC are left alone; those go through DeleteDC.
    if (!dc || (dc->type != DcType::Window && dc->type != DcType::Screen)) return;
    // Kept as the window's last paint for LastPaint. A screen DC has no window and so leaves
    // nothing behind, while a window's surface stays in the map for its next DC.
    if (dc->hwnd) TheWindows().lastPaint[dc->hwnd] = dc->list;
    Unregister(handle);
}

void DestroyWindowSurface(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto& windows = TheWindows();
    windows.surfaces.erase(hwnd);
    windows.lastPaint.erase(hwnd);
}

void ScrollWindowSurface(HWND hwnd, const RECT& source, const RECT& clip, int dx, int dy) {
    RECT window{}, client{};
    if (!WindowGeometry(hwnd, &window, &client)) return;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto& surfaces = TheWindows().surfaces;
    auto found = surfaces.find(hwnd);
    // No surface means that nothing has been drawn through a DC yet, so there is nothing to move.
    if (found == surfaces.end() || !found->second) return;
    Bitmap& bitmap = *found->second;
    // The destination in surface coordinates: the moved source inside the
    // clip, and both it and where it comes from inside the surface (which may
    // still have the window's size before a resize).
    const LONG x0 = client.left, y0 = client.top;
    // The terms are in client coordinates, where the surface begins at -x0. The term with dx keeps
    // the column read from inside the surface too. With x0 = 4, dx = 10 and both lefts 0, the
    // maximum is 10, so left is 14 and reading starts at column 4.
    LONG left = std::max({source.left + dx, clip.left, -x0, -x0 + dx}) + x0;
    LONG top = std::max({source.top + dy, clip.top, -y0, -y0 + dy}) + y0;
    LONG right = std::min({source.right + dx, clip.right}) + x0;
    LONG bottom = std::min({source.bottom + dy, clip.bottom}) + y0;
    // The same limits at the far side, now in surface coordinates: for a surface 200 wide and dx =
    // -10, right is at most 190, because column 190 would come from column 200.
    right = std::min({right, LONG(bitmap.width), LONG(bitmap.width) + dx});
    bottom = std::min({bottom, LONG(bitmap.height), LONG(bitmap.height) + dy});
    if (right <= left || bottom <= top) return;
    bitmap.PullFromBits();
    cairo_surface_flush(bitmap.surface);
    unsigned char* data = cairo_image_surface_get_data(bitmap.surface);
    const int stride = cairo_image_surface_get_stride(bitmap.surface);
    const size_t bytes = size_t(right - left) * 4;
    // Rows in the order that never reads a row already written.
    for (LONG i = 0; i < bottom - top; ++i) {
        // Moving down starts at the bottom row, whose source lies above and is still untouched;
        // moving up starts at the top.
        const LONG y = dy > 0 ? bottom - 1 - i : top + i;
        // For a purely sideways scroll source and destination share the same row and may overlap,
        // which memmove allows and memcpy does not.
        std::memmove(data + size_t(y) * stride + size_t(left) * 4,
                     data + size_t(y - dy) * stride + size_t(left - dx) * 4, bytes);
    }
    cairo_surface_mark_dirty_rectangle(bitmap.surface, left, top, right - left, bottom - top);
    bitmap.PushToBits();
}

bool DrawWindowSurface(HWND hwnd, cairo_surface_t* target, int x, int y, const RECT& clip) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto& surfaces = TheWindows().surfaces;
    auto found = surfaces.find(hwnd);
    if (found == surfaces.end() || !found->second) return false;
    Bitmap& bitmap = *found->second;
    // True means that the window has a surface, even when the clip leaves nothing to draw.
    if (clip.right <= clip.left || clip.bottom <= clip.top) return true;
    bitmap.PullFromBits();
    cairo_t* cr = cairo_create(target);
    cairo_rectangle(cr, clip.left, clip.top, clip.right - clip.left, clip.bottom - clip.top);
    cairo_clip(cr);
    // Replaces the target's pixels instead of blending over them. The rectangle below limits the
    // fill to the bitmap, because with this operator the area beyond it would be cleared.
    cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
    cairo_set_source_surface(cr, bitmap.surface, x, y);
    cairo_rectangle(cr, x, y, bitmap.width, bitmap.height);
    cairo_fill(cr);
    cairo_destroy(cr);
    return true;
}

void SetScreenSize(int width, int height, int bitsPerPixel) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto& screen = TheWindows().screen;
    screen.width = width;
    screen.height = height;
    screen.bitsPerPixel = bitsPerPixel;
    // Marks a screen without a palette: GetDeviceCaps then reports no RC_PALETTE and a palette
    // size of 0. The dpi setting is left as it was.
    screen.numColours = -1;
}

void KeepForever(HGDIOBJ object) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // Sets the same flag that the shared one-pixel bitmap carries; a handle that is not found is
    // ignored.
    if (auto found = Lookup(object)) found->stock = true;
}

const testing::gdi::Screen& ScreenSettings() {
    // Returns a reference into the shared state without taking the lock, so a caller should hold
    // Lock() while using it, as GetDeviceCaps does.
    return TheWindows().screen;
}

}  // namespace platform::gdi

namespace platform::testing::gdi {

using namespace platform::gdi;

DisplayList DisplayListOf(HDC handle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    // Returns a copy, so later drawing does not change what the caller holds. An unknown handle
    // gives an empty list.
    return dc ? dc->list : DisplayList{};
}

void ClearDisplayList(HDC handle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    if (auto dc = LookupDC(handle)) dc->list.clear();
}

DisplayList LastPaint(HWND hwnd) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto& paints = TheWindows().lastPaint;
    auto found = paints.find(hwnd);
    // Empty for a window whose DCs have never been released.
    return found == paints.end() ? DisplayList{} : found->second;
}

void SetScreen(const Screen& screen) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // Replaces the settings as a whole, dpi and colour count included, unlike SetScreenSize.
    TheWindows().screen = screen;
}

bool SnapshotDC(HDC handle, const std::string& pngPath) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc || !dc->Target()) return false;
    Bitmap& bitmap = *dc->Target();
    bitmap.PullFromBits();
    // Written top-down whatever the bitmap's row order.
    cairo_surface_t* out =
        cairo_image_surface_create(CAIRO_FORMAT_RGB24, bitmap.width, bitmap.height);
    cairo_t* cr = cairo_create(out);
    cairo_pattern_t* pattern = SourcePattern(bitmap);
    cairo_set_source(cr, pattern);
    cairo_paint(cr);
    cairo_pattern_destroy(pattern);
    cairo_destroy(cr);
    // The result reports whether the PNG was really written, so a bad path gives false.
    bool ok = cairo_surface_write_to_png(out, pngPath.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(out);
    return ok;
}

bool SnapshotWindow(HWND hwnd, const std::string& pngPath) {
    // Called before this function takes the lock, since CreateWindowDC has to question the window
    // manager without it. It creates a surface if the window has none yet.
    HDC dc = platform::gdi::CreateWindowDC(hwnd, false, nullptr);
    if (!dc) return false;
    bool ok = SnapshotDC(dc, pngPath);
    std::lock_guard<std::recursive_mutex> guard(Lock());
    Unregister(dc);  // not a paint: the last paint stays
    return ok;
}

}  // namespace platform::testing::gdi

using namespace platform::gdi;

HDC CreateCompatibleDC(HDC reference) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    // Lets tests make this call fail on demand, before anything has been created.
    if (TestFailureDue(platform::testing::gdi::GdiCall::CreateCompatibleDC)) return nullptr;
    // The reference is only checked: a null one is accepted, a stale one fails, and none of its
    // settings are copied.
    if (reference && !LookupDC(reference)) return nullptr;
    auto dc = std::make_shared<DC>();
    dc->type = DcType::Memory;
    return NewDC(dc);
}

HDC CreateDCW(LPCWSTR driver, LPCWSTR, LPCWSTR, const void*) {
    // Only the display: CreateDC("DISPLAY") gives a screen DC.
    static const char16_t display[] = u"DISPLAY";
    // Eight units cover the seven letters and the terminating null, so a longer name starting with
    // the same letters does not match. Case matters.
    if (!driver || std::char_traits<char16_t>::compare(driver, display, 8) != 0) return nullptr;
    return CreateWindowDC(nullptr, false, nullptr);
}

BOOL DeleteDC(HDC handle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc) return FALSE;
    // Has to come before Unregister, because AbortDoc finds the DC by its handle.
    if (dc->type == DcType::Printer && dc->docStarted) AbortDoc(handle);
    Unregister(handle);
    return TRUE;
}

int SaveDC(HDC handle) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc) return 0;
    DcState copy = dc->state;
    // Copying the state copies the region pointer, so the saved state needs a region of its own;
    // otherwise two states would free the same one.
    if (copy.clip) copy.clip = cairo_region_copy(copy.clip);
    dc->saved.push_back(copy);
    // The new depth doubles as the identifier that RestoreDC accepts, starting at 1.
    return int(dc->saved.size());
}

BOOL RestoreDC(HDC handle, int savedDc) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc) return FALSE;
    int depth = int(dc->saved.size());
    // With three saved states, -1 and 3 both mean index 2, and 1 means index 0. Zero gives -1 and
    // is refused.
    int index = savedDc < 0 ? depth + savedDc : savedDc - 1;  // negative: relative to the newest
    if (index < 0 || index >= depth) return FALSE;
    // Holds a reference, so the old bitmap is still there when its count is lowered below.
    auto oldBitmap = dc->state.bitmap;
    if (dc->state.clip) cairo_region_destroy(dc->state.clip);
    // Ownership of the saved clip passes to the current state. That is why the loop starts one
    // entry later: freeing this entry's region as well would leave the current state with a dead
    // pointer.
    dc->state = dc->saved[size_t(index)];
    for (size_t i = size_t(index) + 1; i < dc->saved.size(); ++i)
        if (dc->saved[i].clip) cairo_region_destroy(dc->saved[i].clip);
    // Drops the restored entry together with the newer ones, so a state can be restored only once.
    dc->saved.resize(size_t(index));
    // Saved states are not counted, so the counts change only when the selected bitmap really
    // does.
    if (oldBitmap != dc->state.bitmap) {
        if (oldBitmap) --oldBitmap->selectedInto;
        if (dc->state.bitmap) ++dc->state.bitmap->selectedInto;
    }
    return TRUE;
}

int GetDeviceCaps(HDC handle, int index) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc) return 0;
    const auto& screen = ScreenSettings();
    bool printer = dc->type == DcType::Printer;
    int dpi = printer ? dc->printDpi : screen.dpi;
    // The unprintable border in dots: 5 mm at 300 dpi is 59. A screen has none.
    int margin = printer ? int(std::lround(dc->marginMm / 25.4 * dpi)) : 0;
    int physicalWidth = printer ? dc->Width() : screen.width;
    int physicalHeight = printer ? dc->Height() : screen.height;
    switch (index) {
        case DRIVERVERSION:
            return 0x4000;
        case TECHNOLOGY:
            return printer ? DT_RASPRINTER : DT_RASDISPLAY;
        case HORZRES:
            // The printable width, with the margin taken off both sides: 2480 dots with a margin
            // of 59 leave 2362. HORZSIZE turns that back into millimetres, here 200.
            return physicalWidth - 2 * margin;
        case VERTRES:
            return physicalHeight - 2 * margin;
        case HORZSIZE:
            return int(std::lround((physicalWidth - 2 * margin) * 25.4 / dpi));
        case VERTSIZE:
            return int(std::lround((physicalHeight - 2 * margin) * 25.4 / dpi));
        case LOGPIXELSX:
        case LOGPIXELSY:
            return dpi;
        case BITSPIXEL:
            return printer ? 24 : screen.bitsPerPixel;
        case PLANES:
            return 1;
        case NUMCOLORS:
            return printer ? -1 : screen.numColours;
        case NUMBRUSHES:
        case NUMPENS:
            return -1;
        case NUMFONTS:
            return 0;
        case SIZEPALETTE:
            // Only a screen with a limited number of colours reports a palette, which matches the
            // RC_PALETTE bit below.
            return screen.numColours == -1 || printer ? 0 : 256;
        case NUMRESERVED:
            return 20;
        case COLORRES:
            return 24;
        case RASTERCAPS:
            return RC_BITBLT | RC_DIBTODEV | RC_STRETCHBLT | RC_STRETCHDIB |
                   (!printer && screen.numColours != -1 ? RC_PALETTE : 0);
        case PHYSICALWIDTH:
            // The full sheet, margins included. The physical values are 0 for anything but a
            // printer.
            return printer ? physicalWidth : 0;
        case PHYSICALHEIGHT:
            return printer ? physicalHeight : 0;
        case PHYSICALOFFSETX:
        case PHYSICALOFFSETY:
            return printer ? margin : 0;
        case SHADEBLENDCAPS:
            return 0;
        default:
            return 0;
    }
}

// Drawing into DIB sections of other depths than 32 bits reaches their
// memory here (or when GDI itself reads the bits), as batched drawing does on
// Windows.
BOOL GdiFlush() {
    FlushDibSections();
    return TRUE;
}
