// MatchTimbreDescriptions for one window against a full database of 16,384
// descriptions in 2,048 groups (all grades, pitches around the window's so
// that most pass the pitch checks and no grade ends the search early).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>

#include "engine/instrument_types.h"
#include "engine/timbre/timbre_match.h"
#include "model/globals.h"
#include "model/tracks.h"

namespace {

// Fills the global timbre tables to capacity with patterned data, then times one fixed window
// matched against them. The tables are built once ahead of the timed loop, so the loop measures
// the matching alone. Tables and tracks are globals, so the benchmark clears them on the way in
// and frees them again at its end.
void BuildFullTimbreDatabase() {
    LoadInstrumentTypes();
    FreeTimbreDatabase();
    g_timbreGroups = static_cast<TimbreGroup*>(std::calloc(kMaxTimbreGroups, sizeof(TimbreGroup)));
    g_timbreDescriptions = static_cast<TimbreDescription*>(
        std::calloc(kMaxTimbreDescriptions, sizeof(TimbreDescription)));
    const int32_t pitched[] = {1, 3, 4, 6, 7, 9, 10, 11, 12, 13, 14};
    // The cycle lengths 9, 11 and 5 share no factor, so pitch, type and grade run through all 495
    // combinations before repeating; group 10 gets pitch 63, type 14 and grade 1.
    for (uint32_t g = 0; g < kMaxTimbreGroups; ++g)
        g_timbreGroups[g] = {static_cast<uint8_t>(62 + g % 9), pitched[g % 11],
                             static_cast<uint8_t>(1 + g % 5)};
    g_timbreGroupCount = kMaxTimbreGroups;
    for (uint32_t d = 0; d < kMaxTimbreDescriptions; ++d) {
        TimbreDescription& description = g_timbreDescriptions[d];
        description.count = 24;
        for (int k = 0; k < 24; ++k) {
            description.amplitudes[k] = 1000.0f / (1 + k * (1 + d % 7));
            description.phases[k] = 0.01f * ((d + k) % 100);
        }
        // Descriptions 2,048 apart share a group, eight to each. Their d % 7 moves on by 4 each
        // time, so a group holds all seven amplitude slopes.
        description.groupIndex = d % kMaxTimbreGroups;
    }
    g_timbreDescriptionCount = kMaxTimbreDescriptions;
}

void BM_MatchTimbreDescriptions(benchmark::State& state) {
    RemoveAllTracks(FALSE, FALSE);
    Model_ResetGlobals();
    MVAddTrack(0, 1, FALSE, TRUE);
    g_currentTrack = 0;
    BuildFullTimbreDatabase();
    TimbreWindow window{};
    window.count = 24;
    window.pitch = 66;
    for (int k = 0; k < 24; ++k) {
        window.amplitudes[k] = 900.0f / (1 + k) * (k % 2 ? 0.3f : 1.0f);
        window.phases[k] = 0.2f;
    }
    float scores[kInstrumentTypeSlots];
    uint8_t grades[kInstrumentTypeSlots];
    for (auto _ : state) benchmark::DoNotOptimize(MatchTimbreDescriptions(window, scores, grades));
    FreeTimbreDatabase();
    RemoveAllTracks(FALSE, FALSE);
}
BENCHMARK(BM_MatchTimbreDescriptions)->Unit(benchmark::kMicrosecond);

}  // namespace
