// Rests and multi-bar rests on small walked pages.
#include <gtest/gtest.h>

#include <vector>

#include "platform/testing.h"
#include "render/page_walk_fixture.h"
#include "render/render.h"
#include "score/model.h"

namespace {

using render_test::Glyph;
using render_test::PageWalkTest;
using score_test::NoteOptions;
using score_test::ScoreStreamBuilder;

// The glyph codes fall in the ASCII range, so the crotchet rest is drawn as the text "0", which
// the hidden-rest test compares with directly.
constexpr char16_t kCrotchetRest = 0x30, kQuaverRest = 0x31, kSemibreveRest = 0x2D,
                   kDemisemiquaverRest = 0x33, kDotGlyph = 0x2E;

class RestsTest : public PageWalkTest {
protected:
    void SetUp() override {
        PageWalkTest::SetUp();
        // Set after the base SetUp so that this value stands. The divisor 4 in Glyphs goes with
        // this zoom, and the two have to be changed together.
        g_scoreZoom = 2.0;
    }
    void TearDown() override {
        g_staffSmall[1] = 0;
        g_printing = 0;
        PageWalkTest::TearDown();
    }
    // Finds the places where one glyph was drawn, converted from drawn coordinates to score units.
    // Just texts of a single character count, so a two-digit bar count is not mistaken for a
    // glyph.
    std::vector<Glyph> Glyphs(char16_t code) {
        std::vector<Glyph> out;
        for (const auto& p : Drawn())
            if (p.op == "TextOut" && p.text.size() == 1 && p.text[0] == code)
                out.push_back({code, p.points[0].first / 4, p.points[0].second / 4});
        return out;
    }
};

TEST_F(RestsTest, RestOfTheLowerVoicesStandsBelowTheMiddleLine) {
    const struct {
        bool small;
        int voice;
        double y;
    } cases[] = {
        {false, 1, 112 + 12}, {true, 1, 108 + 8}, {false, 3, 112 + 12},
        {false, 0, 112},      {false, 2, 112},
    };
    for (const auto& c : cases) {
        g_staffSmall[1] = c.small ? 1 : 0;
        ScoreStreamBuilder staff;
        staff.rest(5, 0, c.voice);
        // Every walk starts a new display list; the count of one in each round depends on that.
        WalkStaff(staff);
        const auto rests = Glyphs(kCrotchetRest);
        ASSERT_EQ(rests.size(), 1u) << c.voice;
        EXPECT_EQ(rests[0].x, 68);
        EXPECT_EQ(rests[0].y, c.y) << "voice " << c.voice << " small " << c.small;
    }
}

// A voice-0 rest beside a stem-down chord whose highest head is at 24 is
// lifted by 7 staff spaces, and by more for the short values.
TEST_F(RestsTest, RestBesideAChordIsLiftedAboveIt) {
    // Seven spaces of 6 are 42, which puts the quaver rest at 112 - 42 = 70. The other two go one
    // space further, to 64.
    const struct {
        int index;
        char16_t glyph;
        double lift;
    } cases[] = {
        {5, kCrotchetRest, 7 * 6 + 6},
        {4, kQuaverRest, 7 * 6},
        {2, kDemisemiquaverRest, 7 * 6 + 6},
    };
    for (const auto& c : cases) {
        ScoreStreamBuilder staff;
        // The chord comes first, in voice 1, and the rest joins it in voice 0. The x of 68 checked
        // below shows that the rest did not move on to a column of its own.
        staff.chord({20, 24}, {.code = 5, .voice = 1, .stemDown = true}).rest(c.index, 0, 0, true);
        WalkStaff(staff);
        const auto rests = Glyphs(c.glyph);
        ASSERT_EQ(rests.size(), 1u) << c.index;
        EXPECT_EQ(rests[0].y, 112 - c.lift) << c.index;
        EXPECT_EQ(rests[0].x, 68) << "the rest shares the chord's column";
    }
}

TEST_F(RestsTest, DottedEighthRestHasItsDotThreeHalfSpacesAndOneRight) {
    ScoreStreamBuilder staff;
    staff.rest(4, 1);
    WalkStaff(staff);
    const auto dots = Glyphs(kDotGlyph);
    ASSERT_EQ(dots.size(), 1u);
    // Three half spaces of 3 and one more unit put the dot at 78, and the box then ends at 82. Its
    // y of 109 is half a space above the middle line, so the dot stands clear of that line.
    EXPECT_EQ(dots[0].x, 68 + 9 + 1);
    EXPECT_EQ(dots[0].y, 112 - 3);
    const auto& box = g_objectTable[ObjectAt(1, 7)];
    EXPECT_EQ(box.x2, 68 + 10 + 4) << "the box reaches 4 past the dot";
}

TEST_F(RestsTest, FermataStandsAboveTheRestAndTheStaff) {
    ScoreStreamBuilder staff;
    // The first byte is 0x55, as in the hidden-rest test. The second holds the flags: 0x04 brings
    // the fermata here and 0x20 hides the rest there.
    staff.raw({static_cast<uint8_t>(5 | 5 << 4), 0x04});
    WalkStaff(staff);
    const auto fermatas = Glyphs(0x76);
    ASSERT_EQ(fermatas.size(), 1u);
    const auto& box = g_objectTable[ObjectAt(1, 7)];
    EXPECT_EQ(fermatas[0].x, (box.x1 + box.x2) / 2.0 - 2);
    EXPECT_EQ(fermatas[0].y, 100 - 3) << "above the staff top, which is above the rest";
}

TEST_F(RestsTest, MultiBarRestShowsItsCountOrTheWholeBarGlyph) {
    SetRows({0});
    // The three outcomes are a count without the whole-bar glyph, the glyph without a count, and
    // neither for zero bars.
    const struct {
        int bars;
        const char16_t* text;  // null: no count
        size_t wholeBarGlyphs;
    } cases[] = {
        {12, u"12", 0},
        {1, nullptr, 1},
        {0, nullptr, 0},
    };
    for (const auto& c : cases) {
        ScoreStreamBuilder staff;
        staff.multiRest(c.bars);
        WalkStaff(staff);
        EXPECT_EQ(Glyphs(kSemibreveRest).size(), c.wholeBarGlyphs) << c.bars;
        const auto texts = render_test::TextsOf(Drawn());
        std::u16string count;
        double textX = 0;
        // The count is recognised by its length of two characters, so a new row that expects a
        // number needs one of two digits.
        for (const auto& p : Drawn())
            if (p.op == "TextOut" && p.text.size() == 2) {
                count = p.text;
                textX = p.points[0].first / 4;
            }
        if (!c.text) {
            EXPECT_TRUE(count.empty()) << c.bars;
            // Without a count there is no text whose centring could be measured.
            continue;
        }
        EXPECT_EQ(count, c.text);
        // Centred: the text starts 5 units per digit left of the box's middle.
        const auto& box = g_objectTable[ObjectAt(1, 7)];
        // Two digits at 5 units each shift the start 10 units left of the middle.
        EXPECT_EQ(textX, (box.x1 + box.x2 - 1) / 2.0 - 10);
        EXPECT_EQ(box.y1, 100 + 6) << "the H-bar hangs from the second line";
    }
}

TEST_F(RestsTest, HiddenRestIsGhostedOnScreenAndAbsentInPrint) {
    ScoreStreamBuilder staff;
    staff.raw({static_cast<uint8_t>(5 | 5 << 4), 0x20});
    WalkStaff(staff);
    const auto drawn = Glyphs(kCrotchetRest);
    ASSERT_EQ(drawn.size(), 1u);
    for (const auto& p : Drawn()) {
        if (p.op == "TextOut" && p.text == u"0") {
            // This is entry 3 of the test palette, in which entry i is RGB(i, 100, 0).
            EXPECT_EQ(p.textColour, RGB(3, 100, 0));
        }
    }

    // Print mode is set both in the global and in the flags passed to the walk. The flag is
    // cleared right after the walk, the global in TearDown.
    g_printing = 1;
    flags.printing = true;
    WalkStaff(staff);
    flags.printing = false;
    EXPECT_TRUE(Glyphs(kCrotchetRest).empty());
    // The rest has no entry in the object table either, so in print there is no box for it, unlike
    // a rest that was drawn.
    EXPECT_EQ(ObjectAt(1, 7), -1) << "a hidden rest in print is only counted";
}

}  // namespace
