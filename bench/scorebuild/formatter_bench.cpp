// The formatter on a system at the page's capacity: 4096 noteheads and 1024
// symbols over 16 staves.  Candidates are found by linear scans, so the cost
// grows with elements x records.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "score/model.h"
#include "score/page/page_store.h"
#include "scorebuild/create_score.h"
#include "scorebuild/format/formatter.h"
#include "scorebuild/format/page_streams.h"

namespace {

// Fills one page with synthetic staves, noteheads and symbols up to the store's limits, then times
// FormatSystem over it. The page is refilled and the work streams emptied with the clock stopped,
// so each timed call starts from the same input. The formatter also reads globals, which are set
// once before the loop; the work streams are released after it.
constexpr int kFormatterStaves = 16;

// Rewrites the whole page from zeroed records, so nothing from an earlier run survives. Staves sit
// 150 apart, from top 200 to top 2450, and the height of 48 is four spaces of 12 between five
// lines.
void Fill(PageSymbols& page) {
    page.symbolCount = page.noteheadCount = 0;
    for (int s = 0; s < kFormatterStaves; ++s) {
        StaffRecord& r = page.staves[s];
        r = StaffRecord{};
        r.left = 100;
        r.top = static_cast<int16_t>(200 + 150 * s);
        r.bottom = static_cast<int16_t>(r.top + 48);
        r.lineCount = 5;
        r.systemId = 1;
        r.staffNumber = static_cast<int16_t>(s + 1);
        r.lineSpacing = 12;
    }
    for (int i = 0; i < kNoteheadLimit; ++i) {
        NoteheadRecord& h = page.noteheads[page.noteheadCount++];
        h = NoteheadRecord{};
        h.staff = static_cast<int16_t>(i % kFormatterStaves);
        // The column moves on every 32 noteheads, so i = 0 and i = 16 share x 150 on staff 0 and i
        // = 32 starts the next column at 178.
        h.x1 = static_cast<int16_t>(150 + (i / kFormatterStaves / 2) * 28);
        h.x2 = static_cast<int16_t>(h.x1 + 16);
        h.position = static_cast<int16_t>(10 + (i % 2) * 4);
        h.duration = 4;
    }
    for (int i = 0; i < kSymbolLimit; ++i) {
        SymbolRecord& s = page.symbols[page.symbolCount++];
        s = SymbolRecord{};
        s.staff = static_cast<int16_t>(i % kFormatterStaves);
        s.type = static_cast<int16_t>(i % 3 == 0 ? 48 : 65);
        // The step of 112 is four notehead columns, and each symbol ends where such a column
        // begins: 140 + 10 = 150.
        s.x1 = static_cast<int16_t>(140 + (i / kFormatterStaves) * 112);
        s.x2 = static_cast<int16_t>(s.x1 + 10);
        s.topStep = 4;
        s.bottomStep = 12;
    }
}

void BM_FormatSystemAtCapacity(benchmark::State& state) {
    PageSymbols page{};
    if (!AllocatePageSymbols(&page)) {
        state.SkipWithError("no memory");
        return;
    }
    g_pageDpi = 300;
    // One more than the staves, as slot 0 is not a staff.
    g_staffCount = kFormatterStaves + 1;
    g_scoreFormatVersion = 5;
    g_scoreFromTracks = 1;
    for (auto _ : state) {
        state.PauseTiming();
        Fill(page);
        for (int slot = 0; slot < kStreamSlots; ++slot) g_workStreamLengths[slot] = 0;
        g_workElementPlaceCount = 0;
        state.ResumeTiming();
        benchmark::DoNotOptimize(FormatSystem(&page, 0, kFormatterStaves));
    }
    for (int slot = 0; slot < kStreamSlots; ++slot) {
        // Pointer, length and capacity are cleared together, since the benchmark function can be
        // called again in the same process.
        std::free(g_workStreams[slot]);
        g_workStreams[slot] = nullptr;
        g_workStreamLengths[slot] = g_workStreamCapacities[slot] = 0;
    }
    g_scoreFromTracks = 0;
    FreePageSymbols(&page);
}
BENCHMARK(BM_FormatSystemAtCapacity)->Unit(benchmark::kMillisecond);

}  // namespace
