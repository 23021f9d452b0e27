// Reduction and drawing of page images, and colour replacement.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "app/globals.h"
#include "render/drawing/primitives.h"
#include "render/drawing/surface.h"
#include "render/pageimages/page_images.h"
#include "render/pageimages/sprites.h"
#include "render/render.h"
#include "score/page/page_image.h"
#include "unicode/utils/winstate.h"

// Scales a stored 1-bit or 8-bit page sprite to display size and recolours parts of what has been
// drawn. DrawPageBitmap gets the pixels through Sprite_Geometry, averages a block of them for each
// display pixel into an 8-bit DIB from AllocDib8, and colours it with the ramp from
// TintGreyPalette. Background, frame and shadow follow the picture in that order, since each
// covers edges of what came before. ReplaceColourInRect works separately, on pixels already
// present in g_hdcCurrent. Callers work with y up while GDI has y down, hence the negated rows
// throughout.
uint8_t g_spriteCaptureMode = 0;

namespace {

constexpr int kPaperEntry = 32;
// Palette entries by ink level: level 0 is the paper entry, higher levels get darker, and level 7
// is entry 0, black.
constexpr uint8_t kInkSteps[8] = {32, 64, 96, 128, 160, 192, 224, 0};

uint32_t DibRowBytes(int width) {
    return (uint32_t(width) + 3u) & ~3u;
}

RGBQUAD* DibColours(BITMAPINFOHEADER* dib) {
    return reinterpret_cast<RGBQUAD*>(reinterpret_cast<uint8_t*>(dib) + sizeof(BITMAPINFOHEADER));
}

// Holds only for blocks with a full 256-entry table, as AllocDib8 makes them.
uint8_t* DibBits(BITMAPINFOHEADER* dib) {
    return reinterpret_cast<uint8_t*>(DibColours(dib) + 256);
}

// Source pixels per display pixel and the step between sampled ones.
void BlockSize(uint32_t numerator, uint32_t denominator, int maxSamples, int& block, int& step) {
    // Source pixels per display pixel in 64ths, rounded up below: 30000 / 100000 gives 213, so a
    // block of 4. Enlargement gives 64, a block of 1. Both arguments must be non-zero.
    const uint64_t g = 64ull * denominator / std::min(denominator, numerator);
    uint64_t size = std::max<uint64_t>(1, (g + 63) / 64);
    uint64_t skip = 1;
    // The limit is approximate because the quotient is truncated: with a limit of 8, size 20
    // becomes 10 samples two apart, while 15 stays 15 with step 1.
    if (size > uint64_t(maxSamples)) {
        skip = size / maxSamples;
        size /= skip;
    }
    block = int(size);
    step = int(std::min<uint64_t>(skip, INT32_MAX));
}

// Covers everything around the page, in the order left, below, above and right, and leaves the
// page itself untouched.
void FillBackground(int x, int y, int top, int dw) {
    Colour_Set(27);
    Plot_FilledRectangle(-2, 2, x + 2, -8191, nullptr);
    Plot_FilledRectangle(-2, y, 8191, -8191, nullptr);
    Plot_FilledRectangle(-2, top, 8191, 8191, nullptr);
    Plot_FilledRectangle(x + dw, 2, 8191, -8191, nullptr);
}

}  // namespace

BITMAPINFOHEADER* AllocDib8(int width, int height, HGLOBAL* handle) {
    if (!handle) return nullptr;
    *handle = nullptr;
    if (width <= 0 || height <= 0) return nullptr;
    const uint64_t bytes = sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD) +
                           uint64_t(DibRowBytes(width)) * uint64_t(height);
    // The size is worked out in 64 bits, so large dimensions are refused here instead of wrapping
    // to a small allocation.
    if (bytes > 0x7FFFFFFF) return nullptr;
    // The zeroed block matters: compression 0 is plain RGB, a colour count of 0 means all 256, and
    // palette entries left unset are black.
    HGLOBAL block = GlobalAlloc(GHND, SIZE_T(bytes));
    if (!block) return nullptr;
    auto* dib = static_cast<BITMAPINFOHEADER*>(GlobalLock(block));
    if (!dib) {
        GlobalFree(block);
        return nullptr;
    }
    *handle = block;
    dib->biSize = sizeof(BITMAPINFOHEADER);
    dib->biWidth = width;
    dib->biHeight = height;
    dib->biPlanes = 1;
    dib->biBitCount = 8;
    return dib;
}

void TintGreyPalette(BITMAPINFOHEADER* dib) {
    if (!dib) return;
    RGBQUAD* colours = DibColours(dib);
    colours[31] = {192, 192, 192, 0};
    const RGBQUAD paper = g_dibColourTable[12];
    // The factor runs from 255/255 at entry 32 down to 48/255 at entry 239, so a paper channel of
    // 255 ends at 48. Entries 0-30 and 240-255 are not written and stay black in a block from
    // AllocDib8.
    for (int i = kPaperEntry; i <= 239; ++i) {
        colours[i].rgbBlue = uint8_t(paper.rgbBlue * (287 - i) / 255);
        colours[i].rgbGreen = uint8_t(paper.rgbGreen * (287 - i) / 255);
        colours[i].rgbRed = uint8_t(paper.rgbRed * (287 - i) / 255);
        colours[i].rgbReserved = 0;
    }
}

void DrawPageBitmap(const PageImageStore* store, POINT* position, const PageScale& scale,
                    RECT* clip, bool dimmed) {
    if (!store || !position) return;
    if (clip && (clip->right < clip->left || clip->bottom < clip->top)) return;
    if (!scale.numeratorX || !scale.numeratorY || !scale.denominatorX || !scale.denominatorY)
        return;

    const int x = position->x, y = position->y;
    // Multiplied in 64 bits and capped at 2^24, which leaves room for the int additions that
    // follow.
    const int dw = int(std::min<int64_t>(int64_t(scale.numeratorX) * store->width / scale.denominatorX, 1 << 24));
    const int dh = int(std::min<int64_t>(int64_t(scale.numeratorY) * store->height / scale.denominatorY, 1 << 24));
    const int top = y + dh;
    // Set before the visibility test, so a caller gets the page top even when the page is out of
    // view; the early returns above leave it unchanged.
    position->y = -top;

    RECT whole{x, -top, x + dw, -y};
    // A reference: narrowing `clip` below narrows `area` with it.
    RECT& area = clip ? *clip : whole;
    int firstColumn = 0, lastColumn = dw, firstRow = 0, lastRow = dh;
    if (clip) {
        firstColumn = clip->left - x;
        lastColumn = clip->right - x;
        firstRow = clip->top + top;
        lastRow = clip->bottom + top;
        if (firstColumn < 0) firstColumn = 0, clip->left = x;
        // With x = 10, dw = 100 and a clip of 50 to 200, columns 40 to 99 are drawn and right
        // becomes 110. The bitmap is 61 wide, so its last column stays black until FillBackground
        // paints from x + dw.
        if (lastColumn >= dw) lastColumn = dw - 1, clip->right = x + dw;
        if (firstRow < 0) firstRow = 0, clip->top = -top;
        if (lastRow >= dh) lastRow = dh - 1, clip->bottom = -top + dh;
    }
    const bool visible = area.right > area.left && area.bottom > area.top &&
                         firstColumn <= lastColumn && firstRow <= lastRow;
    if (!visible) {
        FillBackground(x, y, top, dw);
        return;
    }

    const bool grey = store->area8Bit != nullptr;
    SpriteGeometry sprite;
    // A non-null result is an error. The name must match as well, so a sprite stored under another
    // name is not drawn.
    if (Sprite_Geometry(grey ? store->area8Bit : store->area1Bit, store->spriteName, &sprite))
        return;
    if (sprite.bitsPerPixel != (grey ? 8 : 1)) return;

    HGLOBAL block = nullptr;
    // When the memory cannot be had only the picture is left out; overlay, background and frame
    // are still drawn.
    if (BITMAPINFOHEADER* dib = AllocDib8(area.right - area.left + 1, area.bottom - area.top + 1, &block)) {
        TintGreyPalette(dib);
        int gx, sx, gy, sy;
        BlockSize(scale.numeratorX, scale.denominatorX, 8, gx, sx);
        BlockSize(scale.numeratorY, scale.denominatorY, 32, gy, sy);
        const int weight = 2048 / (gx * gy);
        // The smaller of the two sizes bounds the sampling, so a store and sprite that disagree
        // cannot lead to reads outside the rows.
        const int imageWidth = std::min(store->width, sprite.width);
        const int imageHeight = std::min(store->height, sprite.height);
        const uint32_t stride = DibRowBytes(dib->biWidth);
        uint8_t* bits = DibBits(dib);
        for (int r = firstRow; r <= lastRow; ++r) {
            const int n = int(std::trunc(double(r) * scale.denominatorY / scale.numeratorY));
            // The DIB is bottom-up, so the first visible row goes into its last line.
            uint8_t* out = bits + uint64_t(dib->biHeight - 1 - (r - firstRow)) * stride;
            if (n < 0 || n >= imageHeight) continue;
            const int rowEnd = int(std::min<int64_t>(imageHeight, int64_t(n) + int64_t(sy) * gy));
            for (int c = firstColumn; c <= lastColumn; ++c) {
                const int q = int(std::trunc(double(c) * scale.denominatorX / scale.numeratorX));
                if (q < 0 || q >= imageWidth) continue;
                const int columnEnd = int(std::min<int64_t>(imageWidth, int64_t(q) + int64_t(sx) * gx));
                int value;
                if (!grey) {
                    int count = 0;
                    for (int row = n; row < rowEnd; row += sy) {
                        const uint8_t* line = sprite.pixels + uint64_t(row) * sprite.rowBytes;
                        // The leftmost pixel of a byte is its lowest bit.
                        for (int k = q; k < columnEnd; k += sx) count += (line[k >> 3] >> (k & 7)) & 1;
                    }
                    // Ink saturates at half coverage: in a 2 x 2 block the weight is 512, so one
                    // ink pixel gives level 4 (entry 160) and two give 8, which is drawn black.
                    const int u = (count * weight * 2) >> 8;
                    value = u > 7 ? 0 : kInkSteps[u];
                } else {
                    int64_t sum = 0, samples = 0;
                    for (int row = n; row < rowEnd; row += sy) {
                        const uint8_t* line = sprite.pixels + uint64_t(row) * sprite.rowBytes;
                        for (int k = q; k < columnEnd; k += sx, ++samples) sum += line[k];
                    }
                    // The mean is doubled, and results up to 64 become paper, which drops faint
                    // background: a mean of 20 gives 40 and so paper, a mean of 100 gives entry
                    // 200.
                    const int a = int(std::min<int64_t>(255, samples ? 2 * sum / samples : 0));
                    value = a > 64 ? a : kPaperEntry;
                }
                if (dimmed) value = (value - kPaperEntry) / 3 + kPaperEntry;
                out[c - firstColumn] = uint8_t(value);
            }
        }
        StretchDIBits(g_hdcCurrent, area.left, area.top, dib->biWidth, dib->biHeight, 0, 0,
                      dib->biWidth, dib->biHeight, bits, reinterpret_cast<BITMAPINFO*>(dib),
                      DIB_RGB_COLORS, SRCCOPY);
        GlobalUnlock(block);
        GlobalFree(block);
    }

    // The overlay belongs to the main page image alone, and the record index is checked against
    // both bounds before it is used.
    if (store == &g_pageImage && g_currentPageRecord >= 0 && g_currentPageRecord < g_pageRecordCount &&
        g_currentPageRecord < kPageRecords &&
        (g_pageRecords[g_currentPageRecord].flags & kPageRecordOverlay)) {
        const uint32_t overlayScale[4] = {scale.numeratorX, scale.numeratorY, scale.denominatorX,
                                          scale.denominatorY};
        DrawPageOverlay(x, top, overlayScale);
    }

    FillBackground(x, y, top, dw);
    Colour_Set(2);
    Draw_Rectangle(x, top, dw, -dh, 0);
    Colour_Set(1);
    // A 4-pixel shadow along the right and lower edges, shifted by 4. It lies outside the page, so
    // FillBackground must have run before it.
    Plot_FilledRectangle(x + dw, top - 4, 4, -dh, nullptr);
    Plot_FilledRectangle(x + 4, y, dw, -4, nullptr);
}

void ReplaceColourInRect(int x1, int y1, int x2, int y2, int fromIndex, int toIndex) {
    if (x1 == x2 || !g_hdcCurrent) return;
    if (fromIndex < 0 || fromIndex >= kColourTableSize || toIndex < 0 || toIndex >= kColourTableSize)
        return;
    const RECT& update = g_redrawRect;
    // Turns y-up rows into device rows with one extra row on top: y1 = -99 and y2 = -120 give rows
    // 98 to 119 before the cut to the redraw rectangle.
    const int top = std::max(std::min(-y1, -y2) - 1, int(update.top));
    const int bottom = std::min(std::max(-y1, -y2), int(update.bottom));
    const int left = std::max(x1, int(update.left));
    const int right = std::min(x2 + 1, int(update.right));
    if (top >= bottom || left >= right) return;
    const int width = right - left, height = bottom - top;

    HDC dc = g_hdcCurrent;
    if (g_hPalette) SelectPalette(dc, g_hPalette, FALSE);
    HDC memory = CreateCompatibleDC(dc);
    if (!memory) return;
    HBITMAP copy = CreateCompatibleBitmap(dc, width, height);
    if (!copy) {
        DeleteDC(memory);
        return;
    }
    HGDIOBJ old = SelectObject(memory, copy);
    if (g_hPalette) SelectPalette(memory, g_hPalette, FALSE);
    BitBlt(memory, 0, 0, width, height, dc, left, top, SRCCOPY);
    // The copy has to be out of the DC before ImageList_AddMasked can use it.
    SelectObject(memory, old);
    DeleteDC(memory);

    const COLORREF from = g_colourTable[fromIndex];
    const bool manyColours = GetDeviceCaps(dc, BITSPIXEL) > 8;
    // The mask must be the colour as the device really shows it, otherwise no copied pixel would
    // equal it.
    const COLORREF mask = manyColours ? GetNearestColor(dc, from) : NearestPaletteColour(from);
    HIMAGELIST list = ImageList_Create(width, height, 0xFF, 1, 0);
    if (list) ImageList_AddMasked(list, copy, mask);
    // The image list holds its own copy of the pixels, so the bitmap can go now, also when no list
    // was created.
    DeleteObject(copy);
    if (!list) return;
    // Pixels of the masked colour are transparent in the list, and ILD_NORMAL fills them with this
    // background colour; the others are drawn back unchanged.
    ImageList_SetBkColor(list, GetNearestColor(dc, g_colourTable[toIndex]));
    ImageList_DrawEx(list, 0, dc, left, top, width, height, CLR_DEFAULT, CLR_DEFAULT, ILD_NORMAL);
    ImageList_Destroy(list);
}
