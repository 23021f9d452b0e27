// DC attributes and the logical-to-device mapping.
#include <cmath>
#include <cstdlib>

#include "platform/gdi/internal/dc.h"

using namespace platform::gdi;

namespace {

// Runs `change` on the DC's state under the module lock; `fail` when the
// handle is not a DC.
template <class R, class F>
R WithDC(HDC handle, R fail, F change) {
    // The lock is held until `change` returns, so reading an old value and storing the new one is
    // a single step for other threads. It is recursive because a callback may call back into
    // public functions of the module.
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dc = LookupDC(handle);
    if (!dc) return fail;
    return change(*dc);
}

// Isotropic mode: the axis with the larger device-per-logical ratio shrinks
// so that one logical unit is as long on both axes; signs are kept.
void FixIsotropic(DcState& s) {
    // Zero window extents are skipped because both are divisors below. Only the viewport is ever
    // adjusted; the window extents stay as the caller set them.
    if (s.mapMode != MM_ISOTROPIC || !s.windowExt.cx || !s.windowExt.cy) return;
    double xRatio = std::fabs(double(s.viewportExt.cx) / s.windowExt.cx);
    double yRatio = std::fabs(double(s.viewportExt.cy) / s.windowExt.cy);
    if (xRatio > yRatio) {
        // With window 100x100 and viewport 200x50 the ratios are 2 and 0.5, so cx becomes 100 * 50
        // / 100 = 50 and the viewport ends as 50x50.
        long cx = std::lround(double(s.windowExt.cx) * std::labs(s.viewportExt.cy) / std::labs(s.windowExt.cy));
        // The product above carries the sign of the window extent, so it is stripped here and the
        // sign the viewport already had is put back. A mirrored axis stays mirrored.
        s.viewportExt.cx = LONG(s.viewportExt.cx < 0 ? -std::labs(cx) : std::labs(cx));
    } else if (yRatio > xRatio) {
        long cy = std::lround(double(s.windowExt.cy) * std::labs(s.viewportExt.cx) / std::labs(s.windowExt.cx));
        s.viewportExt.cy = LONG(s.viewportExt.cy < 0 ? -std::labs(cy) : std::labs(cy));
    }
}

}  // namespace

int SetMapMode(HDC dc, int mode) {
    // The range test relies on the MM_ codes being consecutive. 0 is not a mapping mode, so it can
    // stand for failure in the return value.
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC) return 0;
    return WithDC(dc, 0, [&](DC& d) {
        int old = d.state.mapMode;
        auto& s = d.state;
        s.mapMode = mode;
        if (mode == MM_TEXT || mode == MM_ANISOTROPIC || mode == MM_ISOTROPIC) {
            // MM_ANISOTROPIC resets nothing, so it starts from whatever extents the mode before it
            // left behind.
            if (mode == MM_TEXT) s.windowExt = s.viewportExt = {1, 1};
            if (mode == MM_ISOTROPIC && old != MM_ISOTROPIC && old != MM_ANISOTROPIC) {
                s.windowExt = s.viewportExt = {1, 1};
            }
            return old;
        }
        // Metric modes: logical units in tenths/hundredths of mm or inches, y up.
        int dpi = GetDeviceCaps(dc, LOGPIXELSX);
        double unitsPerInch = mode == MM_LOMETRIC ? 254 : mode == MM_HIMETRIC ? 2540 : mode == MM_LOENGLISH ? 100
                              : mode == MM_HIENGLISH ? 1000 : 1440;
        s.windowExt = {LONG(unitsPerInch), LONG(unitsPerInch)};
        // The negative height turns the y axis upward. At 96 dpi in MM_LOMETRIC, 254 logical units
        // to the right are 96 pixels, and 254 units up are -96 pixels. The horizontal dpi serves
        // both axes, so pixels are taken as square. The origins are left alone.
        s.viewportExt = {dpi, -dpi};
        s.mapMode = mode;
        return old;
    });
}

int GetMapMode(HDC dc) {
    return WithDC(dc, 0, [](DC& d) { return d.state.mapMode; });
}

namespace {
bool ExtentsFixed(int mode) { return mode != MM_ISOTROPIC && mode != MM_ANISOTROPIC; }
}  // namespace

BOOL SetWindowExtEx(HDC dc, int x, int y, LPSIZE old) {
    return WithDC(dc, FALSE, [&](DC& d) {
        // The old extents are written before the checks, so the caller receives them even when the
        // call is then ignored or refused.
        if (old) *old = d.state.windowExt;
        if (ExtentsFixed(d.state.mapMode)) return TRUE;  // ignored, as Windows does
        // Extents act as divisors in the mapping, so a zero on either axis is refused and the
        // state keeps its old pair.
        if (x == 0 || y == 0) return FALSE;
        d.state.windowExt = {x, y};
        // In isotropic mode the viewport must be fitted again whenever the window changes, as both
        // ratios have moved.
        FixIsotropic(d.state);
        return TRUE;
    });
}

BOOL GetWindowExtEx(HDC dc, LPSIZE size) {
    return WithDC(dc, FALSE, [&](DC& d) {
        if (size) *size = d.state.windowExt;
        return TRUE;
    });
}

BOOL SetViewportExtEx(HDC dc, int x, int y, LPSIZE old) {
    return WithDC(dc, FALSE, [&](DC& d) {
        // In isotropic mode this is the fitted size, which can be smaller than what an earlier
        // call asked for.
        if (old) *old = d.state.viewportExt;
        if (ExtentsFixed(d.state.mapMode)) return TRUE;
        if (x == 0 || y == 0) return FALSE;
        d.state.viewportExt = {x, y};
        // Fitting only shrinks the viewport, so the order of calls matters in isotropic mode.
        // Starting at 1x1, window 1000x500 and then viewport 800x600 gives 800x400. In the reverse
        // order the viewport is first cut to 600x600 and then to 600x300. Set the window first.
        FixIsotropic(d.state);
        return TRUE;
    });
}

BOOL GetViewportExtEx(HDC dc, LPSIZE size) {
    return WithDC(dc, FALSE, [&](DC& d) {
        if (size) *size = d.state.viewportExt;
        return TRUE;
    });
}

// Unlike the extents, origins can be changed in every mapping mode, and zero or negative values
// are valid.
BOOL SetWindowOrgEx(HDC dc, int x, int y, LPPOINT old) {
    return WithDC(dc, FALSE, [&](DC& d) {
        if (old) *old = d.state.windowOrg;
        d.state.windowOrg = {x, y};
        return TRUE;
    });
}

BOOL GetWindowOrgEx(HDC dc, LPPOINT point) {
    return WithDC(dc, FALSE, [&](DC& d) {
        if (point) *point = d.state.windowOrg;
        return TRUE;
    });
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, LPPOINT old) {
    return WithDC(dc, FALSE, [&](DC& d) {
        if (old) *old = d.state.viewportOrg;
        d.state.viewportOrg = {x, y};
        return TRUE;
    });
}

BOOL GetViewportOrgEx(HDC dc, LPPOINT point) {
    return WithDC(dc, FALSE, [&](DC& d) {
        if (point) *point = d.state.viewportOrg;
        return TRUE;
    });
}

BOOL OffsetViewportOrgEx(HDC dc, int x, int y, LPPOINT old) {
    return WithDC(dc, FALSE, [&](DC& d) {
        if (old) *old = d.state.viewportOrg;
        // The offset is in device units and is added to the stored origin; `old` already holds the
        // position before the move.
        d.state.viewportOrg.x += x;
        d.state.viewportOrg.y += y;
        return TRUE;
    });
}

BOOL OffsetWindowOrgEx(HDC dc, int x, int y, LPPOINT old) {
    return WithDC(dc, FALSE, [&](DC& d) {
        if (old) *old = d.state.windowOrg;
        // Here the offset is in logical units, as the window origin is a logical point.
        d.state.windowOrg.x += x;
        d.state.windowOrg.y += y;
        return TRUE;
    });
}

int SetGraphicsMode(HDC dc, int mode) {
    if (mode != GM_COMPATIBLE && mode != GM_ADVANCED) return 0;
    return WithDC(dc, 0, [&](DC& d) {
        int old = d.state.graphicsMode;
        // The world transform is reset on the way back to GM_COMPATIBLE because the calls that
        // change it refuse to run in that mode, so a leftover transform could not be cleared
        // there.
        if (mode == GM_COMPATIBLE) d.state.world = {1, 0, 0, 1, 0, 0};
        d.state.graphicsMode = mode;
        return old;
    });
}

int GetGraphicsMode(HDC dc) {
    return WithDC(dc, 0, [](DC& d) { return d.state.graphicsMode; });
}

BOOL SetWorldTransform(HDC dc, const XFORM* transform) {
    if (!transform) return FALSE;
    return WithDC(dc, FALSE, [&](DC& d) {
        if (d.state.graphicsMode != GM_ADVANCED) return FALSE;
        // A zero determinant would flatten the plane to a line or point and leave DPtoLP without
        // an inverse.
        if (transform->eM11 * transform->eM22 - transform->eM12 * transform->eM21 == 0) return FALSE;
        d.state.world = *transform;
        return TRUE;
    });
}

BOOL GetWorldTransform(HDC dc, LPXFORM transform) {
    return WithDC(dc, FALSE, [&](DC& d) {
        if (transform) *transform = d.state.world;
        return TRUE;
    });
}

BOOL ModifyWorldTransform(HDC dc, const XFORM* t, DWORD mode) {
    return WithDC(dc, FALSE, [&](DC& d) {
        if (d.state.graphicsMode != GM_ADVANCED) return FALSE;
        XFORM& w = d.state.world;
        // Points are row vectors, so translation is carried through b's matrix. If a moves by 10
        // and b scales by 2, eDx is 10 * 2 + 0 = 20.
        auto multiply = [](const XFORM& a, const XFORM& b) {  // a then b
            return XFORM{a.eM11 * b.eM11 + a.eM12 * b.eM21,
                         a.eM11 * b.eM12 + a.eM12 * b.eM22,
                         a.eM21 * b.eM11 + a.eM22 * b.eM21,
                         a.eM21 * b.eM12 + a.eM22 * b.eM22,
                         a.eDx * b.eM11 + a.eDy * b.eM21 + b.eDx,
                         a.eDx * b.eM12 + a.eDy * b.eM22 + b.eDy};
        };
        switch (mode) {
        // `t` is not read for MWT_IDENTITY, so it may be null; the two multiplying modes check it
        // themselves.
        case MWT_IDENTITY: w = {1, 0, 0, 1, 0, 0}; return TRUE;
        // Left puts the new transform before the current one, right puts it after. With a current
        // scale of 2 and a shift of 10, left gives an offset of 20 and right an offset of 10.
        case MWT_LEFTMULTIPLY: if (!t) return FALSE; w = multiply(*t, w); return TRUE;
        case MWT_RIGHTMULTIPLY: if (!t) return FALSE; w = multiply(w, *t); return TRUE;
        default: return FALSE;
        }
    });
}

BOOL LPtoDP(HDC dc, LPPOINT points, int count) {
    if (!points || count < 0) return FALSE;
    return WithDC(dc, FALSE, [&](DC& d) {
        // The matrix is built once, under the lock, so the whole array is converted with the same
        // mapping. Points are overwritten in place, and a count of 0 succeeds.
        Matrix m = LogicalToDevice(d.state);
        for (int i = 0; i < count; ++i) {
            auto [x, y] = m.Apply(points[i].x, points[i].y);
            points[i] = {LONG(std::lround(x)), LONG(std::lround(y))};
        }
        return TRUE;
    });
}

BOOL DPtoLP(HDC dc, LPPOINT points, int count) {
    if (!points || count < 0) return FALSE;
    return WithDC(dc, FALSE, [&](DC& d) {
        Matrix m = LogicalToDevice(d.state);
        double det = m.xx * m.yy - m.xy * m.yx;
        // Returning before the loop leaves the caller's points untouched when the mapping cannot
        // be inverted.
        if (det == 0) return FALSE;
        for (int i = 0; i < count; ++i) {
            double x = points[i].x - m.x0, y = points[i].y - m.y0;
            // This is the inverse of the 2x2 part, applied after the translation is removed. With
            // xx = 2, yy = -2 and offset (10, 20), device (30, 0) becomes (20, -20), det is -4,
            // and the result is (10, 10).
            double lx = (m.yy * x - m.xy * y) / det, ly = (-m.yx * x + m.xx * y) / det;
            points[i] = {LONG(std::lround(lx)), LONG(std::lround(ly))};
        }
        return TRUE;
    });
}

// Defines a setter and getter pair for one state field. `Check` is an expression over the setter's
// parameter `value` and runs before the DC is looked up. The setter returns the previous value, or
// 0 when the check or the lookup fails.
#define MELVANTA_SIMPLE_ATTRIBUTE(SetName, GetName, Type, field, Check)       \
    Type SetName(HDC dc, Type value) {                                           \
        if (!(Check)) return 0;                                                  \
        return WithDC(dc, Type(0), [&](DC& d) {                                  \
            Type old = d.state.field;                                            \
            d.state.field = value;                                               \
            return old;                                                          \
        });                                                                      \
    }                                                                            \
    Type GetName(HDC dc) { return WithDC(dc, Type(0), [](DC& d) { return d.state.field; }); }

MELVANTA_SIMPLE_ATTRIBUTE(SetROP2, GetROP2, int, rop2, value >= R2_BLACK && value <= R2_WHITE)
MELVANTA_SIMPLE_ATTRIBUTE(SetBkMode, GetBkMode, int, bkMode, value == TRANSPARENT || value == OPAQUE)
MELVANTA_SIMPLE_ATTRIBUTE(SetPolyFillMode, GetPolyFillMode, int, polyFillMode, value == ALTERNATE || value == WINDING)
MELVANTA_SIMPLE_ATTRIBUTE(SetStretchBltMode, GetStretchBltMode, int, stretchMode, value >= 1 && value <= 4)
MELVANTA_SIMPLE_ATTRIBUTE(SetTextAlign, GetTextAlign, UINT, textAlign, true)

COLORREF SetBkColor(HDC dc, COLORREF colour) {
    // CLR_INVALID reports failure because 0 is a real colour, black. The colour is stored as
    // given; DrawRun passes it through Resolve when it paints.
    return WithDC(dc, COLORREF(CLR_INVALID), [&](DC& d) {
        COLORREF old = d.state.bkColour;
        d.state.bkColour = colour;
        return old;
    });
}
COLORREF GetBkColor(HDC dc) { return WithDC(dc, COLORREF(CLR_INVALID), [](DC& d) { return d.state.bkColour; }); }
COLORREF SetTextColor(HDC dc, COLORREF colour) {
    return WithDC(dc, COLORREF(CLR_INVALID), [&](DC& d) {
        COLORREF old = d.state.textColour;
        d.state.textColour = colour;
        return old;
    });
}
COLORREF GetTextColor(HDC dc) { return WithDC(dc, COLORREF(CLR_INVALID), [](DC& d) { return d.state.textColour; }); }
COLORREF SetDCBrushColor(HDC dc, COLORREF colour) {
    return WithDC(dc, COLORREF(CLR_INVALID), [&](DC& d) {
        COLORREF old = d.state.dcBrushColour;
        d.state.dcBrushColour = colour;
        return old;
    });
}
COLORREF SetDCPenColor(HDC dc, COLORREF colour) {
    return WithDC(dc, COLORREF(CLR_INVALID), [&](DC& d) {
        COLORREF old = d.state.dcPenColour;
        d.state.dcPenColour = colour;
        return old;
    });
}
int SetTextCharacterExtra(HDC dc, int extra) {
    // The failure value is the smallest int, since 0 and small negative spacings are valid.
    // Measure adds the stored extra to every advance.
    return WithDC(dc, int(0x80000000), [&](DC& d) {
        int old = d.state.charExtra;
        d.state.charExtra = extra;
        return old;
    });
}
BOOL GetCurrentPositionEx(HDC dc, LPPOINT point) {
    return WithDC(dc, FALSE, [&](DC& d) {
        // The position is kept in logical units. Text drawn with TA_UPDATECP starts from it and
        // moves it.
        if (point) *point = d.state.currentPos;
        return TRUE;
    });
}

// ---------------------------------------------------------------- palettes on DCs

HPALETTE SelectPalette(HDC dc, HPALETTE palette, BOOL) {
    // The palette is checked before the DC is touched, so a bad handle leaves the selection as it
    // was. The third argument is ignored.
    auto object = LookupAs<Palette>(palette, Kind::Palette);
    if (!object) return nullptr;
    return WithDC(dc, HPALETTE(nullptr), [&](DC& d) {
        HPALETTE old = d.state.palette ? ToHandle<HPALETTE>(d.state.palette->handle) : nullptr;
        d.state.palette = object;
        return old;
    });
}

// True colour: realising changes no system colours.
UINT RealizePalette(HDC dc) { return WithDC(dc, UINT(GDI_ERROR), [](DC&) { return UINT(0); }); }

COLORREF GetNearestColor(HDC dc, COLORREF colour) {
    // Uses the same Resolve step as text drawing, so the answer matches the colour DrawRun would
    // paint.
    return WithDC(dc, COLORREF(CLR_INVALID), [&](DC& d) { return Resolve(d, colour); });
}

UINT GetSystemPaletteEntries(HDC dc, UINT start, UINT count, LPPALETTEENTRY entries) {
    // The DC only has to exist. The entries come from the stock default palette, whichever palette
    // is selected into it.
    if (!LookupDC(dc)) return 0;
    return GetPaletteEntries(static_cast<HPALETTE>(GetStockObject(DEFAULT_PALETTE)), start, count, entries);
}
