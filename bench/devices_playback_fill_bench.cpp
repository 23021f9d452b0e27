// One fill of the wave player's buffer (a block of an eighth of a second at
// 44100 Hz, rendered with its frame margins) on generated tracks: four
// overlapping half-second notes of 24 harmonics at a time on each track.
// Arguments: the track count (1 or 33) and whether only selected notes
// sound (every other note selected).  Counter: the fill's time as a share of
// the block's duration (below 1 keeps up with the device).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#include "app/track_part.h"
#include "devices/playback_rate.h"
#include "devices/wave_playback.h"
#include "engine/analysis_pool.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "steady_contour.h"

// Named: the benchmarks build as one unit.
namespace playback_fill_bench {

constexpr uint32_t kRate = 44100;
constexpr uint32_t kHop = 512;
constexpr int32_t kHarmonics = 24;

void AddTrackOfNotes(int32_t index, bool selectEveryOther) {
    MVAddTrack(index, 1, FALSE, TRUE);
    TrackRecord& track = g_tracks[index];
    track.waveFormat = WAVEFORMATEX{WAVE_FORMAT_PCM, 1, kRate, kRate * 2, 2, 16, 0};
    track.hopSamples = kHop;
    track.secondsPerFrame = static_cast<double>(kHop) / kRate;
    track.frameCount = static_cast<uint32_t>(60.0 / track.secondsPerFrame);
    const int32_t frames = static_cast<int32_t>(0.5 / track.secondsPerFrame);
    for (int n = 0; n < 480; ++n) {
        MVAddNote(index, 0);
        NoteList& list = track.noteLists[0];
        NoteRecord& note = list.notes[list.count - 1];
        InitNoteRecord(&note, 1);
        note.start = note.analysedStart = note.notatedStart = n * 0.125f;
        note.end = note.analysedEnd = note.notatedEnd = note.start + 0.5f;
        const double f0 = 110.0 * std::pow(2.0, ((n + index) * 7 % 24) / 12.0);
        note.chord[0].frequency = static_cast<float>(f0);
        note.chord[0].level = 255;
        note.chord[0].contour = bench_support::SteadyContour(f0, frames, kHarmonics, kHop, kRate);
        if (selectEveryOther && index == 0 && n % 2 == 0 && g_selectedNoteCount < kMaxSelectedNotes)
            g_selectedNotes[g_selectedNoteCount++] = static_cast<uint32_t>(list.count - 1);
    }
}

void BM_FillPlaybackBlock(benchmark::State& state) {
    const int32_t tracks = static_cast<int32_t>(state.range(0));
    const bool selectedOnly = state.range(1) != 0;
    CreateTrackPartMutexes();
    if (!g_sineTable) BuildSineTable();
    platform::testing::ResetAll();
    platform::testing::UseManualClock(1000);
    platform::testing::UseNullPlaybackDevice(false);
    RemoveAllTracks(FALSE, FALSE);
    Model_ResetGlobals();
    for (int32_t t = 0; t < tracks; ++t) AddTrackOfNotes(t, selectedOnly);
    g_currentTrack = 0;
    SetPlaybackFormat();

    // The player without its thread: the benchmark fills in its place.
    CWavePlayback playback;
    playback.selectedNotesOnly = selectedOnly;
    playback.startFrame = 0;
    playback.endFrame = g_tracks[0].frameCount;
    playback.format = g_playbackFormat;
    playback.format.cbSize = 0;
    if (FAILED(DirectSoundCreate8(nullptr, &playback.device, nullptr)) ||
        !playback.CreateBuffer()) {
        state.SkipWithError("no playback buffer");
        return;
    }
    playback.buffer->Play(0, 0, DSBPLAY_LOOPING);
    const double blockSeconds =
        static_cast<double>(playback.blockBytes) / playback.format.nAvgBytesPerSec;
    double filled = 0;
    for (auto _ : state) {
        state.PauseTiming();
        platform::testing::AdvanceSoundClock(static_cast<uint64_t>(blockSeconds * 1000 + 0.5));
        if (!playback.moreData) {
            playback.samplesWritten = 0;
            playback.moreData = 1;
        }
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(playback.FillPlaybackBlock(false));
        filled += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    state.counters["share_of_block"] =
        benchmark::Counter(filled / blockSeconds / static_cast<double>(state.iterations()));
    playback.Close();
    RemoveAllTracks(FALSE, FALSE);
    platform::testing::ResetAll();
}

BENCHMARK(BM_FillPlaybackBlock)
    ->Args({1, 0})
    ->Args({33, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace playback_fill_bench
