// Painting a dense score page (16 staves in 4 systems, about 4000 objects)
// on screen at two zooms, and laying 50 pages out without drawing.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "platform/win32.h"
#include "render/drawing/fonts.h"
#include "render/render.h"
#include "render/view/page_painter.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/view/score_view_layout.h"
#include "score/view/score_view_state.h"
#include "support/bench_score.h"

namespace {

// Encodes a score page as one byte stream per staff, hands the streams to the score model and
// times PaintScorePage on it. One DensePage serves both benchmarks: it is built on the first call
// of Page and sets the globals the painter works with, so a benchmark only has to set the zoom.
// Painting goes to an off-screen bitmap.
constexpr int kPaintStaves = 16;
constexpr int kSystems = 4;
constexpr int kBarsPerSystem = 12;

struct DensePage {
    DensePage() {
        // A writable array, since mkdtemp replaces the six X characters in place.
        char pattern[] = "/tmp/melvanta-bench-XXXXXX";
        folder = mkdtemp(pattern);
        platform::testing::gdi::SetWindowsFolder(folder + "/Windows");
        Glyph_InitTable();
        for (int i = 0; i < kColourTableSize; ++i) g_colourTable[i] = RGB(i, 100, 0);
        bench_score::SetStream(0, {0x88, 0x90});
        for (int staff = 0; staff < kPaintStaves; ++staff) {
            std::vector<uint8_t> s;
            for (int system = 0; system < kSystems; ++system) {
                // Systems are 16 * 50 + 20 = 820 apart and staves 50, all halved at the end. Staff
                // 15 of system 3 gets (40 + 2460 + 750) / 2 = 1625, stored low byte first as 89
                // and 6.
                const int top = (40 + system * (kPaintStaves * 50 + 20) + staff * 50) / 2;
                s.insert(s.end(), {0x87, 4, 0, 30, 0, static_cast<uint8_t>(top & 255),
                                   static_cast<uint8_t>(top >> 8)});
                if (system == 0) s.insert(s.end(), {0x09, 0, 0x3A, 0x23, 0x02});
                for (int bar = 0; bar < kBarsPerSystem; ++bar) {
                    for (int note = 0; note < 4; ++note) {
                        // Cycles through 12 to 20, each bar starting one step later: bar 11, note
                        // 3 gives 12 + 14 % 9 = 17. With 4 notes in 12 bars, 4 systems and 16
                        // staves the page holds 3,072 notes.
                        const uint8_t position = static_cast<uint8_t>(12 + (bar + note) % 9);
                        const uint8_t beam = note % 2 == 0 ? 0xC0 : 0x40;
                        s.insert(s.end(), {0x0C, 4 << 2, 0, 0, beam, position});
                    }
                    s.push_back(0x00);
                }
                s.push_back(0x80);
            }
            s.insert(s.end(), {0x88, 0x90});
            bench_score::SetStream(staff + 1, s);
        }
        // One more than the staves, because stream 0 counts too and the staves use streams 1 to
        // 16. The count and the streams must be in place before the pages are counted.
        g_staffCount = kPaintStaves + 1;
        CountScorePages();
        g_currentPage = 1;
        g_pageViewWidth = 1400;
        g_pageViewHeight = 4000;
        screen = CreateCompatibleDC(nullptr);
        BITMAPINFO info{};
        // The negative height makes the bitmap top-down, with its first row at the top.
        info.bmiHeader = {40, 1024, -768, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        void* bits = nullptr;
        bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        old = SelectObject(screen, bitmap);
    }
    ~DensePage() {
        // The bitmap has to leave the device context first, as GDI does not delete one that is
        // still selected.
        SelectObject(screen, old);
        DeleteObject(bitmap);
        DeleteDC(screen);
        FreeStaffStreams();
        std::string command = "rm -rf '" + folder + "'";
        (void)std::system(command.c_str());
    }
    std::string folder;
    HDC screen = nullptr;
    HBITMAP bitmap = nullptr;
    HGDIOBJ old = nullptr;
};

DensePage& Page() {
    // Built on first use and kept until the program exits, so the setup cost is paid once, before
    // a timed loop starts.
    static DensePage page;
    return page;
}

void BM_PaintDensePage(benchmark::State& state) {
    DensePage& page = Page();
    // The argument is a percentage: 133 becomes 1.33 and 800 becomes 8.0.
    g_scoreZoom = state.range(0) / 100.0;
    RECT area{0, 0, 1023, 767};
    for (auto _ : state) {
        PaintScorePage(1, 1, page.screen, &area, false);
        benchmark::DoNotOptimize(g_objectCount);
    }
    // Read after the loop, so it shows the object count left by the last paint.
    state.counters["objects"] = g_objectCount;
}
BENCHMARK(BM_PaintDensePage)->Arg(133)->Arg(800)->Unit(benchmark::kMillisecond);

void BM_LayoutFiftyPages(benchmark::State& state) {
    Page();
    g_scoreZoom = 1.33;
    RECT area{0, 0, 100, 100};
    for (auto _ : state) {
        // The counter is not passed on: each iteration makes the same call 50 times, with a null
        // first argument in place of a device context.
        for (int page = 0; page < 50; ++page) PaintScorePage(nullptr, &area, kPaintRepaintAll);
        benchmark::DoNotOptimize(g_objectCount);
    }
}
BENCHMARK(BM_LayoutFiftyPages)->Unit(benchmark::kMillisecond);

}  // namespace
