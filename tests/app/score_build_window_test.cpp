// A built score is shown: the Create Score command and a Rescore each close
// the old score's window and must open it again on the new score, over the
// headless program.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "app/globals.h"
#include "app/shell_fixture.h"
#include "devices/rescore.h"
#include "engine/key/staff_labels.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "score/doc/score_file.h"
#include "score/doc/score_undo.h"
#include "score/model.h"
#include "score/score_session.h"
#include "support/generated_piece.h"
#include "support/note_list_fixture.h"

namespace {

namespace t = platform::testing;

constexpr UINT kCreateScoreCommand = 42118;

class ScoreBuildWindow : public shell_test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        ASSERT_TRUE(StartUp(nullptr, "", false));
        t::PumpMessages();
        // One piano track on two staves.
        ASSERT_TRUE(scorebuild_test::BuildTracksFromNoteList(scorebuild_test::GeneratedPiece(4, 1),
                                                             &fixture_))
            << fixture_.error;
        g_currentTrack = 0;
    }
    void TearDown() override {
        CloseScore(0, true, false);
        for (uint32_t track = 0; track < g_trackCount; ++track)
            FreeTrackNotes(&g_tracks[track], FALSE);
        g_projectSaved = 1;
        ShutDown();
        ShellTest::TearDown();
    }
    // What Undo must bring back: every stream byte for byte (the elements'
    // positions with them) and the page geometry.
    struct ScoreState {
        std::vector<std::vector<uint8_t>> streams;
        int32_t pageWidth, pageHeight, staffSpace, staffLength;
        bool operator==(const ScoreState&) const = default;
    };
    static ScoreState State() {
        ScoreState state{{}, g_pageWidth, g_pageHeight, g_staffSpace, g_staffLength};
        for (int32_t slot = 0; slot < g_staffCount; ++slot)
            state.streams.emplace_back(g_staffStreams[slot],
                                       g_staffStreams[slot] + g_staffStreamLengths[slot]);
        return state;
    }
    static bool ScoreWindowShown() {
        return IsRealHandle(g_hwndScoreView) && IsWindow(g_hwndScoreView) &&
               IsWindowVisible(g_hwndScoreFrame);
    }

    scorebuild_test::NoteListFixture fixture_;
};

TEST_F(ScoreBuildWindow, TheCreateScoreCommandOpensTheWindowOnPageOne) {
    ASSERT_FALSE(IsRealHandle(g_hwndScoreView));
    SendMessageW(g_hwndFrame, WM_COMMAND, kCreateScoreCommand, 0);
    t::PumpMessages();
    ASSERT_EQ(3, g_staffCount);
    EXPECT_TRUE(ScoreWindowShown());
    EXPECT_EQ(1, g_currentPage);
}

TEST_F(ScoreBuildWindow, ARescoreKeepsTheWindowOpenOnTheNewScoreAndUndoOnTheOld) {
    SendMessageW(g_hwndFrame, WM_COMMAND, kCreateScoreCommand, 0);
    t::PumpMessages();
    ASSERT_TRUE(ScoreWindowShown());
    const ScoreState before = State();

    int32_t rows = 0;
    BuildStaffLabelList(&rows);
    ASSERT_EQ(2, rows);
    g_staffLabels[1].chosenVoices = 0;  // the lower staff is left out
    const float a4[2] = {8.27f, 11.69f};
    ASSERT_TRUE(RescoreFromStaves(2, a4, false));
    t::PumpMessages();
    EXPECT_EQ(2, g_staffCount);
    EXPECT_GT(g_pageWidth, g_pageHeight);
    EXPECT_TRUE(ScoreWindowShown()) << "the rebuilt score is on show";

    UndoScore();
    t::PumpMessages();
    EXPECT_EQ(3, g_staffCount);
    EXPECT_LT(g_pageWidth, g_pageHeight);
    EXPECT_TRUE(ScoreWindowShown());
    EXPECT_TRUE(State() == before) << "the old score as it was, positions and all";
}

}  // namespace
