// Putting the notes of a track on the 1/32-note grid and back: the start
// sort (bubble passes exchanging whole note records), positions, tuplets and
// the grid written into the notated times, for 1,000, 5,000 and 20,000 notes
// of 4/4 whose notated starts are slightly out of order (every tenth pair of
// neighbours exchanged), as the quantiser meets them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "model/globals.h"
#include "model/tracks.h"
#include "rhythm/bar_list.h"
#include "rhythm/onset_grid.h"

namespace {

void MakeGridTrack(std::vector<NoteRecord>& notes, uint32_t count) {
    ResetRhythmState();
    Model_ResetGlobals();
    g_trackCount = 1;
    g_currentTrack = 0;
    TrackRecord& track = g_tracks[0];
    track.noteListCount = 1;
    track.timeSigNumerator = track.timeSigDenominator = 4;
    const double sixteenth = 2.0 / 16;
    const uint32_t bars = std::min<uint32_t>(count / 8 + 2, kMaxBars);
    track.barCount = bars;
    for (uint32_t b = 0; b < bars; ++b) track.barEnd[b] = 2.0f * (b + 1);
    notes.assign(count, NoteRecord{});
    for (uint32_t i = 0; i < count; ++i) {
        NoteRecord& note = notes[i];
        InitNoteRecord(&note, 1);
        note.chordLink = static_cast<float>(i);
        note.voice = static_cast<uint8_t>(i % 2);
        const double start = i * sixteenth * 2 + (static_cast<int>((i * 7) % 5) - 2) * 0.004;
        note.start = note.notatedStart = static_cast<float>(start);
        note.end = note.notatedEnd = static_cast<float>(start + sixteenth * (1 + i % 3));
    }
    for (uint32_t i = 0; i + 1 < count; i += 10) std::swap(notes[i], notes[i + 1]);
    track.noteLists[0].notes = notes.data();
    track.noteLists[0].count = track.noteLists[0].capacity = count;
}

void GridAndBack(benchmark::State& state) {
    const uint32_t count = static_cast<uint32_t>(state.range(0));
    std::vector<NoteRecord> notes;
    MakeGridTrack(notes, count);
    const std::vector<NoteRecord> original = notes;
    const uint32_t bars = g_tracks[0].barCount;
    std::vector<uint32_t> endUnits;
    for (auto _ : state) {
        PlaceNotesOnGrid(endUnits);
        ApplyGridToNotes(endUnits);
        state.PauseTiming();
        std::copy(original.begin(), original.end(), notes.begin());
        g_tracks[0].barCount = bars;
        state.ResumeTiming();
    }
    g_tracks[0].noteLists[0] = NoteList{};
    Model_ResetGlobals();
}
BENCHMARK(GridAndBack)->Arg(1000)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
