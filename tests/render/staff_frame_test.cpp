// Staff starts, system ends and page marks: rows, staff lines, bar numbers,
// joining lines, ties to the system's end, and a sample page as a golden.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <set>

#include "app/shell_settings.h"
#include "render/page_walk_fixture.h"
#include "render/painters/staff_names.h"
#include "render/render.h"
#include "render/view/page_painter.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/render_services.h"
#include "score/view/selection.h"

namespace {

using render_test::PageWalkTest;
using render_test::TextsOf;
using score_test::ScoreStreamBuilder;

ScoreStreamBuilder FramedStaffStart(int x, int y) {
    ScoreStreamBuilder b;
    b.item(16, {static_cast<uint8_t>(x / 2), static_cast<uint8_t>((x / 2) >> 8),
                static_cast<uint8_t>(y / 2), static_cast<uint8_t>((y / 2) >> 8)});
    return b;
}

TEST_F(PageWalkTest, TwoSystemEndsRecordOneRow) {
    ScoreStreamBuilder staff = FramedStaffStart(60, 100);
    staff.bar().endSystem().endSystem().page().endScore();
    SetStaves({staff});
    ASSERT_TRUE(Walk());
    EXPECT_EQ(g_paintRowCount, 1);
    EXPECT_EQ(flags.rowCount, 1);
    EXPECT_EQ(g_viewRowCount, 1);
    EXPECT_EQ(g_staffRows[0].slot, 1);
    EXPECT_EQ(g_staffRows[0].middle, 112);
    EXPECT_EQ(g_staffRows[0].left, 60);
    EXPECT_EQ(g_rowMiddle[0], 112);
    EXPECT_EQ(g_rowLeft[0], 60);
    EXPECT_EQ(g_rowRight[0], 60 + 600 - 40 - 60) << "page width less 40 and the margin";
    EXPECT_TRUE(flags.rowsChanged);
    // The same rows again: nothing changed.
    ASSERT_TRUE(Walk());
    EXPECT_FALSE(flags.rowsChanged);
}

TEST_F(PageWalkTest, StaffLinesBarNumberAndJoiningLine) {
    ScoreStreamBuilder first = FramedStaffStart(60, 100), second = FramedStaffStart(60, 160);
    first.bar().endSystem().item(16, {30, 0, 130, 0}).bar().endSystem().page().endScore();
    second.bar().endSystem().item(16, {30, 0, 160, 0}).bar().endSystem().page().endScore();
    SetStaves({first, second});
    ASSERT_TRUE(Walk());
    // 4 staves of 5 lines each and 2 joining lines.
    const auto list = Drawn();
    int lines = 0;
    for (const auto& p : list) lines += p.op == "LineTo";
    EXPECT_EQ(lines, 20 + 2) << platform::testing::gdi::Describe(list);
    // Bar 1 has no number; the second system starts with bar 2.
    const auto texts = TextsOf(list);
    ASSERT_EQ(texts.size(), 1u);
    EXPECT_EQ(texts[0], u"2");
    EXPECT_EQ(g_paintRowCount, 4);
    EXPECT_EQ(g_pageExtent.top, 100);
    EXPECT_EQ(g_pageExtent.left, 60);
}

// The staves below a system's first share its left margin, whatever the
// page's default margin is: their lines, their joining line and their rows.
TEST_F(PageWalkTest, LowerStavesOfASystemStartAtItsLeftMargin) {
    for (const int left : {40, 60, 90}) {
        SCOPED_TRACE(left);
        ScoreStreamBuilder first = FramedStaffStart(left, 100),
                           second = FramedStaffStart(left, 160),
                           third = FramedStaffStart(left, 220);
        for (ScoreStreamBuilder* staff : {&first, &second, &third})
            staff->bar().endSystem().page().endScore();
        SetStaves({first, second, third});
        ASSERT_TRUE(Walk());
        ASSERT_EQ(g_paintRowCount, 3);
        for (int row = 0; row < 3; ++row) {
            EXPECT_EQ(g_rowLeft[row], left) << "row " << row;
            EXPECT_EQ(g_staffRows[row].left, left) << "row " << row;
        }
        // 15 staff lines and 2 joining lines, all starting at one x.
        const auto list = Drawn();
        std::set<double> starts;
        int lines = 0;
        for (const auto& p : list) {
            if (p.op != "LineTo" || p.points.empty()) continue;
            ++lines;
            starts.insert(std::round(p.points.front().first));
        }
        EXPECT_EQ(lines, 15 + 2);
        EXPECT_EQ(starts.size(), 1u) << platform::testing::gdi::Describe(list);
    }
}

TEST_F(PageWalkTest, UnselectableStaffGetsNoLinesOrRowAndTheNextOpensABlock) {
    g_staffNotSelectable[2] = 1;
    ScoreStreamBuilder a = FramedStaffStart(60, 100), b = FramedStaffStart(70, 160),
                       c = FramedStaffStart(80, 220);
    a.bar().endSystem().page().endScore();
    b.bar().endSystem().page().endScore();
    c.bar().endSystem().page().endScore();
    SetStaves({a, b, c});
    ASSERT_TRUE(Walk());
    EXPECT_EQ(g_paintRowCount, 2);
    EXPECT_EQ(g_staffRows[1].slot, 3);
    EXPECT_EQ(g_staffRows[1].left, 80) << "a new block takes its own left margin";
    EXPECT_EQ(g_rowLeft[1], 80);
    int lines = 0;
    for (const auto& p : Drawn()) lines += p.op == "LineTo";
    // Two staves of lines; only the third staff's joining line (up to the
    // system's first staff), none for the unselectable one.
    EXPECT_EQ(lines, 11);
    EXPECT_EQ(g_objectCount, 6) << "its elements are still recorded";
    g_staffNotSelectable[2] = 0;
}

TEST_F(PageWalkTest, ShortStaffStartIsRecordedAndSkipped) {
    ScoreStreamBuilder staff;
    staff.item(16, {30}).bar().endSystem().page().endScore();
    SetStaves({staff});
    ASSERT_TRUE(Walk());
    EXPECT_EQ(g_objectCount, 2);
    EXPECT_EQ(g_objectTable[0].x1, -50);
}

// Three staves (the lower two one instrument), a start repeat, two systems.
TEST_F(PageWalkTest, SamplePageMatchesItsReference) {
    g_staffNames[2][0] = g_staffNames[3][0] = u'P';
    ScoreStreamBuilder voice = FramedStaffStart(60, 80), right = FramedStaffStart(60, 150),
                       left = FramedStaffStart(60, 210);
    for (ScoreStreamBuilder* staff : {&voice, &right, &left}) {
        staff->bar(2).note(5).bar().note(5).bar(1).endSystem();
    }
    voice.item(16, {30, 0, 150, 0}).note(5).bar(3).endSystem().page().endScore();
    right.item(16, {30, 0, 185, 0}).note(5).bar(3).endSystem().page().endScore();
    left.item(16, {30, 0, 215, 0}).note(5).bar(3).endSystem().page().endScore();
    SetStaves({voice, right, left});
    SetRows({0, 0, 0, 1, 1, 1});
    ASSERT_TRUE(Walk());
    render_test::CompareWithGolden(platform::testing::gdi::Describe(Drawn()), "sample_page.txt",
                                   canvas.dc);
    EXPECT_EQ(g_paintRowCount, 6);
    EXPECT_EQ(brackets.size(), 2u) << "the piano's lower staff in each system";
}

}  // namespace
