// GDI objects behind the handles: pens, brushes, fonts, bitmaps, regions,
// palettes and DCs.  Handles are looked up in one table (objects.cpp), so a
// stale or foreign handle is refused instead of crashing.
#pragma once

#include <cairo.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/testing/gdi.h"
#include "platform/win32/gdi.h"

namespace platform::gdi {

enum class Kind { Pen, Brush, Font, Bitmap, Region, Palette, DC };

struct Object {
    explicit Object(Kind k) : kind(k) {}
    virtual ~Object() = default;
    Kind kind;
    bool stock = false;
    uintptr_t handle = 0;
};

struct Pen : Object {
    Pen() : Object(Kind::Pen) {}
    int style = PS_SOLID;    // PS_SOLID … PS_NULL
    int width = 0;           // logical units; 0 = one device pixel
    bool geometric = false;  // from ExtCreatePen(PS_GEOMETRIC)
    DWORD endCap = PS_ENDCAP_ROUND;
    DWORD join = PS_JOIN_ROUND;
    COLORREF colour = 0;
    std::vector<DWORD> userStyle;
    bool extended = false;
};

struct Bitmap;

struct Brush : Object {
    Brush() : Object(Kind::Brush) {}
    UINT style = BS_SOLID;
    COLORREF colour = 0;
    int hatch = 0;
    std::shared_ptr<Bitmap> pattern;
};

struct FontFace;  // fonts.cpp

struct Font : Object {
    Font() : Object(Kind::Font) {}
    LOGFONTW logFont{};
    std::shared_ptr<FontFace> face;  // resolved lazily
    unsigned faceGeneration = 0;     // the font set `face` was resolved under
};

// Pixels of a bitmap.  Every bitmap has an RGB24 Cairo surface; 32-bit
// bitmaps share their memory with it (bottom-up ones are drawn through a
// flipped matrix), others keep a 32-bit working copy.  Converting the whole
// bitmap for each primitive would make every small drawing cost the size of
// the bitmap, so the copy is converted lazily: from the bits once after they
// may have changed outside GDI's drawing (creation, SetDIBits and the like,
// GdiFlush handing a DIB section's memory to the program), and back to the
// bits only when they are read (GetDIBits, GetBitmapBits, GdiFlush).  As on
// Windows, a program touches a DIB section's memory only after GdiFlush.
struct Bitmap : Object {
    Bitmap() : Object(Kind::Bitmap) {}
    ~Bitmap() override;
    int width = 0;
    int height = 0;
    int bitsPerPixel = 32;
    int stride = 0;         // bytes per row of `bits`
    bool bottomUp = false;  // row 0 of `bits` is the bottom row
    bool dibSection = false;
    bool shadowed = false;          // surface is a copy, not the bits themselves
    unsigned char* bits = nullptr;  // the pixels as the program sees them
    std::vector<unsigned char> ownedBits;
    void* mappedBits = nullptr;  // DIB section memory (freed on delete)
    std::vector<RGBQUAD> colourTable;
    cairo_surface_t* surface = nullptr;
    int selectedInto = 0;  // DCs holding it

    bool surfaceCurrent = false;  // shadowed: the copy holds what the bits hold
    bool bitsBehind = false;      // shadowed: drawing on the copy not yet in the bits

    // Before GDI reads or draws on the surface.
    void PullFromBits();
    // After GDI has drawn on the surface.
    void PushToBits();
    // Before the bits themselves are read or written outside the surface.
    void SyncBits();
    // The bits were written directly: the copy is refreshed before its next use.
    void BitsWritten() { surfaceCurrent = false; }
    // Pixel access in top-down coordinates through the program's bits.
    COLORREF ReadPixel(int x, int y) const;
};

// Rectangles in device units; empty = null region.
struct Region : Object {
    Region() : Object(Kind::Region), rects(cairo_region_create()) {}
    ~Region() override { cairo_region_destroy(rects); }
    cairo_region_t* rects;
};

struct Palette : Object {
    Palette() : Object(Kind::Palette) {}
    std::vector<PALETTEENTRY> entries;
};

// ---- the handle table

// True when a test switch makes this call fail now (platform/testing/gdi.h).
bool TestFailureDue(testing::gdi::GdiCall call);

// Registers the object and returns its new handle.
uintptr_t Register(std::shared_ptr<Object> object);
std::shared_ptr<Object> Lookup(const void* handle);
template <class T>
std::shared_ptr<T> LookupAs(const void* handle, Kind kind) {
    auto object = Lookup(handle);
    if (!object || object->kind != kind) return nullptr;
    return std::static_pointer_cast<T>(object);
}
// Removes the handle; the object lives on while something holds it.
bool Unregister(const void* handle);

template <class H>
H ToHandle(uintptr_t value) {
    return reinterpret_cast<H>(value);
}

std::shared_ptr<Object> StockObject(int index);
HFONT DefaultFont();

// Colour helpers
inline double Red(COLORREF c) {
    return GetRValue(c) / 255.0;
}
inline double Green(COLORREF c) {
    return GetGValue(c) / 255.0;
}
inline double Blue(COLORREF c) {
    return GetBValue(c) / 255.0;
}
// PALETTEINDEX and PALETTERGB colours resolved against a palette (true colour
// ignores the flag byte).
COLORREF ResolveColour(COLORREF colour, const Palette* palette);

}  // namespace platform::gdi

namespace platform::gdi {
// A bitmap of the given format.  `bits` null: memory of its own, zeroed.
// bitsPerPixel 1, 8, 24 or 32; bottomUp only for DIB sections.
std::shared_ptr<Bitmap> NewBitmap(int width, int height, int bitsPerPixel, bool bottomUp,
                                  bool dibSection);
// Row y (top-down) of the Cairo surface of a bitmap.
uint32_t* SurfaceRow(Bitmap& bitmap, int y);
// GdiFlush: drawing on every DIB section reaches its memory, which the
// program may then change before GDI's next use.
void FlushDibSections();
}  // namespace platform::gdi
