// Costs of a job's first stages at 44100 Hz: the band signals of a job, the
// two sample loops of the partial fit per band sample, one frequency search
// of the fit, one full-rate fit of a track point, and the spectra of a frame
// with and without the cache, and the subtraction of a measured partial.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

#include "app/resources/strings.h"
#include "app/track_part.h"
#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/partials/band_signals.h"
#include "engine/partials/internal/band_subtraction.h"
#include "engine/partials/partial_measurement.h"
#include "engine/spectra/spectra.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "support/signals.h"

namespace {

// A run at 44100 Hz and one context holding a chord.
class Job {
public:
    Job() {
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
        const auto tone =
            test_signals::Tone(44100, double(g_jobSamples) / 44100, {220, 330, 440, 1760}, 0.2);
        for (uint32_t i = 0; i < g_jobSamples; ++i)
            context_->samples[0][i] = static_cast<float>(tone[i] * 32767);
        BuildBandSignals(context_);
    }
    ~Job() {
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

void BM_BuildBandSignalsPerJob(benchmark::State& state) {
    Job job;
    if (!job.ok()) return state.SkipWithError("set-up failed");
    for (auto _ : state) BuildBandSignals(job.context());
}
BENCHMARK(BM_BuildBandSignalsPerJob)->Unit(benchmark::kMillisecond);

// Arg: filter code; ns per band sample of the fit's window.
void BM_QuadratureSumsPerSample(benchmark::State& state) {
    Job job;
    if (!job.ok()) return state.SkipWithError("set-up failed");
    const int32_t code = static_cast<int32_t>(state.range(0));
    const WindowRange range = WindowSampleRange(96 * 512, 0, 440, 0);
    const BandView view =
        BandSignalView(job.context()->bands[0], range.start, range.end, code, 440);
    double chirps[kPartialPathFrames] = {};
    for (auto _ : state)
        benchmark::DoNotOptimize(QuadratureSums(job.context()->bands[0], range.start, range.end,
                                                440, 0, chirps, code, 96));
    state.counters["time/sample"] =
        benchmark::Counter(double(view.end - view.first) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_QuadratureSumsPerSample)->Arg(-1)->Arg(6)->Arg(15);

void BM_AmplitudeErrorParabolaPerSample(benchmark::State& state) {
    Job job;
    if (!job.ok()) return state.SkipWithError("set-up failed");
    const int32_t code = static_cast<int32_t>(state.range(0));
    const WindowRange range = WindowSampleRange(96 * 512, 0, 440, 0);
    const BandView view =
        BandSignalView(job.context()->bands[0], range.start, range.end, code, 440);
    double chirps[kPartialPathFrames] = {};
    for (auto _ : state)
        benchmark::DoNotOptimize(AmplitudeErrorParabola(job.context()->bands[0], range.start,
                                                        range.end, 1.0, 440, chirps, 96, code));
    state.counters["time/sample"] =
        benchmark::Counter(double(view.end - view.first) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AmplitudeErrorParabolaPerSample)->Arg(-1)->Arg(6)->Arg(15);

// Arg: filter code (kChooseFilter: the band's own); ns per band sample of
// the shared window for two probes fitted side by side (both walks of the
// quadrature and of the parabola).
void BM_PairedFitPerSample(benchmark::State& state) {
    Job job;
    if (!job.ok()) return state.SkipWithError("set-up failed");
    const int32_t code = static_cast<int32_t>(state.range(0));
    const WindowRange range = WindowSampleRange(96 * 512, 0, 440, 0);
    const BandView view = BandSignalView(job.context()->bands[0], range.start, range.end,
                                         code == kChooseFilter ? ChooseBandFilter(440) : code, 440);
    PartialEstimate start[2] = {};
    for (int i = 0; i < 2; ++i) {
        start[i].frequency = i ? 444 : 436;
        start[i].filterCode = code;
    }
    for (auto _ : state) {
        PartialEstimate a = start[0], b = start[1];
        EvaluatePartialPairAt(job.context()->bands[0], &a, &b, 96, 0, 440);
        benchmark::DoNotOptimize(a.energy);
        benchmark::DoNotOptimize(b.energy);
    }
    state.counters["time/sample"] =
        benchmark::Counter(double(view.end - view.first) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PairedFitPerSample)->Arg(kChooseFilter)->Arg(kRawSamples);

// One frequency search of the partial fit as the extraction runs it (probes
// side by side), around the chord's 440 Hz partial with a steady path: Arg
// is the filter code (kChooseFilter: the band's own).
void BM_MeasurePartialSearch(benchmark::State& state) {
    Job job;
    if (!job.ok()) return state.SkipWithError("set-up failed");
    const int32_t code = static_cast<int32_t>(state.range(0));
    PartialEstimate start{};
    start.frequency = 437;
    start.filterCode = code;
    for (int i = 0; i < kPartialPathFrames; ++i) start.values[i] = 437;
    for (auto _ : state) {
        PartialEstimate estimate = start;
        benchmark::DoNotOptimize(MeasurePartial(job.context()->bands[0], &estimate, 96, 420, 460,
                                                0.5f, 3, 0, 0.0, 437));
        benchmark::DoNotOptimize(estimate.energy);
    }
}
BENCHMARK(BM_MeasurePartialSearch)->Arg(kChooseFilter)->Arg(kRawSamples);

// One fit of a track point as the track measurement runs it: the full-rate
// signal of the 440 Hz partial's filter over ten periods (the 25 ms floor).
void BM_FitPartialFullRate(benchmark::State& state) {
    Job job;
    if (!job.ok()) return state.SkipWithError("set-up failed");
    PartialEstimate start{};
    start.frequency = 440;
    start.phase = kPhaseToMeasure;
    start.filterCode = ChooseBandFilter(440);
    const WindowRange range = WindowSampleRange(96 * 512, 0, 440, 10);
    start.windowStart = range.start;
    start.windowEnd = range.end;
    for (auto _ : state) {
        PartialEstimate estimate = start;
        benchmark::DoNotOptimize(
            FitPartialPhaseAndAmplitude(job.context()->bands[0], &estimate, 96, true));
        benchmark::DoNotOptimize(estimate.energy);
    }
}
BENCHMARK(BM_FitPartialFullRate);

// Arg 1: every frame of a block as the frame loop asks for it, with the cache
// (one transform pair per frame group); Arg 0: the cache emptied before each
// frame.
void BM_SpectraPerFrame(benchmark::State& state) {
    Job job;
    if (!job.ok()) return state.SkipWithError("set-up failed");
    const bool cached = state.range(0) != 0;
    const int32_t first = int32_t(g_overlapFrames) - int32_t(g_spectrumMarginFrames);
    const int32_t frames = int32_t(SpectrumFrameCount());
    int64_t computed = 0;
    for (auto _ : state) {
        ResetSpectrumCache(job.context());
        for (int32_t f = first; f < first + frames; ++f) {
            if (!cached) ResetSpectrumCache(job.context());
            ComputeMultiResolutionSpectra(job.context(), 0, int64_t(f) * 512);
        }
        computed += frames;
    }
    state.counters["time/frame"] = benchmark::Counter(
        double(computed), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpectraPerFrame)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// One measured partial's subtraction from the full-rate signals holding it:
// Arg 0 the signals sharing the walk, Arg 1 the frequency in Hz (a wrap of
// the phase every so many samples); ns per subtracted sample.
void BM_SubtractFromSignals(benchmark::State& state) {
    if (!g_sineTable) BuildSineTable();
    const int targetCount = static_cast<int>(state.range(0));
    const double frequency = double(state.range(1));
    const ResamplingRate rate{44100.0f, 1, 512, 256, 8 * 512};
    std::vector<float> signals(size_t(targetCount) * rate.jobSamples, 100.0f);
    SubtractionTarget targets[4];
    for (int t = 0; t < targetCount; ++t)
        targets[t] = {signals.data() + size_t(t) * rate.jobSamples, 10.0 + t};
    int64_t first = 0, end = 0;
    SubtractedSamples(rate, 3, &first, &end);
    double phase = 0.25;
    for (auto _ : state) {
        SubtractFromSignals(targets, targetCount, rate.jobSamples, rate, 3, frequency, phase);
        phase = phase < 6 ? phase + 0.5 : 0.25;
        benchmark::ClobberMemory();
    }
    state.counters["time/sample"] =
        benchmark::Counter(double(end - first) * state.iterations(),
                           benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SubtractFromSignals)->Args({1, 110})->Args({1, 880})->Args({1, 5000})->Args({4, 880});

}  // namespace
