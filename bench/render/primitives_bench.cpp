// The per-call pen and brush cost every painter pays: 100,000 lines and
// filled rectangles through GDI and through GDI+ on an off-screen bitmap.
#include <benchmark/benchmark.h>

#include "platform/win32.h"
#include "render/drawing/primitives.h"
#include "render/render.h"

namespace {

// Times line and rectangle helpers, with the benchmark argument choosing the route: 0 passes a
// null Graphics for GDI, 1 passes a real one for GDI+. Each run creates its own Surface, which
// sets the current device context and colour, and clears the context again when it goes.
constexpr int kCalls = 100000;

struct Surface {
    Surface() {
        BITMAPINFO info{};
        info.bmiHeader = {40, 1024, -768, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        dc = CreateCompatibleDC(nullptr);
        void* bits = nullptr;
        bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        old = SelectObject(dc, bitmap);
        GdiplusStartupInput input{};
        input.GdiplusVersion = 1;
        // GDI+ has to be started before the Graphics can be created on the next line.
        GdiplusStartup(&token, &input, nullptr);
        GdipCreateFromHDC(dc, &graphics.nativeGraphics);
        g_hdcCurrent = dc;
        g_drawColour = RGB(20, 40, 200);
    }
    ~Surface() {
        // The reverse of the setup: the Graphics goes before GDI+ shuts down and before its device
        // context is deleted.
        GdipDeleteGraphics(graphics.nativeGraphics);
        GdiplusShutdown(token);
        SelectObject(dc, old);
        DeleteObject(bitmap);
        DeleteDC(dc);
        g_hdcCurrent = nullptr;
    }
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
    ULONG_PTR token = 0;
    Graphics graphics;
};

void BM_Lines(benchmark::State& state) {
    Surface surface;
    Graphics* graphics = state.range(0) ? &surface.graphics : nullptr;
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i) {
            // Spreads the calls over x 0 to 999 and y 0 to -699, repeating after 7,000. Call 1500
            // draws from (500, -100) to (520, -105).
            Draw_MoveTo(i % 1000, -(i % 700), graphics);
            Draw_LineTo(i % 1000 + 20, -(i % 700) - 5, 2, kCapsNone, graphics);
        }
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_Lines)->Arg(0)->Arg(1)->ArgName("gdiplus")->Unit(benchmark::kMillisecond);

void BM_FilledRectangles(benchmark::State& state) {
    Surface surface;
    Graphics* graphics = state.range(0) ? &surface.graphics : nullptr;
    for (auto _ : state) {
        for (int i = 0; i < kCalls; ++i)
            Plot_FilledRectangle(i % 1000, -(i % 700), 12, 8, graphics);
    }
    state.SetItemsProcessed(state.iterations() * kCalls);
}
BENCHMARK(BM_FilledRectangles)->Arg(0)->Arg(1)->ArgName("gdiplus")->Unit(benchmark::kMillisecond);

}  // namespace
