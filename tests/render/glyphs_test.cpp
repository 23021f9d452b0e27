// Glyphs by name, clef metrics, time-signature digits and the timing marks of
// a bar, on display lists with the built music font.
#include "render/symbols/glyphs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "app/resources/strings.h"
#include "app/shell_settings.h"
#include "platform/testing.h"
#include "render/drawing/fonts.h"
#include "render/render.h"
#include "render/render_fixture.h"
#include "render/symbols/text.h"
#include "render/view/score_draw.h"
#include "render/view/transform.h"
#include "score/model.h"

namespace tg = platform::testing::gdi;

namespace {

// At zoom 1 with the origin at 0, a score point (x, y) lands on device
// (2x, -2y).
class Glyphs : public ::testing::Test {
protected:
    void SetUp() override { render_test::PrepareScorePaint(); }
    struct Ink {
        std::u16string text;
        double x, y;
        COLORREF colour;
    };
    // Text and glyph outputs in score units.
    std::vector<Ink> Inks() const {
        std::vector<Ink> inks;
        for (const auto& p : tg::DisplayListOf(canvas.dc))
            if (p.op == "TextOut")
                inks.push_back(
                    {p.text, p.points[0].first / 2, -p.points[0].second / 2, p.textColour});
        return inks;
    }
    static std::u16string Code(int code) { return std::u16string(1, char16_t(code)); }
    render_test::Canvas canvas{600, 400};
};

TEST_F(Glyphs, ASmallOnScreenDotIsASquare) {
    g_scoreZoom = 1.33;
    DrawGlyphByName("dot", 0, 30, 0, -20);
    tg::DisplayList list = tg::DisplayListOf(canvas.dc);
    ASSERT_EQ(1u, list.size()) << tg::Describe(list);
    EXPECT_EQ("Rectangle", list[0].op);
    // From (29, -21), 2 / 1.33 units a side: 4 device units.
    const double left = RoundHalfAway(2 * 29 * 1.33), top = -RoundHalfAway(2 * -21 * 1.33);
    EXPECT_TRUE(tg::PointsNear(list[0], {{left, top - 4}, {left + 4, top}}, 0.01))
        << tg::Describe(list);

    DrawGlyphByName("rdot", 0, 30, 0, -20);  // shares the code, not the square
    g_scoreZoom = 2.0;
    DrawGlyphByName("dot", 0, 30, 0, -20);
    g_scoreZoom = 1.33;
    g_printing = 1;
    DrawGlyphByName("dot", 0, 30, 0, -20);
    list = tg::DisplayListOf(canvas.dc);
    ASSERT_EQ(4u, list.size()) << tg::Describe(list);
    for (int i = 1; i < 4; ++i) EXPECT_EQ(Code(0x2E), list[i].text) << i;

    DrawGlyphByName("nosuchglyph", 0, 30, 0, -20);
    g_measureOnly = 1;
    DrawGlyphByName("chead", 0, 30, 0, -20);
    EXPECT_EQ(4u, tg::DisplayListOf(canvas.dc).size());
}

TEST(GlyphSize, AutomaticSizeFollowsTheStaffAndSmallGlyphs) {
    g_paintStaff = 2;
    EXPECT_EQ(0, ResolveGlyphSize(-1));
    g_smallGlyphs = 1;
    EXPECT_EQ(1, ResolveGlyphSize(-1));
    g_staffSmall[2] = 1;
    EXPECT_EQ(2, ResolveGlyphSize(-1));
    EXPECT_EQ(1, ResolveGlyphSize(1));
    EXPECT_EQ(2, ResolveGlyphSize(7));
}

TEST(ClefMetrics, GlyphLineAndOctaveAnchors) {
    struct Case {
        unsigned type;
        uint8_t small;
        const char* glyph;
        int refLine, lineShift;
        double aboveX, aboveY, belowX, belowY;
    };
    // x 100, top 0, bottom -24, staff space 6.
    const Case cases[] = {
        {1, 0, "tclef", 4, 0, 108.4, 9.6, 106, -33.3},
        {0, 0, "tclef", 4, -1, 108.4, 9.6, 106, -33.3},
        {9, 0, "tclef", 4, 0, 108.4, 9.6, 106, -33.3},
        {2, 0, "aclef", 3, -2, 109, 6, 109, -24},
        {5, 0, "aclef", 3, 1, 109, 6, 109, -24},
        {6, 0, "bclef", 2, -1, 103.6, 0, 100.9, -19.2},
        {7, 0, "bclef", 2, 0, 103.6, 0, 100.9, -19.2},
        {1, 1, "tclef", 4, 0, 100 + 1.4 * 0.666 * 6, 0.48, 100 + 0.666 * 6, -28.2},
        {3, 1, "aclef", 3, -1, 100 + 1.5 * 0.666 * 6, -4.8, 100 + 1.5 * 0.666 * 6, -19.2},
        {6, 1, "bclef", 2, -1, 100 + 0.6 * 0.666 * 6, -2.4, 100 + 0.15 * 0.666 * 6, -15.6},
    };
    for (const Case& c : cases) {
        const ClefMetrics m = ClefGlyphMetrics(c.type, 100, 0, -24, 6, c.small);
        SCOPED_TRACE(c.type);
        EXPECT_STREQ(c.glyph, m.glyphName);
        EXPECT_EQ(c.refLine, m.refLine);
        EXPECT_EQ(c.lineShift, m.lineShift);
        EXPECT_NEAR(c.aboveX, m.aboveX, 1e-9);
        EXPECT_NEAR(c.aboveY, m.aboveY, 1e-9);
        EXPECT_NEAR(c.belowX, m.belowX, 1e-9);
        EXPECT_NEAR(c.belowY, m.belowY, 1e-9);
    }
    // Type 1 sits at y = top - (4 - 1 - 0) x 6.
    const ClefMetrics treble = ClefGlyphMetrics(1, 100, 0, -24, 6, 0);
    EXPECT_EQ(-18, 0 - (treble.refLine - 1 - treble.lineShift) * 6);
}

TEST_F(Glyphs, TimeSignatureDigitsStepTenOrSixOnASmallStaff) {
    DrawTimeSigNumber(40, -30, 12);
    std::vector<Ink> inks = Inks();
    ASSERT_EQ(2u, inks.size());
    EXPECT_EQ(Code(0x37), inks[0].text);
    EXPECT_EQ(40, inks[0].x);
    EXPECT_EQ(-30, inks[0].y);
    EXPECT_EQ(Code(0x38), inks[1].text);
    EXPECT_EQ(50, inks[1].x);

    tg::ClearDisplayList(canvas.dc);
    g_paintStaff = 3;
    g_staffSmall[3] = 1;
    DrawTimeSigNumber(40, -30, -5);  // the minus advances without ink
    inks = Inks();
    ASSERT_EQ(1u, inks.size());
    EXPECT_EQ(Code(0x3B), inks[0].text);
    EXPECT_EQ(46, inks[0].x);
}

// Where the built music font puts each glyph's ink against the point it is
// drawn at, read from the painted pixels: the painters place heads, flags,
// time-signature digits, articulations and the brace by these edges.
class GlyphInk : public Glyphs {
protected:
    void SetUp() override {
        Glyphs::SetUp();
        g_drawColour = RGB(0, 0, 0);
        SetTextAlign(canvas.dc, TA_BASELINE);  // as the page painter draws
        SetBkMode(canvas.dc, TRANSPARENT);
    }
    struct Box {
        bool any = false;
        double left = 1e9, right = -1e9, bottom = 1e9, top = -1e9;  // score units, y up
    };
    // The ink of the canvas relative to score point (kX, kY).
    Box InkBox() const {
        Box box;
        for (int y = 0; y < canvas.height; ++y)
            for (int x = 0; x < canvas.width; ++x) {
                const uint32_t p = canvas.At(x, y);
                if ((p & 0xFF) > 128 || ((p >> 8) & 0xFF) > 128 || ((p >> 16) & 0xFF) > 128)
                    continue;
                box.any = true;
                box.left = std::min(box.left, x / 2.0 - kX);
                box.right = std::max(box.right, (x + 1) / 2.0 - kX);
                box.top = std::max(box.top, -y / 2.0 - kY);
                box.bottom = std::min(box.bottom, -(y + 1) / 2.0 - kY);
            }
        return box;
    }
    Box Drawn(const std::string& name) {
        PatBlt(canvas.dc, 0, 0, canvas.width, canvas.height, WHITENESS);
        DrawGlyphByName(name.c_str(), 0, kX, 0, kY);
        return InkBox();
    }
    static constexpr double kX = 150, kY = -100;
    static constexpr double kNear = 1.0;  // a pixel of rasterising either way
};

TEST_F(GlyphInk, HeadsSpanOneToNineUnitsAcrossTheBaseline) {
    // Down stems stand at x + 1, up stems at x + 9 of the head's origin.
    for (const char* name : {"chead", "mhead", "xhead"}) {
        const Box box = Drawn(name);
        ASSERT_TRUE(box.any) << name;
        EXPECT_NEAR(1, box.left, kNear) << name;
        EXPECT_NEAR(9, box.right, kNear) << name;
        EXPECT_NEAR(0, (box.top + box.bottom) / 2, kNear) << name;
        EXPECT_NEAR(6, box.top - box.bottom, kNear) << name;  // one staff space
    }
}

TEST_F(GlyphInk, FlagsMeetTheStemEnd) {
    // Up flags are drawn 15 units below the stem's tip, down flags 1 unit
    // beyond its end; either way the flag lies on the stem's side x >= 0.
    for (int count = 1; count <= 5; ++count) {
        const std::string up = "flagu" + std::to_string(count);
        const std::string down = "flagd" + std::to_string(count);
        const Box u = Drawn(up);
        ASSERT_TRUE(u.any) << up;
        EXPECT_NEAR(15, u.top, kNear) << up;
        EXPECT_NEAR(0, u.left, kNear) << up;
        const Box d = Drawn(down);
        ASSERT_TRUE(d.any) << down;
        EXPECT_NEAR(1, d.bottom, kNear) << down;
        EXPECT_NEAR(0, d.left, kNear) << down;
    }
}

TEST_F(GlyphInk, TimeSignatureDigitsStandOnTheirLine) {
    // The numerator is drawn on the middle line, the denominator on the
    // bottom line: each digit fills the two spaces above its baseline.
    for (int digit = 0; digit <= 9; ++digit) {
        const std::string name = "ts" + std::to_string(digit);
        const Box box = Drawn(name);
        ASSERT_TRUE(box.any) << name;
        EXPECT_NEAR(0, box.bottom, kNear) << name;
        EXPECT_NEAR(12, box.top, kNear) << name;
        EXPECT_GE(box.left, -kNear) << name;
        EXPECT_LE(box.right, 10 + kNear) << name;  // digits step 10 units
    }
}

TEST_F(GlyphInk, TablatureClefsStandInsideTheirStaff) {
    // Drawn at the bottom line of a tablature staff, whose lines lie 9 units
    // apart: six lines span 45 units, four 27.
    const struct {
        const char* name;
        double staffHeight;
    } cases[] = {{"tab", 45}, {"tabs", 27}};
    for (const auto& c : cases) {
        const Box box = Drawn(c.name);
        ASSERT_TRUE(box.any) << c.name;
        EXPECT_NEAR(4.5, box.bottom, kNear) << c.name;
        EXPECT_LE(box.top, c.staffHeight + 2) << c.name;
    }
}

TEST_F(GlyphInk, ArticulationsAreCentredOnTheHead) {
    struct Case {
        const char* name;
        enum { kCentred, kStanding, kHanging } height;
    };
    const Case cases[] = {
        {"accent", Case::kCentred},       {"tenuto", Case::kCentred},
        {"plus", Case::kCentred},         {"upbow", Case::kCentred},
        {"downbow", Case::kCentred},      {"harmonic", Case::kCentred},
        {"fermatau", Case::kStanding},    {"fermatad", Case::kHanging},
        {"marcatou", Case::kStanding},    {"marcatod", Case::kHanging},
        {"staccatissu", Case::kStanding}, {"staccatissd", Case::kHanging},
    };
    for (const Case& c : cases) {
        const Box box = Drawn(c.name);
        ASSERT_TRUE(box.any) << c.name;
        EXPECT_NEAR(0, (box.left + box.right) / 2, kNear) << c.name;
        if (c.height == Case::kCentred) EXPECT_NEAR(0, (box.top + box.bottom) / 2, kNear) << c.name;
        if (c.height == Case::kStanding) EXPECT_NEAR(0, box.bottom, kNear) << c.name;
        if (c.height == Case::kHanging) EXPECT_NEAR(0, box.top, kNear) << c.name;
    }
}

TEST_F(GlyphInk, TheBraceSpansItsGroupLeftOfTheStaves) {
    // The staff names painter draws it 10 units left of the staves, centred
    // on the group, sized 2.21 tenths per unit of the group's height.
    for (double group : {40.0, 86.0, 140.0}) {
        PatBlt(canvas.dc, 0, 0, canvas.width, canvas.height, WHITENESS);
        DrawBracketGlyph(static_cast<int>(kX), kY, -group * 2.21);
        const Box box = InkBox();
        ASSERT_TRUE(box.any) << group;
        EXPECT_NEAR(group / 2, box.top, 1.5) << group;
        EXPECT_NEAR(-group / 2, box.bottom, 1.5) << group;
        EXPECT_GE(box.left, 0) << group;
        EXPECT_LE(box.right, 10) << group;
        EXPECT_GE(box.right - box.left, 4) << group;
        // A brace, not a square bracket: its tips lie further right than its
        // middle point.
        int middleRow = static_cast<int>(-2 * kY),
            tipRow = static_cast<int>(-2 * (kY + group / 2 - 1));
        int middleLeft = canvas.width, tipLeft = canvas.width;
        for (int x = 0; x < canvas.width; ++x) {
            if ((canvas.At(x, middleRow) & 0xFF) < 128) middleLeft = std::min(middleLeft, x);
            if ((canvas.At(x, tipRow) & 0xFF) < 128) tipLeft = std::min(tipLeft, x);
        }
        EXPECT_GT(tipLeft, middleLeft + 4) << group;
    }
}

class TimingMarks : public Glyphs {
protected:
    void SetUp() override {
        Glyphs::SetUp();
        RegisterStringTable();
        g_showBadTiming = 1;
        DrawScoreText(3, nullptr, 0, true, false, true, -1, 0, 0);
    }
    std::vector<Ink> Marks(std::vector<int> times, std::vector<uint8_t> tuplets = {0, 0, 0, 0},
                           int numerator = 4, int code = 5) {
        tg::ClearDisplayList(canvas.dc);
        DrawBarTimingMarks(times.data(), numerator, code, kBarX, kTop, tuplets.data(), kPrevious,
                           kHeight);
        lastTimes = times;
        return Inks();
    }
    int RedLines() const {
        int lines = 0;
        for (const auto& p : tg::DisplayListOf(canvas.dc))
            lines += p.op == "LineTo" && p.pen.style == PS_DOT && p.pen.colour == RGB(255, 0, 64);
        return lines;
    }
    static constexpr int kBarX = 200, kTop = -40, kPrevious = 100, kHeight = 30;
    std::vector<int> lastTimes;
};

TEST_F(TimingMarks, AShortVoiceGetsMinusTheMissingValueAndFourRedLines) {
    const std::vector<Ink> inks = Marks({768, 0, 0, 0});
    ASSERT_EQ(2u, inks.size());
    EXPECT_EQ(u"-", inks[0].text);
    EXPECT_EQ(kBarX - 6, inks[0].x);
    EXPECT_EQ(kTop + 6, inks[0].y);
    EXPECT_EQ(g_colourTable[56], inks[0].colour);
    EXPECT_EQ(Code(0x55), inks[1].text);  // "timecount5": a quarter
    EXPECT_EQ(kBarX + 1, inks[1].x);
    EXPECT_EQ(kTop + 5, inks[1].y);
    EXPECT_EQ(g_colourTable[56], inks[1].colour);
    EXPECT_EQ(4, RedLines());
    EXPECT_EQ(RGB(0, 0, 0), g_drawColour);  // the colour before the call
}

TEST_F(TimingMarks, MarksByVoiceTimeTable) {
    struct Case {
        const char* what;
        std::vector<int> times;
        std::vector<uint8_t> tuplets;
        std::u16string expected;  // sign and glyph codes in drawing order
    };
    const std::u16string none;
    const Case cases[] = {
        {"long by an eighth and a sixteenth", {1024 + 96, 0, 0, 0}, {0, 0, 0, 0}, u"+\x57\x58"},
        {"long by 12", {1024 + 12, 0, 0, 0}, {0, 0, 0, 0}, u"+\x5A\x2E"},
        {"long by 15", {1024 + 15, 0, 0, 0}, {0, 0, 0, 0}, u"+\x5A\x2E\x2E\x2E"},
        {"long by 7", {1024 + 7, 0, 0, 0}, {0, 0, 0, 0}, none},
        {"tuplet long by 15", {1024 + 15, 0, 0, 0}, {1, 0, 0, 0}, none},
        {"tuplet long by 16", {1024 + 16, 0, 0, 0}, {1, 0, 0, 0}, u"+\x59"},
        {"voice 2 short beside a full voice 0", {1024, 0, 768, 0}, {0, 0, 0, 0}, none},
        {"voice 0 short beside a full voice 1", {512, 1024, 0, 0}, {0, 0, 0, 0}, none},
        {"voice 2 long beside a full voice 0", {1024, 0, 1280, 0}, {0, 0, 0, 0}, u"+\x55"},
        {"all voices empty", {0, 0, 0, 0}, {0, 0, 0, 0}, u"-\x53"},
        {"a breve and more", {1024 + 2048 + 1024 + 8, 0, 0, 0}, {0, 0, 0, 0}, u"+\x52\x53\x5A"},
    };
    for (const Case& c : cases) {
        std::u16string drawn;
        for (const Ink& ink : Marks(c.times, c.tuplets)) drawn += ink.text;
        EXPECT_EQ(c.expected, drawn) << c.what;
        EXPECT_EQ(c.expected.empty() ? 0 : 4, RedLines()) << c.what;
    }
    std::vector<Ink> inks = Marks({1024, 0, 1280, 0});
    ASSERT_EQ(2u, inks.size());
    EXPECT_EQ(g_colourTable[58], inks[1].colour);
}

TEST_F(TimingMarks, MarkedVoicesStackUpwardsFromTheHighestNumbered) {
    const std::vector<Ink> inks = Marks({768, 1280, 0, 0});
    ASSERT_EQ(4u, inks.size());
    EXPECT_EQ(u"+", inks[0].text);  // voice 1 first, on the first row
    EXPECT_EQ(kTop + 5, inks[1].y);
    EXPECT_EQ(g_colourTable[57], inks[1].colour);
    EXPECT_EQ(u"-", inks[2].text);
    EXPECT_EQ(kTop + 17, inks[3].y);
    EXPECT_EQ(g_colourTable[56], inks[3].colour);
}

TEST_F(TimingMarks, OnlyTheGivenTimesAreRewritten) {
    Marks({0x40000, 0x50000, 768, 0}, {0, 0, 0, 0}, 3, 4);  // 3/8: 384 ticks
    EXPECT_EQ((std::vector<int>{384, 384, 768, 0}), lastTimes);
    Marks({768, 0, 0, 0}, {0, 0, 0, 0}, -1, 99);  // no time signature: 4/4
    EXPECT_EQ(4, RedLines());
    EXPECT_TRUE(Marks({768, 0, 0, 0}, {0, 0, 0, 0}, 4, 9).empty());  // no such denominator
}

TEST_F(TimingMarks, NothingWhenTheSettingIsOffOrMeasuring) {
    g_showBadTiming = 0;
    EXPECT_TRUE(Marks({768, 0, 0, 0}).empty());
    EXPECT_EQ(0, RedLines());
    g_showBadTiming = 1;
    g_measureOnly = 1;
    EXPECT_TRUE(Marks({768, 0, 0, 0}).empty());
}

TEST_F(TimingMarks, RedLinesFrameTheBar) {
    Marks({768, 0, 0, 0});
    std::vector<tg::Primitive> lines;
    for (const auto& p : tg::DisplayListOf(canvas.dc))
        if (p.op == "LineTo") lines.push_back(p);
    ASSERT_EQ(4u, lines.size());
    // From previous bar + 2 / zoom at top + 4, 98 units to the right.
    EXPECT_TRUE(tg::PointsNear(lines[0], {{204, 72}, {400, 72}}, 0.01)) << tg::Describe(lines);
    EXPECT_TRUE(tg::PointsNear(lines[1], {{204, 148}, {400, 148}}, 0.01)) << tg::Describe(lines);
    EXPECT_TRUE(tg::PointsNear(lines[2], {{202, 70}, {398, 70}}, 0.01)) << tg::Describe(lines);
    EXPECT_TRUE(tg::PointsNear(lines[3], {{202, 150}, {398, 150}}, 0.01)) << tg::Describe(lines);
}

}  // namespace
