// Notes and chords on small walked pages.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/testing.h"
#include "render/page_walk_fixture.h"
#include "render/render.h"
#include "score/model.h"
#include "score/render_services.h"
#include "score/view/selection.h"

namespace {

using render_test::Glyph;
using render_test::PageWalkTest;
using score_test::NoteOptions;
using score_test::ScoreStreamBuilder;

// Builds short score streams, runs them through the page walk and checks the heads, dots, flags,
// ledger lines, accidentals and marks that come out. Most tests add their chords to a stream
// builder and pass it to the walking helper, which wraps them in a complete one-staff score,
// empties the display list and walks. The readers then filter the drawn primitives by operation
// and glyph code. Globals that steer the walk, such as line counts or the selection, have to be
// set before it runs.
class ChordsTest : public PageWalkTest {
protected:
    void SetUp() override {
        PageWalkTest::SetUp();
        g_scoreZoom = 2.0;
    }
    // At zoom 2 a score unit is four device pixels, hence the division by 4. The sign of y is
    // kept, so a smaller y is higher on the page.
    std::vector<Glyph> Glyphs(char16_t code) {
        std::vector<Glyph> out;
        for (const auto& p : Drawn())
            if (p.op == "TextOut" && p.text.size() == 1 && p.text[0] == code)
                out.push_back({code, p.points[0].first / 4, p.points[0].second / 4});
        return out;
    }
    // Horizontal lines shorter than a staff line: ledger lines (y in units).
    std::vector<double> LedgerLines() {
        // The limit of 4 * 30 pixels is 30 units. Duplicates are kept on purpose, so a ledger line
        // drawn twice shows up as an extra entry, and sorting puts the topmost line first.
        std::vector<double> out;
        for (const auto& p : Drawn())
            if (p.op == "LineTo" && p.points[0].second == p.points[1].second &&
                p.points[1].first - p.points[0].first < 4 * 30)
                out.push_back(p.points[0].second / 4);
        std::sort(out.begin(), out.end());
        return out;
    }
    // The leading item places the staff with its top line at y 100, and the end marks complete the
    // stream. A failed assertion in here leaves only this helper, and the calling test goes on.
    void WalkStaff(const ScoreStreamBuilder& staff) {
        ScoreStreamBuilder full;
        full.item(16, {30, 0, 50, 0}).raw(staff.bytes()).endSystem().page().endScore();
        SetStaves({full});
        // Some tests walk twice, and their counts must cover only the latest walk.
        platform::testing::gdi::ClearDisplayList(canvas.dc);
        ASSERT_TRUE(Walk());
    }
};

// The dot code serves augmentation dots and staccato alike, so a chord carrying both would mix
// them in one count.
constexpr char16_t kBlackHead = 0x41, kFlagUp1 = 0x62, kSharp = 0x23, kDot = 0x2E;

TEST_F(ChordsTest, SecondWithStemUpPutsTheUpperHeadRightAndDotsAfterIt) {
    ScoreStreamBuilder staff;
    staff.chord({10, 11}, {.code = 5, .dots = 1});
    WalkStaff(staff);
    const auto heads = Glyphs(kBlackHead);
    ASSERT_EQ(heads.size(), 2u);
    // Positions 10 and 11 are one step apart, so the heads would overlap in one column. The upper
    // one moves 8 units, a head's width, across the stem.
    EXPECT_NEAR(heads[1].x - heads[0].x, 8, 0.6) << "D4 on the right of the stem";
    EXPECT_LT(heads[1].y, heads[0].y);
    const auto dots = Glyphs(kDot);
    ASSERT_EQ(dots.size(), 2u);
    // Both dots clear the shifted head, including the dot that belongs to the unshifted one.
    for (const Glyph& dot : dots) EXPECT_GT(dot.x, heads[1].x + 8);
}

TEST_F(ChordsTest, EighthFlagsUnlessBeamed) {
    {
        ScoreStreamBuilder staff;
        staff.note(4).bar();
        WalkStaff(staff);
        EXPECT_EQ(Glyphs(kFlagUp1).size(), 1u);
    }
    {
        ScoreStreamBuilder staff;
        staff.chord({16}, {.code = 4, .beamed = true, .beamStart = true}).bar();
        WalkStaff(staff);
        EXPECT_TRUE(Glyphs(kFlagUp1).empty());
        int beams = 0;
        // Adding the comparison counts the filled paths. An eighth has one beam, so the group of
        // one note yields exactly one stub.
        for (const auto& p : Drawn()) beams += p.op == "StrokeAndFillPath";
        EXPECT_EQ(beams, 1) << "flushed at the bar line as a one-note group";
    }
}

TEST_F(ChordsTest, QuarterAfterBeamedEighthsFlushesTheirGroupFirst) {
    ScoreStreamBuilder staff;
    staff.chord({16}, {.code = 4, .beamed = true, .beamStart = true})
        .chord({16}, {.code = 4, .beamed = true})
        .chord({16}, {.code = 4, .beamed = true})
        .note(5);
    WalkStaff(staff);
    const auto list = Drawn();
    // The value -1 means nothing was found. The check that a beam exists has to come first,
    // because -1 would also pass as earlier than the stem.
    int lastBeam = -1, lastStem = -1;
    for (size_t i = 0; i < list.size(); ++i) {
        if (list[i].op == "StrokeAndFillPath") lastBeam = static_cast<int>(i);
        if (list[i].op == "LineTo" && list[i].points[0].first == list[i].points[1].first)
            lastStem = static_cast<int>(i);
    }
    ASSERT_GE(lastBeam, 0);
    EXPECT_LT(lastBeam, lastStem) << "the quarter's stem comes after the beams";
}

TEST_F(ChordsTest, LedgerLinesAreNotDrawnTwice) {
    {
        ScoreStreamBuilder staff;
        staff.chord({24});
        WalkStaff(staff);
        // Positions 22 and 24 above a staff at top 100: y 94 and 88.
        EXPECT_EQ(LedgerLines(), (std::vector<double>{88, 94}));
    }
    {
        ScoreStreamBuilder staff;
        staff.chord({24, 26});
        WalkStaff(staff);
        // Position 20 is the top line at y 100 and a step is 3 units, so 22, 24 and 26 lie at 94,
        // 88 and 82. Both heads need the lines at 94 and 88, yet each appears once.
        EXPECT_EQ(LedgerLines(), (std::vector<double>{82, 88, 94}));
    }
    {
        g_staffLineCount[1] = 4;
        ScoreStreamBuilder staff;
        staff.chord({24, 26});
        WalkStaff(staff);
        EXPECT_TRUE(LedgerLines().empty()) << "no ledger lines on a 4-line staff";
        // The line count is a global that later walks read too, so the usual five lines are put
        // back.
        g_staffLineCount[1] = 5;
    }
}

// The low five bits of a head byte hold its position and the bits above them the accidental, here
// 2 for a sharp. Positions 14 and 16 are too close to share a column, so the sharps stand 8 units
// apart, while 14 and 19 leave room for one above the other.
TEST_F(ChordsTest, AccidentalsAThirdApartSideBySideASixthApartStacked) {
    const struct {
        std::vector<uint8_t> heads;
        bool sideBySide;
    } cases[] = {{{14 | 2 << 5, 16 | 2 << 5}, true}, {{14 | 2 << 5, 19 | 2 << 5}, false}};
    for (const auto& c : cases) {
        ScoreStreamBuilder staff;
        staff.chord(c.heads);
        WalkStaff(staff);
        const auto sharps = Glyphs(kSharp);
        ASSERT_EQ(sharps.size(), 2u);
        if (c.sideBySide)
            EXPECT_NEAR(sharps[0].x - sharps[1].x, 8, 0.6);
        else
            EXPECT_NEAR(sharps[0].x, sharps[1].x, 0.6);
    }
}

TEST_F(ChordsTest, DiamondHeadIsVisible) {
    ScoreStreamBuilder staff;
    staff.chord({16}, {.code = 5, .headSet = 2});
    WalkStaff(staff);
    int diamonds = 0;
    // The diamond is a filled path instead of a font glyph. Beams use the same operation, so the
    // count is clear only because this chord is unbeamed.
    for (const auto& p : Drawn()) diamonds += p.op == "StrokeAndFillPath";
    EXPECT_EQ(diamonds, 1);
    EXPECT_TRUE(Glyphs(kBlackHead).empty());
}

TEST_F(ChordsTest, HeadCountPastTheStreamEndEndsThePass) {
    ScoreStreamBuilder staff;
    staff.raw({0x0C | 0xF0, 0x14, 0, 0, 0, 16});  // 31 heads announced, one given
    // The stream is handed over directly so that it stops right after the single head, without the
    // end marks the walking helper would append. The walk still succeeds but records no objects.
    SetStaves({staff});
    ASSERT_TRUE(Walk());
    EXPECT_EQ(g_objectCount, 0);
}

TEST_F(ChordsTest, SelectedChordMarksItsHeadPlaces) {
    ScoreStreamBuilder staff;
    staff.chord({12, 16});
    // Object 0 is the staff item, so the chord is object 1. The selection must be in place before
    // the walk, which fills in the marked places as it draws.
    g_selectedObject = 1;
    for (uint8_t& flag : g_headSelection) flag = 1;
    WalkStaff(staff);
    EXPECT_GE(g_selectedHeadX[0], 0);
    // Heads four steps apart need no shift, so they share one x.
    EXPECT_EQ(g_selectedHeadX[0], g_selectedHeadX[1]);
    EXPECT_EQ(g_selectedStepPoints[20], 100 + 6 - 4) << "the top line's step";
    bool selectedColour = false;
    for (const auto& p : Drawn()) selectedColour |= p.textColour == RGB(56, 100, 0);
    EXPECT_TRUE(selectedColour);
}

}  // namespace

namespace {

// A piano pair and a tablature staff: chords with seconds and accidentals,
// beamed groups, ledger lines and a grace note.
TEST_F(ChordsTest, SampleMusicPageMatchesItsReference) {
    // Names, tablature flags and line counts are indexed from 1, in the order in which the streams
    // are passed to SetStaves.
    g_staffNames[1][0] = g_staffNames[2][0] = u'P';
    g_staffTablature[3] = 1;
    g_staffLineCount[3] = 6;
    ScoreStreamBuilder right, left, tab;
    right.item(16, {30, 0, 40, 0})
        .clef(1)
        .key(2, true)
        .time(4, 4)
        .chord({10 | 2 << 5, 11, 14 | 3 << 5}, {.code = 5, .dots = 1})
        .chord({24}, {.code = 4, .beamed = true, .beamStart = true})
        .chord({26}, {.code = 3, .beamed = true})
        .chord({22}, {.code = 4, .beamed = true})
        .chord({18}, {.code = 4, .grace = true})
        .chord({17, 18}, {.code = 6, .stemDown = true})
        .bar()
        .endSystem()
        .page()
        .endScore();
    left.item(16, {30, 0, 80, 0})
        .clef(7)
        .key(2, true)
        .time(4, 4)
        .chord({8, 12, 16}, {.code = 7})
        .bar()
        .endSystem()
        .page()
        .endScore();
    tab.item(16, {30, 0, 120, 0})
        .clef(9)
        .chord({3 | 0 << 5, 5 | 2 << 5}, {.code = 5})
        .chord({12 | 5 << 5}, {.code = 4})
        .bar()
        .endSystem()
        .page()
        .endScore();
    SetStaves({right, left, tab});
    SetRows({0, 0, 0});
    platform::testing::gdi::ClearDisplayList(canvas.dc);
    ASSERT_TRUE(Walk());
    // The whole display list is compared as text, so a change in the position, order or colour of
    // any described primitive shows up here.
    render_test::CompareWithGolden(platform::testing::gdi::Describe(Drawn()),
                                   "sample_music_page.txt", canvas.dc);
    EXPECT_EQ(g_paintRowCount, 3);
    // Staff 3 goes back to an ordinary five-line staff, since these arrays outlive the test.
    g_staffTablature[3] = 0;
    g_staffLineCount[3] = 5;
}

}  // namespace

namespace {

TEST_F(ChordsTest, StaccatoSitsInASpaceOtherMarksOutsideTheStaff) {
    ScoreStreamBuilder staff;
    // A stem-up quarter on the middle line with staccato (below, away from
    // the stem) and an accent.
    staff.chord({16}, {.code = 5, .articulation = 5, .flags = 1});
    WalkStaff(staff);
    const auto dots = Glyphs(kDot), accents = Glyphs(0x74);
    ASSERT_EQ(dots.size(), 1u);
    ASSERT_EQ(accents.size(), 1u);
    // Head y 112 (its lower edge 115): the staccato 5 lower (120) moves to
    // the middle of the space at or below it (121); the accent starts below
    // the staff (124 + 3) and steps 8.
    EXPECT_NEAR(dots[0].y, 121, 0.6);
    // The start at 124 + 3 = 127 plus the step of 8 gives 135. The staccato's place does not enter
    // into it.
    EXPECT_NEAR(accents[0].y, 135, 0.6);
}

}  // namespace
