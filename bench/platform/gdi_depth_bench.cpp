// Small primitives on a page-sized DIB section at each depth: drawing into 24-
// and 8-bit bitmaps should cost about what it costs at 32 bits, not the size
// of the bitmap per primitive.
#include <benchmark/benchmark.h>

#include "platform/win32.h"

namespace {

void SmallPrimitivesOnAPage(benchmark::State& state) {
    const int depth = int(state.range(0));
    constexpr int kWidth = 1000, kHeight = 1400, kPrimitives = 2000;
    struct {
        BITMAPINFOHEADER header;
        RGBQUAD colours[256];
    } info{};
    info.header = {40, kWidth, kHeight, 1, WORD(depth), BI_RGB, 0, 0, 0, 0, 0};
    for (int i = 0; i < 256; ++i) info.colours[i] = {BYTE(i), BYTE(i), BYTE(i), 0};
    HDC dc = CreateCompatibleDC(nullptr);
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS,
                                      &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, bitmap);
    HBRUSH grey = CreateSolidBrush(RGB(96, 96, 96));
    for (auto _ : state) {
        for (int i = 0; i < kPrimitives; ++i) {
            int x = (i * 37) % (kWidth - 20), y = (i * 53) % (kHeight - 20);
            switch (i % 3) {
                case 0:
                    MoveToEx(dc, x, y, nullptr);
                    LineTo(dc, x + 15, y + 7);
                    break;
                case 1: {
                    RECT r{x, y, x + 9, y + 6};
                    FillRect(dc, &r, grey);
                    break;
                }
                default:
                    Ellipse(dc, x, y, x + 8, y + 8);
            }
        }
        GdiFlush();  // the program's view of the bits is complete
        benchmark::DoNotOptimize(bits);
    }
    state.SetItemsProcessed(state.iterations() * kPrimitives);
    SelectObject(dc, old);
    DeleteObject(grey);
    DeleteObject(bitmap);
    DeleteDC(dc);
}
BENCHMARK(SmallPrimitivesOnAPage)->Arg(32)->Arg(24)->Arg(8)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
