// An undo push and an undo on a 200-page score, and tracking the pointer over
// a full object table (4096 objects in 64 rows).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/globals.h"
#include "app/resources/strings.h"
#include "render/render.h"
#include "render/view/object_table.h"
#include "render/view/page_painter.h"
#include "render/view/transform.h"
#include "score/doc/score_file.h"
#include "score/doc/score_undo.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/score_session.h"
#include "score/view/score_view_state.h"
#include "score/view/selection.h"
#include "support/bench_score.h"
#include "support/temp_shared_folder.h"

namespace {

// Four staves, 200 pages of four systems of four bars of quarter rests.
void BuildLongScore() {
    g_scoreFormatVersion = 5;
    // Slot 0, which gets 200 bare page ends, is counted too, so the four staves are slots 1 to 4.
    g_staffCount = 5;
    g_pageWidth = 2100;
    g_pageHeight = 2970;
    g_staffSpace = 60;
    // These five bytes open the stream once, not on each page. A page then takes 4 * (4 * 9 + 1) +
    // 1 = 149 bytes, which with the closing 0x90 gives 29,806 bytes a staff.
    std::vector<uint8_t> staff = {0x09, 0x00, 0x02, 0x23, 0x02};
    for (int page = 0; page < 200; ++page) {
        for (int system = 0; system < 4; ++system) {
            for (int bar = 0; bar < 4; ++bar) {
                for (int beat = 0; beat < 4; ++beat) staff.insert(staff.end(), {0x55, 0x00});
                staff.push_back(0x00);
            }
            staff.push_back(0x80);
        }
        staff.push_back(0x88);
    }
    staff.push_back(0x90);
    bench_score::SetStream(0, std::vector<uint8_t>(200, 0x88));
    for (int slot = 1; slot < 5; ++slot) bench_score::SetStream(slot, staff);
    CountScorePages();
    g_currentPage = 1;
    // Pages are numbered from 1, and the loop needs the g_pageCount that CountScorePages takes
    // from the new streams.
    for (int p = 1; p <= g_pageCount; ++p) g_pageLinks[p] = PageLink{-1, 300, p};
}

void BM_PushAndUndo(benchmark::State& state) {
    RegisterStringTable();
    test_signals::TempSharedFolder folder;
    BuildLongScore();
    ResetScoreUndo();
    for (auto _ : state) {
        // Each push is followed by an undo in the same iteration, so that undo steps do not pile
        // up while the loop runs.
        PushScoreUndo();
        g_scoreUndoSaved = 1;
        UndoScore();
    }
    ResetScoreUndo();
    FreeStaffStreams();
    // The streams are gone, so no page may stay counted for the next benchmark.
    g_pageCount = 0;
}
BENCHMARK(BM_PushAndUndo)->Unit(benchmark::kMillisecond);

void BM_HoverOverFullTable(benchmark::State& state) {
    g_scoreZoom = 1;
    g_staffCount = 2;
    g_pageCount = 1;
    g_currentPage = 1;
    // Object i points to offset 2 * i, so two bytes per entry keep even the last offset inside the
    // stream.
    bench_score::SetStream(1, std::vector<uint8_t>(2 * kObjectTableEntries, 0x55));
    for (int i = 0; i < kObjectTableEntries; ++i) {
        const int row = i / 64;
        // Object 130 is in row 2, column 2: 40 to 50 across, 200 to 220 down, stream offset 260.
        // The gap of 10 between neighbours lets the pointer fall between objects too.
        g_objectTable[i] = ScoreObjectRef{static_cast<int16_t>(20 * (i % 64)),
                                          static_cast<int16_t>(20 * (i % 64) + 10),
                                          static_cast<int16_t>(100 * row),
                                          static_cast<int16_t>(100 * row + 20),
                                          1,
                                          2 * i,
                                          row};
        g_elementPlaces[i] = ElementPlace{i, i + 5, 0, 5};
    }
    g_objectCount = kObjectTableEntries;
    g_elementPlaceCount = kMaxElementPlaces;
    for (int r = 0; r < 64; ++r) {
        // The middle is that of the objects, which are 20 high. The band of a row reaches 30
        // beyond them on both sides, which leaves 20 free between bands.
        g_rowMiddle[r] = 100 * r + 10;
        g_rowTop[r] = 100 * r - 30;
        g_rowBottom[r] = 100 * r + 50;
    }
    g_paintRowCount = g_viewRowCount = 64;
    g_pageViewWidth = 2000;
    g_pageViewHeight = 7000;
    int32_t step = 0;
    for (auto _ : state) {
        // The table spans 64 * 20 = 1280 by 64 * 100 = 6400. 37 and 53 share no factor with these,
        // so the pointer jumps about widely before it repeats: step 100 gives 1140 and 5300, the
        // corner of object 3449.
        g_pointerX = (step * 37) % 1280;
        g_pointerY = (step * 53) % 6400;
        ++step;
        PaintScoreView(false);
        benchmark::DoNotOptimize(g_currentObject);
    }
    // The object table holds offsets into the stream freed below, so its count must go to zero
    // with it.
    g_objectCount = 0;
    g_elementPlaceCount = 0;
    g_paintRowCount = g_viewRowCount = 0;
    FreeStaffStreams();
    g_pageCount = 0;
    // The zoom is global, and the value 1 was meant for this run only.
    g_scoreZoom = 1.33;
}
BENCHMARK(BM_HoverOverFullTable);

}  // namespace
