// The pitch pane's per-paint work: a trace across a full-HD row of columns,
// and the staff place of a frequency with the cache cold and warm.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "engine/analysis_setup.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "trackview/lane_drawing.h"
#include "trackview/pitch_mapping.h"
#include "trackview/trackview_state.h"

namespace {

constexpr int32_t kTraceColumns = 1920;
constexpr int32_t kTraceRows = 900;

// A moving contour of `frames` frames gliding over an octave from 220 Hz.
NoteContour* GlidingContour(int32_t frames) {
    // The caller owns the returned contour and releases it with FreeContour.
    NoteContour* contour = NewContourRecord();
    contour->endFrame = frames;
    contour->pitchRatio = 1.0f;
    // This comes before the loops below, which write straight into the frequency and harmonic
    // arrays for every frame.
    AllocContourArrays(contour, frames, nullptr, 4);
    contour->harmonicCount = 4;
    // The exponent runs from 0 to just under 1: frame 0 is 220 Hz, frame 650 of 1300 about 311 Hz,
    // and the last frame stays just below 440 Hz.
    for (int32_t i = 0; i < frames; ++i)
        contour->frequency[i] = 220.0f * std::pow(2.0f, static_cast<float>(i) / frames);
    // Harmonic k lies at k + 1 times the gliding frequency, with amplitudes falling as 1000, 500,
    // 333 and 250.
    for (int32_t k = 0; k < 4; ++k)
        for (int32_t i = 0; i < frames; ++i) {
            contour->harmonics[k]->number = static_cast<uint8_t>(k + 1);
            contour->harmonics[k]->amplitude[i] = static_cast<uint16_t>(1000 / (k + 1));
            contour->harmonics[k]->frequency[i] = contour->frequency[i] * (k + 1);
            contour->harmonics[k]->phase[i] = 0;
        }
    return contour;
}

void BM_DrawPitchTrace1920(benchmark::State& state) {
    Model_ResetGlobals();
    ResetTrackViewState();
    // Together with the zoom of 4 below this gives the 128 pixels a second that the note length is
    // worked out from.
    g_viewPixelsPerSecond = 32.0f;
    g_trackViewZoom = 4.0f;
    TrackRecord& track = g_tracks[0];
    g_trackCount = 1;
    g_currentTrack = 0;
    // A hop of 512 samples at 44.1 kHz is about 11.6 ms, so 15 s take 1292 frames and the
    // contour's 1300 cover the whole note.
    track.secondsPerFrame = 512.0 / 44100.0;
    track.noteListCount = 1;
    g_movingAmplitudeMax = 3000.0f;
    // 1920 columns at 128 px a second are 15 s, about 1300 frames.
    NoteRecord note = {};
    note.end = note.analysedEnd = note.notatedEnd = 15.0f;
    note.chordCount = 1;
    note.chord[0].contour = GlidingContour(1300);
    // The buffer is filled once and not cleared between passes, so later passes draw over the
    // trace already there.
    std::vector<uint32_t> pixels(static_cast<size_t>(kTraceColumns) * kTraceRows, 0x00FFFFFF);
    PitchTraceTarget target = {};
    target.pixels = pixels.data();
    target.width = kTraceColumns;
    target.height = kTraceRows;
    // The rectangle starts at the same 106 as originX and is as wide and high as the buffer.
    target.update = {106, 0, 106 + kTraceColumns, kTraceRows};
    // This is 1,048,576, far past the contour's 1300 frames.
    target.endFrame = 1 << 20;
    target.originX = 106;
    target.geometry = MakePitchPaneGeometry(30.0, 4434.0, 880, 0);
    g_scaleMode = static_cast<uint32_t>(state.range(0));
    for (auto _ : state) {
        DrawPitchTrace(note, 0, false, false, -1.0, target, nullptr);
        benchmark::DoNotOptimize(pixels.data());
    }
    // An item is one column, so the reported rate is columns per second and not traces per second.
    state.SetItemsProcessed(state.iterations() * kTraceColumns);
    FreeContour(note.chord[0].contour);
    // The globals are shared by the whole process, so the track count and current track are put
    // back for the benchmarks that run next.
    g_trackCount = 0;
    g_currentTrack = -1;
}
BENCHMARK(BM_DrawPitchTrace1920)->Arg(kScaleModeChromatic)->Arg(kScaleModeDiatonic);

// 2000 frequencies between 60 and 2400 Hz, as a paint's trace points.
std::vector<double> TracePointFrequencies() {
    std::vector<double> hz(2000);
    // Equal ratios between neighbours spread the points evenly over the octaves: index 0 is 60 Hz,
    // index 1000 about 379 Hz, and the last is just below 2400 Hz.
    for (size_t i = 0; i < hz.size(); ++i) hz[i] = 60.0 * std::pow(40.0, i / 2000.0);
    return hz;
}

void BM_FrequencyToStaffYCold(benchmark::State& state) {
    const std::vector<double> hz = TracePointFrequencies();
    PitchPaneGeometry a = MakePitchPaneGeometry(30.0, 4434.0, 880, 0);
    PitchPaneGeometry b = a;
    // One unit of height is enough to make the two geometries differ.
    b.height += 1;
    bool flip = false;
    for (auto _ : state) {
        // A geometry change empties the cache before every pass.
        const PitchPaneGeometry& g = (flip = !flip) ? a : b;
        int64_t sum = 0;
        for (double f : hz) sum += FrequencyToStaffY(f, 0, g, false);
        // Using the sum keeps the compiler from dropping the calls whose results feed it.
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(hz.size()));
}
BENCHMARK(BM_FrequencyToStaffYCold);

void BM_FrequencyToStaffYWarm(benchmark::State& state) {
    const std::vector<double> hz = TracePointFrequencies();
    const PitchPaneGeometry g = MakePitchPaneGeometry(30.0, 4434.0, 880, 0);
    // One untimed pass with the same frequencies and geometry fills the cache, so the timed loop
    // measures lookups only.
    for (double f : hz) FrequencyToStaffY(f, 0, g, false);
    for (auto _ : state) {
        int64_t sum = 0;
        for (double f : hz) sum += FrequencyToStaffY(f, 0, g, false);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(hz.size()));
}
BENCHMARK(BM_FrequencyToStaffYWarm);

}  // namespace
