// Articulations, accidental widths, element positions, octave marks, tuplet
// numbers, slurs and ties.
#include "render/symbols/marks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/testing.h"
#include "render/page_walk_fixture.h"
#include "render/render.h"
#include "render/render_fixture.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "support/score_fixture.h"

namespace {

using platform::testing::gdi::DisplayListOf;
using render_test::Canvas;
using render_test::PageWalkTest;
using render_test::TextsOf;

// Calls the drawing and measuring functions for single marks directly, mostly without a page walk,
// and checks the glyph codes, line shapes and sizes they produce. Output collects in the canvas's
// display list, so tests that draw several cases clear it between them. Functions that record a
// box or look back at earlier items work on the global object table and streams, which the tests
// fill by hand first. Glyph codes are joined in drawing order, so comparing them also checks the
// order.
std::u16string GlyphCodes(HDC dc) {
    std::u16string codes;
    for (const auto& text : TextsOf(DisplayListOf(dc))) codes += text;
    return codes;
}

class MarksTest : public PageWalkTest {};

TEST_F(MarksTest, ArticulationGlyphs) {
    g_scoreZoom = 2.0;  // dots are glyphs above zoom 1.5
    // With 0x0100 set, the low byte picks a single mark: 0x0105 draws one glyph. Without it the
    // low byte is a set of bits, so 0x0003 draws two glyphs and 0x007F seven.
    const struct {
        int code;
        bool stemDown;
        std::u16string glyphs;
    } cases[] = {
        {0x0105, false, u"\x2E"},                          // staccato dot only
        {0x0106, false, u"\x72"},                          // staccatissimo
        {0x0101, true, u"\x75"},                           // fermata below a stem-down note
        {0x0003, false, u"\x74\x71"},                      // accent, then marcato
        {0x0003, true, u"\x74\x70"},                       // the marcato for a stem down
        {0x007F, false, u"\x78\x74\x71\x6F\x77\x7A\x79"},  // all bits, table order
    };
    for (const auto& c : cases) {
        platform::testing::gdi::ClearDisplayList(canvas.dc);
        DrawArticulations(c.code, 50, -50, c.stemDown);
        EXPECT_EQ(GlyphCodes(canvas.dc), c.glyphs) << std::hex << c.code;
    }
}

TEST_F(MarksTest, AccidentalWidths) {
    // Codes 1 to 7 have a width; 0 and 8, on either side of them, give 0.
    const int widths[] = {0, 7, 8, 7, 10, 13, 14, 14, 0};
    for (int code = 0; code < 9; ++code) EXPECT_EQ(AccidentalWidth(code), widths[code]) << code;
}

TEST_F(MarksTest, TupletLabels) {
    // A total equal to TupletScaledLength gives the plain number; the other rows show a ratio. Its
    // second number agrees with n x total / unit less the fraction: 5 x 40 / 64 = 3.125 gives 3,
    // and 12 x 67 / 100 = 8.04 gives 8. The half widths come to 4 per digit plus 2 for a colon, so
    // "12:8" has 14.
    const struct {
        int n, total, unit;
        std::u16string text;
        int halfWidth;
    } cases[] = {
        {3, TupletScaledLength(3, 128), 128, u"3", 4},
        {5, 40, 64, u"5:3", 10},
        {12, 67, 100, u"12:8", 14},
        {150, TupletScaledLength(150, 8), 8, u"150", 12},
    };
    for (const auto& c : cases) {
        const TupletLabel label = TupletNumberLabel(c.n, c.total, c.unit);
        EXPECT_EQ(std::u16string(label.text), c.text) << c.n;
        EXPECT_EQ(label.halfWidth, c.halfWidth) << c.n;
    }
}

TEST_F(MarksTest, TupletNumberAboveWithBracketAndItsBox) {
    TupletState tuplets[4];
    tuplets[0] = TupletState{7, 0x83, TupletScaledLength(3, 128), 128, 0, 100, 0, 0};
    // Entry 0 has to exist before the call, which writes the number's box into it.
    g_objectCount = 1;
    DrawTupletNumber(tuplets, 0, 160, 100, 6, false, false, g_pageLayout);
    EXPECT_EQ(TextsOf(Drawn()), std::vector<std::u16string>{u"3"});
    // No bounds: the top is the staff top less 4; the box 12 above it.
    EXPECT_EQ(g_objectTable[0].x1, 100);
    EXPECT_EQ(g_objectTable[0].x2, 160);
    EXPECT_EQ(g_objectTable[0].y1, 84);
    EXPECT_EQ(g_objectTable[0].y2, 96);
    // The call changes the state it is given: firstX is -1 afterwards, so a caller that needs the
    // old value must read it first.
    EXPECT_EQ(tuplets[0].firstX, -1);
    int lines = 0;
    for (const auto& p : Drawn()) lines += p.op == "LineTo";
    EXPECT_EQ(lines, 4) << "two halves and two hooks";
}

TEST_F(MarksTest, SlurShapes) {
    double top = 0, bottom = 0;
    // 60 wide, curvature 40: c = min(40, max(1, 40 / 2)) = 20, height 9.
    EXPECT_EQ(DrawSlurShape(64, 0x80 | 40, 100, 160, -50, -50, &top, &bottom, 10000000), 9);
    // These coordinates grow upwards, unlike device y: the top is -50 + 9 = -41.
    EXPECT_EQ(top, -41);
    EXPECT_EQ(bottom, -50);
    // Narrower than 10 pixels (zoom 1): widened symmetrically.
    platform::testing::gdi::ClearDisplayList(canvas.dc);
    // A slur 4 wide around x = 102 is drawn about 11 wide, from 96.5 to 107.5. The factor 2 is
    // device units per unit at zoom 1, so the tolerance is one unit.
    DrawSlurShape(64, 0x80 | 40, 100, 104, -50, -50, &top, &bottom, 10000000);
    const auto list = Drawn();
    double minX = 1e9, maxX = -1e9;
    for (const auto& p : list)
        for (const auto& [x, y] : p.points) {
            minX = std::min(minX, x);
            maxX = std::max(maxX, x);
        }
    EXPECT_NEAR(minX, 2 * 96.5, 2);
    EXPECT_NEAR(maxX, 2 * 107.5, 2);
}

TEST_F(MarksTest, ChordTiedToItselfBendsLowerHeadsDown) {
    score_test::ScoreStreamBuilder staff;
    staff.chord({12, 14, 16}).chord({12, 14, 16}).endSystem().page().endScore();
    SetStaves({staff});
    SpanRecord tie;
    tie.type = 2;
    tie.dirCurve = 127;
    tie.startX = 100;
    tie.endX = 200;
    tie.startOffset = 0;
    // The first chord takes 8 bytes, so this is the offset of the second, whose three heads match
    // the first's.
    tie.endOffset = 8;
    tie.object = 0;
    g_objectCount = 1;
    DrawSpanItem(tie, 6, 100, g_staffStreams[1], g_staffStreamLengths[1], 1, 3);
    std::vector<const platform::testing::gdi::Primitive*> curves;
    // The curves point into this list, so it has to outlive them.
    const auto list = Drawn();
    for (const auto& p : list)
        if (p.op == "StrokeAndFillPath") curves.push_back(&p);
    ASSERT_EQ(curves.size(), 3u) << platform::testing::gdi::Describe(Drawn());
    // Each curve at most 1 unit (2 device units) high: the control point
    // against the start; head 0 bends down, heads 1 and 2 up.
    double heights[3];
    // Device y grows downwards, so a positive difference means that the curve bends down.
    for (int i = 0; i < 3; ++i)
        heights[i] = curves[i]->points[1].second - curves[i]->points[0].second;
    EXPECT_GT(heights[0], 0) << "bends down (device y grows downwards)";
    EXPECT_LT(heights[1], 0);
    EXPECT_LT(heights[2], 0);
    for (double h : heights) EXPECT_LE(std::abs(h), 2.0);
}

TEST_F(MarksTest, OctaveMarks) {
    const struct {
        int code;
        std::u16string glyph;
        int above, below;
    } cases[] = {{1, u"\x4E", 0, 10},
                 {2, u"\x4E", 9, 0},
                 {3, u"\x4F", 0, 9},
                 {4, u"\x4F", 10, 0},
                 {5, u"", 0, 0}};
    for (const auto& c : cases) {
        platform::testing::gdi::ClearDisplayList(canvas.dc);
        // Starting from -1 shows that both outputs are written, even when the result is 0, as for
        // code 5, which draws nothing. Codes 1 and 3 take room below only, 2 and 4 above only.
        int above = -1, below = -1;
        DrawOctaveClefMark(c.code, false, 100, -80, 100, -140, &above, &below);
        EXPECT_EQ(GlyphCodes(canvas.dc), c.glyph) << c.code;
        EXPECT_EQ(above, c.above) << c.code;
        EXPECT_EQ(below, c.below) << c.code;
    }
}

TEST_F(MarksTest, ElementPositions) {
    SetRows({0});
    SetPlaces({100, 90, 120});
    g_pageScalePercent = 150;
    int32_t ordinal = 0;
    double x = 7;
    const uint8_t clef[2] = {0x01, 0};
    ElementPositionX(ordinal, x, clef, 0, g_pageLayout);
    EXPECT_EQ(ordinal, 1);
    EXPECT_EQ(x, 150);
    // A note stored left of the clef before it takes the clef's x and its
    // stored place moves with it.
    g_objectTable[0] = ScoreObjectRef{0, 2, 0, 2, 1, 0, 0};
    score_test::SetStream(1, {0x01, 0, 0x0C, 0x14, 0, 0, 0, 16});
    g_objectCount = 1;
    const uint8_t note[6] = {0x0C, 0x14, 0, 0, 0, 16};
    // The ordinal is now 1, which selects the stored 90, or 135 at 150 percent. That is left of
    // the clef's 150, so the note takes 150 and its stored start becomes 150 / 1.5 = 100.
    ElementPositionX(ordinal, x, note, 0, g_pageLayout);
    EXPECT_EQ(x, 150);
    EXPECT_EQ(g_pageLayout.elementPlaces[1].x1, 100);
    EXPECT_EQ(g_pageLayout.elementPlaces[1].x2, 108);
    // Beyond the stored positions the cursor stays.
    ordinal = 3;
    x = 7;
    ElementPositionX(ordinal, x, note, 0, g_pageLayout);
    EXPECT_EQ(x, 7);
    EXPECT_EQ(ordinal, 3);
    // An ordinal far out of range is brought down to 4095 instead of being left as it is.
    ordinal = 9000;
    ElementPositionX(ordinal, x, note, 0, g_pageLayout);
    EXPECT_EQ(ordinal, 4095);
}

}  // namespace
