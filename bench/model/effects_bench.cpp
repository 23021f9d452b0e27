// Deriving the playback form of a 10 s, 48-harmonic contour with a harmony
// voice and the envelope re-map: re-synthesis and the pitch traces derive one
// per note for every block or repaint.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "model/contour.h"
#include "model/effects.h"
#include "model/globals.h"
#include "model/tracks.h"

namespace {

NoteContour* MakeLongContour(int32_t frames) {
    NoteContour* contour = NewContourRecord();
    contour->endFrame = frames;
    contour->pitchRatio = 1.5f;  // a transposed note: the re-map runs
    contour->flags = 0x0300;     // harmony voice one octave up
    AllocContourArrays(contour, frames, nullptr, kMaxHarmonics);
    contour->harmonicCount = kMaxHarmonics;
    for (int32_t i = 0; i < frames; ++i) {
        const float hz = 220.0f * std::pow(2.0f, 0.2f * std::sin(i * 0.05f) / 12.0f);
        contour->frequency[i] = hz;
        float analysed = 220.0f;
        std::memcpy(&contour->analysedFrequency[i], &analysed, 4);
        for (int32_t k = 0; k < kMaxHarmonics; ++k) {
            contour->harmonics[k]->number = static_cast<uint8_t>(k + 1);
            contour->harmonics[k]->amplitude[i] = static_cast<uint16_t>(20000 / (k + 1));
            contour->harmonics[k]->frequency[i] = hz * (k + 1);
        }
    }
    AdjustContourEffect(contour, 1, 0.15f, 0, 7.0f);
    AdjustContourEffect(contour, 4, 3.0f, 1, 0.0f);
    return contour;
}

void DerivePlaybackContour(benchmark::State& state) {
    RemoveAllTracks(TRUE, FALSE);
    MVAddTrack(0, 1, FALSE, TRUE);
    g_currentTrack = 0;
    g_tracks[0].secondsPerFrame = 512.0 / 44100.0;
    g_tracks[0].hopSamples = 512;
    g_tracks[0].waveFormat.nSamplesPerSec = 44100;
    const int32_t frames = static_cast<int32_t>(10.0 / g_tracks[0].secondsPerFrame);
    NoteContour* source = MakeLongContour(frames);
    for (auto _ : state) {
        NoteContour* out = nullptr;
        bool changed = false;
        DeriveProcessedContour(source, &out, 1.0f, 0, false, true, 0, &changed, 0.0f);
        benchmark::DoNotOptimize(out);
        FreeContour(out);
    }
    FreeContour(source);
    RemoveAllTracks(TRUE, FALSE);
}
BENCHMARK(DerivePlaybackContour)->Unit(benchmark::kMillisecond);

}  // namespace
