// Reducing a strip of a 600-dpi 1-bit A4 page image (4961 x 7016 pixels) for
// the image strip pane at three zooms: 1000 x 120 display pixels each.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "platform/win32.h"
#include "render/pageimages/page_images.h"
#include "render/pageimages/sprites.h"
#include "render/render.h"
#include "score/page/page_image.h"

namespace {

constexpr int kWidth = 4961, kHeight = 7016;
constexpr int kStripWidth = 1000, kStripHeight = 120;

struct A4Page {
    A4Page() {
        const uint32_t bytes = SpriteAreaBytes(kWidth, kHeight, kSpriteMode1Bit);
        area.assign(bytes, 0);
        std::memcpy(area.data(), &bytes, 4);
        Sprite_Create(area.data(), "page", kWidth, kHeight, kSpriteMode1Bit);
        const uint32_t rowBytes = (bytes - 60) / kHeight;
        // Staff lines every 25 rows, 5 in a staff, and some scattered ink.
        for (int y = 0; y < kHeight; ++y) {
            uint8_t* row = &area[60 + size_t(y) * rowBytes];
            if (y % 200 < 125 && y % 25 < 3) std::memset(row + 40, 0xFF, rowBytes - 80);
            for (uint32_t x = (y * 7) % 97; x < rowBytes; x += 97) row[x] = 0x5A;
        }
        store.width = kWidth;
        store.height = kHeight;
        store.area1Bit = area.data();
        std::strcpy(store.spriteName, "page");
    }
    std::vector<uint8_t> area;
    PageImageStore store;
};

void BM_ImageStrip(benchmark::State& state) {
    static A4Page page;
    const uint32_t zoomThousandths = uint32_t(state.range(0));
    BITMAPINFO info{};
    info.bmiHeader = {40, kStripWidth, -kStripHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    g_hdcCurrent = dc;
    const PageScale scale{zoomThousandths, zoomThousandths, 1000, 1000};
    for (auto _ : state) {
        // The strip around the middle of the page.
        POINT position{-40, -int(int64_t(kHeight) * zoomThousandths / 2000) - kStripHeight / 2};
        RECT clip{0, 0, kStripWidth - 1, kStripHeight - 1};
        DrawPageBitmap(&page.store, &position, scale, &clip, false);
        benchmark::ClobberMemory();
    }
    g_hdcCurrent = nullptr;
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
}
BENCHMARK(BM_ImageStrip)->Arg(500)->Arg(1330)->Arg(4000)->Unit(benchmark::kMicrosecond);

}  // namespace
