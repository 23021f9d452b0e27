// Block transfers: BitBlt and its relatives, with the raster operations
// applied bit by bit on pixels (PDF pages get plain copies and fills).
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/gdi/internal/dc.h"

using namespace platform::gdi;

namespace {

// Copies, stretches, masks and blends rectangles of pixels between device contexts, or fills them
// by raster operation. The public calls check their arguments and pack the combining rule into a
// Combine; the DC-to-DC ones then go through StretchCore, which takes the lock, looks up the DCs
// and maps both rectangles to device units. StretchDIBits instead wraps the caller's bits in a
// temporary bitmap and calls Transfer itself. Transfer records the primitive, then either draws
// through cairo for a printer or walks the clipped pixels of the target. Pixels are 0xRRGGBB here,
// whereas a COLORREF is 0xBBGGRR.
uint32_t Rop3(DWORD rop, uint32_t p, uint32_t s, uint32_t d) {
    unsigned code = (rop >> 16) & 0xFF;
    switch (code) {
        case 0xCC:
            return s;
        case 0xF0:
            return p;
        case 0x88:
            return s & d;
        case 0xEE:
            return s | d;
        case 0x66:
            return s ^ d;
        case 0x55:
            return ~d;
        case 0x00:
            return 0;
        case 0xFF:
            return 0xFFFFFF;
        default:
            break;
    }
    // Bit i of the code is the result for the inputs p = i & 4, s = i & 2, d = i & 1. Each set bit
    // adds the positions where that combination holds, so a whole pixel is worked out at once. For
    // 0x5A, bits 1, 3, 4 and 6 are set, which comes to p ^ d. The complements can set the top byte
    // too, so callers mask the result to 24 bits.
    uint32_t result = 0;
    for (unsigned i = 0; i < 8; ++i)
        if (code & (1u << i))
            result |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    return result;
}

// Compares the half of the truth table where the source bit is 1 with the half where it is 0; if
// they are equal, the source cannot matter. 0xF0 gives 0x30 on both sides, so no source is needed;
// 0xCC gives 0x33 against 0, so one is.
bool UsesSource(DWORD rop) {
    unsigned code = (rop >> 16) & 0xFF;
    return ((code >> 2) & 0x33) != (code & 0x33);
}

// Swaps red and blue: RGB(1, 2, 3) is the COLORREF 0x030201 and becomes the pixel 0x010203. The
// top byte stays 0.
uint32_t ToPixel(COLORREF c) {
    return (uint32_t(GetRValue(c)) << 16) | (uint32_t(GetGValue(c)) << 8) | GetBValue(c);
}

// The device area of a DC that drawing may touch, in surface pixels.
cairo_region_t* SurfaceClip(const DC& dc) {
    // The intersections are done in device coordinates, and the move by surfaceOffset has to come
    // last, or the bounds and clips would be applied in the wrong place. The caller owns the
    // returned region and must destroy it.
    cairo_rectangle_int_t all{0, 0, dc.Width(), dc.Height()};
    cairo_region_t* clip = cairo_region_create_rectangle(&all);
    if (dc.type == DcType::Window || dc.type == DcType::Screen) {
        cairo_rectangle_int_t b{dc.bounds.left, dc.bounds.top, dc.bounds.right - dc.bounds.left,
                                dc.bounds.bottom - dc.bounds.top};
        cairo_region_intersect_rectangle(clip, &b);
        if (dc.paintClip) {
            const RECT& r = *dc.paintClip;
            cairo_rectangle_int_t pr{r.left, r.top, r.right - r.left, r.bottom - r.top};
            cairo_region_intersect_rectangle(clip, &pr);
        }
    }
    if (dc.state.clip) cairo_region_intersect(clip, dc.state.clip);
    cairo_region_translate(clip, dc.surfaceOffset.x, dc.surfaceOffset.y);
    return clip;
}

struct DeviceRect {
    double x, y, w, h;  // w, h may be negative (mirrored)
};

// Maps the two opposite corners rather than the size, so the DC's scaling and axis direction show
// up in the result. The rectangle is not normalised: a negative w or h is how Transfer learns of
// mirroring.
DeviceRect MapRect(const DC& dc, int x, int y, int w, int h) {
    auto [x0, y0] = ToDevice(dc, x, y);
    auto [x1, y1] = ToDevice(dc, x + w, y + h);
    return {x0, y0, x1 - x0, y1 - y0};
}

// How each destination pixel combines: a ternary ROP, a transparent colour
// or alpha blending.
struct Combine {
    enum Mode { Rop, Transparent, Alpha } mode = Rop;
    DWORD rop = SRCCOPY;
    DWORD backRop = SRCCOPY;  // MaskBlt: where the mask is 0
    // Borrowed, not owned: MaskBlt keeps the bitmap alive until the transfer has returned. Null
    // means that rop applies to the whole rectangle.
    Bitmap* mask = nullptr;
    int maskX = 0, maskY = 0;
    // Held in pixel order, 0xRRGGBB, so that it can be compared directly with surface pixels.
    uint32_t transparent = 0;
    BLENDFUNCTION blend{};
};

BOOL Transfer(DC& dst, DeviceRect d, Bitmap* src, POINT srcOffset, DeviceRect s, uint32_t pattern,
              const Combine& how, const char* op) {
    auto prim = MakePrimitive(dst, op, false, false);
    prim.points = {{d.x, d.y}, {d.x + d.w, d.y + d.h}};
    prim.rop = how.rop;
    prim.brush = {BS_SOLID, COLORREF(((pattern >> 16) & 0xFF) | (pattern & 0xFF00) |
                                     ((pattern & 0xFF) << 16))};
    // Recorded before the target is looked at, so the display list gets the call even if there is
    // no surface to draw on.
    Record(dst, prim);
    if (dst.type == DcType::Printer) {
        Render(dst, false, [&](cairo_t* cr) {
            if (src && UsesSource(how.rop)) {
                cairo_pattern_t* source = SourcePattern(*src);
                cairo_matrix_t m;
                cairo_pattern_get_matrix(source, &m);
                // user -> source: scale the destination rectangle onto the source one.
                cairo_matrix_t fit;
                // cairo applies these steps to a point in reverse order: move the destination
                // corner to the origin, scale, then move to the source corner. With a destination
                // at (100, 50) of 200 x 100 and a source at (0, 0) of 50 x 25, the point (200,
                // 100) becomes (100, 50) and then (25, 12.5). The pattern's own matrix comes after
                // that, so it must be multiplied in second.
                cairo_matrix_init_translate(&fit, s.x + srcOffset.x, s.y + srcOffset.y);
                cairo_matrix_scale(&fit, s.w / d.w, s.h / d.h);
                cairo_matrix_translate(&fit, -d.x, -d.y);
                cairo_matrix_multiply(&fit, &fit, &m);
                cairo_pattern_set_matrix(source, &fit);
                cairo_set_source(cr, source);
                // The cairo context holds its own reference once the source is set, so this one
                // can go before the fill.
                cairo_pattern_destroy(source);
            } else {
                // Without a source the result is a single colour. The page cannot be read back, so
                // the destination is taken as white: PATCOPY gives the brush colour and BLACKNESS
                // gives 0.
                uint32_t value = Rop3(how.rop, pattern, 0, 0xFFFFFF) & 0xFFFFFF;
                cairo_set_source_rgb(cr, ((value >> 16) & 0xFF) / 255.0,
                                     ((value >> 8) & 0xFF) / 255.0, (value & 0xFF) / 255.0);
            }
            cairo_rectangle(cr, std::min(d.x, d.x + d.w), std::min(d.y, d.y + d.h), std::fabs(d.w),
                            std::fabs(d.h));
            cairo_fill(cr);
        });
        return TRUE;
    }
    Bitmap* target = dst.Target();
    if (!target) return FALSE;
    // The loops below read and write surface rows directly, so the bitmaps' own bits have to be
    // brought in first. The flush then finishes cairo's pending drawing before the surface memory
    // is touched.
    if (src) src->PullFromBits();
    target->PullFromBits();
    if (how.mask) how.mask->PullFromBits();
    cairo_surface_flush(target->surface);
    cairo_region_t* clip = SurfaceClip(dst);
    // left and top stay those of the unclipped rectangle. Sampling and mask positions are measured
    // from them, so a clip that cuts the rectangle does not shift the image.
    long left = std::lround(std::min(d.x, d.x + d.w)) + dst.surfaceOffset.x;
    long top = std::lround(std::min(d.y, d.y + d.h)) + dst.surfaceOffset.y;
    long width = std::lround(std::fabs(d.w)), height = std::lround(std::fabs(d.h));
    cairo_rectangle_int_t area{int(left), int(top), int(width), int(height)};
    // From here the region holds just the pixels to write. A zero width or height leaves it empty,
    // so the divisions by width and height below are not reached.
    cairo_region_intersect_rectangle(clip, &area);
    // Two negative sizes on the same axis cancel out; the image is flipped when just one of the
    // two is negative.
    bool mirrorX = (d.w < 0) != (s.w < 0), mirrorY = (d.h < 0) != (s.h < 0);
    double sx0 = std::min(s.x, s.x + s.w) + srcOffset.x,
           sy0 = std::min(s.y, s.y + s.h) + srcOffset.y;
    double sw = std::fabs(s.w), sh = std::fabs(s.h);
    int n = cairo_region_num_rectangles(clip);
    for (int i = 0; i < n; ++i) {
        cairo_rectangle_int_t r;
        cairo_region_get_rectangle(clip, i, &r);
        for (int y = r.y; y < r.y + r.height; ++y) {
            uint32_t* row = SurfaceRow(*target, y);
            // Samples at the pixel's centre and takes the nearest source pixel. Stretching 2
            // source pixels over 4 gives 0.25, 0.75, 1.25 and 1.75, so the columns read are 0, 0,
            // 1, 1. In a copy of equal size the half keeps the value away from a whole number,
            // where rounding could pick the neighbour.
            double fy = (y - top + 0.5) / height;
            if (mirrorY) fy = 1 - fy;
            int syi = int(std::floor(sy0 + fy * sh));
            uint32_t* srcRow =
                src && syi >= 0 && syi < src->height ? SurfaceRow(*src, syi) : nullptr;
            for (int x = r.x; x < r.x + r.width; ++x) {
                double fx = (x - left + 0.5) / width;
                if (mirrorX) fx = 1 - fx;
                int sxi = int(std::floor(sx0 + fx * sw));
                uint32_t sp = 0;
                if (src) {
                    // Destination pixels whose sample falls outside the source bitmap keep their
                    // old value.
                    if (!srcRow || sxi < 0 || sxi >= src->width) continue;  // outside the source
                    sp = srcRow[sxi];
                }
                uint32_t dp = row[x];
                switch (how.mode) {
                    case Combine::Rop: {
                        DWORD rop = how.rop;
                        if (how.mask) {
                            // The mask is not stretched: it advances one pixel per destination
                            // pixel, starting at maskX, maskY. Positions beyond its edges count as
                            // 0 and so take backRop.
                            int mx = how.maskX + (x - int(left)), my = how.maskY + (y - int(top));
                            bool set = mx >= 0 && my >= 0 && mx < how.mask->width &&
                                       my < how.mask->height &&
                                       (SurfaceRow(*how.mask, my)[mx] & 0xFFFFFF) != 0;
                            rop = set ? how.rop : how.backRop;
                        }
                        // Rop3 may leave anything in the top byte, so the target's own top byte is
                        // put back.
                        row[x] = (Rop3(rop, pattern, sp, dp) & 0xFFFFFF) | (dp & 0xFF000000);
                        break;
                    }
                    case Combine::Transparent:
                        if ((sp & 0xFFFFFF) != how.transparent)
                            row[x] = (sp & 0xFFFFFF) | (dp & 0xFF000000);
                        break;
                    case Combine::Alpha: {
                        unsigned constant = how.blend.SourceConstantAlpha;
                        unsigned srcAlpha =
                            (how.blend.AlphaFormat & AC_SRC_ALPHA) ? (sp >> 24) & 0xFF : 255;
                        // The effective opacity is the pixel's alpha times the constant: 128 and
                        // 128 give 64. Without AC_SRC_ALPHA the pixel counts as opaque, so the
                        // constant alone decides.
                        unsigned a = srcAlpha * constant / 255;
                        uint32_t out = 0;
                        for (int shift = 0; shift <= 16; shift += 8) {
                            unsigned sc = (sp >> shift) & 0xFF, dc = (dp >> shift) & 0xFF;
                            // Premultiplied source when it carries alpha, as AlphaBlend expects.
                            unsigned srcTerm = (how.blend.AlphaFormat & AC_SRC_ALPHA)
                                                   ? sc * constant / 255
                                                   : sc * a / 255;
                            // With a source of 200, a destination of 100 and a constant of 128
                            // this is 100 + 49 = 149; both divisions round down. The cap matters
                            // for premultiplied sources whose colour exceeds their alpha, where
                            // the sum could pass 255 and spill into the next channel.
                            unsigned value = std::min(255u, srcTerm + dc * (255 - a) / 255);
                            out |= value << shift;
                        }
                        row[x] = out | (dp & 0xFF000000);
                        break;
                    }
                }
            }
        }
    }
    cairo_region_destroy(clip);
    // cairo must be told that its memory was changed behind its back before it uses the surface
    // again, and the bitmap's bits are updated after that.
    cairo_surface_mark_dirty(target->surface);
    target->PushToBits();
    return TRUE;
}

// The pattern operand is one colour for the whole transfer, taken from the selected brush. A
// missing or null brush gives black.
uint32_t PatternColour(const DC& dc) {
    const Brush* brush = dc.state.brush.get();
    if (!brush || brush->style == BS_NULL) return 0;
    return ToPixel(Resolve(dc, brush->colour));
}

BOOL StretchCore(HDC dstHandle, int x, int y, int w, int h, HDC srcHandle, int xs, int ys, int ws,
                 int hs, const Combine& how, const char* op) {
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dst = LookupDC(dstHandle);
    if (!dst) return FALSE;
    std::shared_ptr<DC> src;
    // The source handle is looked up only when the result can depend on it, so PATCOPY works with
    // a null source. A mask forces the lookup because backRop may need the source even if rop does
    // not.
    if (UsesSource(how.rop) || how.mode != Combine::Rop || how.mask) {
        src = LookupDC(srcHandle);
        if (!src || !src->Target()) return FALSE;
    }
    DeviceRect d = MapRect(*dst, x, y, w, h);
    DeviceRect s = src ? MapRect(*src, xs, ys, ws, hs) : DeviceRect{0, 0, 1, 1};
    return Transfer(*dst, d, src ? src->Target() : nullptr, src ? src->surfaceOffset : POINT{0, 0},
                    s, PatternColour(*dst), how, op);
}

}  // namespace

BOOL BitBlt(HDC dc, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
            DWORD rop) {
    Combine how;
    how.rop = rop;
    return StretchCore(dc, x, y, width, height, source, xSrc, ySrc, width, height, how, "BitBlt");
}

BOOL StretchBlt(HDC dc, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
                int srcWidth, int srcHeight, DWORD rop) {
    Combine how;
    how.rop = rop;
    return StretchCore(dc, x, y, width, height, source, xSrc, ySrc, srcWidth, srcHeight, how,
                       "StretchBlt");
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    // There is no source DC to read from, so an operation that depends on one is refused here.
    if (UsesSource(rop)) return FALSE;
    Combine how;
    how.rop = rop;
    return StretchCore(dc, x, y, width, height, nullptr, 0, 0, 0, 0, how, "PatBlt");
}

BOOL MaskBlt(HDC dc, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
             HBITMAP mask, int xMask, int yMask, DWORD rop) {
    Combine how;
    // Splits the four-operand code. 0xAACC0020 gives 0x00CC0020 where the mask is set and
    // 0x00AA0000, which keeps the destination, where it is clear.
    how.rop = rop & 0x00FFFFFF;
    how.backRop = (rop >> 8) & 0x00FF0000;
    std::shared_ptr<Bitmap> maskBitmap;
    if (mask) {
        maskBitmap = LookupAs<Bitmap>(mask, Kind::Bitmap);
        if (!maskBitmap || maskBitmap->bitsPerPixel != 1) return FALSE;
        how.mask = maskBitmap.get();
        how.maskX = xMask;
        how.maskY = yMask;
    }
    return StretchCore(dc, x, y, width, height, source, xSrc, ySrc, width, height, how, "MaskBlt");
}

BOOL TransparentBlt(HDC dc, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
                    int srcWidth, int srcHeight, UINT transparent) {
    // Negative sizes are refused rather than treated as mirroring, and so are empty ones.
    if (width <= 0 || height <= 0 || srcWidth <= 0 || srcHeight <= 0) return FALSE;
    Combine how;
    how.mode = Combine::Transparent;
    how.transparent = ToPixel(transparent);
    return StretchCore(dc, x, y, width, height, source, xSrc, ySrc, srcWidth, srcHeight, how,
                       "TransparentBlt");
}

BOOL AlphaBlend(HDC dc, int x, int y, int width, int height, HDC source, int xSrc, int ySrc,
                int srcWidth, int srcHeight, BLENDFUNCTION blend) {
    // Unlike TransparentBlt this lets a size of zero through; only negative sizes are refused.
    if (blend.BlendOp != AC_SRC_OVER || width < 0 || height < 0 || srcWidth < 0 || srcHeight < 0)
        return FALSE;
    Combine how;
    how.mode = Combine::Alpha;
    how.blend = blend;
    return StretchCore(dc, x, y, width, height, source, xSrc, ySrc, srcWidth, srcHeight, how,
                       "AlphaBlend");
}

int StretchDIBits(HDC dc, int x, int y, int width, int height, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    if (!bits || !info) return 0;
    std::lock_guard<std::recursive_mutex> guard(Lock());
    auto dst = LookupDC(dc);
    if (!dst) return 0;
    const auto& h = info->bmiHeader;
    int dibHeight = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    // The DIB goes through a temporary bitmap of its own format.
    BITMAPINFO* mutableInfo = const_cast<BITMAPINFO*>(info);
    HBITMAP temporary = CreateDIBSection(dc, mutableInfo, usage, nullptr, nullptr, 0);
    auto bitmap = LookupAs<Bitmap>(temporary, Kind::Bitmap);
    if (!bitmap) return 0;
    // Copies the whole DIB as the header describes it, not just the source rectangle, so the
    // caller's buffer must hold stride times height bytes.
    std::memcpy(bitmap->bits, bits, size_t(bitmap->stride) * size_t(bitmap->height));
    // Transfer samples the surface, so the freshly copied bits have to be announced and pulled in
    // first.
    bitmap->BitsWritten();
    bitmap->PullFromBits();
    // Source y counts from the bottom of a bottom-up DIB.
    int top = h.biHeight > 0 ? dibHeight - ySrc - srcHeight : ySrc;
    DeviceRect d = MapRect(*dst, x, y, width, height);
    Combine how;
    how.rop = rop;
    Transfer(*dst, d, bitmap.get(), POINT{0, 0},
             DeviceRect{double(xSrc), double(top), double(srcWidth), double(srcHeight)},
             PatternColour(*dst), how, "StretchDIBits");
    DeleteObject(temporary);
    return srcHeight;
}

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int xSrc, int ySrc,
                      UINT startScan, UINT scanLines, const void* bits, const BITMAPINFO* info,
                      UINT usage) {
    // Takes the image from its first scan line; a band that starts further on is refused.
    if (!info || startScan != 0) return 0;
    int done = StretchDIBits(dc, x, y, int(width), int(height), xSrc, ySrc, int(width), int(height),
                             bits, info, usage, SRCCOPY);
    // StretchDIBits returns the height it was given, so a height of zero reports 0 here as well.
    // Otherwise the caller gets back its own scanLines.
    return done ? int(scanLines) : 0;
}
