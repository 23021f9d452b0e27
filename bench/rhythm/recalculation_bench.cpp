// Rhythm recalculation after single edits and Create Score's full pass, on
// tracks of 1,000, 5,000 and 20,000 notes over 100 to about 2,000 bars of 2 s,
// in 4/4 and 6/8: a melody (one performed note every 0.2 s, slightly off the
// grid) and a piano-like track (chords of 1 to 3 linked notes every 0.25 s
// lasting up to 1 s).  Each edit passes the flag word its command passes; the
// quantiser always works on the whole track, so every edit costs a whole-track
// quantisation plus the notation of its bars.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "model/globals.h"
#include "model/tracks.h"
#include "rhythm/bar_list.h"
#include "rhythm/rhythm.h"

namespace {

std::vector<NoteRecord> g_recalculationNotes;

enum Texture { kMelody = 0, kPiano = 1 };

void MakeRecalculationTrack(int count, int texture, int numerator, int denominator) {
    ResetRhythmState();
    Model_ResetGlobals();
    g_trackCount = 1;
    g_currentTrack = 0;
    TrackRecord& track = g_tracks[0];
    track.noteListCount = texture == kPiano ? 2 : 1;
    track.secondsPerFrame = 0.01;
    track.timeSigNumerator = static_cast<uint16_t>(numerator);
    track.timeSigDenominator = static_cast<uint16_t>(denominator);
    std::mt19937 random(17);
    g_recalculationNotes.assign(static_cast<size_t>(count), NoteRecord{});
    float at = 0.0f;
    for (int i = 0; i < count;) {
        const int tones = texture == kPiano ? 1 + static_cast<int>(random() % 3) : 1;
        const float step = texture == kPiano ? 0.25f : 0.2f;
        const float jitter = static_cast<float>(static_cast<int>(random() % 21) - 10) * 0.001f;
        const float start = std::max(0.0f, at + jitter);
        const float end = texture == kPiano
                              ? start + 0.25f + static_cast<float>(random() % 4) * 0.25f
                              : start + 0.17f;
        const int first = i;
        for (int k = 0; k < tones && i < count; ++k, ++i) {
            NoteRecord& note = g_recalculationNotes[static_cast<size_t>(i)];
            InitNoteRecord(&note, 1);
            note.notatedStart = note.start = start;
            note.notatedEnd = note.end = end;
            note.chord[0].midiPitch =
                static_cast<uint8_t>(texture == kPiano ? 36 + random() % 50 : 60 + random() % 12);
            note.chordLink = static_cast<float>(first);
        }
        at += step;
    }
    track.noteLists[0].notes = g_recalculationNotes.data();
    track.noteLists[0].count = track.noteLists[0].capacity = static_cast<uint32_t>(count);
    const uint32_t bars = std::min<uint32_t>(static_cast<uint32_t>(at / 2.0f) + 2, kMaxBars);
    track.barCount = bars;
    for (uint32_t b = 0; b < bars; ++b) track.barEnd[b] = 2.0f * static_cast<float>(b + 1);
    BarList_Get()->rebuild();
    RecalculateRhythmToEnd(0, 0.0f);
}

void FreeTrack() {
    for (NoteRecord& note : g_recalculationNotes) {
        FreeNotationParts(note.rhythmParts, std::min(note.rhythmPartCount, kRhythmPartCapacity));
        FreeNotationParts(note.notationParts,
                          std::min(note.notationPartCount, kNotationPartCapacity));
    }
    g_tracks[0].noteLists[0] = NoteList{};
    ResetRhythmState();
    Model_ResetGlobals();
}

// The span of the note in the middle of the track.
void MiddleNote(float& start, float& end) {
    const NoteRecord& note = g_recalculationNotes[g_recalculationNotes.size() / 2];
    start = note.notatedStart;
    end = note.notatedEnd;
}

void Edit(benchmark::State& state, uint32_t flags, uint32_t secondFlags) {
    MakeRecalculationTrack(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                           static_cast<int>(state.range(2)),
                           static_cast<int>(state.range(2)) == 6 ? 8 : 4);
    state.counters["bars"] = g_tracks[0].barCount;
    for (auto _ : state) {
        float start = 0.0f;
        float end = 0.0f;
        MiddleNote(start, end);
        RecalculateRhythmRange(flags, start, end);
        if (secondFlags) RecalculateRhythmRange(secondFlags, start, end);
    }
    FreeTrack();
}

void SplitNote(benchmark::State& state) {
    Edit(state, 0x40, 0);
}
void JoinNotes(benchmark::State& state) {
    Edit(state, 0x80, 0);
}
void EndDrag(benchmark::State& state) {
    Edit(state, 0x100, 0x200008);
}

void CreateScorePass(benchmark::State& state) {
    MakeRecalculationTrack(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)),
                           static_cast<int>(state.range(2)),
                           static_cast<int>(state.range(2)) == 6 ? 8 : 4);
    state.counters["bars"] = g_tracks[0].barCount;
    for (auto _ : state) {
        BarList_Get()->rebuild();
        RecalculateRhythmToEnd(0, 0.0f);
    }
    FreeTrack();
}

// notes, texture (0 melody, 1 piano-like), numerator (4: 4/4, 6: 6/8)
void Sizes(benchmark::internal::Benchmark* bench) {
    for (int notes : {1000, 5000, 20000})
        for (int texture : {kMelody, kPiano})
            for (int numerator : {4, 6}) bench->Args({notes, texture, numerator});
    bench->Unit(benchmark::kMillisecond)->ArgNames({"notes", "piano", "num"});
}

BENCHMARK(SplitNote)->Apply(Sizes);
BENCHMARK(JoinNotes)->Apply(Sizes);
BENCHMARK(EndDrag)->Apply(Sizes);
BENCHMARK(CreateScorePass)->Apply(Sizes);

}  // namespace
