// The score view transform: zoom, fit rule, image strip, device mapping and
// the rectangles of the invalidation helpers and the selection band.
#include "render/view/transform.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "app/globals.h"
#include "app/shell_settings.h"
#include "platform/testing.h"
#include "render/pageimages/page_images.h"
#include "render/render.h"
#include "render/render_fixture.h"
#include "score/doc/score_file.h"
#include "score/model.h"
#include "score/render_services.h"
#include "score/score_session.h"
#include "scorebuild/create_score_fixture.h"

namespace {

TEST(Zoom, SnapsNearOneTwoAndTheDefault) {
    render_test::UseTestWindowsFolder();
    const std::pair<double, double> cases[] = {
        {1.005, 1.0},   {0.99, 1.0},  {1.01, 1.0},    {2.01, 2.0},    {1.99, 2.0},
        {1.3325, 1.33}, {1.32, 1.33}, {1.34, 1.33},   {1.31, 1.31},   {1.35, 1.35},
        {0.5, 0.5},     {8, 8},       {1.011, 1.011}, {0.989, 0.989},
    };
    for (const auto& [asked, expected] : cases) {
        SetScoreZoom(false, asked);
        EXPECT_DOUBLE_EQ(expected, g_scoreZoom) << asked;
        EXPECT_DOUBLE_EQ(expected, g_musicFontZoom) << asked;  // fonts remade for it
    }
    EXPECT_NE(nullptr, g_musicFonts[2]);
}

TEST(Zoom, RepaintClearsTheRowsAndPrintingSkipsTheLayout) {
    render_test::UseTestWindowsFolder();
    g_hwndScoreView = render_test::CreatePlainWindow(300, 300);
    g_viewRowCount = 5;
    g_pageWidth = 2100;
    g_pageHeight = 2970;
    g_staffSpace = 70;
    SetScoreZoom(true, 2.0);
    EXPECT_EQ(0, g_viewRowCount);
    EXPECT_EQ(int(2970 * 24.0 / 70 * 2), g_scoreViewDepth);

    g_printing = 1;
    g_scoreViewDepth = 123;
    g_viewRowCount = 5;
    SetScoreZoom(false, 1.0);
    EXPECT_EQ(123, g_scoreViewDepth);
    EXPECT_EQ(5, g_viewRowCount);
}

TEST(Zoom, FitRuleLeavesAThousandthAndStopsAtEight) {
    g_hwndScoreFrame = render_test::CreatePlainWindow(304, 426);
    g_pageWidth = 99;  // 100 units with the margin unit
    g_pageHeight = 199;
    EXPECT_NEAR(1.999, FitPageZoom(), 1e-12);
    g_imageStripHeight = 200;  // the strip is part of the height
    EXPECT_NEAR(1.0 - 0.001, FitPageZoom(), 1e-12);
    DestroyWindow(g_hwndScoreFrame);
    g_hwndScoreFrame = render_test::CreatePlainWindow(30000, 30000);
    EXPECT_DOUBLE_EQ(8.0, FitPageZoom());
}

class Strip : public ::testing::Test {
protected:
    void SetUp() override {
        render_test::UseTestWindowsFolder();
        g_hwndScoreFrame = render_test::CreatePlainWindow(800, 1000);
        g_pageCount = 1;
        g_currentPage = 1;
        g_pageLinks[1].key = 77;
        g_pageRecords[0].key = 77;
        g_pageRecordCount = 1;
    }
    // Rows at the given middles, in the given systems.
    void Rows(std::initializer_list<std::pair<int, int>> rows) {
        g_paintRowCount = 0;
        for (const auto& [middle, system] : rows) {
            g_rowMiddle[g_paintRowCount] = middle;
            g_pageLayout.staffRecords[g_paintRowCount].group = static_cast<int16_t>(system);
            ++g_paintRowCount;
        }
        g_pageLayout.staffRecordCount = g_paintRowCount;
    }
};

// The strip of a page image follows the spacing of the rows of one system:
// twice the distance of two neighbouring staves less 32, within 60..120.
// The rows are those the refresh's own repaint lays out.
class StripOfABuiltScore : public scorebuild_test::CreateScoreTest {
protected:
    void TearDown() override {
        g_pageRecordCount = 0;
        g_pageRecords[0].key = 0;
        CreateScoreTest::TearDown();
    }
};

TEST_F(StripOfABuiltScore, HeightFollowsTheRowSpacingOfASystem) {
    Build(scorebuild_test::QuarterNoteTracks(3, 1, 40));
    CreateScore(true, nullptr, true, nullptr, nullptr, nullptr);
    ASSERT_GE(g_pageCount, 1);
    GoToPage(1, true);
    g_pageRecords[0].key = g_pageLinks[1].key;
    g_pageRecordCount = 1;
    const int strip = RefreshScoreView();
    ASSERT_GE(g_paintRowCount, 3);
    ASSERT_EQ(g_pageLayout.staffRecords[0].group, g_pageLayout.staffRecords[1].group)
        << "the first two rows are staves of one system";
    const int gap = g_rowMiddle[1] - g_rowMiddle[0];
    EXPECT_EQ(strip, std::clamp(2 * gap - 32, 60, 120));
    EXPECT_EQ(strip, g_imageStripHeight);
}

TEST_F(Strip, HiddenWithoutAPageImageInPerformanceModeOrWithoutPages) {
    Rows({{100, 0}, {150, 0}});
    g_pageRecords[0].key = 78;
    EXPECT_EQ(kStripHidden, RefreshScoreView());
    g_pageRecords[0].key = 77;
    g_performanceMode = 1;
    EXPECT_EQ(kStripHidden, RefreshScoreView());
    g_performanceMode = 0;
    g_pageCount = 0;
    EXPECT_EQ(kStripHidden, RefreshScoreView());
    EXPECT_EQ(0, ImageStripHeight());
}

TEST_F(Strip, NeverMoreThanHalfTheClientLessThirteen) {
    DestroyWindow(g_hwndScoreFrame);
    g_hwndScoreFrame = render_test::CreatePlainWindow(400, 200);
    g_imageStripHeight = 120;
    g_scoreZoom = 8;
    EXPECT_EQ(200 / 2 - 13, ImageStripHeight());
    g_scoreZoom = 0.5;
    EXPECT_EQ(60, ImageStripHeight());
}

TEST_F(Strip, FitModeZoomsWithTheNewStrip) {
    DestroyWindow(g_hwndScoreFrame);
    g_hwndScoreFrame = render_test::CreatePlainWindow(304, 426 + 120);
    g_pageWidth = 99;
    g_pageHeight = 199;
    g_fitPageMode = 1;
    Rows({{100, 0}});  // strip 120
    EXPECT_EQ(120, RefreshScoreView());
    EXPECT_NEAR((426 + 120 - 26) / 320.0 - 0.001, g_scoreZoom, 1e-12);
    g_fitPageMode = 0;
    g_scoreZoom = 1.5;
    RefreshScoreView();
    EXPECT_DOUBLE_EQ(1.5, g_scoreZoom);
}

TEST(Mapping, OriginClipAndPixelSnap) {
    g_scoreZoom = 2.0;
    SetViewOrigin(1 - 30, 40 + 1);
    EXPECT_DOUBLE_EQ(-15.0, g_viewOriginX);
    EXPECT_DOUBLE_EQ(20.0, g_viewOriginY);

    SetViewClip(RECT{10, 20, 110, 220});
    EXPECT_EQ(10, g_updateRectOrigin.x);
    EXPECT_EQ(20, g_updateRectOrigin.y);
    EXPECT_DOUBLE_EQ(5 + 15 - 25, g_viewClip.left);
    EXPECT_DOUBLE_EQ(55 + 15 + 20, g_viewClip.right);
    EXPECT_DOUBLE_EQ(17 - (10 + 20), g_viewClip.top);
    EXPECT_DOUBLE_EQ(-(110 + 20) - 42, g_viewClip.bottom);

    // Columns fall every half unit at zoom 2.
    EXPECT_DOUBLE_EQ(20.5, SnapToPixel(20.4));
    EXPECT_DOUBLE_EQ(20.0, SnapToPixel(20.2));
    EXPECT_DOUBLE_EQ(-3.0, SnapToPixel(-3.1));
}

TEST(Mapping, DeviceValuesRoundHalfAwayFromZero) {
    const std::pair<double, int> rounding[] = {{2.5, 3}, {-2.5, -3}, {2.4, 2},  {-2.4, -2},
                                               {0, 0},   {-0.5, -1}, {-0.49, 0}};
    for (const auto& [value, expected] : rounding)
        EXPECT_EQ(expected, RoundHalfAway(value)) << value;

    g_scoreZoom = 1.25;
    g_viewOriginX = 1.0;
    g_viewOriginY = -3.0;
    g_updateRectOrigin = {4, 6};
    // x: 2 x ((x + 1) x 1.25 - 4); y: 2 x ((y - 3) x 1.25 + 6).
    EXPECT_EQ(RoundHalfAway(2 * ((10.3 + 1) * 1.25 - 4)), DeviceX(10.3));
    EXPECT_EQ(-14, DeviceX(-3.2));    // -13.5 rounds away from zero
    EXPECT_EQ(-1, DeviceY(-2.0));     // -0.5 likewise
    EXPECT_EQ(1, DeviceY(-1.6));      // 0.5
    EXPECT_EQ(3, DeviceLength(1.0));  // 2.5
    EXPECT_EQ(-3, DeviceLength(-1.0));
}

TEST(Mapping, DeviceScaleOnScreenAndPrinting) {
    EXPECT_DOUBLE_EQ(2.0, DeviceScaleFactor());
    g_printing = 1;
    g_pageWidth = 2100;
    g_pageHeight = 2970;
    platform::testing::SetReportedVersion(VER_PLATFORM_WIN32_NT, 5, 1, 2600);
    EXPECT_DOUBLE_EQ(16.0, DeviceScaleFactor());
    render_test::ForceNarrowApi();
    EXPECT_DOUBLE_EQ(16383.0 / 2970, DeviceScaleFactor());
    g_pageWidth = g_pageHeight = 900;
    EXPECT_DOUBLE_EQ(16.0, DeviceScaleFactor());
}

TEST(Mapping, SmallStaffScale) {
    g_paintStaff = 3;
    EXPECT_DOUBLE_EQ(9.0, ScaleForSmallStaff(9.0));
    EXPECT_EQ(-7, ScaleForSmallStaff(-7));
    g_staffSmall[3] = 1;
    EXPECT_DOUBLE_EQ(6.0, ScaleForSmallStaff(9.0));
    EXPECT_EQ(-4, ScaleForSmallStaff(-7));  // -14 / 3 truncates toward zero
}

TEST(Invalidation, RowAndScoreRectangles) {
    g_scoreZoom = 2.0;
    g_viewOriginX = 3.0;
    g_viewOriginY = 10.0;
    g_rowTop[2] = 100;
    g_rowBottom[2] = 160;
    const RECT row = StaffRowRect(2, 0, 500);
    EXPECT_EQ(0, row.left);
    EXPECT_EQ(500, row.right);
    EXPECT_EQ((-64 - 160 + 10) * 2 - 1, row.top);
    EXPECT_EQ((64 - 100 + 10) * 2, row.bottom);
    const RECT score = ScoreRect(1, 2, 5, 7);
    EXPECT_EQ(8, score.left);
    EXPECT_EQ(24, score.top);
    EXPECT_EQ(16, score.right);
    EXPECT_EQ(34, score.bottom);
    // Helpers on a visible score view or none do not fail.
    InvalidateStaffRow(2);
    InvalidateStaffRowFull();
    g_hwndScoreView = render_test::CreatePlainWindow(100, 100);
    g_currentRow = 2;
    InvalidateStaffRowFull();
    InvalidateStaffRowFromLeft(2);
    InvalidateStaffRow(kPaintRows);  // beyond the rows: nothing
    InvalidateScoreRect(0, 0, 10, 10);
}

// The band goes through ReplaceColourInRect, which takes y-up rows: the
// callers pass the negated downward y of the image boxes.
TEST(SelectionBand, MarginsForEightAndFifteenPlainCornersOtherwise) {
    render_test::Canvas canvas(80, 80);
    for (int i = 0; i < kColourTableSize; ++i) g_colourTable[i] = RGB(i, 100, 0);
    g_colourTable[8] = RGB(255, 255, 255);  // the canvas's white
    g_redrawRect = {0, 0, 80, 80};
    g_scoreZoom = 2.0;
    g_viewOriginX = 1.0;
    g_viewOriginY = 2.0;
    const auto recoloured = [&] {
        int count = 0, left = 80, top = 80, right = -1, bottom = -1;
        for (int y = 0; y < 80; ++y)
            for (int x = 0; x < 80; ++x)
                if (canvas.At(x, y) != 0xFFFFFF) {
                    ++count;
                    left = std::min(left, x), right = std::max(right, x);
                    top = std::min(top, y), bottom = std::max(bottom, y);
                }
        return std::vector<int>{count, left, top, right, bottom};
    };
    // y out of order; one unit and one pixel of margin on every side:
    // columns trunc((10 - 1 + 1) x 2 - 1) = 19 to trunc((20 + 1 + 1) x 2 + 1) = 45,
    // y-up rows trunc((-12 - 1 + 2) x 2 - 1) = -23 and trunc((-5 + 1 + 2) x 2 + 1) = -3,
    // which the recolouring takes as device rows 3 - 1 = 2 up to 23 exclusive.
    DrawSelectionBand(8, 3, 10.0, -5.0, 20.0, -12.0);
    EXPECT_EQ((std::vector<int>{27 * 21, 19, 2, 45, 22}), recoloured());
    EXPECT_EQ(RGB(3, 100, 0), GetPixel(canvas.dc, 19, 2));

    // Nothing for equal integer parts, or corners on one row of a plain index.
    RECT all{0, 0, 80, 80};
    FillRect(canvas.dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawSelectionBand(8, 3, 10.2, -30.0, 10.9, -25.0);
    DrawSelectionBand(15, 3, 10.0, -30.2, 20.0, -30.7);
    DrawSelectionBand(8, 3, 10.0, -30.0, 20.0, -30.2 + 1e-9);
    EXPECT_EQ(0, recoloured()[0]);
}

}  // namespace
