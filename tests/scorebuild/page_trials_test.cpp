// The planning pass's rules: cursor comparison and trial choice.
#include "scorebuild/layout/page_trials.h"

#include <gtest/gtest.h>

#include <memory>

#include "model/globals.h"

namespace {

// Checks the decisions of the planning pass: which of two layout states has got further through
// the music, how a trial layout is scored, and when a trial replaces the best so far or ends the
// search. The cursor tests start from two zeroed states and change one cursor at a time, each step
// building on the values left by the one before. The track count is a global, so it is saved and
// restored around them.
class CursorsMoved : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = g_trackCount;
        g_trackCount = 2;
    }
    void TearDown() override { g_trackCount = saved_; }
    std::unique_ptr<PageLayoutState> a_ = std::make_unique<PageLayoutState>();
    std::unique_ptr<PageLayoutState> b_ = std::make_unique<PageLayoutState>();
    uint32_t saved_ = 0;
};

TEST_F(CursorsMoved, ComparesTheFourCursorsOverTracksInUse) {
    EXPECT_EQ(0, LayoutCursorsMoved(*a_, *b_));
    b_->noteCursor[5][0][0] = 9;  // a track not in use
    EXPECT_EQ(0, LayoutCursorsMoved(*a_, *b_));

    b_->noteCursor[1][1][3] = 1;  // the second is further on: less music in the first
    EXPECT_EQ(-1, LayoutCursorsMoved(*a_, *b_));
    a_->noteCursor[1][1][3] = 1;
    b_->restRunCursor[1][1][3] = 2;  // same note, later bar-rest cursor
    EXPECT_EQ(-1, LayoutCursorsMoved(*a_, *b_));
    a_->restRunCursor[1][1][3] = 3;  // the first is further on
    EXPECT_EQ(1, LayoutCursorsMoved(*a_, *b_));
    // Makes the bar-rest cursors equal again, so that only the two differences set next can
    // decide.
    a_->restRunCursor[1][1][3] = 2;
    a_->noteCursor[0][0][0] = 4;
    b_->rhythmPartCursor[0][0][0] = 7;  // a later note beats a later part
    EXPECT_EQ(1, LayoutCursorsMoved(*a_, *b_));
}

TEST(PageTrials, ScoreCountsUnfilledSystemsAndSpread) {
    const SystemFit fits[] = {{2.0, 0.4}, {4.0, 0.6}, {3.0, 3.0}};
    const TrialScore score = ScoreTrial(fits, 3);
    // The spread comes from the first values: their mean is 3, the squared deviations 1, 1 and 0,
    // and the root of 2 / 3 is 0.8165. Dividing by 2 instead of 3 would give 1.
    EXPECT_EQ(3, score.systems);
    EXPECT_EQ(2, score.unfilled);
    EXPECT_NEAR(0.8165, score.spread, 1e-4);  // population deviation of 2, 4, 3
    EXPECT_EQ(0, ScoreTrial(fits, 0).systems);
}

TEST(PageTrials, TrialChoice) {
    // The values are systems, unfilled systems and spread. Fewer unfilled systems win even at a
    // spread of 5.0; the spread decides only when those counts are equal.
    const TrialScore best{3, 1, 1.0};
    struct Case {
        const char* what;
        TrialScore trial;
        bool multiSeen;
        uint32_t staves;
        int32_t page;
        bool replaces;
    } cases[] = {
        {"fewer unfilled", {2, 0, 5.0}, false, 4, 0, true},
        {"more unfilled", {4, 2, 0.1}, false, 4, 0, false},
        {"as many, smaller spread", {3, 1, 0.5}, false, 4, 0, true},
        {"as many, equal spread", {3, 1, 1.0}, false, 4, 0, false},
        {"no system", {0, 0, 0.0}, false, 4, 0, false},
        {"one staff, page 2, first multi-system", {2, 2, 3.0}, false, 1, 1, true},
        {"one staff, page 1", {2, 2, 3.0}, false, 1, 0, false},
        {"one staff, page 2, spread too wide", {2, 2, 3.8}, false, 1, 1, false},
        {"one staff, page 2, multi-system best seen", {2, 2, 3.0}, true, 1, 1, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.replaces, TrialReplacesBest(c.trial, &best, c.multiSeen, c.staves, c.page))
            << c.what;
    // With no best yet, a trial with an unfilled system is accepted.
    EXPECT_TRUE(TrialReplacesBest(TrialScore{1, 1, 0.0}, nullptr, false, 4, 0));
    EXPECT_TRUE(TrialEndsSearch(TrialScore{2, 0, 0.2}));
    EXPECT_FALSE(TrialEndsSearch(TrialScore{1, 0, 0.0}));
    // A spread of 0.2 ends the search and 0.25 does not, while a single system does not end it
    // even at zero spread.
    EXPECT_FALSE(TrialEndsSearch(TrialScore{3, 0, 0.25}));
}

}  // namespace
