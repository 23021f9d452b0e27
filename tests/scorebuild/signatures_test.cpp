// Clef, key, time and barline writers: widths, cursor moves and records.
#include "scorebuild/system/signatures.h"

#include <gtest/gtest.h>

#include "build_fixture.h"
#include "scorebuild/build_globals.h"

namespace {

using namespace scorebuild_test;

class Signatures : public BuildTest {
protected:
    void SetUp() override {
        BuildTest::SetUp();
        Build("track T halves 2\n");
    }
    // Width of record i in layout millimetres back from pixels is not
    // exact; compare the pixel span with the converted one instead.
    void ExpectSpan(int i, double left, double right) {
        EXPECT_EQ(LayoutXToPixels(left), page_.symbols[i].x1) << i;
        EXPECT_EQ(LayoutXToPixels(right), page_.symbols[i].x2) << i;
    }
};

TEST_F(Signatures, TrebleClefAndTwoSharpsAtASystemStart) {
    double x = 20.0;
    double r = 20.0;
    ASSERT_TRUE(PlaceClef(&page_, &x, &r, true, 1, state_.get(), 0, 0, 1, 2, 0));
    EXPECT_DOUBLE_EQ(26.0, r);  // the clef spans 6 mm
    EXPECT_DOUBLE_EQ(28.0, x);  // and the cursor moves 8 mm
    ASSERT_TRUE(PlaceKeySignature(&page_, &x, &r, 2, 0, 1, false, state_.get(), 0, 0, 2));
    EXPECT_DOUBLE_EQ(28.0 + 5.6, r);
    EXPECT_DOUBLE_EQ(28.0 + 5.6, x);  // no gap after a key signature
    ASSERT_EQ(2, page_.symbolCount);
    EXPECT_EQ(2, page_.symbols[0].type);
    ExpectSpan(0, 20.0, 26.0);
    EXPECT_EQ(kSymbolKeySharps, page_.symbols[1].type);
    EXPECT_EQ(2, page_.symbols[1].value);
    ExpectSpan(1, 28.0, 33.6);
}

TEST_F(Signatures, ClefWithinASystemReachesBack) {
    double x = 40.0;
    double r = 30.0;
    ASSERT_TRUE(PlaceClef(&page_, &x, &r, false, 1, state_.get(), 0, 1, 2, 5, 0));
    ExpectSpan(0, 37.0, 40.0);
    EXPECT_DOUBLE_EQ(40.0, r);  // from max(30 + 1.5, 40 - 3) = 37, 3 mm wide
    EXPECT_DOUBLE_EQ(41.5, x);
    EXPECT_EQ((Clef{5, 0}), state_->clef[0][1].current);
}

TEST_F(Signatures, KeyChangeFromThreeFlatsToNone) {
    double x = 50.0;
    double r = 50.0;
    ASSERT_TRUE(PlaceKeySignature(&page_, &x, &r, 0, -3, 1, false, state_.get(), 0, 0, 2));
    EXPECT_EQ(kSymbolKeyFlats, page_.symbols[0].type);
    EXPECT_EQ(0, page_.symbols[0].value);
    EXPECT_NEAR(8.4, r - 50.0, 1e-9);
    EXPECT_NEAR(8.4, KeySignatureWidth(0, -3), 1e-9);
    // A hidden change draws the key again without room.
    x = r = 50.0;
    ASSERT_TRUE(PlaceKeySignature(&page_, &x, &r, 0, 0, 1, true, state_.get(), 0, 0, 2));
    EXPECT_EQ(8, page_.symbols[1].value);
    EXPECT_DOUBLE_EQ(50.0, x);
}

TEST_F(Signatures, TimeSignatures) {
    double x = 10.0;
    double r = 10.0;
    ASSERT_TRUE(
        PlaceTimeSignature(&page_, &x, &r, 12, 8, false, false, false, 1, state_.get(), 0, 0, 2));
    EXPECT_DOUBLE_EQ(16.0, r);  // two digits: 6 mm
    EXPECT_DOUBLE_EQ(19.0, x);  // and a 3 mm gap
    EXPECT_DOUBLE_EQ(9.0, TimeSignatureWidth(12, 8, false));
    ASSERT_EQ(3, page_.symbolCount);
    EXPECT_EQ(32 + 1, page_.symbols[0].type);
    EXPECT_EQ(32 + 2, page_.symbols[1].type);
    EXPECT_EQ(32 + 8, page_.symbols[2].type);
    EXPECT_EQ(8, page_.symbols[2].topStep);
    EXPECT_EQ(LayoutXToPixels(11.0), page_.symbols[1].x1);  // second digit 1 mm on
    x = r = 10.0;
    ASSERT_TRUE(
        PlaceTimeSignature(&page_, &x, &r, 4, 4, true, false, false, 1, state_.get(), 0, 0, 2));
    EXPECT_EQ(4, page_.symbolCount);
    EXPECT_EQ(kSymbolCommonTime, page_.symbols[3].type);
    // Not drawn: no room, 2 mm back, the flag on the records.
    x = r = 10.0;
    ASSERT_TRUE(
        PlaceTimeSignature(&page_, &x, &r, 3, 4, false, true, false, 1, state_.get(), 0, 0, 2));
    EXPECT_DOUBLE_EQ(10.0, x);
    EXPECT_EQ(LayoutXToPixels(8.0), page_.symbols[4].x1);
    EXPECT_EQ(1, page_.symbols[4].flag);
    EXPECT_DOUBLE_EQ(4.0, TimeSignatureWidth(3, 4, true));
}

TEST_F(Signatures, BarlineWidthsAndGaps) {
    struct Case {
        int kind;
        double width;
    };
    const Case cases[] = {{'0', 1}, {'1', 3}, {'2', 4}, {'3', 4}, {'4', 6},
                          {'5', 1}, {'6', 3}, {'7', 3}, {'8', 3}, {'9', 1}};
    for (const Case& c : cases) EXPECT_DOUBLE_EQ(c.width, BarlineWidth(c.kind)) << c.kind;
    double x = 30.0;
    double r = 0.0;
    ASSERT_TRUE(PlaceBarline(&page_, &x, &r, '4', 1, state_.get(), 0, 0, 2));
    EXPECT_DOUBLE_EQ(37.0, r);  // 1 mm before, 6 mm wide
    EXPECT_DOUBLE_EQ(39.0, x);  // 2 mm after
    EXPECT_EQ('4', page_.symbols[0].type);
    ExpectSpan(0, 31.0, 37.0);
}

TEST_F(Signatures, HiddenStaffHalfUnderMode2) {
    state_->partHidden[0][1] = 1;
    double x = 10.0;
    double r = 10.0;
    EXPECT_TRUE(PlaceBarline(&page_, &x, &r, '0', 1, state_.get(), 0, 1, 2));
    EXPECT_TRUE(PlaceClef(&page_, &x, &r, false, 1, state_.get(), 0, 1, 2, 8, 1));
    EXPECT_DOUBLE_EQ(10.0, x);
    EXPECT_EQ(0, page_.symbolCount);
    EXPECT_EQ((Clef{8, 1}), state_->clef[0][1].current);  // the clef is taken all the same
    EXPECT_TRUE(PlaceClef(&page_, &x, &r, false, 1, state_.get(), 0, 1, 0, 8, 0));
    EXPECT_EQ(0, state_->partHidden[0][1]);  // mode 0: a clef change shows the staff
}

TEST_F(Signatures, FullSymbolArray) {
    page_.symbolCount = kSymbolLimit - 1;
    double x = 10.0;
    double r = 10.0;
    EXPECT_FALSE(
        PlaceTimeSignature(&page_, &x, &r, 12, 8, false, false, false, 1, state_.get(), 0, 0, 2));
    EXPECT_DOUBLE_EQ(19.0, x);  // the cursor moved all the same
    EXPECT_EQ(1, page_.overflow);
    EXPECT_TRUE(PlaceBarline(&page_, &x, &r, '0', 1, state_.get(), 0, 0, 2));
    EXPECT_FALSE(PlaceBarline(&page_, &x, &r, '0', 1, state_.get(), 0, 0, 2));
    EXPECT_EQ(kSymbolLimit, page_.symbolCount);
    // Below the time-signature limit all digits land, in the spare entries.
    page_.symbolCount = kSymbolLimit - 2;
    EXPECT_TRUE(
        PlaceTimeSignature(&page_, &x, &r, 12, 16, false, false, false, 1, state_.get(), 0, 0, 2));
    EXPECT_EQ(kSymbolLimit + 2, page_.symbolCount);
}

TEST(PickupFraction, Reduced) {
    struct Case {
        int ticks, denominator, upper, lower;
    };
    const Case cases[] = {{768, 4, 3, 4}, {256, 8, 2, 8}, {128, 4, 1, 8}, {512, 4, 2, 4}};
    for (const Case& c : cases) {
        int upper = 0;
        int lower = 0;
        ReducePickupFraction(c.ticks, c.denominator, &upper, &lower);
        EXPECT_EQ(c.upper, upper) << c.ticks;
        EXPECT_EQ(c.lower, lower) << c.ticks;
    }
}

}  // namespace
