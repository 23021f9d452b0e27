// The editing engine on large scores: an add (and its delete) on page 1 of a
// 400-page staff, where every later byte and page start moves, and a bar
// line added across 33 staves and deleted again.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/resources/strings.h"
#include "render/render.h"
#include "score/edit/editing.h"
#include "score/edit/insert_state.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/view/selection.h"
#include "support/bench_score.h"

namespace {

// Times pairs of an insert and a delete on synthetic staff streams. Prepare writes the streams,
// counts the pages and then fills the tables of page 1, because FillPageOneTables reads the
// streams it indexes. The benchmarks select an object, set g_insertObject and call
// PlaceInsertObject, then delete the new element so that the score does not grow from one
// iteration to the next.
const std::vector<uint8_t> kChord = {0x0C, 0x14, 0x00, 0x00, 0x20, 0x11};

// Systems of `bars` bars of a chord and a bar line; the pages of one staff.
std::vector<uint8_t> StaffPages(int pages, int systems, int bars) {
    std::vector<uint8_t> stream;
    for (int p = 0; p < pages; ++p) {
        for (int s = 0; s < systems; ++s) {
            // A system of 8 bars takes 2 + 8 * 7 + 1 = 59 bytes. Six of them and the page end 0x88
            // make 355 bytes a page, so 400 pages and the closing 0x90 come to 142,001 bytes.
            stream.insert(stream.end(), {0x09, 0x00});
            for (int b = 0; b < bars; ++b) {
                stream.insert(stream.end(), kChord.begin(), kChord.end());
                stream.push_back(0x00);
            }
            stream.push_back(0x80);
        }
        stream.push_back(0x88);
    }
    stream.push_back(0x90);
    return stream;
}

// The object, placement and row tables of page 1 as a paint leaves them:
// one row per staff and system, elements 10 pixels apart.
void FillPageOneTables(int staves, int systems) {
    g_objectCount = 0;
    g_paintRowCount = 0;
    for (int s = 0; s < systems; ++s) {
        for (int slot = 1; slot <= staves; ++slot) {
            const int32_t row = g_paintRowCount++;
            g_rowFirstElement[row] = g_objectCount;
            int32_t at = 0, system = 0, step = 0;
            // Each row scans the page again from byte 0, where page 1 starts, and keeps only the
            // elements of system s.
            const uint8_t* stream = g_staffStreams[slot];
            while (stream[at] != 0x88) {
                const int32_t size = ScoreElementLength(stream + at);
                // 0x80 closes a system: it moves the count on but gets no table entry.
                if (stream[at] == 0x80) {
                    ++system;
                } else if (system == s) {
                    const int32_t i = g_objectCount++;
                    const int16_t x = static_cast<int16_t>(100 + 10 * step);
                    g_objectTable[i] =
                        ScoreObjectRef{x, static_cast<int16_t>(x + 8), 0, 20, slot, at, row};
                    // The same index must serve both tables. In a row, the opening element stands
                    // at x 100, the first chord at 110 and the first bar line at 120.
                    g_elementPlaces[i] = ElementPlace{x, x + 8, 100 * row, 100 * row + 20};
                    ++step;
                }
                at += size;
            }
            // One past the row's last element, so an empty row would have equal first and last
            // values.
            g_rowLastElement[row] = g_objectCount;
        }
    }
    g_elementPlaceCount = g_objectCount;
}

void Prepare(int staves, int pages, int systems, int bars) {
    RegisterStringTable();
    FreeStaffStreams();
    g_scoreFormatVersion = 5;
    // Stream 0 holds the page texts and is counted too, so the music is in slots 1 to staves.
    g_staffCount = staves + 1;
    // A page without texts is just its end byte, which gives stream 0 as many pages as the staves
    // have.
    std::vector<uint8_t> texts(static_cast<size_t>(pages), 0x88);
    texts.push_back(0x90);
    bench_score::SetStream(0, texts);
    for (int slot = 1; slot <= staves; ++slot) bench_score::SetStream(slot, StaffPages(pages, systems, bars));
    CountScorePages();
    g_currentPage = 1;
    g_pageScalePercent = g_pageScaleBase = 100;
    g_selectionCount = 0;
    g_insertRow = g_currentRow = -2;
    FillPageOneTables(staves, systems);
}

void BM_AddAndDeleteOnFirstOfFourHundredPages(benchmark::State& state) {
    Prepare(1, 400, 6, 8);
    for (auto _ : state) {
        // Entry 0 is the opening element of the first system, so entry 1 is the first chord.
        g_selectedObject = 1;
        std::copy(kChord.begin(), kChord.end(), g_insertChordBuffer);
        g_insertObject = g_insertChordBuffer;
        // No selection is set before the delete, which therefore relies on the one that the insert
        // leaves.
        PlaceInsertObject(false, false, false, false, true);
        DeleteSelectedObject(false, false, false);
    }
    state.counters["stream bytes"] = g_staffStreamLengths[1];
    FreeStaffStreams();
}
BENCHMARK(BM_AddAndDeleteOnFirstOfFourHundredPages)->Unit(benchmark::kMicrosecond);

void BM_BarLineAcrossThirtyThreeStaves(benchmark::State& state) {
    Prepare(33, 1, 2, 8);
    for (auto _ : state) {
        // The 59 bytes of the first system and the two opening bytes of the second put its first
        // chord at offset 61.
        g_selectedObject = FindObjectIndex(1, 2 + 7 * 8 + 1 + 2);  // system 2, first chord
        g_insertBarlineBuffer[0] = 0x00;
        g_insertObject = g_insertBarlineBuffer;
        // 115 falls inside the chord's span in the table, 110 to 118.
        g_pointerPageX = 115;
        PlaceInsertObject(false, false, false, false, true);
        // The six-byte chord ends at offset 67, where the new bar line is looked up. This needs a
        // fresh search, as an insert can shift the table entries.
        g_selectedObject = FindObjectIndex(1, 2 + 7 * 8 + 1 + 2 + 6);
        DeleteSelectedObject(false, false, false);
    }
    state.counters["objects"] = g_objectCount;
    FreeStaffStreams();
}
BENCHMARK(BM_BarLineAcrossThirtyThreeStaves)->Unit(benchmark::kMicrosecond);

}  // namespace
