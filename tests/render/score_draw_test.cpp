// The score-coordinate helpers on display lists.
#include "render/view/score_draw.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/shell_settings.h"
#include "platform/testing.h"
#include "render/drawing/fonts.h"
#include "render/render.h"
#include "render/render_fixture.h"
#include "render/view/transform.h"
#include "score/doc/score_file.h"
#include "score/model.h"
#include "score/render_services.h"

namespace tg = platform::testing::gdi;
using Points = std::vector<std::pair<double, double>>;

namespace {

// The list grows for as long as the canvas lives, so expected counts within one test include
// everything drawn before, unless the test clears the list.
class Helpers : public ::testing::Test {
protected:
    void SetUp() override { render_test::PrepareScorePaint(); }
    // Takes a fresh reading on each call; a list held in a variable does not follow later drawing.
    tg::DisplayList List() const { return tg::DisplayListOf(canvas.dc); }
    render_test::Canvas canvas{400, 400};
};

TEST_F(Helpers, LinesAreAtLeastOnePixelOnScreenOnly) {
    struct Case {
        bool printing;
        double zoom, width, expected;
    };
    // The limit is one full pixel but the replacement is 1.01 pixels. At zoom 2, 0.4 is 0.8 pixels
    // and becomes 0.505, while 0.5 is exactly one pixel and stays. The sign survives the clamp,
    // zero becomes positive, and printing passes widths through.
    const Case cases[] = {
        {false, 1.0, 0.1, 1.01}, {false, 1.0, -0.1, -1.01}, {false, 2.0, 0.4, 1.01 / 2},
        {false, 2.0, 0.5, 0.5},  {false, 1.0, 0.0, 1.01},   {true, 1.0, 0.1, 0.1},
        {true, 1.0, -0.1, -0.1}, {false, 1.0, -1.0, -1.0},
    };
    for (const Case& c : cases) {
        g_printing = c.printing;
        g_scoreZoom = c.zoom;
        EXPECT_DOUBLE_EQ(c.expected, ClampLineWidth(c.width)) << c.width << " " << c.printing;
    }
    g_printing = 0;
    // At zoom 4 the clamp turns 0.1 into 1.01 / 4 = 0.2525, and 0.2525 x 4 x 2 gives the 2.02
    // units, which the pen holds as 2.
    g_scoreZoom = 4.0;
    ScoreDraw_MoveTo(10, -10);
    ScoreDraw_LineTo(20, -10, 0.1);  // 1.01 pixels: 2.02 device units
    g_printing = 1;
    ScoreDraw_LineTo(20, -10, 0.1);  // 0.1 x 16 x 4 = 6.4
    const tg::DisplayList list = List();
    ASSERT_EQ(2u, list.size()) << tg::Describe(list);
    EXPECT_EQ(2, list[0].pen.width);
    EXPECT_EQ(6, list[1].pen.width);
}

TEST_F(Helpers, PointsAndLengthsGoThroughTheViewTransform) {
    g_scoreZoom = 2.0;
    g_viewOriginX = 5;
    g_viewOriginY = 20;
    g_updateRectOrigin = {10, 4};
    // Origins move positions only; lengths just take zoom x 2. Width 4 is 16 units, so x runs from
    // 12 to 28, and height -2 extends 8 units downward, from 32 to 40.
    ScoreDraw_FilledRect(3, -30, 4, -2);
    // The radius 2 becomes 8 units around the centre (12, 32), hence the box from (4, 24) to (20,
    // 40).
    ScoreDraw_FilledCircle(3, -30, 2);
    // Text takes y with the opposite sign to the shapes: 30 here lands on the same device y, 32,
    // as -30 does above.
    ScoreDraw_Text(u"ab", 2, 3, 30);  // y downward
    const tg::DisplayList list = List();
    ASSERT_EQ(3u, list.size()) << tg::Describe(list);
    // x: 2 x ((3 + 5) x 2 - 10) = 12; y: 2 x ((-30 + 20) x 2 + 4) = -32, negated.
    EXPECT_TRUE(tg::PointsNear(list[0], {{12, 32}, {28, 40}}, 0.01)) << tg::Describe(list);
    EXPECT_TRUE(tg::PointsNear(list[1], {{4, 24}, {20, 40}}, 0.01)) << tg::Describe(list);
    EXPECT_EQ(12.0, list[2].points[0].first);
    EXPECT_EQ(32.0, list[2].points[0].second);

    // In this mode the helpers below must add nothing, so the list keeps its three entries, and
    // the bar helper returns 0 instead of an advanced x.
    g_measureOnly = 1;
    ScoreDraw_MoveTo(0, 0);
    ScoreDraw_LineTo(5, 5, 1);
    ScoreDraw_LineBy(5, 5, 1);
    ScoreDraw_FilledRect(0, 0, 5, 5);
    ScoreDraw_Circle(0, 0, 5, 1);
    ScoreDraw_Slur(0, 0, 5, 5, 10, 0, 1);
    ScoreDraw_Text(u"x", 1, 0, 0);
    EXPECT_EQ(0, ScoreDraw_BarRect(7, false, 0, 0, 5, 5, 5, 1));
    EXPECT_EQ(3u, List().size());
}

TEST_F(Helpers, AGlyphOnTheClipEdgeIsSkippedOnScreenAndPrinted) {
    g_scoreZoom = 2.0;
    // The order is left, right, top, bottom in score coordinates, where y grows upward, so the
    // bottom is the smaller number.
    g_viewClip = {0, 100, 0, -100};
    // Positions are truncated toward zero before a strict comparison: 0.9 becomes 0, which equals
    // the left edge and so counts as outside.
    DrawGlyphIfVisible("chead", 0, 0, 0.9, -50);    // trunc(x) == left
    DrawGlyphIfVisible("chead", 0, 0, 50, -100);    // on the bottom edge
    DrawGlyphIfVisible("chead", 0, 0, 100.5, -50);  // trunc(x) == right
    DrawGlyphIfVisible("chead", 0, 0, 50, 0.5);     // trunc(y) == top
    EXPECT_TRUE(List().empty());
    DrawGlyphIfVisible("chead", 0, 0, 50, -50);
    EXPECT_EQ(1u, List().size());
    // Printing ignores the clip: the same glyph that was dropped at x 0.9 now adds a second entry.
    g_printing = 1;
    DrawGlyphIfVisible("chead", 0, 0, 0.9, -50);
    EXPECT_EQ(2u, List().size());
}

TEST_F(Helpers, SelectionColoursPrintBlack) {
    SetOutputColour(56);
    EXPECT_EQ(g_colourTable[56], g_drawColour);
    // Only some entries are replaced in print: 57 falls back to entry 7, while 58 keeps its own
    // colour.
    g_printing = 1;
    SetOutputColour(57);
    EXPECT_EQ(g_colourTable[7], g_drawColour);
    SetOutputColour(58);
    EXPECT_EQ(g_colourTable[58], g_drawColour);
}

TEST_F(Helpers, StaffColourAndRowStyle) {
    int value = 0;
    g_staffTablature[4] = 1;
    g_printTabRhythm = 0;
    // The first colour and the first value go together, and are chosen for a tablature staff while
    // the rhythm flag is off. The call returns the colour index, stores the value and also sets
    // the drawing colour.
    EXPECT_EQ(11, PickStaffColour(4, 11, 12, 100, 200, &value));
    EXPECT_EQ(100, value);
    EXPECT_EQ(g_colourTable[11], g_drawColour);
    // With the rhythm flag on, the second pair is chosen for tablature staff 4 and for staff 5
    // alike.
    g_printTabRhythm = 1;
    EXPECT_EQ(12, PickStaffColour(4, 11, 12, 100, 200, &value));
    EXPECT_EQ(200, value);
    EXPECT_EQ(12, PickStaffColour(5, 11, 12, 100, 200, &value));

    const GlyphColours normal{{1, 1, 1, 1, 1, 1, 1, 1}}, highlight{{2, 2, 2, 2, 2, 2, 2, 2}};
    GlyphColours dest{};
    // Starts at a value that no case expects, so a result that was never written would show.
    int out = -1;
    g_currentRow = 3;
    // With the current row at 3, a row count of 2 gives the normal style and colour 7; a count of
    // 3 gives the highlight style and the colour passed in.
    g_paintRowCount = 2;
    PickRowStyle(&dest, normal, highlight, &out, 57, false, false);
    EXPECT_EQ(1, dest.slots[0]);
    EXPECT_EQ(7, out);
    g_paintRowCount = 3;
    PickRowStyle(&dest, normal, highlight, &out, 57, false, false);
    EXPECT_EQ(2, dest.slots[0]);
    EXPECT_EQ(57, out);
    EXPECT_EQ(g_colourTable[57], g_drawColour);
    // Keep wins over the matching row: the normal style is copied and the caller's 44 is left
    // untouched.
    out = 44;
    PickRowStyle(&dest, normal, highlight, &out, 57, true, false);  // keep
    EXPECT_EQ(1, dest.slots[0]);
    EXPECT_EQ(44, out);
    // Force gives the highlight style although count 0 does not match row 3, and the output
    // becomes 3, not the 57 passed in.
    g_paintRowCount = 0;
    PickRowStyle(&dest, normal, highlight, &out, 57, false, true);  // force
    EXPECT_EQ(2, dest.slots[0]);
    EXPECT_EQ(3, out);
}

TEST(NextIsOffsetOrShifted, StepsToTheNextChordOrRestWithinTheStream) {
    // Streams start with an unflagged chord (5 bytes and one head) at 0.
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        int position;
        bool expected;
    };
    // Bit 0 of the second byte is the offset flag that the cases switch on; the last byte is the
    // single head.
    const std::vector<uint8_t> chord = {0x0C, 0x00, 0, 0, 0, 20};
    // Puts the tail at offset 6, right behind the chord, so a call at position 0 has to step over
    // a whole element to reach it.
    auto after = [&](std::vector<uint8_t> tail) {
        std::vector<uint8_t> stream = chord;
        stream.insert(stream.end(), tail.begin(), tail.end());
        return stream;
    };
    // A rest counts as shifted through the high bit of its first byte, 0x85 against 0x05, but 0x8D
    // has that bit too and does not count. A following chord cut after two bytes still answers
    // true, since its flag byte is there; an incomplete element at the position itself answers
    // false, as does position 6, the end of the stream.
    const Case cases[] = {
        {"next chord offset", after({0x0C, 0x01, 0, 0, 0, 20}), 0, true},
        {"next chord plain", after({0x0C, 0x00, 0, 0, 0, 20}), 0, false},
        {"element itself flagged", {0x0C, 0x01, 0, 0, 0, 20}, 0, true},
        {"shifted rest", after({0x85, 0x00}), 0, true},
        {"multi-bar rest", after({0x8D, 0x00}), 0, false},
        {"plain rest", after({0x05, 0x00}), 0, false},
        {"mark and clef, then a chord", after({0x00, 0x01, 0x00, 0x0C, 0x01, 0, 0, 0, 20}), 0,
         true},
        {"nothing follows", chord, 0, false},
        {"chord cut short", after({0x0C, 0x01}), 0, true},
        {"element cut short", {0x0C, 0x00, 0}, 0, false},
        {"outside", chord, 6, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.expected,
                  NextIsOffsetOrShifted(c.stream.data(), int32_t(c.stream.size()), c.position))
            << c.what;
}

TEST(BracketQueue, AnInstrumentsFirstStaffOpensAGroupTheOthersQueue) {
    g_pageLayout.staffRecordCount = 3;
    for (int row = 0; row < 3; ++row) {
        g_staffRows[row].slot = 1 + row;
        g_pageLayout.staffRecords[row].group = 0;
    }
    // The line count is indexed by slot, not by row: row 2 holds slot 3.
    g_staffLineCount[3] = 1;  // row 2: another kind of staff
    g_smallGlyphs = 1;
    BracketQueue queue;
    // The first staff only opens the group: its top, cut from 100.7 to 100, is remembered for the
    // staves that follow, and nothing is queued yet.
    QueueStaffBracket(0, queue, g_pageLayout, 30, 100.7, 124);
    EXPECT_TRUE(queue.empty());
    EXPECT_EQ(1, g_bracketGroupOpen);
    EXPECT_EQ(100, g_rowLayoutStart);
    // The entry joins both staves: the top remembered from row 0 with the x and bottom of row 1.
    QueueStaffBracket(1, queue, g_pageLayout, 31, 162, 186);
    ASSERT_EQ(1u, queue.size());
    EXPECT_EQ(1, queue.back().row);
    EXPECT_EQ(100, queue.back().groupTop);
    EXPECT_DOUBLE_EQ(31, queue.back().x);
    EXPECT_DOUBLE_EQ(186, queue.back().bottom);
    EXPECT_EQ(1, queue.back().groupStart);
    EXPECT_EQ(1, queue.back().small);
    EXPECT_EQ(14, queue.back().labelWords[0]);
    EXPECT_EQ(17, queue.back().labelWords[1]);
    // Sharing group 0 is not enough. The differing line count keeps row 2 out of the queue and
    // restarts the remembered top at 230.
    QueueStaffBracket(2, queue, g_pageLayout, 32, 230, 254);
    EXPECT_EQ(1u, queue.size());
    EXPECT_EQ(230, g_rowLayoutStart);
}

TEST_F(Helpers, BracketGlyphSpansTheGroupAndItsFontGoes) {
    g_scoreZoom = 1.0;
    HGDIOBJ before = GetCurrentObject(canvas.dc, OBJ_FONT);
    // A group from y 100 to 186 (downward): size (100 - 186) x 2.21.
    const double size = (100 - 186) * 2.21;
    // The y is the middle of the group, 143, plus half a unit, negated because score y grows
    // upward.
    DrawBracketGlyph(20, -(100 + 186) / 2.0 - 0.5, size);
    const tg::DisplayList list = List();
    ASSERT_EQ(1u, list.size()) << tg::Describe(list);
    EXPECT_EQ(std::u16string(1, char16_t(0x7B)), list[0].text);
    // trunc(-190.06) x 10 tenths: -1900 x 1.25 x 2 = 4750 units, 475 pixels.
    EXPECT_EQ(-475, list[0].font.height);
    EXPECT_EQ(u"Glyphora Extra", list[0].font.face);
    EXPECT_EQ(40.0, list[0].points[0].first);
    EXPECT_EQ(287.0, list[0].points[0].second);  // 2 x 143.5
    EXPECT_EQ(before, GetCurrentObject(canvas.dc, OBJ_FONT));
    EXPECT_EQ(0, g_fontSelected);

    // Inside an open selection it is misuse: it throws, and its font is gone.
    MusicFont_Rebuild(canvas.dc, true);
    // The two pens bracket the handle values given out during the failing call. The scan between
    // them finds a font that was left behind, provided handles are numbered upward.
    HGDIOBJ probe = CreatePen(PS_SOLID, 1, 0);
    try {
        // Declared inside the try block, so unwinding destroys it before the selection state is
        // checked below.
        FontSelectionGuard guard;
        MusicFont_Select(0);
        DrawBracketGlyph(20, -140, size);
        ADD_FAILURE();
    } catch (...) {
    }
    HGDIOBJ last = CreatePen(PS_SOLID, 1, 0);
    for (uintptr_t h = reinterpret_cast<uintptr_t>(probe) + 1;
         h < reinterpret_cast<uintptr_t>(last); ++h) {
        const DWORD type = GetObjectType(reinterpret_cast<HGDIOBJ>(h));
        EXPECT_NE(DWORD(OBJ_FONT), type);
    }
    EXPECT_EQ(0, g_fontSelected);
    EXPECT_EQ(before, GetCurrentObject(canvas.dc, OBJ_FONT));
}

TEST_F(Helpers, RepeatDotsAndBarStrokes) {
    g_scoreZoom = 2.0;  // dots as glyphs
    EXPECT_DOUBLE_EQ(15.0, ScoreDraw_RepeatDots(10, 40, 3));
    tg::DisplayList list = List();
    ASSERT_EQ(2u, list.size()) << tg::Describe(list);
    EXPECT_EQ(std::u16string(1, char16_t(0x2E)), list[0].text);
    // The right edge at 5 lies left of the dots. The returned x is still 15, because layout must
    // advance the same way whether or not anything is visible.
    g_viewClip = {0, 5, 1000, -1000};  // both dots outside
    EXPECT_DOUBLE_EQ(15.0, ScoreDraw_RepeatDots(10, 40, 3));
    EXPECT_EQ(2u, List().size());

    tg::ClearDisplayList(canvas.dc);
    g_viewClip = {-1000, 1000, 1000, -1000};
    g_scoreZoom = 1.0;
    g_shadeUnhighlighted = 1;
    // Upper part in colour 3 (shaded, not highlighted), then the stroke in 58.
    EXPECT_DOUBLE_EQ(10 + 3 + 2, ScoreDraw_BarRect(58, false, 10, 20, 4, 30, 24, 2));
    list = List();
    ASSERT_EQ(2u, list.size()) << tg::Describe(list);
    EXPECT_EQ(g_colourTable[3], list[0].brush.colour);
    // The upper part starts at y 20 with height 4: 40 to 48 in device units. Its width 2 gives x
    // 20 to 24.
    EXPECT_TRUE(tg::PointsNear(list[0], {{20, 40}, {24, 48}}, 0.01)) << tg::Describe(list);
    EXPECT_EQ(g_colourTable[58], list[1].brush.colour);
    // The stroke starts at y 30 with height 24: 60 to 108. The returned x is the start plus 3 plus
    // the stroke width.
    EXPECT_TRUE(tg::PointsNear(list[1], {{20, 60}, {24, 108}}, 0.01)) << tg::Describe(list);
    // Highlighted, no upper part; a hairline width is clamped.
    EXPECT_DOUBLE_EQ(10 + 3 + 1.01, ScoreDraw_BarRect(58, true, 10, 20, 0, 30, 24, 0.2));
    // An upper height of 0 draws no upper part, so one entry is added. The returned x uses the
    // clamped width 1.01, not 0.2.
    EXPECT_EQ(3u, List().size());
}

TEST(Strokes, WidthsAndOnePixel) {
    g_scoreZoom = 2.0;
    EXPECT_DOUBLE_EQ(4.0, WideStrokeWidth());
    EXPECT_DOUBLE_EQ(2.0, NarrowStrokeWidth());
    // The tiny excess over 1 matters here: it is about five steps of double precision, and this
    // comparison accepts only four, so a plain 1.0 / 2 would fail.
    EXPECT_DOUBLE_EQ(1.000000000000001 / 2, OnePixelInScoreUnits());
    g_printing = 1;
    g_scoreZoom = 1.0;
    render_test::ForceNarrowApi();
    g_pageWidth = 2000;
    g_pageHeight = 1000;
    // Printed stroke widths are fixed numbers, unlike the screen widths checked above at zoom 2.
    EXPECT_DOUBLE_EQ(3.53, WideStrokeWidth());
    EXPECT_DOUBLE_EQ(2.38, NarrowStrokeWidth());
    // The expected scale fits the page width of 2000 into 16383 device units, 8.1915 per score
    // unit, so one pixel is about 0.122 units.
    EXPECT_DOUBLE_EQ(1.000000000000001 / (16383.0 / 2000), OnePixelInScoreUnits());
}

}  // namespace
