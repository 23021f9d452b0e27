// Rescore of Create Score's generated piece of 1,000 bars (four staves): the
// score turned back into tracks and built again on A4 landscape.  The first
// score is built again before every run (not timed).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "app/resources/strings.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "rhythm/bar_list.h"
#include "score/edit/page_fit.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/score_session.h"
#include "scorebuild/build_globals.h"
#include "scorebuild/create_score.h"
#include "scorebuild/rescore/score_to_tracks.h"
#include "support/generated_piece.h"
#include "support/note_list_fixture.h"
#include "support/temp_shared_folder.h"

namespace {

// Times a rescore: ScoreToTracks turns the finished score into extra tracks plus bar codes and
// margins, CreateScore builds from those, and the extra tracks are removed again. Everything
// passes through the model and build globals, so each run first clears them and builds a fresh
// score off the clock. In the clearing, the notes are freed while g_trackCount still counts their
// tracks, before the model is reset.
void ClearAll() {
    CloseScore(0, true, false);
    for (uint32_t track = 0; track < g_trackCount; ++track) FreeTrackNotes(&g_tracks[track], FALSE);
    Model_ResetGlobals();
    ResetRhythmState();
    ResetBuildGlobals();
}

void BM_Rescore(benchmark::State& state) {
    test_signals::TempSharedFolder folder;
    RegisterStringTable();
    if (!g_modelMutex) g_modelMutex = CreateMutexW(nullptr, FALSE, nullptr);
    const std::string text = scorebuild_test::GeneratedPiece(static_cast<int>(state.range(0)));
    // Width and height of an upright A4 sheet, 210 x 297 mm.
    static const float kA4Inches[2] = {8.27f, 11.69f};
    int32_t pages = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ClearAll();
        scorebuild_test::NoteListFixture fixture;
        scorebuild_test::BuildTracksFromNoteList(text, &fixture);
        g_singleNoteList = 0;
        g_currentTrack = 0;
        CreateScore(true, nullptr, true, nullptr, nullptr, nullptr);
        std::vector<RescoreStaff> staves;
        std::vector<StaffSettings> settings;
        // Slot 0 is not a staff, so four staves give a g_staffCount of 5 and slots 1 to 4. Both
        // vectors get one entry a staff, in the same order.
        for (int32_t slot = 1; slot < g_staffCount; ++slot) {
            staves.push_back(RescoreStaff{slot, 15});
            StaffSettings staff{};
            staff.lineCount = g_staffLineCount[slot];
            settings.push_back(staff);
        }
        g_autoPageMargins = 0;
        state.ResumeTiming();

        g_rescoring = 1;
        // Room for the largest number of bars; this allocation falls inside the timed part.
        std::vector<int32_t> codes(kMaxBars, 0);
        int32_t bars = 0;
        SourcePageMargins margins{};
        if (ScoreToTracks(staves.data(), static_cast<int32_t>(staves.size()), codes.data(), &bars,
                          &margins, &g_pageLayout)) {
            CreateScore(true, kA4Inches, false, settings.data(), codes.data(), &margins);
            // Going from the last track down keeps the lower indices valid: with tracks 4 to 7
            // added, 7 goes first and 4 last. The signed index lets the count pass below zero.
            for (int32_t t = static_cast<int32_t>(g_trackCount) - 1; t >= g_rescoreFirstTrack; --t)
                MVRemoveTrack(static_cast<uint32_t>(t));
        }
        // Reached whether or not the conversion succeeded, as are the two resets below.
        // g_rescoreFirstTrack must keep its value until the removal loop is done.
        FreeSourcePageMargins(&margins);
        g_rescoring = 0;
        g_rescoreFirstTrack = -1;
        pages = g_pageCount;
    }
    state.counters["pages"] = pages;
    ClearAll();
}
BENCHMARK(BM_Rescore)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
