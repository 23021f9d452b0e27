// Create Score's export path over a generated piece of four staves (mixed
// values, chords, triplets) of 100 and 1,000 bars.  The aim is under a second
// for 100 bars.  The tracks are built again before every run (not timed):
// the command re-notates them.
#include <benchmark/benchmark.h>

#include <string>

#include "app/resources/page_layout_strings_interim.h"
#include "app/resources/score_strings_interim.h"
#include "app/resources/strings.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "rhythm/bar_list.h"
#include "score/model.h"
#include "score/score_session.h"
#include "scorebuild/build_globals.h"
#include "scorebuild/create_score.h"
#include "support/generated_piece.h"
#include "support/note_list_fixture.h"
#include "support/temp_shared_folder.h"

namespace {

void ClearTracks() {
    for (uint32_t track = 0; track < g_trackCount; ++track) FreeTrackNotes(&g_tracks[track], FALSE);
    Model_ResetGlobals();
    ResetRhythmState();
}

void BM_CreateScore(benchmark::State& state) {
    test_signals::TempSharedFolder folder;
    RegisterStringTable();
    RegisterScoreStringsInterim();
    RegisterPageLayoutStringsInterim();
    if (!g_modelMutex) g_modelMutex = CreateMutexW(nullptr, FALSE, nullptr);
    const std::string text = scorebuild_test::GeneratedPiece(static_cast<int>(state.range(0)));
    int32_t pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CloseScore(0, true, false);
        ClearTracks();
        ResetBuildGlobals();
        scorebuild_test::NoteListFixture fixture;
        scorebuild_test::BuildTracksFromNoteList(text, &fixture);
        g_singleNoteList = 0;
        g_currentTrack = 0;
        state.ResumeTiming();
        CreateScore(true, nullptr, true, nullptr, nullptr, nullptr);
        pages = g_pageCount;
    }
    state.counters["pages"] = pages;
    CloseScore(0, true, false);
    ClearTracks();
    ResetBuildGlobals();
}
BENCHMARK(BM_CreateScore)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace
