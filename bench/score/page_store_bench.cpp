// Saving and loading the data file of a full page: 64 five-line staves with
// their line rows (about 650 KiB) and 4096 element places.
#include <benchmark/benchmark.h>

#include <cstring>

#include "app/resources/strings.h"
#include "score/doc/score_file.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/page/staff_geometry.h"
#include "support/temp_shared_folder.h"

namespace {

// Times writing and reading the data of one page whose staff and place tables are full.
// BuildFullPage sets the globals to be saved, and the load benchmark saves once before its loop so
// that LoadPageData has a file to read. In both benchmarks the temporary folder object is made
// first and lives until the loop has ended.
void BuildFullPage() {
    g_staffCount = 65;
    g_pageWidth = 2100;
    g_pageHeight = 2970;
    g_pageCount = 1;
    g_currentPage = 1;
    g_pageLinks[1] = PageLink{1, 300, 0x55};
    g_pageKeys[1] = 0x55;
    g_pageDataStamps[1] = 9;
    g_pageDpi = 300;
    for (int s = 0; s < kMaxPageStaves; ++s) {
        const auto top = static_cast<int16_t>(100 + 50 * s);
        g_pageStaffRecords[s] = PageStaffRecord{
            100,  top, 2400, static_cast<int16_t>(top + 40), 0,   static_cast<int16_t>(s / 4),
            5,    1,   1250, static_cast<int16_t>(top + 20), top, 0,
            10.0, -1,  -1};
        // The record must be filled in first, because the tracking gets a pointer to it.
        TrackStaffLines(s, &g_pageStaffRecords[s], nullptr);
    }
    g_staffRecordCount = kMaxPageStaves;
    for (int i = 0; i < kMaxElementPlaces; ++i) {
        // The remainders make positions repeat: place 2500 runs from 500 to 520 and from 2600 to
        // 2620.
        g_elementPlaces[i] = ElementPlace{i % 2000, i % 2000 + 20, 100 + i % 3000, 120 + i % 3000};
        g_elementPlaceTags[i] = static_cast<float>(i);
    }
    g_elementPlaceCount = kMaxElementPlaces;
}

void BM_SavePageData(benchmark::State& state) {
    RegisterStringTable();
    test_signals::TempSharedFolder folder;
    BuildFullPage();
    for (auto _ : state) SavePageData(false);
}
BENCHMARK(BM_SavePageData)->Unit(benchmark::kMillisecond);

void BM_LoadPageData(benchmark::State& state) {
    RegisterStringTable();
    test_signals::TempSharedFolder folder;
    BuildFullPage();
    SavePageData(false);
    for (auto _ : state) {
        LoadPageData();
        benchmark::DoNotOptimize(g_elementPlaceCount);
    }
}
BENCHMARK(BM_LoadPageData)->Unit(benchmark::kMillisecond);

}  // namespace
