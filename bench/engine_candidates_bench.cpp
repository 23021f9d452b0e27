// One frame's pitch-candidate search at 44100 Hz on hand-made partial lists:
// a dense chord, an inharmonic bell-like series and noise-like lists of
// growing size (the extension search is exhaustive over each window's
// partials, so spread-out partials cost the most).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "app/track_part.h"
#include "app/resources/strings.h"
#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/partial_list_builder.h"
#include "engine/pitch/candidate_search.h"
#include "engine/wave_open.h"
#include "model/globals.h"
#include "model/tracks.h"

namespace {

using engine_test::PartialList;
using engine_test::ToneSpec;

// Measures FindPitchCandidatesForFrame on one frame of made-up partials. Each benchmark first
// fills a PartialList, then builds a Search, whose constructor prepares the global tables, one
// 44100 Hz track and an analysis context. Run then repeats the search on that list, or skips the
// benchmark if the set-up failed. Constructor and destructor both clear the shared tracks, so two
// Search objects must not be alive at once.
class Search {
public:
    Search() {
        RegisterStringTable();
        CreateTrackPartMutexes();
        if (!g_sineTable) BuildSineTable();
        RemoveAllTracks(FALSE, FALSE);
        Model_ResetGlobals();
        MVAddTrack(0, 1, FALSE, TRUE);
        g_currentTrack = 0;
        g_tracks[0].waveFormat.nSamplesPerSec = 44100;
        SetTrackAnalysisParameters(0);
        ok_ = SetupAnalysisRun();
        // The memory is zeroed because the destructor passes the context to FreeAnalysisContext
        // even when a failed SetupAnalysisRun has kept InitAnalysisContext from running.
        context_ = static_cast<AnalysisContext*>(std::calloc(1, sizeof(AnalysisContext)));
        ok_ = ok_ && InitAnalysisContext(context_);
        g_maxSimultaneousPitches = 12;
        // Sized once here, so that the result array costs no allocation inside the timed loop.
        candidates_.resize(kMaxPitchCandidates);
    }
    ~Search() {
        if (context_) FreeAnalysisContext(context_);
        std::free(context_);
        ReleaseResamplingFilters();
        RemoveAllTracks(FALSE, FALSE);
    }
    bool ok() const { return ok_; }
    void Run(benchmark::State& state, const PartialList& list) {
        if (!ok_) {
            state.SkipWithError("set-up failed");
            return;
        }
        for (auto _ : state) {
            // The search gets writable pointers to the partials and their count, so each pass
            // starts from a fresh copy. The copying is part of the measured time.
            PartialList frame = list;
            uint16_t count = 0;
            FindPitchCandidatesForFrame(context_, frame.data(), frame.countPointer(),
                                        candidates_.data(), &count, 0, nullptr, 0, nullptr);
            benchmark::DoNotOptimize(count);
        }
        state.counters["partials"] = list.count();
    }

private:
    bool ok_ = false;
    AnalysisContext* context_ = nullptr;
    std::vector<PitchCandidate> candidates_;
};

void BM_SearchDenseChord(benchmark::State& state) {
    // Notes with 24 harmonics each; state.range(0) of them.
    PartialList list;
    // The argument may be at most 8, the number of roots. With 4, the third root is twice the
    // first (130.8 = 2 * 65.4), so its harmonics fall on the first one's even harmonics.
    const double roots[] = {65.4, 98.0, 130.8, 164.8, 196.0, 261.6, 329.6, 392.0};
    for (int64_t i = 0; i < state.range(0); ++i) list.AddTone({roots[i], 24, 3000, 1.5});
    Search search;
    search.Run(state, list);
}
BENCHMARK(BM_SearchDenseChord)->Arg(4)->Unit(benchmark::kMillisecond);

void BM_SearchBell(benchmark::State& state) {
    PartialList list;
    list.AddTone({180, 30, 3000, 1, 0, 3e-4});
    Search search;
    search.Run(state, list);
}
BENCHMARK(BM_SearchBell)->Unit(benchmark::kMillisecond);

void BM_SearchNoiseLike(benchmark::State& state) {
    // The fixed seed makes the list the same each time the library calls this function. The
    // 128-partial list also begins with the same draws as the 64-partial one, so the two differ by
    // added partials only.
    std::mt19937 random(7);
    std::uniform_real_distribution<double> hz(30, 8000), level(1, 3000);
    PartialList list;
    for (int64_t i = 0; i < state.range(0); ++i) list.Add(hz(random), level(random));
    Search search;
    search.Run(state, list);
}
BENCHMARK(BM_SearchNoiseLike)->Arg(64)->Arg(128)->Unit(benchmark::kMillisecond);

}  // namespace
