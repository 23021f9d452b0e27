// Bar lines: alignment across a system, the end-of-staff snap, instrument
// joins, one-line staves, passes that are not drawn and the second pass.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "render/page_walk_fixture.h"
#include "render/painters/internal/painter_state.h"
#include "render/render.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/render_services.h"
#include "score/view/selection.h"

namespace {

using render_test::PageWalkTest;
using score_test::ScoreStreamBuilder;

// Both coordinates are stored halved in one byte each, so an odd value loses 1 and anything above
// 511 wraps. (60, 100) is written as 30 and 50.
ScoreStreamBuilder BarLineStaffStart(int x, int y) {
    ScoreStreamBuilder b;
    b.item(16, {static_cast<uint8_t>(x / 2), 0, static_cast<uint8_t>(y / 2), 0});
    return b;
}

// Indexes the table without a check, so the caller must pass a valid object number.
int BoxLeft(int object) {
    return g_objectTable[object].x1;
}

// With x starting at 68, the upper staff puts its bar lines at 68, 80 and 92. The lower staff's
// double bar advances 15 instead of 12, giving 68, 83 and 95. The larger third position, 95, must
// win on both staves.
TEST_F(PageWalkTest, BarLinesOfASystemAlignAfterTheExtraPass) {
    // Without stored positions: the upper staff's bar lines stand 12 apart,
    // the lower staff's first one is a double bar (15 wide).
    ScoreStreamBuilder upper, lower;
    upper.bar().bar().bar().endSystem().page().endScore();
    lower.bar(1).bar().bar().endSystem().page().endScore();
    SetStaves({upper, lower});
    ASSERT_TRUE(Walk());
    // The first walk gathers the largest positions in g_barLineAlignment, and this one places the
    // upper staff's bar lines by them.
    ASSERT_TRUE(Walk());  // the extra pass the page painter runs after a clear
    // Third bar lines (offset 2 of each slot): at the largest x of the two.
    const int a = ObjectAt(1, 2), b = ObjectAt(2, 2);
    // Stops the test before a negative result can be used as a table index in BoxLeft.
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    EXPECT_EQ(BoxLeft(a), 95 - 2);
    EXPECT_EQ(BoxLeft(b), 95 - 2);
    EXPECT_EQ(g_barLineAlignment[2], 95);
}

TEST_F(PageWalkTest, AlignmentBeyondTheTableLeavesBarLinesAlone) {
    ScoreStreamBuilder many;
    for (int i = 0; i < 45; ++i) many.bar();
    many.endSystem().page().endScore();
    SetStaves({many});
    ASSERT_TRUE(Walk());
    EXPECT_EQ(g_barLineAlignment[39], 68 + 39 * 12);
    EXPECT_EQ(g_barLineAlignment[40], 0) << "the next system's slot is untouched";
    EXPECT_EQ(BoxLeft(44), 68 + 44 * 12 - 2);
}

// With stored positions a bar line ending a system snaps to the staff's end
// (staff left 60 + staff width 500 x 24 / 24).
TEST_F(PageWalkTest, EndOfStaffSnap) {
    // The snap target depends on the style: 560 for a plain line, 555 for style 1 and 554 for
    // style 7. The plain line moves however far off it is, here 160, while style 7 moves from 10
    // away but not from 20.
    const struct {
        const char* what;
        int style;
        int storedX;
        // True when a hidden key follows the bar line in the stream, between it and the end of the
        // system.
        bool hiddenKeyBefore;
        int expectedX;
    } cases[] = {
        {"plain bar line ending a system", 0, 400, false, 560},
        {"final bar line 10 short snaps", 7, 544, false, 554},
        {"final bar line 20 short stays", 7, 534, false, 534},
        {"plain bar line before a hidden key is not snapped", 0, 540, true, 540},
        {"double bar line before a hidden key snaps", 1, 550, true, 555},
    };
    for (const auto& c : cases) {
        ScoreStreamBuilder staff;
        staff.bar(c.style);
        if (c.hiddenKeyBefore) staff.key(0, false, true);
        staff.endSystem().page().endScore();
        SetStaves({staff});
        SetRows({0});
        SetPlaces({c.storedX, 600});
        ASSERT_TRUE(Walk());
        // A plain line's box starts 2 left of its x, while the boxes of styles 1 and 7 start at x
        // itself.
        const int left = c.style == 0 ? c.expectedX - 2 : c.expectedX;
        EXPECT_EQ(BoxLeft(0), left) << c.what;
    }
}

TEST_F(PageWalkTest, LowerStaffOfAnInstrumentJoinsTheBarLineAbove) {
    ScoreStreamBuilder upper = BarLineStaffStart(60, 100), lower = BarLineStaffStart(60, 160);
    upper.bar().note(5).endSystem().page().endScore();
    lower.bar().note(5).endSystem().page().endScore();
    SetStaves({upper, lower});
    SetRows({0, 0});
    // Three places per staff, in stream order: staff start, bar line, note. The lower bar line's
    // own place is 130, the upper one's is 120, so a result of 118 for the box can only come from
    // the join.
    SetPlaces({0, 120, 130, 0, 130, 140});
    g_selectedObject = 4;  // the lower bar line
    ASSERT_TRUE(Walk());
    EXPECT_EQ(BoxLeft(4), 120 - 2) << "stands at the bar line above, not at its own place";
    // Its connecting part (from the upper staff's bottom line, y 124, to
    // the lower top line, y 160) in colour 7, the stroke in colour 56.
    bool joined = false, selected = false;
    // Drawn coordinates are twice the page units, hence the factor 2; a difference of up to 2 is
    // allowed for rounding.
    for (const auto& p : Drawn()) {
        if (p.op != "Rectangle") continue;
        if (p.brush.colour == RGB(7, 100, 0) && p.points.size() == 2 &&
            std::abs(p.points[0].second - 2 * 124) <= 2 &&
            std::abs(p.points[1].second - 2 * 160) <= 2)
            joined = true;
        if (p.brush.colour == RGB(56, 100, 0)) selected = true;
    }
    EXPECT_TRUE(joined) << platform::testing::gdi::Describe(Drawn());
    EXPECT_TRUE(selected);
}

TEST_F(PageWalkTest, OneLineStavesReachAroundTheirLine) {
    // With one line there is no staff height to span, so the stroke's reach comes from the
    // spacing: 100 - 12 = 88 and 100 + 12 = 112.
    g_staffLineCount[1] = g_staffLineCount[2] = 1;
    ScoreStreamBuilder alone = BarLineStaffStart(60, 100);
    alone.bar().endSystem().page().endScore();
    SetStaves({alone});
    ASSERT_TRUE(Walk());
    // Alone: from 2 spacings above to 2 below the line (y 88 .. 112).
    bool found = false;
    for (const auto& p : Drawn())
        if (p.op == "Rectangle" && p.points.size() == 2 &&
            std::abs(p.points[0].second - 2 * 88) <= 2 &&
            std::abs(p.points[1].second - 2 * 112.5) <= 3)
            found = true;
    EXPECT_TRUE(found) << platform::testing::gdi::Describe(Drawn());
}

TEST_F(PageWalkTest, PassesThatAreNotDrawnOnlyCount) {
    ScoreStreamBuilder staff;
    staff.bar().bar(5).bar().endSystem().page().endScore();
    SetStaves({staff});
    g_performanceMode = 1;
    g_performanceFirstRow = 5;  // row 0 lies outside the window
    ASSERT_TRUE(Walk());
    g_performanceMode = 0;
    g_performanceFirstRow = 0;
    EXPECT_EQ(g_objectCount, 2) << "one per bar line, style 5 not counted";
    // Staff slots count from 1, so a slot of 0 marks an entry that was never filled in. This
    // relies on the table being zeroed before the walk.
    EXPECT_EQ(g_objectTable[0].slot, 0) << "no entry written";
    EXPECT_TRUE(Drawn().empty());
}

TEST_F(PageWalkTest, SecondPassDrawsNothingButRecordsTheSame) {
    ScoreStreamBuilder staff = BarLineStaffStart(60, 100);
    staff.bar().bar(2).bar(7).endSystem().page().endScore();
    SetStaves({staff});
    ASSERT_TRUE(Walk());
    EXPECT_FALSE(Drawn().empty());
    // Copied because the second walk fills the same global table again.
    std::vector<ScoreObjectRef> first(g_objectTable, g_objectTable + g_objectCount);
    ASSERT_TRUE(Walk(false, true));
    // Holds only if Drawn() reports the latest walk alone, since the first pass does draw strokes.
    for (const auto& p : Drawn()) EXPECT_NE(p.op, "Rectangle") << "no strokes again";
    // Must be fatal: the loop below indexes the table by the first pass's size.
    ASSERT_EQ(static_cast<size_t>(g_objectCount), first.size());
    for (size_t i = 0; i < first.size(); ++i) {
        EXPECT_EQ(g_objectTable[i].x1, first[i].x1) << i;
        EXPECT_EQ(g_objectTable[i].x2, first[i].x2) << i;
    }
}

TEST_F(PageWalkTest, StyleBoxesAndAdvances) {
    // Box edges and advance are offsets from the tested bar line's x, which is 68 here.
    const struct {
        int style;
        int boxLeft, boxRight, advance;
    } cases[] = {{0, -2, 2, 12}, {1, 0, 2, 15},  {2, 0, 12, 21}, {3, 0, 12, 21},
                 {4, 0, 20, 29}, {7, 0, 10, 19}, {9, -2, 2, 16}};
    for (const auto& c : cases) {
        ScoreStreamBuilder staff;
        staff.bar(c.style).bar().endSystem().page().endScore();
        SetStaves({staff});
        // Alignment keeps the largest x seen, so without clearing it the 29 advance of style 4
        // would push the second bar line of the style 7 case from 87 to 97.
        std::memset(g_barLineAlignment, 0, sizeof g_barLineAlignment);
        ASSERT_TRUE(Walk());
        EXPECT_EQ(g_objectTable[0].x1, 68 + c.boxLeft) << c.style;
        EXPECT_EQ(g_objectTable[0].x2, 68 + c.boxRight) << c.style;
        // The advance is read off the plain bar line that follows, whose box starts 2 left of its
        // x. For style 1 that is 68 + 15 - 2 = 81.
        EXPECT_EQ(g_objectTable[1].x1, 68 + c.advance - 2) << c.style;
    }
}

}  // namespace

namespace {

TEST_F(PageWalkTest, OnlyTheSelectedElementTakesTheSelectionColour) {
    ScoreStreamBuilder staff;
    staff.bar().bar().endSystem().page().endScore();
    SetStaves({staff});
    // The stream has no staff start item, so object 0 is the first bar line.
    g_selectedObject = 0;
    ASSERT_TRUE(Walk());
    std::vector<COLORREF> strokes;
    // Keeps only rectangles more than 10 drawn units high, which leaves the bar strokes and drops
    // flat ones. They are collected in drawing order, so index 0 belongs to the selected bar line.
    for (const auto& p : Drawn())
        if (p.op == "Rectangle" && p.points.size() == 2 &&
            p.points[1].second - p.points[0].second > 10)
            strokes.push_back(p.brush.colour);
    ASSERT_EQ(strokes.size(), 2u);
    EXPECT_EQ(strokes[0], RGB(56, 100, 0));
    EXPECT_EQ(strokes[1], RGB(7, 100, 0));
}

}  // namespace
