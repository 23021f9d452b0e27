// Device contexts: state, the logical-to-device mapping, the clip, the Cairo
// target and the recorded display list.
#pragma once

#include <cairo.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/gdi/internal/objects.h"
#include "platform/testing/gdi.h"

namespace platform::gdi {

enum class DcType { Memory, Window, Screen, Printer, Info };

struct DcState {
    std::shared_ptr<Pen> pen;
    std::shared_ptr<Brush> brush;
    std::shared_ptr<Font> font;
    std::shared_ptr<Bitmap> bitmap;  // memory DCs
    std::shared_ptr<Palette> palette;
    int mapMode = MM_TEXT;
    POINT windowOrg{0, 0};
    SIZE windowExt{1, 1};
    POINT viewportOrg{0, 0};
    SIZE viewportExt{1, 1};
    int graphicsMode = GM_COMPATIBLE;
    XFORM world{1, 0, 0, 1, 0, 0};
    int rop2 = R2_COPYPEN;
    int bkMode = OPAQUE;
    COLORREF bkColour = RGB(255, 255, 255);
    COLORREF textColour = RGB(0, 0, 0);
    UINT textAlign = TA_LEFT | TA_TOP;
    int polyFillMode = ALTERNATE;
    int stretchMode = BLACKONWHITE;
    int charExtra = 0;
    COLORREF dcBrushColour = RGB(255, 255, 255);
    COLORREF dcPenColour = RGB(0, 0, 0);
    POINT currentPos{0, 0};
    cairo_region_t* clip = nullptr;  // device units; null = whole surface
};

// A path under construction (BeginPath … EndPath), device units.
struct PathRecord {
    enum Verb { Move, Line, Curve, Close };
    std::vector<Verb> verbs;
    std::vector<std::pair<double, double>> points;  // 1 per Move/Line, 3 per Curve, 0 per Close
};

struct DC : Object {
    DC() : Object(Kind::DC) {}
    ~DC() override;
    DcType type = DcType::Memory;
    DcState state;
    std::vector<DcState> saved;
    testing::gdi::DisplayList list;

    // Window and screen DCs: the surface they draw on, the device origin inside
    // it and the area they may touch (device units).
    HWND hwnd = nullptr;
    std::shared_ptr<Bitmap> windowSurface;
    POINT surfaceOffset{0, 0};
    RECT bounds{0, 0, 0, 0};
    std::optional<RECT> paintClip;

    // Printer DCs.
    cairo_surface_t* pdf = nullptr;
    int printDpi = 600;
    double paperWidthMm = 210, paperHeightMm = 297, marginMm = 5;
    bool docStarted = false, pageStarted = false;
    int pagesDone = 0;
    int startPageFailsAt = 0;  // from the print script: that StartPage of a job fails
    int pagesStarted = 0;
    std::string outputPath, tempPath;
    std::string outputStem;  // set when the name comes from the title (no overwriting)

    bool inPath = false;
    bool pathClosed = false;
    PathRecord path;

    // Target size in device units.
    int Width() const;
    int Height() const;
    // The bitmap drawn into (memory, window, screen DCs), or null.
    Bitmap* Target() const;
};

// Locks: every DC operation runs under one module lock (gdi.cpp owns it).
std::recursive_mutex& Lock();

std::shared_ptr<DC> LookupDC(HDC dc);
HDC NewDC(std::shared_ptr<DC> dc);

// Mapping: logical to device and back.  Double results keep sub-pixel detail
// for Cairo and the display list.
struct Matrix {
    double xx = 1, yx = 0, xy = 0, yy = 1, x0 = 0, y0 = 0;
    std::pair<double, double> Apply(double x, double y) const {
        return {xx * x + xy * y + x0, yx * x + yy * y + y0};
    }
};
Matrix LogicalToDevice(const DcState& state);
std::pair<double, double> ToDevice(const DC& dc, double x, double y);
double ScaleX(const DC& dc);  // device units per logical unit, absolute
double ScaleY(const DC& dc);

// Drawing: opens a Cairo context on the DC's target with the clip applied,
// device units, no anti-aliasing (GDI), calls `draw`, finishes the ROP2
// (XOR, NOT … on pixels) and writes back shadowed bitmaps.  `useRop` false
// always copies (text, blits handle their own).
void Render(DC& dc, bool useRop, const std::function<void(cairo_t*)>& draw,
            cairo_antialias_t antialias = CAIRO_ANTIALIAS_NONE);
// Applies the DC's pen/brush to a Cairo context; false when there is nothing
// to stroke/fill.
bool SetPenSource(DC& dc, cairo_t* cr);
bool SetBrushSource(DC& dc, cairo_t* cr, const Brush* brush = nullptr);
double PenDeviceWidth(const DC& dc);
void Record(DC& dc, testing::gdi::Primitive primitive);
testing::gdi::Primitive MakePrimitive(const DC& dc, const char* op, bool withPen, bool withBrush);
COLORREF Resolve(const DC& dc, COLORREF colour);

// Adds a recorded path to a Cairo context (shapes.cpp).
void BuildPathInto(const PathRecord& path, cairo_t* cr);

// A bitmap as a Cairo source in top-down coordinates; the caller destroys it.
cairo_pattern_t* SourcePattern(Bitmap& bitmap);

}  // namespace platform::gdi
