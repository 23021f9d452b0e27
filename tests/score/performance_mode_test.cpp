// Performance Mode on a score made by Create Score, and its screens built
// from rows set by the test; the page change's one request to lay bars out.
#include "score/view/performance_mode.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/frame_setup.h"
#include "app/globals.h"
#include "command_fixture.h"
#include "edit_checks.h"
#include "render/render.h"
#include "render/view/transform.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/render_services.h"
#include "score/score_session.h"
#include "score/score_view.h"
#include "score/view/score_keys.h"
#include "score/view/selection.h"
#include "scorebuild/create_score_fixture.h"
#include "support/score_fixture.h"
#include "view_fixture.h"

namespace performance_mode_test {

class PerformanceMode : public scorebuild_test::CreateScoreTest {
protected:
    void SetUp() override {
        CreateScoreTest::SetUp();
        savedZoom_ = g_scoreZoom;
        savedAltZoom_ = g_useAltZoom;
        savedMargins_ = g_autoPageMargins;
        savedScale_[0] = g_pageScalePercent;
        savedScale_[1] = g_pageScaleBase;
        savedFactors_[0] = g_pageUnitFactorX;
        savedFactors_[1] = g_pageUnitFactorY;
        savedFactors_[2] = g_itemScaleX;
        savedFactors_[3] = g_itemScaleY;
        savedFactors_[4] = g_pageTextScaleX;
        savedFactors_[5] = g_pageTextScaleY;
        view_ = score_test::CreateTestWindow(0, 0, 900, 700);
        performance_ = score_test::CreateTestWindow(0, 0, 1280, 1024);
        ShowWindow(performance_, SW_HIDE);
        g_hwndScoreView = view_;
        g_hwndPerformanceView = performance_;
        g_scoreZoom = 1;
        g_useAltZoom = 0;
        g_selectionCount = 0;
        g_selectedObject = g_currentObject = -1;
    }
    void TearDown() override {
        LeavePerformanceMode();
        // What showing screens changed of the shared view state.
        g_scoreZoom = savedZoom_;
        g_useAltZoom = savedAltZoom_;
        g_pageUnitFactorX = savedFactors_[0];
        g_pageUnitFactorY = savedFactors_[1];
        g_itemScaleX = savedFactors_[2];
        g_itemScaleY = savedFactors_[3];
        g_pageTextScaleX = savedFactors_[4];
        g_pageTextScaleY = savedFactors_[5];
        g_scoreScrollX = g_scoreScrollY = 0;
        g_viewOriginX = g_viewOriginY = 0;
        g_autoPageMargins = savedMargins_;  // Create Score's fixture turns them on
        // The view layout of a shown page sets the page's scale.
        g_pageScalePercent = savedScale_[0];
        g_pageScaleBase = savedScale_[1];
        g_pageViewWidth = g_pageViewHeight = 0;
        g_measureOnly = 0;  // the test windows never paint to spend it
        // The row tables some tests fill by hand.
        std::fill(std::begin(g_staffRows), std::end(g_staffRows), StaffRow{});
        for (int32_t* table : {g_rowTop, g_rowBottom, g_rowLeft, g_rowRight, g_rowMiddle, g_rowFirstElement})
            std::fill(table, table + kPaintRows, 0);
        g_staffRecordCount = 0;
        g_hwndPerformanceView = nullptr;
        DestroyWindow(performance_);
        DestroyWindow(view_);
        score_test::CloseScoreWindows();
        CreateScoreTest::TearDown();
    }
    // A score of several pages, on page `page`.
    void BuildScore(int bars, int page) {
        Build(scorebuild_test::QuarterNoteTracks(3, 1, bars));
        CreateScore(true, nullptr, true, nullptr, nullptr, nullptr);
        ASSERT_GE(g_pageCount, page);
        GoToPage(page, true);
    }

    HWND view_ = nullptr;
    HWND performance_ = nullptr;
    double savedZoom_ = 1;
    uint8_t savedAltZoom_ = 0;
    uint8_t savedMargins_ = 0;
    double savedScale_[2] = {100, 100};
    double savedFactors_[6] = {};
};

// Entering saves the view; leaving after pages were turned brings back the
// page, the scroll positions, the zoom and the normal view.
TEST_F(PerformanceMode, LeavingRestoresPageScrollAndZoom) {
    BuildScore(80, 2);
    g_scoreScrollX = 12;
    g_scoreScrollY = 34;
    SetScoreZoom(false, 1.2);
    const double zoom = g_scoreZoom;
    g_selectedObject = 3;
    EnterPerformanceMode();
    ASSERT_EQ(g_performanceMode, 1);
    EXPECT_EQ(g_hwndScoreView, performance_);
    EXPECT_EQ(g_selectedObject, -1);
    EXPECT_LE(g_scoreZoom, 1.5) << "the zoom never exceeds 1.5";
    EXPECT_GE(g_performanceScreenCount, 1);
    EXPECT_LE(g_performanceScreenCount, kMaxPerformanceScreens);
    HandleScoreEditKey(577);
    EXPECT_EQ(g_selectionCount, 0) << "Select All does nothing in the mode";
    HandleScoreEditKey(395);  // End: the last page
    EXPECT_EQ(g_currentPage, g_pageCount);
    HandleScoreEditKey(27);  // Escape leaves
    EXPECT_EQ(g_performanceMode, 0);
    EXPECT_EQ(g_currentPage, 2);
    EXPECT_EQ(g_scoreScrollX, 12);
    EXPECT_EQ(g_scoreScrollY, 34);
    EXPECT_DOUBLE_EQ(g_scoreZoom, zoom);
    EXPECT_EQ(g_hwndScoreView, view_);
}

// Page Up on the first screen of page 3 shows the last screen of page 2;
// Page Down past the last screen turns to the next page's first.
TEST_F(PerformanceMode, PageKeysTurnScreensThenPages) {
    BuildScore(80, 3);
    EnterPerformanceMode();
    ASSERT_EQ(g_currentPage, 3);
    ASSERT_EQ(g_performanceScreen, 0);
    HandleScoreEditKey(415);
    EXPECT_EQ(g_currentPage, 2);
    EXPECT_EQ(g_performanceScreen, g_performanceScreenCount - 1);
    for (int32_t s = 0; s < g_performanceScreenCount; ++s) HandleScoreEditKey(414);
    EXPECT_EQ(g_currentPage, 3);
    EXPECT_EQ(g_performanceScreen, 0);
    HandleScoreEditKey(30);  // Home: page 1, first screen
    EXPECT_EQ(g_currentPage, 1);
    EXPECT_EQ(g_performanceScreen, 0);
    HandleScoreEditKey(10415);  // playback following: before page 1 there is nothing
    EXPECT_EQ(g_currentPage, 1);
}

// 20 rows of which 2 fit the window: at most 8 screens, each a run of
// whole rows, together every row once.
TEST_F(PerformanceMode, TwentyRowsTwoFittingMakeAtMostEightScreens) {
    BuildScore(40, 1);
    EnterPerformanceMode();
    g_paintRowCount = 20;
    g_staffRecordCount = 20;
    for (int32_t r = 0; r < 20; ++r) {
        g_rowTop[r] = 100 + 300 * r;
        g_rowBottom[r] = g_rowTop[r] + 200;
        g_rowLeft[r] = 100;
        g_rowRight[r] = 1000;
        g_staffRows[r].system = r;  // a system of one staff each
    }
    MoveWindow(performance_, 0, 0, 1280, 760, FALSE);
    SetScoreZoom(false, 1.0);
    RECT client{};
    GetClientRect(g_hwndScoreView, &client);
    ASSERT_GE(client.bottom, 600);
    ASSERT_LT(client.bottom, 900) << "two rows fit, three do not";
    StepPerformanceScreen(1);
    ASSERT_GE(g_performanceScreenCount, 1);
    EXPECT_LE(g_performanceScreenCount, kMaxPerformanceScreens);
    int32_t next = 0;
    for (int32_t s = 0; s < g_performanceScreenCount; ++s) {
        EXPECT_EQ(g_performanceScreens[s].firstRow, next) << s;
        EXPECT_GE(g_performanceScreens[s].lastRow, g_performanceScreens[s].firstRow) << s;
        next = g_performanceScreens[s].lastRow + 1;
    }
    EXPECT_EQ(next, 20) << "every row is on a screen";
    // Stepping runs to the last screen and no further.
    int32_t steps = 0;
    while (StepPerformanceScreen(2)) ++steps;
    EXPECT_EQ(steps, g_performanceScreenCount - 1);
    EXPECT_EQ(g_performanceFirstRow, g_performanceScreens[steps].firstRow);
}

// The zoom fits the page and never passes 1.5, however large the window.
TEST_F(PerformanceMode, ZoomIsAtMostOneAndAHalf) {
    BuildScore(40, 1);
    MoveWindow(performance_, 0, 0, 20000, 20000, FALSE);
    EnterPerformanceMode();
    EXPECT_DOUBLE_EQ(g_scoreZoom, 1.5);
}

// A page change asks for one relayout of the bars, which the page's next
// paint makes: a lyric left behind the bar's last symbol goes back to the
// note it belongs to.  The request is then spent: a further paint keeps the
// streams as they are.
class PageChange : public score_test::CommandPage {};

TEST_F(PageChange, RelaysTheNewPagesBarsOutOnce) {
    using score_test::Bytes;
    using score_test::Join;
    const Bytes clef = {0x09, 0x00}, bar = {0x00}, systemEnd = {0x80}, pageEnd = {0x88};
    const Bytes note = score_test::Note(5, 16), rest = {0x55, 0x00};
    const Bytes tuplet = {0x86, 0x20, 0x00, 3, 15};
    const Bytes lyric = score_test::TextItem(1, {4, 6}, u"la");
    Build({Join({pageEnd, pageEnd, {0x90}}), Join({clef,
                                                   note,
                                                   bar,
                                                   systemEnd,
                                                   pageEnd,
                                                   clef,
                                                   note,
                                                   rest,
                                                   tuplet,
                                                   lyric,
                                                   bar,
                                                   systemEnd,
                                                   pageEnd,
                                                   {0x90}})});
    ASSERT_EQ(g_pageCount, 2);
    auto lyricBeforeRest = [&] {
        const Bytes stream = score_test::Stream(1);
        const int32_t pageTwo = g_pageStartTable[1][1];
        int32_t lyricAt = -1, restAt = -1;
        for (int32_t at = pageTwo; at < static_cast<int32_t>(stream.size());) {
            if (stream[at] == 0x0F && lyricAt < 0) lyricAt = at;
            if (stream[at] == 0x55 && restAt < 0) restAt = at;
            at += ScoreElementLength(&stream[at]);
        }
        return lyricAt >= 0 && restAt >= 0 && lyricAt < restAt;
    };
    ASSERT_FALSE(lyricBeforeRest());
    GoToPage(2, true);
    EXPECT_TRUE(lyricBeforeRest()) << "the page's bars were laid out again";
    EXPECT_EQ(g_relayoutOnPaint, 0) << "the request was spent by the page's paint";
    EXPECT_EQ(g_alignBars, 0);
    const Bytes shown = score_test::Stream(1);
    score_test::PaintPageTables();
    EXPECT_EQ(score_test::Stream(1), shown) << "no second relayout";
}

}  // namespace performance_mode_test
