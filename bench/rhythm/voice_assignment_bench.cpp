// Voice assignment on piano-like tracks: chords of 1 to 3 notes every quarter
// second lasting up to a second, so that 4 to 8 voices sound at once;
// the dense search (grand staff) and the sparse sweeps (a few-voice
// instrument on staves by voice count), on 5,000 and 20,000 notes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "model/globals.h"
#include "rhythm/groups/note_groups.h"
#include "rhythm/voice_patterns.h"
#include "rhythm/voices/voice_search.h"

namespace {

std::vector<NoteRecord> g_voiceNotes;

void MakeVoiceTrack(int count) {
    Model_ResetGlobals();
    g_trackCount = 1;
    g_currentTrack = 0;
    TrackRecord& track = g_tracks[0];
    track.noteListCount = 2;
    track.secondsPerFrame = 0.01;
    track.timeSigNumerator = 4;
    track.timeSigDenominator = 4;
    std::mt19937 random(11);
    g_voiceNotes.assign(static_cast<size_t>(count), NoteRecord{});
    // Chords linked as the chord pass leaves them: their notes start and end
    // together and point to the chord's first note.
    float at = 0;
    for (int i = 0; i < count;) {
        const int tones = 1 + static_cast<int>(random() % 3);
        const float end = at + 0.25f + static_cast<float>(random() % 4) * 0.25f;
        const int first = i;
        for (int k = 0; k < tones && i < count; ++k, ++i) {
            NoteRecord& note = g_voiceNotes[static_cast<size_t>(i)];
            note.notatedStart = note.start = at;
            note.notatedEnd = note.end = end;
            note.chord[0].midiPitch = static_cast<uint8_t>(36 + random() % 50);
            note.chordCount = 1;
            note.chordLink = static_cast<float>(first);
        }
        at += 0.25f;
    }
    track.noteLists[0].notes = g_voiceNotes.data();
    track.noteLists[0].count = track.noteLists[0].capacity = static_cast<uint32_t>(count);
    const uint32_t bars = std::min<uint32_t>(static_cast<uint32_t>(at / 2.0f) + 2, kMaxBars);
    track.barCount = bars;
    for (uint32_t b = 0; b < bars; ++b) track.barEnd[b] = 2.0f * static_cast<float>(b + 1);
}

void Assign(benchmark::State& state, const InstrumentProfile& profile) {
    InitVoicePatternTables();
    MakeVoiceTrack(static_cast<int>(state.range(0)));
    NoteSet noteSet;
    for (uint32_t i = 0; i < g_voiceNotes.size(); ++i) noteSet.insert(i);
    const BarRange range{0, g_tracks[0].barCount - 1};
    for (auto _ : state) {
        state.PauseTiming();
        g_tracks[0].noteListCount = 2;
        NoteGroupSet groups;
        BuildNoteGroups(groups, noteSet.begin(), noteSet.end(), profile);
        state.ResumeTiming();
        AssignVoices(range, noteSet, noteSet.begin(), noteSet.end(), groups, profile, 1);
        state.PauseTiming();
        ClearNoteGroups(groups);
        state.ResumeTiming();
    }
    g_tracks[0].noteLists[0] = NoteList{};
    Model_ResetGlobals();
}

void DenseGrandStaff(benchmark::State& state) {
    const uint8_t clefs[] = {12, 11};
    Assign(state, MakeInstrumentProfile(1, 2, clefs, 2));
}
BENCHMARK(DenseGrandStaff)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

void SparseVoiceCountStaves(benchmark::State& state) {
    InstrumentProfile profile = MakeInstrumentProfile(1, 1, nullptr, 0);
    profile.staffMode = 2;  // as the quantiser sets it for staves by voice count
    Assign(state, profile);
}
BENCHMARK(SparseVoiceCountStaves)->Arg(5000)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
