// Peak picking per block at 44100 Hz (N = 2048) on white noise and on a
// chord, and the harmonic template per call over 48 harmonics.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

#include "app/resources/strings.h"
#include "app/track_part.h"
#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/pitch/harmonic_template.h"
#include "engine/spectra/peak_picking.h"
#include "engine/spectra/spectra.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "support/signals.h"

namespace {

// A run at 44100 Hz and a context whose job holds the signal, spectra made.
class Block {
public:
    explicit Block(bool noise) {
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
        context_ = static_cast<AnalysisContext*>(std::calloc(1, sizeof(AnalysisContext)));
        ok_ = ok_ && InitAnalysisContext(context_);
        if (!ok_) return;
        std::mt19937 random(7);
        std::normal_distribution<double> gauss(0.0, 0.1);
        const auto chord =
            test_signals::Tone(44100, double(g_jobSamples) / 44100, {65.4, 98, 130.8, 164.8}, 0.1);
        for (uint32_t i = 0; i < g_jobSamples; ++i)
            context_->samples[0][i] =
                static_cast<float>((noise ? gauss(random) : chord[i]) * 32767);
        context_->jobNumber = 0;
        context_->coreStartFrame = g_overlapFrames;
        context_->coreEndFrame = g_overlapFrames + g_blockFrames;
    }
    ~Block() {
        if (context_) FreeAnalysisContext(context_);
        std::free(context_);
        ReleaseResamplingFilters();
        RemoveAllTracks(FALSE, FALSE);
    }
    void Spectra() {
        ResetSpectrumCache(context_);
        const int32_t first = int32_t(g_overlapFrames) - int32_t(g_spectrumMarginFrames);
        for (int32_t f = first; f < first + int32_t(SpectrumFrameCount()); ++f)
            ComputeMultiResolutionSpectra(context_, 0, int64_t(f) * g_runHopSamples);
    }
    bool ok() const { return ok_; }
    AnalysisContext* context() { return context_; }

private:
    AnalysisContext* context_ = nullptr;
    bool ok_ = false;
};

// Arg 1: white noise, 0: a low chord.  The spectra are remade outside the
// timing before every block.
void BM_PickSpectralPeaksPerBlock(benchmark::State& state) {
    Block block(state.range(0) != 0);
    if (!block.ok()) return state.SkipWithError("set-up failed");
    for (auto _ : state) {
        state.PauseTiming();
        block.Spectra();
        state.ResumeTiming();
        PickSpectralPeaks(block.context());
    }
}
BENCHMARK(BM_PickSpectralPeaksPerBlock)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// As the frame loop does it: each frame's regions formed after its spectra,
// then the peak picking of the block.  Only the region and peak steps are
// timed; the spectra are remade outside the timing before every block.
void BM_FormedRegionsAndPeaksPerBlock(benchmark::State& state) {
    Block block(state.range(0) != 0);
    if (!block.ok()) return state.SkipWithError("set-up failed");
    const int32_t first = int32_t(g_overlapFrames) - int32_t(g_spectrumMarginFrames);
    for (auto _ : state) {
        state.PauseTiming();
        block.Spectra();
        state.ResumeTiming();
        for (int32_t f = first; f < first + int32_t(SpectrumFrameCount()); ++f)
            FormFrameRegions(block.context(), f);
        PickSpectralPeaks(block.context(), true);
    }
}
BENCHMARK(BM_FormedRegionsAndPeaksPerBlock)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

void BM_ScoreHarmonicTemplate48(benchmark::State& state) {
    g_runSampleRate = 44100;
    g_runHopSamples = 512;
    g_runSecondsPerFrame = 512.0 / 44100;
    std::vector<double> in(kMaxHarmonics);
    std::mt19937 random(3);
    std::uniform_real_distribution<double> level(10, 5000);
    for (double& value : in) value = level(random);
    double out[kMaxHarmonics], sums[kMaxHarmonics];
    for (auto _ : state) {
        ScoreHarmonicTemplate(in.data(), out, 180, 0, nullptr, nullptr, kMaxHarmonics, nullptr,
                              nullptr, nullptr, false, nullptr, sums, 2, 48);
        benchmark::DoNotOptimize(out);
    }
}
BENCHMARK(BM_ScoreHarmonicTemplate48);

}  // namespace
