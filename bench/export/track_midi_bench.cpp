// The track MIDI writer on a one-hour project of fifteen tracks (a note every
// half second per track, two chord entries, 10 ms frames), in performance and
// Sonivell modes; and the start-order sort of a 20,000-note track.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "export/midi/track_midi_writer.h"
#include "model/contour.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "support/temp_shared_folder.h"

namespace {

// Builds note projects in the global track table and times the MIDI writer and the start sort on
// them. MakeProject fills fifteen tracks with 7,200 notes each; WriteHour then writes them to the
// same temporary path in every iteration, and its one flag selects both the Sonivell mode and the
// contours that go with it. Each benchmark empties the track table before and after, as the table
// is shared.
constexpr int kTracks = 15;
constexpr double kTrackSeconds = 3600;

NoteContour* SmallContour(int32_t frames, float hz) {
    NoteContour* contour = NewContourRecord();
    contour->endFrame = frames;
    contour->pitchRatio = 1.0f;
    // If the arrays cannot be allocated, the contour goes back with its length and ratio set but
    // no harmonics filled in.
    if (!AllocContourArrays(contour, frames, nullptr, 2)) return contour;
    contour->harmonicCount = 2;
    for (int32_t f = 0; f < frames; ++f) {
        // Swings 2 percent either way, once in about 21 frames, or 0.21 s.
        contour->frequency[f] = hz * (1.0f + 0.02f * std::sin(f * 0.3f));  // vibrato
        for (int k = 0; k < 2; ++k) {
            contour->harmonics[k]->number = static_cast<uint8_t>(k + 1);
            contour->harmonics[k]->amplitude[f] = static_cast<uint16_t>(20000 - 300 * f);
        }
    }
    return contour;
}

void MakeProject(bool contours) {
    RemoveAllTracks(TRUE, FALSE);
    for (int t = 0; t < kTracks; ++t) {
        MVAddTrack(t, 1, FALSE, TRUE);
        TrackRecord& record = g_tracks[t];
        record.flags = 0;
        record.secondsPerFrame = 0.01;
        record.frameCount = static_cast<uint32_t>(kTrackSeconds / 0.01);
        const int notes = static_cast<int>(kTrackSeconds * 2);
        for (int n = 0; n < notes; ++n) {
            MVAddNote(t, 0);
            NoteRecord& note = record.noteLists[0].notes[n];
            InitNoteRecord(&note, 2);
            // Each track starts 10 ms after the one before, so the tracks' notes do not coincide.
            note.start = n * 0.5f + t * 0.01f;
            // Lengths cycle from 0.3 to 0.7 s against a 0.5 s spacing, so the 0.6 and 0.7 s notes
            // run into their successor.
            note.end = note.start + 0.3f + (n % 5) * 0.1f;  // some overlap the next
            for (int k = 0; k < 2; ++k) {
                const uint8_t pitch = static_cast<uint8_t>(48 + (n * 7 + t + k * 4) % 36);
                note.chord[k].midiPitch = pitch;
                note.chord[k].level = 20000u + static_cast<uint32_t>(n % 100) * 1000u;
                // The frequency below follows from the pitch: 69 gives 13.75 * 2^5 = 440 Hz.
                if (contours)
                    note.chord[k].contour =
                        SmallContour(static_cast<int32_t>((note.end - note.start) / 0.01f),
                                     13.75f * std::pow(2.0f, (pitch - 9) / 12.0f));
            }
        }
    }
    g_currentTrack = 0;
}

void WriteHour(benchmark::State& state, bool sonivell) {
    test_signals::TempSharedFolder folder;
    MakeProject(sonivell);
    const std::u16string path = test_signals::SystemPath(folder.file("hour.mid"));
    for (auto _ : state) {
        bool written =
            WriteTracksMidiFile(path.c_str(), false, sonivell, false, false, 0, -1, -1, false);
        benchmark::DoNotOptimize(written);
    }
    RemoveAllTracks(TRUE, FALSE);
}

void PerformanceHourFifteenTracks(benchmark::State& state) {
    WriteHour(state, false);
}
// A fixed count of two replaces the library's own choice of iterations.
BENCHMARK(PerformanceHourFifteenTracks)->Unit(benchmark::kMillisecond)->Iterations(2);

void SonivellHourFifteenTracks(benchmark::State& state) {
    WriteHour(state, true);
}
BENCHMARK(SonivellHourFifteenTracks)->Unit(benchmark::kMillisecond)->Iterations(2);

void SortTwentyThousandNotesByStart(benchmark::State& state) {
    RemoveAllTracks(TRUE, FALSE);
    MVAddTrack(0, 1, FALSE, TRUE);
    for (uint32_t i = 0; i < 20000; ++i) {
        MVAddNote(0, 0);
        NoteRecord& note = g_tracks[0].noteLists[0].notes[i];
        InitNoteRecord(&note, 1);
        // 7919 and 20000 share no factor, so every start from 0 to 399.98 s occurs exactly once:
        // note 1 starts at 158.38 s, note 3 at 75.14 s. The largest product, about 158 million,
        // fits in 32 bits.
        note.start = static_cast<float>((i * 7919u) % 20000u) * 0.02f;  // shuffled
        note.end = note.start + 0.1f + (i % 7) * 0.01f;
    }
    for (auto _ : state) benchmark::DoNotOptimize(SortTrackNotesByStart(0));
    RemoveAllTracks(TRUE, FALSE);
}
BENCHMARK(SortTwentyThousandNotesByStart)->Unit(benchmark::kMicrosecond);

}  // namespace
