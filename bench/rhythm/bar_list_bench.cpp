// Rebuilding the notation bars of a notated track of 20,000 notes over 2,048
// bars of 4/4, as every edit does.
#include <benchmark/benchmark.h>

#include <vector>

#include "model/globals.h"
#include "model/tracks.h"
#include "rhythm/bar_list.h"

namespace {

// Times BarList::rebuild on a track whose bars are already built and notated. MakeNotatedTrack
// fills the global track record, lends it the caller's note vector, then builds and notates the
// bars once, untimed. RebuildNotatedTrack repeats only the rebuild, then frees the notation parts
// and detaches the vector before it goes out of scope.
constexpr uint32_t kBars = 2048;
constexpr uint32_t kBarListNotes = 20000;

// Two voices of the upper staff part: eighths and quarters in voice 0, a
// held note every other bar in voice 1; then every bar is notated once.
void MakeNotatedTrack(std::vector<NoteRecord>& notes) {
    ResetRhythmState();
    Model_ResetGlobals();
    g_trackCount = 1;
    g_currentTrack = 0;
    TrackRecord& track = g_tracks[0];
    track.noteListCount = 1;
    track.barCount = kBars;
    track.timeSigNumerator = 4;
    track.timeSigDenominator = 4;
    for (uint32_t b = 0; b < kBars; ++b) track.barEnd[b] = 2.0f * (b + 1);
    // One 32nd of a two-second bar, 0.0625 s. Sums of this power of two are exact, so t / 2.0
    // gives the right bar even for a note on a bar line.
    const double unit = 2.0 / 32;
    notes.clear();
    notes.reserve(kBarListNotes);
    double t = 0.0;
    for (uint32_t i = 0; notes.size() < kBarListNotes; ++i) {
        const uint32_t bar = static_cast<uint32_t>(t / 2.0);
        if (bar >= kBars) break;
        NoteRecord note{};
        InitNoteRecord(&note, 1);
        note.chordLink = -1.0f;
        const bool held = i % 8 == 0 && bar % 2 == 0;
        const double length = held ? 32 * unit : (i % 3 == 0 ? 4 : 2) * unit;
        note.notatedStart = note.start = static_cast<float>(held ? bar * 2.0 : t);
        note.notatedEnd = note.end = static_cast<float>(note.notatedStart + length);
        note.voice = held ? 1 : 0;
        if (!held) t += length;
        notes.push_back(note);
    }
    // A held note goes back to the start of its bar: note 8 starts at 0 although t is already
    // 1.125. The sort restores the order of starts, and equal starts keep their order of creation.
    std::stable_sort(notes.begin(), notes.end(), [](const NoteRecord& a, const NoteRecord& b) {
        return a.notatedStart < b.notatedStart;
    });
    // The track borrows the vector's storage, so the vector must not grow while the list points to
    // it.
    track.noteLists[0].notes = notes.data();
    track.noteLists[0].count = track.noteLists[0].capacity = static_cast<uint32_t>(notes.size());

    BarList& list = *BarList_Get();
    list.rebuild();
    MetreTree tree({4, 4});
    for (uint32_t b = 0; b < kBars; ++b) list.buildBar(b, tree, 4, 4);
    list.notateRange(0, 0, kBars - 1);
}

void RebuildNotatedTrack(benchmark::State& state) {
    std::vector<NoteRecord> notes;
    MakeNotatedTrack(notes);
    for (auto _ : state) {
        const uint64_t result = BarList_Get()->rebuild();
        benchmark::DoNotOptimize(result);
    }
    state.counters["notes"] = static_cast<double>(notes.size());
    for (NoteRecord& note : notes) {
        // A negative part count is taken as zero.
        FreeNotationParts(note.rhythmParts, std::max(note.rhythmPartCount, 0));
        FreeNotationParts(note.notationParts, std::max(note.notationPartCount, 0));
    }
    g_tracks[0].noteLists[0] = NoteList{};
    ResetRhythmState();
    Model_ResetGlobals();
}
BENCHMARK(RebuildNotatedTrack)->Unit(benchmark::kMillisecond);

}  // namespace
