// Re-synthesis of one playback block (4096 samples at 44100 Hz, stereo) of a
// generated 60-second track: four overlapping voices of half-second notes,
// each a 48-harmonic contour, on the real clock.  Counters: the share of the
// block's items rendered within the budget, and the model heap allocations
// per block (processed contours; the renderer's own blocks are a fixed four
// per track: the base window set, the note order, the stretched-set table and
// one per stretched hop).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "app/track_part.h"
#include "devices/playback_rate.h"
#include "engine/analysis_pool.h"
#include "engine/internal/resynth_hooks.h"
#include "engine/resynth.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/internal/alloc.h"
#include "model/tracks.h"
#include "steady_contour.h"

namespace {

constexpr double kResynthRate = 44100.0;
constexpr uint32_t kHop = 512;
uint32_t g_rendered = 0;

void BuildResynthTrack() {
    CreateTrackPartMutexes();
    if (!g_sineTable) BuildSineTable();
    RemoveAllTracks(FALSE, FALSE);
    Model_ResetGlobals();
    MVAddTrack(0, 1, FALSE, TRUE);
    g_currentTrack = 0;
    g_playbackRate = 44100;
    TrackRecord& track = g_tracks[0];
    track.waveFormat.nSamplesPerSec = 44100;
    track.hopSamples = kHop;
    track.secondsPerFrame = kHop / kResynthRate;
    const int32_t frames = static_cast<int32_t>(0.5 / track.secondsPerFrame);
    // A new note every 1/8 s, each lasting 0.5 s: four sound at once.
    for (int n = 0; n < 480; ++n) {
        MVAddNote(0, 0);
        NoteRecord& note = track.noteLists[0].notes[track.noteLists[0].count - 1];
        InitNoteRecord(&note, 1);
        note.start = note.analysedStart = note.notatedStart = n * 0.125f;
        note.end = note.analysedEnd = note.notatedEnd = note.start + 0.5f;
        const double f0 = 110.0 * std::pow(2.0, (n * 7 % 24) / 12.0);
        note.chord[0].frequency = static_cast<float>(f0);
        note.chord[0].level = 255;
        note.chord[0].contour = bench_support::SteadyContour(f0, frames, kMaxHarmonics, kHop, kResynthRate);
    }
}

void BM_ResynthesiseBlock(benchmark::State& state) {
    BuildResynthTrack();
    const uint32_t length = ResynthBlockLength();
    std::vector<float> block(length * 2);
    g_resynthItemRendered = [](uint32_t) { ++g_rendered; };
    int32_t first = 0;
    uint64_t rendered = 0, collected = 0, blocks = 0;
    model_testing::ResetAllocations();
    for (auto _ : state) {
        std::fill(block.begin(), block.end(), 0.0f);
        g_rendered = 0;
        ResynthesiseBlock(block.data(), first, first + 8, 2, false, true);
        benchmark::DoNotOptimize(block.data());
        rendered += g_rendered;
        ++blocks;
        first = (first + 8) % 5000;
    }
    const int allocations = model_testing::AllocationCount();
    // Items available per block, without the budget.
    first = 0;
    int32_t* order = static_cast<int32_t*>(std::malloc(sizeof(int32_t) * 480));
    for (int32_t i = 0; i < 480; ++i) order[i] = i;
    std::vector<ResynthItem> items(kMaxResynthItems);
    for (uint64_t b = 0; b < blocks; ++b) {
        uint32_t count = 0;
        int32_t series = 0;
        CollectResynthItems(0, order, 480, first, first + 8, false, items.data(), &count, &series);
        collected += count;
        std::vector<NoteContour*> seen;
        for (uint32_t i = 0; i < count; ++i)
            if (i == 0 || std::find(seen.begin(), seen.end(), items[i].contour) == seen.end()) {
                seen.push_back(items[i].contour);
                FreeContour(items[i].contour);
            }
        first = (first + 8) % 5000;
    }
    std::free(order);
    g_resynthItemRendered = nullptr;
    state.counters["rendered_share"] = collected ? double(rendered) / collected : 1.0;
    state.counters["model_allocs_per_block"] = blocks ? double(allocations) / blocks : 0.0;
    RemoveAllTracks(FALSE, FALSE);
}
BENCHMARK(BM_ResynthesiseBlock)->Unit(benchmark::kMillisecond);

}  // namespace
