// Clefs, key signatures and time signatures on small walked pages.
#include <gtest/gtest.h>

#include <vector>

#include "platform/testing.h"
#include "render/page_walk_fixture.h"
#include "render/render.h"
#include "score/render_services.h"

namespace {

using render_test::Glyph;
using render_test::PageWalkTest;
using score_test::ScoreStreamBuilder;

// Walks one-staff scores holding clefs, key signatures and time signatures, and checks the glyphs
// drawn and the space each element takes. Glyphs are read from the display list, while spacing is
// read from the object table that the walk fills. Entry 0 there is the staff item, so the elements
// a test adds count from 1. The zoom is raised before walking, which also fixes the divisor of 4
// between device and score coordinates.
class ClefKeyTimeTest : public PageWalkTest {
protected:
    void SetUp() override {
        PageWalkTest::SetUp();
        g_scoreZoom = 2.0;  // dots are glyphs
    }
    std::vector<Glyph> Glyphs() {
        std::vector<Glyph> out;
        for (const auto& p : Drawn())
            if (p.op == "TextOut" && p.text.size() == 1 && !p.points.empty())
                out.push_back({p.text[0], p.points[0].first / 4, p.points[0].second / 4});
        return out;
    }
    // A staff at top 100 with the elements, then a bar line and the system end.
    void WalkStaff(ScoreStreamBuilder staff) {
        ScoreStreamBuilder full;
        full.item(16, {30, 0, 50, 0}).raw(staff.bytes()).endSystem().page().endScore();
        SetStaves({full});
        platform::testing::gdi::ClearDisplayList(canvas.dc);
        ASSERT_TRUE(Walk());
    }
};

TEST_F(ClefKeyTimeTest, ClefAtTheMarginIsFullSizeAndInMidBarSmall) {
    ScoreStreamBuilder staff;
    staff.clef(1).note(5).note(5).clef(6);
    WalkStaff(staff);
    // Clef boxes: 21 wide at the margin, 14 in mid-bar.
    EXPECT_EQ(g_objectTable[1].x2 - g_objectTable[1].x1, 21);
    // The two notes are objects 2 and 3, which makes the second clef object 4.
    EXPECT_EQ(g_objectTable[4].x2 - g_objectTable[4].x1, 14);
}

TEST_F(ClefKeyTimeTest, KeySignaturesAndTheirCancellation) {
    ScoreStreamBuilder staff;
    staff.clef(1).key(3, true).key(0, false);
    WalkStaff(staff);
    std::vector<Glyph> sharps, naturals;
    for (const Glyph& g : Glyphs()) {
        if (g.code == 0x23) sharps.push_back(g);
        if (g.code == 0x27) naturals.push_back(g);
    }
    ASSERT_EQ(sharps.size(), 3u);
    ASSERT_EQ(naturals.size(), 3u);
    // Half spaces 9, 6, 10 under clef type 1: y = top + (9 - v) x 3.
    const double ys[] = {100, 109, 97};
    // The three y values are 100 + 0, 100 + 9 and 100 - 3. The naturals must cancel the sharps at
    // the same heights and in the same order.
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(sharps[i].y, ys[i], 0.6) << i;
        EXPECT_NEAR(naturals[i].y, ys[i], 0.6) << i;
        EXPECT_NEAR(sharps[i].x - sharps[0].x, 7 * i, 0.6);
    }
}

TEST_F(ClefKeyTimeTest, CancellationWithoutAKeyShowsAGhostOnScreenOnly) {
    for (bool printing : {false, true}) {
        g_printing = printing;
        ScoreStreamBuilder staff;
        staff.clef(1).key(0, false).bar();
        WalkStaff(staff);
        int naturals = 0;
        for (const Glyph& g : Glyphs()) naturals += g.code == 0x27;
        EXPECT_EQ(naturals, printing ? 0 : 1) << printing;
        // Either way the key takes 7 + 10 units: the bar line after it.
        EXPECT_EQ(g_objectTable[3].x1, 68 + 28 + 17 - 2) << printing;
    }
    // The last pass leaves printing on, so it is switched off for whatever runs next.
    g_printing = 0;
}

TEST_F(ClefKeyTimeTest, KeyUnderATablatureClefDrawsNothingButTakesItsSpace) {
    ScoreStreamBuilder staff;
    staff.clef(9).key(4, true).bar();
    WalkStaff(staff);
    for (const Glyph& g : Glyphs()) EXPECT_NE(g.code, 0x23);
    // The first element starts at 68 and the clef takes 28. Four sharps take 4 x 7 = 28 and the
    // gap after them 10, and the bar line's box begins 2 units before the line: 132.
    EXPECT_EQ(g_objectTable[3].x1, 68 + 28 + 28 + 10 - 2);
}

TEST_F(ClefKeyTimeTest, TimeSignatures) {
    const struct {
        const char* what;
        int numerator, denominator, flags;
        std::u16string glyphs;
        int advance;  // x of the following bar line from the signature's x
    } cases[] = {
        {"4/4 symbol", 4, 4, 0x20, u"\x50", 28},
        {"3/4 symbol draws nothing", 3, 4, 0x20, u"", 28},
        {"3/8", 3, 8, 0, u"\x39\x3E", 28},
        {"12/8", 12, 8, 0, u"\x37\x38\x3E", 38},
    };
    for (const auto& c : cases) {
        ScoreStreamBuilder staff;
        staff.time(c.numerator, c.denominator, c.flags).bar();
        WalkStaff(staff);
        std::u16string glyphs;
        for (const Glyph& g : Glyphs()) glyphs += g.code;
        EXPECT_EQ(glyphs, c.glyphs) << c.what;
        // Adding 2 turns the left edge of the bar line's box into the line's own x, and 68 is
        // where the signature starts. A second digit in 12/8 widens 28 by 10.
        EXPECT_EQ(g_objectTable[2].x1 + 2 - 68, c.advance) << c.what;
    }
}

}  // namespace
