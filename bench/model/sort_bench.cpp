// Sorting and selecting on a track of 20,000 notes: a full re-sort after many
// notes moved, the partial sort after one edit, and the walk over visible
// notes with the note filter on.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "model/globals.h"
#include "model/note_order.h"
#include "model/tracks.h"

namespace {

constexpr uint32_t kSortNotes = 20000;

// One track of kSortNotes notes, 20 ms apart, with a 1,000-note selection.
void MakeSortTrack() {
    RemoveAllTracks(TRUE, FALSE);
    MVAddTrack(0, 1, FALSE, TRUE);
    g_currentTrack = 0;
    g_tracks[0].secondsPerFrame = 0.01;
    g_tracks[0].frameCount = kSortNotes * 2 + 100;
    for (uint32_t i = 0; i < kSortNotes; ++i) {
        MVAddNote(0, 0);
        NoteRecord& note = g_tracks[0].noteLists[0].notes[i];
        InitNoteRecord(&note, 1);
        note.start = i * 0.02f;
        note.end = note.start + 0.1f + (i % 7) * 0.01f;
        note.filterScore = static_cast<uint8_t>((i * 37) % 256);
    }
    for (uint32_t s = 0; s < 1000; ++s) g_selectedNotes[s] = s * 20;
    g_selectedNoteCount = 1000;
    g_currentNote = 12345;
}

void FullSortOfShuffledTrack(benchmark::State& state) {
    MakeSortTrack();
    NoteList& list = g_tracks[0].noteLists[0];
    std::vector<NoteRecord> shuffled(list.notes, list.notes + list.count);
    std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(3));
    for (auto _ : state) {
        state.PauseTiming();
        std::memcpy(list.notes, shuffled.data(), sizeof(NoteRecord) * kSortNotes);
        state.ResumeTiming();
        SortTrackNotes(-1, 0, TRUE, 0, FALSE, TRUE);
    }
    RemoveAllTracks(TRUE, FALSE);
}
BENCHMARK(FullSortOfShuffledTrack)->Unit(benchmark::kMillisecond);

void PartialSortAfterOneEdit(benchmark::State& state) {
    MakeSortTrack();
    NoteList& list = g_tracks[0].noteLists[0];
    const uint32_t edited = kSortNotes / 2;
    for (auto _ : state) {
        // Move one note 40 places later, as a drag in the track view would.
        state.PauseTiming();
        NoteRecord& note = list.notes[edited];
        const float length = note.end - note.start;
        note.start = list.notes[edited + 40].start + 0.001f;
        note.end = note.start + length;
        state.ResumeTiming();
        SortTrackNotes(-1, 0, TRUE, static_cast<int32_t>(edited), FALSE, FALSE);
        state.PauseTiming();
        MakeSortTrack();
        state.ResumeTiming();
    }
    RemoveAllTracks(TRUE, FALSE);
}
BENCHMARK(PartialSortAfterOneEdit)->Unit(benchmark::kMillisecond);

void WalkVisibleNotes(benchmark::State& state) {
    MakeSortTrack();
    g_tracks[0].flags = kTrackAudioNotes;
    g_noteFilterThreshold = 100;
    for (auto _ : state) {
        uint32_t visible = 0;
        for (uint32_t i = NextVisibleNote(-1, 0); i < kSortNotes; i = NextVisibleNote(-1, i + 1))
            ++visible;
        benchmark::DoNotOptimize(visible);
    }
    RemoveAllTracks(TRUE, FALSE);
}
BENCHMARK(WalkVisibleNotes)->Unit(benchmark::kMicrosecond);

}  // namespace
