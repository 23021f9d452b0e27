// One track undo step over a large project: 33 tracks of 5,000 notes, the
// whole model written to the undo folder with one track's notes listed, and
// read back.
#include <benchmark/benchmark.h>

#include "model/globals.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "support/temp_shared_folder.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"
#include "trackview/undo_note_list.h"

namespace {

constexpr uint32_t kTracks = 33;
constexpr uint32_t kNotesPerTrack = 5000;

void BuildProject() {
    for (uint32_t t = 0; t < kTracks; ++t) {
        const int32_t index = MVAddTrack(t, 1, FALSE, FALSE);
        if (index < 0) return;
        TrackRecord& track = g_tracks[index];
        track.secondsPerFrame = 512.0 / 44100.0;
        track.hopSamples = 512;
        track.frameCount = 200000;
        track.timeSigNumerator = track.timeSigDenominator = 4;
        for (uint32_t n = 0; n < kNotesPerTrack; ++n) {
            if (!MVAddNote(static_cast<uint32_t>(index), 0)) return;
            NoteList& list = track.noteLists[0];
            NoteRecord& note = list.notes[list.count - 1];
            InitNoteRecord(&note, 1);
            note.start = note.notatedStart = note.analysedStart = 0.4f * static_cast<float>(n);
            note.end = note.notatedEnd = note.analysedEnd = note.start + 0.3f;
            note.chord[0].midiPitch = static_cast<uint8_t>(48 + n % 24);
            note.chord[0].frequency = 220.0f;
        }
    }
    g_currentTrack = 0;
}

// A fresh model holding the project, and the list of track 0's notes.
void SetUpProject(UndoNoteList* list) {
    Model_ResetGlobals();
    ResetTrackViewState();
    if (!g_modelMutex) g_modelMutex = CreateMutexW(nullptr, FALSE, nullptr);
    ResetUndoRing();
    BuildProject();
    AddTrackToUndoList(0, list);
}

void BM_StoreUndoStep33Tracks(benchmark::State& state) {
    test_signals::TempSharedFolder folder;
    UndoNoteList list;
    SetUpProject(&list);
    for (auto _ : state) benchmark::DoNotOptimize(StoreUndoStep(&list, FALSE));
    RemoveAllTracks(FALSE, FALSE);
    ResetUndoRing();
}
BENCHMARK(BM_StoreUndoStep33Tracks)->Unit(benchmark::kMillisecond);

// The same project read back from its step: the model, the contours re-linked
// and the listed notes' traces.
void BM_RestoreUndoStep33Tracks(benchmark::State& state) {
    test_signals::TempSharedFolder folder;
    UndoNoteList list;
    SetUpProject(&list);
    if (!StoreUndoStep(&list, FALSE)) state.SkipWithError("the step could not be stored");
    for (auto _ : state) {
        g_undoIndex = 0;
        RestoreUndoStep();
        benchmark::DoNotOptimize(g_trackCount);
    }
    RemoveAllTracks(FALSE, FALSE);
    ResetUndoRing();
}
BENCHMARK(BM_RestoreUndoStep33Tracks)->Unit(benchmark::kMillisecond);

}  // namespace
