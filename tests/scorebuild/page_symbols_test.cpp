// The page records: the horizontal conversion from layout millimetres and
// the arrays with their spare entries.
#include "scorebuild/records/page_symbols.h"

#include <gtest/gtest.h>

#include "score/page/page_store.h"
#include "scorebuild/build_globals.h"

namespace {

// Checks the step from layout millimetres to page pixels and the record arrays that hold a page's
// symbols. The conversion reads the resolution, the left edge and the staff height from build
// globals, which are reset before and after each test so that no value carries over. The array
// tests need no globals: they allocate, look at the far ends and release.
class Conversion : public ::testing::Test {
protected:
    void SetUp() override {
        ResetBuildGlobals();
        g_pageDpi = 300;
        g_layoutLeftPx = 118;
    }
    void TearDown() override { ResetBuildGlobals(); }
};

TEST_F(Conversion, LeftEdgeStaysAtEveryStaffHeight) {
    // The left edge in millimetres, about 9.99. Staff height scales only the distance from this
    // edge, which is zero here, so the result cannot change with it.
    const double left = 118 * 25.4 / 300;
    for (double height : {6.0, 4.5, 3.375, 2.53125}) {
        g_staffHeightMm = height;
        EXPECT_EQ(118, LayoutXToPixels(left)) << height;
    }
}

TEST_F(Conversion, OtherPositionsMoveTowardsTheLeftEdge) {
    struct Case {
        double x, height;
        int32_t pixels;
    };
    // (x x 300 / 25.4 - 118) x (h x 0.75 / 6) + 118, plus 0.5, truncated.
    const Case cases[] = {
        {10.0, 6.0, 118},   // 118.083
        {100.0, 6.0, 915},  // 915.327
        {100.0, 4.5, 716},  // 715.995
        {50.0, 4.5, 384},   // 383.810
        {0.0, 6.0, 30},     // left of L: 29.5 rounds up
        {0.0, 4.5, 52},     // 51.625
    };
    // For 100 mm at 4.5: 1181.10 - 118 = 1063.10, times 0.5625 is 597.995, plus 118 is 715.995.
    // Without the added 0.5 truncation would give 715.
    for (const Case& c : cases) {
        g_staffHeightMm = c.height;
        EXPECT_EQ(c.pixels, LayoutXToPixels(c.x)) << c.x << " at " << c.height;
    }
}

TEST_F(Conversion, MillimetresToPixels) {
    // 6 x 300 / 25.4 = 70.87, rounded to 71. Lengths take neither the left edge nor the staff
    // height into account, so zero stays zero.
    EXPECT_EQ(71, MmToPixels(6.0));
    EXPECT_EQ(18, MmToPixels(1.5));
    EXPECT_EQ(0, MmToPixels(0.0));
}

TEST(PageSymbolArrays, ZeroedWithSpareEntriesAndReleased) {
    PageSymbols page{};
    ASSERT_TRUE(AllocatePageSymbols(&page));
    EXPECT_EQ(0, page.symbolCount);
    EXPECT_EQ(0, page.noteheadCount);
    EXPECT_EQ(0, page.overflow);
    // The spare entries exist and are zero.
    EXPECT_EQ(0, page.noteheads[kNoteheadLimit + kSpareRecords - 1].x1);
    EXPECT_EQ(0, page.symbols[kSymbolLimit + kSpareRecords - 1].type);
    EXPECT_EQ(0, page.marks[kMarkLimit + kSpareRecords - 1].diagram);
    EXPECT_EQ(0, page.staves[kPageStaffLimit - 1].lineCount);
    FreePageSymbols(&page);
    EXPECT_EQ(nullptr, page.symbols);
    EXPECT_EQ(nullptr, page.staves);
}

TEST(PageSymbolArrays, StaffLineSpacing) {
    StaffRecord staff{};
    staff.top = 300;
    staff.bottom = 371;
    staff.lineCount = 5;
    staff.lineSpacing = 3.0;
    // Four gaps in 71 px give 17.75, truncated to 17; the stored spacing of 3.0 is not used.
    EXPECT_EQ(17, StaffRecordLineSpacing(staff));
    // One line has no gap to divide by, so the stored spacing is the answer.
    staff.lineCount = 1;
    EXPECT_EQ(3, StaffRecordLineSpacing(staff));
}

}  // namespace
