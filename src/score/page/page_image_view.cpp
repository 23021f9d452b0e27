// The scanned page view: zoom, fit and turns of the page image (page_image_view.h).
#include "score/page/page_image_view.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "app/globals.h"
#include "render/pageimages/sprites.h"
#include "score/page/page_image.h"
#include "score/render_services.h"
#include "unicode/utils/winstate.h"

int32_t g_pageZoomPercent = 100;
uint8_t g_pageZoomFits = 0;
int32_t g_locatedStaffCount = 0;

namespace {

bool HasImage() {
    return g_pageImage.area1Bit && g_pageImage.width > 0 && g_pageImage.height > 0;
}

// Pixels of a 1-bit or 8-bit sprite as one byte each, top row first.
std::vector<uint8_t> ReadPixels(const SpriteGeometry& g) {
    // The result is packed at width bytes per row, without the sprite's row padding.
    std::vector<uint8_t> pixels(size_t(g.width) * g.height);
    for (int32_t y = 0; y < g.height; ++y) {
        const uint8_t* row = g.pixels + size_t(y) * g.rowBytes;
        // In a 1-bit row the lowest bit is the leftmost pixel: x 10 is bit 2 of byte 1.
        for (int32_t x = 0; x < g.width; ++x)
            pixels[size_t(y) * g.width + x] =
                g.bitsPerPixel == 1 ? (row[x >> 3] >> (x & 7)) & 1 : row[x];
    }
    return pixels;
}

// Reads the geometry afresh, because Turn may have rebuilt the sprite at another size. pixels must
// be packed at that new width.
void WritePixels(uint8_t* area, const std::vector<uint8_t>& pixels) {
    SpriteGeometry g{};
    if (Sprite_Geometry(area, nullptr, &g)) return;
    // The same address as g.pixels, reached through the writable area pointer.
    uint8_t* base = area + (g.pixels - area);
    // The 1-bit branch only sets bits, so old ones must be cleared first.
    std::memset(base, 0, size_t(g.rowBytes) * g.height);
    for (int32_t y = 0; y < g.height; ++y) {
        uint8_t* row = base + size_t(y) * g.rowBytes;
        for (int32_t x = 0; x < g.width; ++x) {
            const uint8_t value = pixels[size_t(y) * g.width + x];
            if (g.bitsPerPixel == 1)
                row[x >> 3] |= uint8_t((value & 1) << (x & 7));
            else
                row[x] = value;
        }
    }
}

// Turns one sprite area: a quarter turn makes the sprite anew at the swapped
// size, which must fit the area's capacity (its first word).
bool CanTurn(const uint8_t* area, bool quarter) {
    // Only tests and changes nothing, so TurnPage can ask about both pictures before touching
    // either. A half turn keeps the size and needs no capacity test.
    SpriteGeometry g{};
    if (!area || Sprite_Geometry(area, nullptr, &g) || (g.bitsPerPixel != 1 && g.bitsPerPixel != 8))
        return false;
    if (!quarter) return true;
    uint32_t capacity;
    std::memcpy(&capacity, area, 4);
    // Height and width are passed swapped, as the turned sprite will have them. A result of zero
    // counts as not fitting.
    const uint32_t needed = SpriteAreaBytes(g.height, g.width, g.mode);
    return needed && needed <= capacity;
}

// Needs an area that CanTurn has accepted. quarters is 2 for a half turn, 1 for clockwise,
// anything else for counter-clockwise. The pixels are copied out first because the area is then
// rebuilt and overwritten in place.
void Turn(uint8_t* area, int quarters) {
    SpriteGeometry g{};
    Sprite_Geometry(area, nullptr, &g);
    const std::vector<uint8_t> from = ReadPixels(g);
    const int32_t w = g.width, h = g.height;
    std::vector<uint8_t> to(from.size());
    const bool quarter = quarters != 2;
    const int32_t newWidth = quarter ? h : w;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            int32_t nx, ny;
            if (quarters == 2) {
                nx = w - 1 - x;
                ny = h - 1 - y;
            } else if (quarters == 1) {  // clockwise
                // With h 3 the top-left pixel (0, 0) goes to (2, 0), the top-right corner.
                nx = h - 1 - y;
                ny = x;
            } else {
                // With w 4 the top-left pixel (0, 0) goes to (0, 3), the bottom-left corner.
                nx = y;
                ny = w - 1 - x;
            }
            to[size_t(ny) * newWidth + nx] = from[size_t(y) * w + x];
        }
    if (quarter) {
        char name[kSpriteNameBytes] = {};
        // The name is saved before Sprite_Create writes over the area that holds it, and its last
        // byte is forced to zero so that it is terminated.
        std::memcpy(name, area + kSpriteAreaHeaderBytes + 4, kSpriteNameBytes);
        name[kSpriteNameBytes - 1] = 0;
        Sprite_Create(area, name, h, w, g.mode);
    }
    WritePixels(area, to);
}

void TurnPage(int quarters) {
    if (!HasImage()) return;
    const bool quarter = quarters != 2;
    // Both pictures turn or neither, so they keep the same size.
    if (!CanTurn(g_pageImage.area1Bit, quarter)) return;
    if (g_pageImage.area8Bit && !CanTurn(g_pageImage.area8Bit, quarter)) return;
    Turn(g_pageImage.area1Bit, quarters);
    if (g_pageImage.area8Bit) Turn(g_pageImage.area8Bit, quarters);
    // The store's size must follow the sprites, as the zoom functions compute from it.
    if (quarter) std::swap(g_pageImage.width, g_pageImage.height);
}

bool ScannedViewOpen() {
    return IsRealHandle(g_hwndScannedView) && IsWindow(g_hwndScannedView);
}

}  // namespace

void ShowPageImagePane() {}

// The tighter direction decides: a 500 by 400 client and a 1000 by 2000 image give 50 and 20, so
// 20. The clamp keeps a view of zero size from giving 0 percent.
int32_t ComputeFitZoomPercent() {
    if (!HasImage() || !ScannedViewOpen()) return 100;
    RECT client{};
    GetClientRect(g_hwndScannedView, &client);
    const int64_t across = int64_t(client.right) * 100 / g_pageImage.width;
    const int64_t down = int64_t(client.bottom) * 100 / g_pageImage.height;
    return static_cast<int32_t>(std::clamp<int64_t>(std::min(across, down), 1, 999));
}

// Uses a clamped copy of g_pageZoomPercent and leaves the global itself alone. Without an image
// the extent becomes zero; an image 1000 wide at 50 percent gets 500.
void ApplyPageZoom() {
    if (!ScannedViewOpen()) return;
    const int64_t percent = std::clamp(g_pageZoomPercent, 1, 999);
    const int64_t width = HasImage() ? g_pageImage.width * percent / 100 : 0;
    const int64_t depth = HasImage() ? g_pageImage.height * percent / 100 : 0;
    // The work area runs down from y 0, so its depth is negative.
    Window_SetExtent(g_hwndScannedView, -static_cast<int32_t>(depth), static_cast<int32_t>(width));
    InvalidateRect(g_hwndScannedView, nullptr, FALSE);
}

void RotatePageHalf() {
    TurnPage(2);
}
void RotatePageQuarter(bool clockwise) {
    // Three clockwise quarters equal one counter-clockwise.
    TurnPage(clockwise ? 1 : 3);
}
void StopStaffLocateMode(bool) {}
