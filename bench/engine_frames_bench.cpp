// The block frame loop per block at 44100 Hz (N = 2048, blocks of 64 frames
// and 26 look-ahead frames): spectra, peak picking, extraction, gap filling,
// refinement and the clean-up, on a dense chord, on white noise and on a sine.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "app/track_part.h"
#include "app/resources/strings.h"
#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/partials/frame_loop.h"
#include "engine/wave_open.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "support/signals.h"

namespace {

enum Signal { kChord = 0, kNoise = 1, kSine = 2 };

// A run at 44100 Hz and a context whose job 0 holds the signal.
class FrameBlock {
public:
    explicit FrameBlock(Signal signal) {
        RegisterStringTable();
        CreateTrackPartMutexes();
        if (!g_sineTable) BuildSineTable();
        RemoveAllTracks(FALSE, FALSE);
        Model_ResetGlobals();
        MVAddTrack(0, 1, FALSE, TRUE);
        g_currentTrack = 0;
        g_tracks[0].waveFormat.nSamplesPerSec = 44100;
        g_maxSimultaneousPitches = 12;
        SetTrackAnalysisParameters(0);
        ok_ = SetupAnalysisRun();
        context_ = static_cast<AnalysisContext*>(std::calloc(1, sizeof(AnalysisContext)));
        ok_ = ok_ && InitAnalysisContext(context_);
        if (!ok_) return;
        const double seconds = double(g_jobSamples) / 44100;
        std::vector<double> samples;
        if (signal == kChord) {
            // Six notes over two octaves, each with eight harmonics.
            samples.assign(g_jobSamples, 0.0);
            for (double f0 : {130.8, 164.8, 196.0, 261.6, 329.6, 392.0})
                for (int m = 1; m <= 8; ++m) {
                    const auto tone = test_signals::Tone(44100, seconds, {f0 * m}, 0.03 / m);
                    for (size_t i = 0; i < samples.size() && i < tone.size(); ++i)
                        samples[i] += tone[i];
                }
        } else if (signal == kNoise) {
            std::mt19937 random(7);
            std::normal_distribution<double> gauss(0.0, 0.1);
            samples.resize(g_jobSamples);
            for (double& sample : samples) sample = gauss(random);
        } else {
            samples = test_signals::Tone(44100, seconds, {440.0}, 0.25);
        }
        for (uint32_t i = 0; i < g_jobSamples; ++i)
            context_->samples[0][i] =
                static_cast<float>((i < samples.size() ? samples[i] : 0.0) * 32767);
        context_->jobNumber = 0;
        context_->coreStartFrame = g_overlapFrames;
        context_->coreEndFrame = g_overlapFrames + g_blockFrames;
        BuildBandSignals(context_);
    }
    ~FrameBlock() {
        if (context_) FreeAnalysisContext(context_);
        std::free(context_);
        ReleaseResamplingFilters();
        RemoveAllTracks(FALSE, FALSE);
    }
    bool ok() const { return ok_; }
    AnalysisContext* context() { return context_; }

private:
    AnalysisContext* context_ = nullptr;
    bool ok_ = false;
};

// Arg 0: chord, 1: white noise, 2: a 440 Hz sine.  The band signals are
// made once; the spectrum cache is emptied before every block.
void BM_AnalyseBlockFrames(benchmark::State& state) {
    FrameBlock block(static_cast<Signal>(state.range(0)));
    if (!block.ok()) return state.SkipWithError("set-up failed");
    for (auto _ : state) {
        state.PauseTiming();
        ResetSpectrumCache(block.context());
        state.ResumeTiming();
        benchmark::DoNotOptimize(AnalyseBlockFrames(block.context()));
    }
}
BENCHMARK(BM_AnalyseBlockFrames)
    ->Arg(kChord)
    ->Arg(kNoise)
    ->Arg(kSine)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

}  // namespace
