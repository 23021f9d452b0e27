// Deleting 10,000 selected notes (every other one) of a track of 20,000, as
// the delete command does with the selection.
#include <benchmark/benchmark.h>

#include "model/globals.h"
#include "model/note_edits.h"
#include "model/selection.h"
#include "model/tracks.h"

namespace {

// Times a single delete call per iteration on a track rebuilt from scratch each time, because the
// deletion uses up the notes and the selection it is given. The rebuild runs with the timer
// paused, and the selection is written straight into the global list that the delete call works
// from.
constexpr uint32_t kEditNotes = 20000;

void DeleteHalfOfTheNotes(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        RemoveAllTracks(TRUE, FALSE);
        MVAddTrack(0, 1, FALSE, TRUE);
        g_currentTrack = 0;
        g_tracks[0].secondsPerFrame = 0.01;
        // Leaves room for the last note: it ends at 19999 * 0.02 + 0.1 = 400.08 s, which is frame
        // 40,008 of 40,100.
        g_tracks[0].frameCount = kEditNotes * 2 + 100;
        for (uint32_t i = 0; i < kEditNotes; ++i) {
            MVAddNote(0, 0);
            NoteRecord& note = g_tracks[0].noteLists[0].notes[i];
            InitNoteRecord(&note, 1);
            note.start = note.notatedStart = i * 0.02f;
            note.end = note.notatedEnd = note.start + 0.1f;
        }
        g_selectedNoteCount = 0;
        // Fills the list in ascending order: 0, 2, up to 19998.
        for (uint32_t i = 0; i < kEditNotes; i += 2) g_selectedNotes[g_selectedNoteCount++] = i;
        state.ResumeTiming();
        int32_t first = 0;
        int32_t none = 0;
        DeleteSelectedNotes(&first, &none);
        benchmark::DoNotOptimize(first);
    }
    RemoveAllTracks(TRUE, FALSE);
}
BENCHMARK(DeleteHalfOfTheNotes)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
