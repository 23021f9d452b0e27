// Texts, codas, segnos, endings, chord items and fingering on small walked
// pages; page texts fitted to the stored layout; damaged items.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/testing.h"
#include "render/page_walk_fixture.h"
#include "render/render.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/page/staff_geometry.h"
#include "support/score_fixture.h"

namespace {

using render_test::PageWalkTest;
using render_test::TextsOf;
using score_test::ScoreStreamBuilder;

// Walks small hand-built staves and pages, then checks two results of each walk: the captured
// drawing primitives and the boxes recorded in g_objectTable. A staff test usually notes an item's
// stream offset before appending it, walks the staff, and uses that offset to find the item's box.
// Zoom, layout and unit factors are globals that the walk reads, so they have to be set before it.
// At the zoom used here one page unit is 4 device units, hence the factors of 4.
constexpr char16_t kCodaGlyph = 0xB0, kSegnoGlyph = 0xB1;

class ItemsTest : public PageWalkTest {
protected:
    // The zoom is set after the base set-up so that nothing done there can replace it. TextX and
    // the tests that divide by 4 depend on this value.
    void SetUp() override {
        PageWalkTest::SetUp();
        g_scoreZoom = 2.0;
    }
    // Clears the globals that the page text test changes, so that its page width and scale do not
    // reach a later test in the same process.
    void TearDown() override {
        g_unitFactors[0] = g_unitFactors[1] = g_unitFactors[2] = 0;
        g_pageLayout.pageWidth = 0;
        PageWalkTest::TearDown();
    }
    // Finds a walked item's box by staff slot and stream offset. A failed lookup is reported but
    // falls back to entry 0, because an ASSERT cannot be used in a function that returns a value.
    // The result refers into the global table, so read it before walking again.
    const ScoreObjectRef& Entry(int slot, int offset) {
        const int index = ObjectAt(slot, offset);
        EXPECT_GE(index, 0) << offset;
        return g_objectTable[index < 0 ? 0 : index];
    }
    // Device x / 4 of the first TextOut of `text`, or -1.
    double TextX(const std::u16string& text) {
        for (const auto& p : Drawn())
            if (p.op == "TextOut" && p.text == text) return p.points[0].first / 4;
        return -1;
    }
    int Count(const std::string& op) {
        int n = 0;
        for (const auto& p : Drawn()) n += p.op == op;
        return n;
    }
};

TEST_F(ItemsTest, RehearsalMarkIsFramedPlainTextIsNot) {
    const struct {
        int code;
        int frames;
    } cases[] = {{4, 1}, {0, 0}};
    for (const auto& c : cases) {
        ScoreStreamBuilder staff;
        staff.note(5);
        // The offset must be taken before the item is appended, since it is the key by which Entry
        // finds the box.
        const int text = NextOffset(staff);
        staff.textItem(c.code, {2, 4}, u"mark");
        WalkStaff(staff);
        EXPECT_EQ(Count("Rectangle"), c.frames) << c.code;
        const auto& box = Entry(1, text);
        // Anchor: the chord's x (68) plus 2 x 5; baseline 4 x 5 above the middle.
        EXPECT_EQ(box.x1, 68 + 10) << c.code;
        // The baseline is at 92 and the box starts 13 above it, at 79, with or without a frame.
        EXPECT_EQ(box.y1, 112 - 20 - 13) << c.code;
        EXPECT_EQ(TextX(u"mark"), 78) << c.code;
    }
}

// The match on "To Coda" ignores case. The sign stays at x = 68 + 4 x 5 = 88 in all three cases
// and only the text changes side. Text before it pushes the box's left edge below 78 and leaves
// the right edge at 113; text after it starts at 115 and leaves the left edge at 88.
TEST_F(ItemsTest, ToCodaStandsBeforeTheSignOtherTextsAfterIt) {
    const struct {
        std::u16string text;
        bool before;
    } cases[] = {{u"To Coda", true}, {u"to coda", true}, {u"Coda", false}};
    for (const auto& c : cases) {
        ScoreStreamBuilder staff;
        staff.note(5);
        const int coda = NextOffset(staff);
        staff.textItem(9, {4, 0}, c.text);
        WalkStaff(staff);
        double signX = -1;
        for (const auto& p : Drawn())
            if (p.op == "TextOut" && p.text.size() == 1 && p.text[0] == kCodaGlyph)
                signX = p.points[0].first / 4;
        const int x = 68 + 20;
        ASSERT_EQ(signX, x);
        const auto& box = Entry(1, coda);
        if (c.before) {
            EXPECT_LT(TextX(c.text), x - 2);
            EXPECT_LT(box.x1, x - 10);
            EXPECT_EQ(box.x2, x + 25);
        } else {
            EXPECT_EQ(TextX(c.text), x + 27);
            EXPECT_EQ(box.x1, x);
            EXPECT_GT(box.x2, x + 30);
        }
    }
}

TEST_F(ItemsTest, SegnoWithoutTextIsTheSignTwentyWide) {
    ScoreStreamBuilder staff;
    staff.note(5);
    const int segno = NextOffset(staff);
    staff.textItem(10, {0, 0}, u"");
    WalkStaff(staff);
    const auto& box = Entry(1, segno);
    EXPECT_EQ(box.x2 - box.x1, 20);
    EXPECT_EQ(box.y2 - box.y1, 18);
    int signs = 0;
    for (const auto& p : Drawn()) signs += p.text.size() == 1 && p.text[0] == kSegnoGlyph;
    EXPECT_EQ(signs, 1);
}

// Two parts of the walk share this drawing: the ending item makes its hook and text, while each
// bar line adds the stretch of line for its bar. The repeat bar closes the ending, so the last bar
// gets no line.
TEST_F(ItemsTest, EndingDrawsItsHookAndTextAndTheBarsDrawItsLine) {
    ScoreStreamBuilder staff;
    staff.note(5).bar();
    const int ending = NextOffset(staff);
    staff.textItem(12, {0, 4, 2}, u"1.");
    staff.note(5).bar().note(5).bar(3).note(5).bar();
    WalkStaff(staff);
    // The item rounds its point as codas do (91), the bar lines as staff
    // texts do (92).
    const double y = 112 - 20;
    EXPECT_GE(TextX(u"1."), 0);
    const auto& box = Entry(1, ending);
    EXPECT_EQ(box.y1, y - 1);
    EXPECT_EQ(box.y2, y - 1 + 12);
    int hooks = 0, lines = 0;
    for (const auto& p : Drawn()) {
        if (p.op != "LineTo" || p.points.size() < 2) continue;
        const auto [x1, y1] = p.points[0];
        const auto [x2, y2] = p.points[1];
        if (x1 == x2 && std::max(y1, y2) - std::min(y1, y2) == 12 * 4 &&
            std::abs(std::min(y1, y2) - y * 4) <= 4)
            ++hooks;
        if (y1 == y * 4 && y2 == y * 4 && x2 > x1) ++lines;
    }
    EXPECT_EQ(hooks, 2) << "the start hook and the closing hook at the repeat";
    EXPECT_EQ(lines, 2) << "one stretch of line per bar";
}

TEST_F(ItemsTest, ChordDiagramWithAFirstFretShowsItBesideTheGrid) {
    ScoreStreamBuilder staff;
    staff.note(5);
    const int chord = NextOffset(staff);
    // Grid and symbol, first fret 3, every string open; root D, no bass.
    staff.item(14, {0, 0, 1 | 2 | 3 << 2, 0, 0, 3, 3 << 3});
    WalkStaff(staff);
    const auto texts = TextsOf(Drawn());
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"3fr"), texts.end());
    EXPECT_NE(std::find(texts.begin(), texts.end(), u"D"), texts.end());
    const auto& box = Entry(1, chord);
    EXPECT_GT(box.x2 - box.x1, 5 * 5) << "the grid and the fret text";
    EXPECT_EQ(box.row, 0);
}

// The fingering comes before its chord in the stream, so its x is known only once the chord is
// placed. The byte 0x21 holds one digit in each half, 1 and 2, and each takes 10 units of the
// box's height.
TEST_F(ItemsTest, FingeringIsDrawnAtTheNextChord) {
    ScoreStreamBuilder staff;
    const int fingering = NextOffset(staff);
    staff.item(15, {0x21, 0, 0, 0, 0});
    const int chord = NextOffset(staff);
    staff.note(5);
    WalkStaff(staff);
    const auto& box = Entry(1, fingering);
    const auto& chordBox = Entry(1, chord);
    EXPECT_EQ(box.x1, chordBox.x1);
    EXPECT_EQ(box.y1, 100);
    EXPECT_EQ(box.y2, 100 + 20) << "two digits";
    EXPECT_EQ(TextX(u"1"), chordBox.x1 + 2);
    EXPECT_EQ(TextX(u"2"), chordBox.x1 + 2);
}

// A title whose drawn width is 10 page units wider than its stored width:
// near the left edge only its end moves; near the right edge it keeps its
// end; in the middle it grows by 5 each way.  A moved start is written into
// the item's x (16 bits, clamped) and the caller is told.
TEST_F(ItemsTest, PageTextFitsTheStoredLayout) {
    auto title = [](int storedX) {
        ScoreStreamBuilder page;
        page.textItem(
            5, {static_cast<uint8_t>(storedX & 255), static_cast<uint8_t>(storedX >> 8), 40, 0},
            u"Sonatina");
        return page.page().endScore();
    };
    // Rebuilds the model for each call, because a walk may rewrite the title's x in the stream and
    // its place in the layout. The repaint flag is cleared last, so that a set flag can only come
    // from this walk.
    auto walkTitle = [&](int x1, int x2) {
        score_test::ClearModel();
        score_test::SetStream(0, title(10).bytes());
        g_staffCount = 1;
        ASSERT_TRUE(CountScorePages());
        g_currentPage = 1;
        SetRows({0});
        g_pageLayout.elementPlaces[0] = ElementPlace{x1, x2, 0, 10};
        g_pageLayout.elementPlaceCount = 1;
        g_pageLayout.pageWidth = 2540;
        flags.repaintRequested = false;
        ASSERT_TRUE(Walk());
    };
    g_unitFactors[0] = 127.0 / 300;
    g_unitFactors[1] = 254.0 / 300;  // the page is 3000 pixels wide
    // A first walk with a dummy place measures the drawn width, from which the cases derive a
    // stored width exactly 10 too small.
    walkTitle(100, 101);
    const int width = g_objectTable[ObjectAt(0, 0)].x2 - g_objectTable[ObjectAt(0, 0)].x1;
    ASSERT_GT(width, 20);

    // The factor turns a moved start back into the item's own units, dropping the fraction: 2790 x
    // 127 / 300 = 1181.1 is stored as 1181. With a factor of 100 the result would be 279000, which
    // does not fit in 16 bits and becomes 65535.
    const struct {
        const char* name;
        int x1;
        double factor;
        int newX1, newX2;
        int storedX;  // -1: the item stays
    } cases[] = {
        {"left", 100, 127.0 / 300, 100, 100 + width, -1},
        {"right", 2800, 127.0 / 300, 2790, 2800 + width - 10, 2790 * 127 / 300},
        {"middle", 1200, 127.0 / 300, 1195, 1200 + width - 5, 1195 * 127 / 300},
        {"clamped", 2800, 100.0, 2790, 2800 + width - 10, 65535},
    };
    for (const auto& c : cases) {
        g_unitFactors[0] = c.factor;
        walkTitle(c.x1, c.x1 + width - 10);
        const ElementPlace& place = g_pageLayout.elementPlaces[0];
        EXPECT_EQ(place.x1, c.newX1) << c.name;
        EXPECT_EQ(place.x2, c.newX2) << c.name;
        const uint8_t* item = g_staffStreams[0];
        // The payload starts at byte 3 of the item, and x is stored low byte first.
        const int storedX = item[3] | item[4] << 8;
        EXPECT_EQ(storedX, c.storedX < 0 ? 10 : c.storedX) << c.name;
        EXPECT_EQ(flags.repaintRequested, c.storedX >= 0) << c.name;
    }
}

// Damaged items: too short for their fields, a root beyond the names, a
// text longer than the buffer.  Each is recorded, nothing is read past it,
// and the walk goes on to the rest after it.
TEST_F(ItemsTest, DamagedItemsAreRecordedAndSkipped) {
    const std::u16string longText(5000, u'x');
    // The short payloads end before the fields that intact items of the same code carry: a staff
    // text has two bytes and gets one, a chord item has seven and gets three. The "root 20" item
    // has its full length, so only the value in its sixth byte is out of range.
    const struct {
        const char* name;
        int code;
        std::vector<uint8_t> payload;
        bool hasText;
    } cases[] = {
        {"short staff text", 0, {3}, false},
        {"short page text", 5, {1, 0, 2}, false},
        {"short coda", 9, {1}, false},
        {"short ending", 12, {0, 1}, false},
        {"short chord item", 14, {0, 0, 3}, false},
        {"short hairpin", 18, {0, 0, 0, 4}, false},
        {"root 20", 14, {0, 0, 2, 0, 0, 20, 0}, false},
        {"long text", 0, {0, 0}, true},
    };
    for (const auto& c : cases) {
        ScoreStreamBuilder staff;
        staff.note(5);
        const int item = NextOffset(staff);
        if (c.hasText) {
            staff.textItem(c.code, c.payload, longText);
        } else {
            staff.item(c.code, c.payload);
        }
        // Finding the rest at its own offset shows that the walk stepped over the damaged item by
        // exactly its length.
        const int rest = NextOffset(staff);
        staff.rest(5);
        WalkStaff(staff);
        EXPECT_GE(ObjectAt(1, item), 0) << c.name;
        EXPECT_GE(ObjectAt(1, rest), 0) << c.name;
        size_t longest = 0;
        for (const auto& p : Drawn()) longest = std::max(longest, p.text.size());
        EXPECT_LE(longest, c.hasText ? 4095u : 8u) << c.name;
        if (c.hasText) {
            EXPECT_EQ(longest, 4095u) << "cut to the buffer";
        }
    }
}

}  // namespace
