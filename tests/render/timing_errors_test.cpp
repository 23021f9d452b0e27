// The timing walk of the current page: which bars reach the per-bar marks,
// with what, and the run-on line at a row's end.  Marks are read back from
// the display list: the sign of a voice ("-" short, "+" long) followed by
// the glyph codes of the missing or excess time.
#include "render/painters/timing_errors.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "app/resources/strings.h"
#include "app/shell_settings.h"
#include "platform/testing.h"
#include "render/drawing/fonts.h"
#include "score/bar_timing.h"
#include "render/render.h"
#include "render/render_fixture.h"
#include "render/symbols/text.h"
#include "render/view/object_table.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/view/score_view_state.h"
#include "support/score_fixture.h"
#include "support/score_stream_builder.h"

namespace tg = platform::testing::gdi;
using score_test::NoteOptions;
using score_test::ScoreStreamBuilder;

namespace {

// A glyph code that is compared directly with the drawn text; the half's glyph is looked up with
// Glyph_Find where a test needs it.
constexpr char16_t kQuarter = 0x55;  // "timecount5"
constexpr COLORREF kRed = RGB(255, 0, 64);

// Fixture that paints one staff and reads the result back. SetUp puts the paint globals into a
// known state, a test writes its notes into a Staff, Show loads that staff and paints, and Marks,
// SignColours and RedLines then query the display list of `canvas`. The globals outlive a test, so
// TearDown puts back those that could disturb the next one.
class TimingErrors : public ::testing::Test {
protected:
    void SetUp() override {
        render_test::PrepareScorePaint();
        RegisterStringTable();
        score_test::ClearModel();
        g_showBadTiming = 1;
        g_measureOnly = 0;
        g_printing = 0;
        g_objectCount = 0;
        g_pageScalePercent = 100;
        g_pageTextScaleX = g_pageTextScaleY = 1;
        g_pageLayout.staffRecordCount = 2;
        // Two rows, 0 to 400 wide, at y 100..124 and 200..224. Show places its bar lines by the
        // same formula, so the two must be changed together.
        for (int r = 0; r < 2; ++r) {
            g_pageLayout.staffRecords[r] = PageStaffRecord{};
            g_pageLayout.staffRecords[r].left = 0;
            g_pageLayout.staffRecords[r].right = 400;
            g_pageLayout.staffRecords[r].top = static_cast<int16_t>(100 + 100 * r);
            g_pageLayout.staffRecords[r].bottom = static_cast<int16_t>(124 + 100 * r);
        }
        DrawScoreText(3, nullptr, 0, true, false, true, -1, 0, 0);
    }
    void TearDown() override {
        DrawScoreText(3, nullptr, 0, true, false, true, -1, 0, 0);
        score_test::ClearModel();
        g_objectCount = 0;
        g_pageLayout.staffRecordCount = 0;
        for (auto& record : g_pageLayout.staffRecords) record = PageStaffRecord{};
        g_showBadTiming = 0;
        g_pageTextScaleX = g_pageTextScaleY = 0;
    }

    // A staff stream; each bar line it holds is recorded as drawn in `row`
    // (row 0 until the first system end, then row 1) when it is on `page`.
    class Staff {
    public:
        // Runs `build` at once, so the order of the add and bar calls is the order of the items in
        // the stream.
        Staff& add(const std::function<void(ScoreStreamBuilder&)>& build) {
            build(stream);
            return *this;
        }
        Staff& bar(int style = 0) {
            // The size before the bar line is written is the offset of its first byte. Taken after
            // the write, it would point at the item that follows.
            bars.push_back(static_cast<int32_t>(stream.bytes().size()));
            stream.bar(style);
            return *this;
        }
        ScoreStreamBuilder stream;
        std::vector<int32_t> bars;
    };

    // Slot 1 holds the staff, one row per system on each page; the object
    // table gets the bar lines of `page`.
    void Show(const Staff& staff, int page = 1) {
        const std::vector<uint8_t>& bytes = staff.stream.bytes();
        score_test::SetStream(1, bytes);
        ScoreStreamBuilder texts;
        // Stream 0 gets one page mark for each 0x88 byte of the staff, so that both streams divide
        // into the same number of pages.
        for (size_t i = 0; i < bytes.size(); ++i)
            if (bytes[i] == 0x88) texts.page();
        texts.endScore();
        score_test::SetStream(0, texts.bytes());
        g_staffCount = 2;
        // Has to run before the page start table is read below. A failure here leaves only this
        // helper; the calling test goes on to its own checks.
        ASSERT_TRUE(CountScorePages());
        g_currentPage = page;
        g_objectCount = 0;
        // The table's rows count pages from 0 and its columns are stream slots, so page 2 of the
        // staff in slot 1 is entry [1][1].
        const int32_t start = g_pageStartTable[page - 1][1];
        for (int32_t offset : staff.bars) {
            if (offset < start) continue;
            // The last page has no following start to compare with, so the page count is tested
            // before the table is read.
            if (page < g_pageCount && offset >= g_pageStartTable[page][1]) continue;
            int row = 0;
            // The row is the number of 0x80 bytes between the page's start and the bar line: with
            // one system end before it, a bar line goes to row 1, at y 200..224.
            for (int32_t o = start; o < offset; ++o) row += bytes[o] == 0x80;
            AddObjectRef(300, 303, 100 + 100 * row, 124 + 100 * row, row, 1, offset);
        }
        // Cleared directly before painting, so that the queries see the marks of this paint and
        // nothing earlier.
        tg::ClearDisplayList(canvas.dc);
        PaintTimingErrors(true);
    }

    // Signs and glyph codes in drawing order.
    std::u16string Marks() const {
        // Every text drawn is joined, not just the expected signs, so a stray mark on another bar
        // makes the comparison fail too.
        std::u16string marks;
        for (const auto& p : tg::DisplayListOf(canvas.dc))
            if (p.op == "TextOut") marks += p.text;
        return marks;
    }
    // One colour for each sign drawn; the glyphs after a sign are left out, so the size of the
    // result is the number of signs.
    std::vector<COLORREF> SignColours() const {
        std::vector<COLORREF> colours;
        for (const auto& p : tg::DisplayListOf(canvas.dc))
            if (p.op == "TextOut" && (p.text == u"-" || p.text == u"+"))
                colours.push_back(p.textColour);
        return colours;
    }
    // Red dotted lines: horizontal ones belong to the per-bar marks, vertical
    // ones to the run-on mark at a row's end.
    int RedLines(bool vertical) const {
        int lines = 0;
        for (const auto& p : tg::DisplayListOf(canvas.dc)) {
            if (p.op != "LineTo" || p.pen.style != PS_DOT || p.pen.colour != kRed) continue;
            if (p.points.size() < 2) continue;
            // A line is upright when its first and last points share their x. The comparison with
            // `vertical` then adds 1 for a line of the wanted direction and 0 for the other.
            const bool upright = p.points.front().first == p.points.back().first;
            lines += upright == vertical;
        }
        return lines;
    }

    render_test::Canvas canvas{800, 800};
};

using Build = std::function<void(ScoreStreamBuilder&)>;

// Each case is one bar after a 4/4 signature, with the marks it must give. Note codes go up by one
// as the length doubles: 4 is an eighth, 5 a quarter, 6 a half and 7 a whole.
TEST_F(TimingErrors, BarsAreMarkedByWhatTheirVoicesHold) {
    const NoteOptions voice1{.code = 6, .voice = 1, .sameTime = true};
    const struct {
        const char* what;
        Build bar;
        std::u16string marks;
    } cases[] = {
        {"a dotted half and a quarter fill 4/4",
         [](ScoreStreamBuilder& s) { s.chord({16}, {.code = 6, .dots = 1}).note(5); }, u""},
        {"a dotted half alone is short by a quarter",
         [](ScoreStreamBuilder& s) { s.chord({16}, {.code = 6, .dots = 1}); },
         std::u16string(u"-") + kQuarter},
        {"five quarters are long by one",
         [](ScoreStreamBuilder& s) { s.note(5).note(5).note(5).note(5).note(5); },
         std::u16string(u"+") + kQuarter},
        {"three triplet eighths count a quarter",
         [](ScoreStreamBuilder& s) {
             // The dotted half gives three quarters, and three eighths in the time of two give the
             // fourth. Counted at face value the eighths would make the bar long by half a
             // quarter.
             s.chord({16}, {.code = 6, .dots = 1}).tuplet(3, 16, 32);
             s.note(4).note(4).note(4);
         },
         u""},
        {"a multi-bar rest fills its bar whatever its count",
         [](ScoreStreamBuilder& s) { s.multiRest(7); }, u""},
        {"grace notes take no time",
         [](ScoreStreamBuilder& s) {
             // Grace chords stand on both sides of a whole note that already fills the bar, so any
             // time counted for either of them would show as an excess.
             s.chord({16}, {.code = 3, .grace = true});
             s.note(7);
             s.chord({16}, {.code = 3, .grace = true});
         },
         u""},
        {"voice 1 with a half note under a full voice 0 is let off",
         [voice1](ScoreStreamBuilder& s) {
             // Voice 0 has two halves and is full; voice 1 has a single half. The missing half of
             // voice 1 gives no mark, whereas the same lack in a bar's only voice does.
             s.note(6).chord({10}, voice1).note(6);
         },
         u""},
        {"a rest and a chord in one column count the longer",
         [](ScoreStreamBuilder& s) { s.note(6).rest(6, 0, 0, true).note(6); }, u""},
        {"a bar of 3/4 holding a whole note is long by a quarter",
         [](ScoreStreamBuilder& s) { s.time(3, 4).note(7); }, std::u16string(u"+") + kQuarter},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Staff staff;
        // The 4/4 comes first, so a signature inside the case replaces it: in the 3/4 case the
        // whole note's four quarters exceed three by one.
        staff.add([](ScoreStreamBuilder& s) { s.time(4, 4); }).add(c.bar).bar();
        staff.add([](ScoreStreamBuilder& s) { s.endSystem().page().endScore(); });
        Show(staff);
        EXPECT_EQ(Marks(), c.marks);
        // A marked bar has four horizontal dotted lines, and a bar without marks has none.
        EXPECT_EQ(RedLines(false), c.marks.empty() ? 0 : 4);
    }
}

// Voice 0 is exactly full with a whole note, while voice 1 holds a whole and a quarter, five
// quarters against four. Too little in a second voice may pass, but too much is marked.
TEST_F(TimingErrors, AnOverfullSecondVoiceIsMarkedInItsColour) {
    Staff staff;
    staff.add([](ScoreStreamBuilder& s) {
        s.time(4, 4).note(7);
        s.chord({10}, {.code = 7, .voice = 1, .sameTime = true}).note(5, 1);
    });
    staff.bar().add([](ScoreStreamBuilder& s) { s.endSystem().page().endScore(); });
    Show(staff);
    EXPECT_EQ(Marks(), std::u16string(u"+") + kQuarter);
    // Comparing whole vectors also demands that there is exactly one sign, so voice 0 adds none.
    EXPECT_EQ(SignColours(), std::vector<COLORREF>{g_colourTable[57]});
}

TEST_F(TimingErrors, NothingIsDrawnWithoutTheSettingOrWhenNotAsked) {
    Staff staff;
    staff.add([](ScoreStreamBuilder& s) { s.time(4, 4).note(6); }).bar();
    staff.add([](ScoreStreamBuilder& s) { s.endSystem().page().endScore(); });
    Show(staff);
    ASSERT_FALSE(Marks().empty()) << "the short bar is marked with the setting on";
    // The marks painted by Show are still in the list and would otherwise be taken for output of
    // the next call.
    tg::ClearDisplayList(canvas.dc);
    PaintTimingErrors(false);
    EXPECT_TRUE(tg::DisplayListOf(canvas.dc).empty());
    g_showBadTiming = 0;
    PaintTimingErrors(true);
    EXPECT_TRUE(tg::DisplayListOf(canvas.dc).empty());
}

TEST_F(TimingErrors, ABarRunningPastItsRowIsCountedOnTheNextRow) {
    // Row 0: a full bar, then half a bar that goes on in row 1.
    Staff staff;
    staff.add([](ScoreStreamBuilder& s) { s.time(4, 4).note(7); }).bar();
    // Half a bar on each side of the system end adds up to 4/4. The closing bar line lies after
    // that end, so Show puts it in row 1.
    staff.add([](ScoreStreamBuilder& s) { s.note(6).endSystem().note(6); }).bar();
    staff.add([](ScoreStreamBuilder& s) { s.endSystem().page().endScore(); });
    Show(staff);
    EXPECT_EQ(Marks(), u"") << "the bar is checked whole at its closing bar line";
    EXPECT_EQ(RedLines(true), 2) << "the double line at the end of row 0";
}

TEST_F(TimingErrors, ABarStartingOnThePreviousPageIsCountedWhole) {
    Staff staff;
    staff.add([](ScoreStreamBuilder& s) { s.time(4, 4).note(7); }).bar();
    staff.add([](ScoreStreamBuilder& s) { s.note(6).endSystem().page().note(6); }).bar();
    staff.add([](ScoreStreamBuilder& s) { s.note(6); }).bar();
    staff.add([](ScoreStreamBuilder& s) { s.endSystem().page().endScore(); });
    // The bar line recorded on page 1 lies before the start of page 2 and is skipped, so the
    // object table holds the last two.
    Show(staff, 2);
    ASSERT_EQ(g_pageCount, 2);
    // The first bar of page 2 holds half of its notes on page 1; the second
    // bar is really short.
    EXPECT_EQ(Marks(), std::u16string(u"-") + char16_t(Glyph_Find("timecount6")->code));
    EXPECT_EQ(RedLines(true), 0) << "nothing of page 1 is drawn";
}

// A signature that is not drawn (the pickup's) sets only the bar it opens;
// the bars after it are measured by the drawn signature again.  Without a
// drawn one before it, it stays in force.
TEST_F(TimingErrors, AnUndrawnSignatureSetsOnlyItsOwnBar) {
    // Passed as the third argument of time() to make a signature that is not drawn.
    constexpr int kNotDrawn = 0x08;
    const struct {
        const char* what;
        Build start;
        Build second;
        std::u16string marks;
        bool bad;
    } cases[] = {
        {"a quarter pickup, then full bars",
         [](ScoreStreamBuilder& s) { s.time(4, 4).time(1, 4, kNotDrawn); },
         [](ScoreStreamBuilder& s) { s.note(7); }, u"", false},
        {"the bar after the pickup is still measured",
         [](ScoreStreamBuilder& s) { s.time(4, 4).time(1, 4, kNotDrawn); },
         [](ScoreStreamBuilder& s) { s.note(6); },
         std::u16string(u"-") + char16_t(Glyph_Find("timecount6")->code), true},
        {"no drawn signature before it: it stays",
         [](ScoreStreamBuilder& s) { s.time(1, 4, kNotDrawn); },
         [](ScoreStreamBuilder& s) { s.note(5); }, u"", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Staff staff;
        staff.add(c.start).add([](ScoreStreamBuilder& s) { s.note(5); }).bar();
        // This signature stands before the second bar in every case, yet does not set a length
        // itself: the second bar is measured as 4/4 in the first two cases and as 1/4 in the last.
        staff.add([](ScoreStreamBuilder& s) { s.time(0, 4, 0x80); }).add(c.second).bar();
        staff.add([](ScoreStreamBuilder& s) { s.endSystem().page().endScore(); });
        Show(staff);
        EXPECT_EQ(Marks(), c.marks);
        // Asked of slot 1, where Show put the staff; the answer has to agree with whether marks
        // were painted.
        EXPECT_EQ(StaffHasBadTiming(1), c.bad);
    }
}

// Nothing is compared here: a case passes when the painter returns from the malformed bytes
// without crashing or hanging.
TEST_F(TimingErrors, MalformedStreamsAndBarLengthsEndTheWalkQuietly) {
    const struct {
        const char* what;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"a chord cut short", {0x1C, 0x14, 0x00}},
        {"a time signature of 0/4", {0x03, 0x05, 0x0C, 0x14, 0, 0, 0, 16, 0x00, 0x80, 0x88, 0x90}},
        {"an item longer than the stream", {0x87, 0xFF, 0xFF, 0x01}},
        {"a tuplet of nothing", {0x06, 0, 0, 0, 0, 0x0C, 0x14, 0, 0, 0, 16, 0x00, 0x90}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Staff staff;
        staff.add([&](ScoreStreamBuilder& s) { s.raw(c.bytes); });
        // The streams, page count and page starts are set by hand instead of through Show, which
        // insists that the pages can be counted.
        score_test::SetStream(1, staff.stream.bytes());
        score_test::SetStream(0, {0x88, 0x90});
        g_staffCount = 2;
        g_pageCount = 1;
        g_currentPage = 1;
        std::memset(g_pageStartTable, 0, sizeof(int32_t) * 2 * kPageStartColumns);
        // The bar line is placed four bytes before the end of the data. The chord cut short has
        // only three bytes, so its offset becomes -1 and the walk also meets a position before the
        // stream.
        AddObjectRef(300, 303, 100, 124, 0, 1, static_cast<int32_t>(c.bytes.size() - 4));
        PaintTimingErrors(true);
        // Empties the object table so that the next case starts with its own bar line alone.
        g_objectCount = 0;
    }
}

}  // namespace
