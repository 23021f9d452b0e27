// The post-passes of a finished run (FinishAnalysis) on the notes a
// 60-second three-voice performance gives: 360 notes of half a second, 48
// harmonics each, with vibrato, a level swell and a few repeated strokes.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>

#include "app/track_part.h"
#include "app/resources/strings.h"
#include "engine/analysis_pool.h"
#include "engine/internal/analysis_run.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/tracks.h"

namespace {

// Times FinishAnalysis on a synthetic performance held in track 0. MakeNotes clears the model and
// builds 360 notes, each with a contour from MakeNoteContour, and the benchmark repeats this
// untimed before each pass, since the pass works on the notes in place. All data goes through the
// global track list, so nothing is handed over directly.
constexpr double kSecondsPerFrame = 512.0 / 44100.0;

NoteContour* MakeNoteContour(int32_t frames, double hz, uint32_t seed) {
    NoteContour* contour = NewContourRecord();
    contour->endFrame = frames;
    contour->pitchRatio = 1.0f;
    if (!AllocContourArrays(contour, frames, nullptr, kMaxHarmonics)) {
        FreeContour(contour);
        return nullptr;
    }
    contour->harmonicCount = kMaxHarmonics;
    const bool restruck = seed % 7 == 0;
    for (int32_t i = 0; i < frames; ++i) {
        // The pitch swings by 0.4 percent, about 7 cents, either way; the seed shifts the phase so
        // that the notes do not waver in step.
        const double vibrato = 1 + 0.004 * std::sin(i * 0.7 + seed);
        contour->frequency[i] = static_cast<float>(hz * vibrato);
        // Copies the bits of the float unchanged, without a conversion to the target's element
        // type.
        std::memcpy(&contour->analysedFrequency[i], &contour->frequency[i], sizeof(float));
        // A swell, then a decay; a restruck note is hit again halfway.
        double level = 8000 * std::min(1.0, (i + 1) / 4.0) * std::exp(-i / 15.0);
        // With 43 frames the second stroke falls on frame 21, where the level jumps from about
        // 2100 to 8000.
        if (restruck && i >= frames / 2) level = 8000 * std::exp(-(i - frames / 2) / 15.0);
        for (int32_t k = 0; k < kMaxHarmonics; ++k) {
            HarmonicTrack* harmonic = contour->harmonics[k];
            harmonic->number = static_cast<uint8_t>(k + 1);
            // Harmonic k + 1 gets 1/(k + 1) of the level: at 8000 the 48th has 166, well inside 16
            // bits.
            harmonic->amplitude[i] = static_cast<uint16_t>(level / (k + 1));
            harmonic->phase[i] = 0;
            harmonic->frequency[i] = contour->frequency[i] * static_cast<float>(k + 1);
        }
    }
    return contour;
}

void MakeNotes() {
    RemoveAllTracks(FALSE, FALSE);
    Model_ResetGlobals();
    MVAddTrack(0, 1, FALSE, TRUE);
    g_currentTrack = 0;
    TrackRecord& track = g_tracks[0];
    track.secondsPerFrame = kSecondsPerFrame;
    track.hopSamples = 512;
    const double voices[3] = {196.0, 261.6, 392.0};
    // 0.5 s is 43.07 frames, cut to 43, so a note lasts about 0.4992 s and ends just before the
    // next one of its voice starts.
    const int32_t frames = static_cast<int32_t>(0.5 / kSecondsPerFrame);
    for (uint32_t n = 0; n < 120; ++n) {
        for (uint32_t v = 0; v < 3; ++v) {
            MVAddNote(0, 0);
            NoteList& list = track.noteLists[0];
            // The new note is the last in the list; its address is looked up again after each
            // MVAddNote rather than kept.
            NoteRecord& note = list.notes[list.count - 1];
            InitNoteRecord(&note, 1);
            // Raises the voice by 0 to 11 semitones: n = 1, v = 2 gives 11, so 392 Hz becomes
            // about 740 Hz.
            const double hz = voices[v] * std::pow(2.0, ((n * 5 + v * 3) % 12) / 12.0);
            note.start = note.analysedStart = note.notatedStart = static_cast<float>(n * 0.5);
            note.end = note.analysedEnd = note.notatedEnd =
                static_cast<float>(n * 0.5 + frames * kSecondsPerFrame);
            note.chord[0].contour = MakeNoteContour(frames, hz, n * 3 + v);
            note.chord[0].frequency = static_cast<float>(hz);
        }
    }
}

void BM_FinishAnalysis(benchmark::State& state) {
    RegisterStringTable();
    CreateTrackPartMutexes();
    if (!g_sineTable) BuildSineTable();
    for (auto _ : state) {
        state.PauseTiming();
        MakeNotes();
        state.ResumeTiming();
        FinishAnalysis();
    }
    // Counted after the last pass and before the tracks are removed, so it shows the notes that
    // FinishAnalysis left, not the 360 put in.
    state.counters["notes"] = static_cast<double>(g_tracks[0].noteLists[0].count);
    RemoveAllTracks(FALSE, FALSE);
}
BENCHMARK(BM_FinishAnalysis)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
