// Selecting on a track of 20,000 notes: the time-range selection over the
// whole track and select-all note by note (each add keeps the list ascending).
#include <benchmark/benchmark.h>

#include "model/globals.h"
#include "model/selection.h"
#include "model/tracks.h"

namespace {

// Times two ways of selecting every note of a track: one call over a time range, and one call per
// note. Both start from MakeSelectionTrack, which sets up the track and the global time range, and
// both remove the track afterwards, so neither relies on the other.
constexpr uint32_t kSelectionNotes = 20000;

void MakeSelectionTrack() {
    RemoveAllTracks(TRUE, FALSE);
    MVAddTrack(0, 1, FALSE, TRUE);
    g_currentTrack = 0;
    g_tracks[0].secondsPerFrame = 0.01;
    g_tracks[0].frameCount = kSelectionNotes * 2 + 100;
    for (uint32_t i = 0; i < kSelectionNotes; ++i) {
        MVAddNote(0, 0);
        NoteRecord& note = g_tracks[0].noteLists[0].notes[i];
        InitNoteRecord(&note, 1 + i % 3);
        note.start = i * 0.02f;
        note.end = note.start + 0.1f;
    }
    g_timeSelMode = 0;
    g_timeSelStart = 0.0f;
    // Ends at 401 s, past the end of the last note at 400.08 s.
    g_timeSelEnd = kSelectionNotes * 0.02f + 1.0f;
}

void SelectNotesInWholeTrack(benchmark::State& state) {
    MakeSelectionTrack();
    for (auto _ : state) {
        // The selection is not cleared between iterations, so from the second one on the call
        // starts with the previous result in place.
        SelectNotesInTimeRange(TRUE);
        benchmark::DoNotOptimize(g_selectedNoteCount);
    }
    RemoveAllTracks(TRUE, FALSE);
}
BENCHMARK(SelectNotesInWholeTrack)->Unit(benchmark::kMicrosecond);

void SelectAllNoteByNote(benchmark::State& state) {
    MakeSelectionTrack();
    for (auto _ : state) {
        // Part of the timed work: without it, later iterations would add notes that are already
        // selected.
        ClearNoteSelection();
        for (uint32_t i = 0; i < kSelectionNotes; ++i) SelectNote(static_cast<int32_t>(i));
        benchmark::DoNotOptimize(g_selectedNoteCount);
    }
    RemoveAllTracks(TRUE, FALSE);
}
BENCHMARK(SelectAllNoteByNote)->Unit(benchmark::kMillisecond);

}  // namespace
