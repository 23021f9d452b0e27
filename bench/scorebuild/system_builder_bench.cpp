// The system builder: one measuring run over a 16-staff, four-voice system,
// and the state copy taken at every event for 1 and 33 tracks.
#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <string>

#include "model/globals.h"
#include "model/tracks.h"
#include "score/page/page_store.h"
#include "scorebuild/build_globals.h"
#include "scorebuild/system/system_builder.h"
#include "support/note_list_fixture.h"
#include "support/temp_shared_folder.h"

namespace {

// tracks staves of `voices` voices, two bars of quarters each.
std::string ScoreText(int tracks, int voices) {
    // One pitch a voice, so voices may be at most 4.
    static const char* kPitches[4] = {"C5", "G4", "E4", "C4"};
    std::string text;
    for (int t = 0; t < tracks; ++t) {
        text += "track S" + std::to_string(t) + " bars 2\n";
        for (int beat = 0; beat < 8; ++beat)
            for (int v = 0; v < voices; ++v) {
                // A quarter lasts 0.5 s, so beat 5 runs from 2.5 to 3.0 and belongs to bar 5 / 4 =
                // 1.
                const double start = beat * 0.5;
                text += "note 0 " + std::to_string(v) + " " + kPitches[v] + " " +
                        std::to_string(start) + " " + std::to_string(start + 0.5) + " 5/b" +
                        std::to_string(beat / 4) + "\n";
            }
        // Eight quarters of 0.5 s end at 4 s.
        for (int v = 0; v < voices; ++v) text += "end 0 " + std::to_string(v) + " 4\n";
    }
    return text;
}

// Builds the tracks and a layout state that agrees with them, ready for the first event. It works
// on the model's globals, so two of these must not be alive at once. The folder is declared first
// and therefore outlives the other members.
struct Score {
    test_signals::TempSharedFolder folder;
    std::unique_ptr<PageLayoutState> state = std::make_unique<PageLayoutState>();
    StartCursors start{};

    Score(int tracks, int voices) {
        Model_ResetGlobals();
        ResetBuildGlobals();
        g_pageDpi = 300;
        std::memset(state.get(), 0, sizeof(PageLayoutState));
        scorebuild_test::NoteListFixture fixture;
        scorebuild_test::BuildTracksFromNoteList(ScoreText(tracks, voices), &fixture);
        state->timeNumerator = state->timeDenominator = 4;
        // The character '0', not the zero byte that memset left.
        for (int i = 0; i < kMaxBars; ++i) state->barlineCodes[i] = '0';
        g_scoreStaffCount = static_cast<uint32_t>(tracks);
        g_scoreVoiceCount = static_cast<uint32_t>(tracks * voices);
        for (int t = 0; t < tracks; ++t) {
            // Two entries a track, of which only the first is used here: track 3 is entry 6. The
            // same half is index 0 in the arrays below.
            g_voiceCounts[t * 2] = static_cast<uint8_t>(voices);
            state->clef[t][0].current = state->clef[t][0].instrument = {2, 0};
            state->clefChoice[t][0] = -1;
            for (int v = 0; v < voices; ++v) {
                // The text lists the voices in turn at each beat, so note v is the first note of
                // voice v.
                state->noteCursor[t][0][v] = v;
                state->openTie[t][0][v] = -1;
            }
        }
        // Taken only after the loop above has filled the cursors; start is an array, so sizeof
        // covers all of it.
        std::memcpy(start, state->noteCursor, sizeof start);
    }
    ~Score() {
        // The notes go first, while g_trackCount still tells how many tracks there are.
        for (uint32_t t = 0; t < g_trackCount; ++t) FreeTrackNotes(&g_tracks[t], FALSE);
        Model_ResetGlobals();
    }
};

void BM_MeasureSystem16Staves4Voices(benchmark::State& run) {
    Score score(16, 4);
    auto working = std::make_unique<PageLayoutState>();
    int16_t bands[kStaffHalfSlots];
    int16_t tops[kStaffHalfSlots];
    for (auto _ : run) {
        *working = *score.state;
        // The working state, request and remaining are set afresh for each call, because the
        // builder receives them through writable pointers. The time measured therefore includes
        // one whole copy of the state.
        uint8_t request = 0;
        double remaining = 0.0;
        benchmark::DoNotOptimize(MakeGlyphora(working.get(), score.start, &request, nullptr, bands,
                                              tops, &remaining, 0, 0, 2, 0, 400.0, 2.0));
    }
}
BENCHMARK(BM_MeasureSystem16Staves4Voices)->Unit(benchmark::kMicrosecond);

void BM_CopyLayoutState(benchmark::State& run) {
    const int tracks = static_cast<int>(run.range(0));
    Score score(tracks, 1);
    auto copy = std::make_unique<PageLayoutState>();
    for (auto _ : run) {
        CopyLayoutState(copy.get(), *score.state);
        // Makes the compiler treat the copied memory as read, so the writes can't be optimised
        // away.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_CopyLayoutState)->Arg(1)->Arg(33)->Unit(benchmark::kMicrosecond);

}  // namespace
