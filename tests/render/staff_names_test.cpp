// Staff names, instrument brackets, the label rectangles and the frame of the
// image strip, on display lists.
#include "render/painters/staff_names.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/resources/strings.h"
#include "app/shell_settings.h"
#include "platform/testing.h"
#include "render/drawing/fonts.h"
#include "render/render.h"
#include "render/render_fixture.h"
#include "render/symbols/text.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/render_services.h"
#include "score/view/score_view_state.h"
#include "support/score_fixture.h"
#include "support/score_stream_builder.h"

namespace tg = platform::testing::gdi;
using score_test::ScoreStreamBuilder;

namespace {

// A row's place in the vector given to SetRows is its row number, which need not match its slot:
// the slot picks the music stream, the name and the line count, while g_currentRow and the
// performance window count rows.
struct RowSpec {
    int slot;
    std::u16string name;
    bool music;  // notes on the current page
    int left = 100;
    int middle = 100;
    int group = 0;  // system of the row
};

// At zoom 1 with the origin at 0 a score point (x, y) lands on device
// (2x, -2y).
class StaffNames : public ::testing::Test {
protected:
    // The painter reads its switches from globals, so each test starts from the same ones: no
    // shading, no Performance Mode, screen output, no current row (-1) and a hidden image strip.
    void SetUp() override {
        render_test::PrepareScorePaint();
        RegisterStringTable();
        score_test::ClearModel();
        g_shadeUnhighlighted = 0;
        g_performanceMode = 0;
        g_printing = 0;
        g_measureOnly = 0;
        g_currentRow = -1;
        g_currentRowRef = 0;
        g_imageStripHeight = kStripHidden;
        // A null text empties the cached text fonts. Without this, fonts made at another zoom or
        // for printing could end up in this test's labels.
        DrawScoreText(3, nullptr, 0, true, false, true, -1, 0, 0);
    }
    // Rows, names and layout records are globals and outlive a test, so they go back to empty
    // here, and the performance window opens again to 0 through 0x7FFF.
    void TearDown() override {
        DrawScoreText(3, nullptr, 0, true, false, true, -1, 0, 0);
        score_test::ClearModel();
        g_currentRow = -1;
        g_viewRowCount = g_paintRowCount = 0;
        g_pageLayout.staffRecordCount = 0;
        for (auto& record : g_pageLayout.staffRecords) record = PageStaffRecord{};
        g_printing = 0;
        g_performanceMode = 0;
        g_shadeUnhighlighted = 0;
        g_currentRowRef = 0;
        g_scoreZoom = 1;
        g_imageStripHeight = kStripHidden;
        g_performanceFirstRow = 0;
        g_performanceLastRow = 0x7FFF;
        for (auto& row : g_staffRows) row = StaffRow{};
        for (auto& middle : g_rowMiddle) middle = 0;
        std::memset(g_staffNames, 0, sizeof g_staffNames);
    }

    // Each row gets its own stream, with a note and a bar only when music is set, and its system
    // number goes both into the view row and into the page layout record. View, paint and record
    // counts are set alike, so no stage sees fewer rows than another.
    void SetRows(const std::vector<RowSpec>& rows) {
        // g_staffCount has to cover the highest slot, not the number of rows: rows in slots 1 and
        // 3 make it 4. With no rows it stays 1.
        int slots = 1;
        for (size_t r = 0; r < rows.size(); ++r) {
            const RowSpec& row = rows[r];
            ScoreStreamBuilder stream;
            if (row.music) stream.note(5).bar();
            stream.endSystem().page().endScore();
            score_test::SetStream(row.slot, stream.bytes());
            // The copy below writes no terminator, so the zero fill supplies it and removes the
            // tail of a longer earlier name: "Oboe" copied over "Flute" would otherwise read
            // "Oboee". A name must therefore be shorter than its buffer.
            std::memset(g_staffNames[row.slot], 0, sizeof g_staffNames[row.slot]);
            std::copy(row.name.begin(), row.name.end(), g_staffNames[row.slot]);
            g_staffLineCount[row.slot] = 5;
            g_staffRows[r] = StaffRow{row.left, row.slot, row.middle, row.group};
            g_rowMiddle[r] = row.middle;
            g_pageLayout.staffRecords[r] = PageStaffRecord{};
            g_pageLayout.staffRecords[r].group = static_cast<int16_t>(row.group);
            slots = std::max(slots, row.slot + 1);
        }
        g_staffCount = slots;
        g_viewRowCount = g_paintRowCount = static_cast<int32_t>(rows.size());
        g_pageLayout.staffRecordCount = static_cast<int32_t>(rows.size());
        g_pageCount = 1;
        g_currentPage = 1;
        std::memset(g_pageStartTable, 0, sizeof(int32_t) * 2 * kPageStartColumns);
    }

    struct Ink {
        std::u16string text;
        double x, y;
        COLORREF colour;
    };
    // Halving x, and halving and negating y, undoes the zoom 1 mapping: a text at device (180,
    // 261) comes back as (90, -130.5). At another zoom the results would not be score units.
    std::vector<Ink> Inks() const {
        std::vector<Ink> inks;
        for (const auto& p : tg::DisplayListOf(canvas.dc))
            if (p.op == "TextOut")
                inks.push_back(
                    {p.text, p.points[0].first / 2, -p.points[0].second / 2, p.textColour});
        return inks;
    }
    // The texts drawn, the bracket glyph shown as "[".
    std::u16string Texts() const {
        // The texts are joined in drawing order, so an expected "Harp|[|Piano" fixes the order of
        // painting as well as which texts appear.
        const char16_t bracket = static_cast<char16_t>(Glyph_Find("bracket1")->code);
        std::u16string all;
        for (const Ink& ink : Inks()) {
            if (!all.empty()) all += u'|';
            all += ink.text == std::u16string(1, bracket) ? u"[" : ink.text;
        }
        return all;
    }
    // The queue comes by value, so a test can pass the same record several times and each call
    // starts with a full queue. The painter has to leave it empty, even when it draws nothing for
    // a record.
    void Paint(BracketQueue queue = {}) {
        tg::ClearDisplayList(canvas.dc);
        PaintStaffNamesAndBrackets(queue);
        EXPECT_TRUE(queue.empty());
    }

    render_test::Canvas canvas{600, 600};
};

TEST_F(StaffNames, LabelRectanglesFollowTheRowsAndTheZoom) {
    // At zoom 1 a plain row with left 100 and middle 200 spans 5 to 99 across and 189 to 213 down,
    // 11 above the middle and 13 below. Zoom 1.33 multiplies each side and cuts the fraction: 99 *
    // 1.33 = 131.67 gives 131. In the zoom 2 case the right end would be 19 * 2 = 38, so the
    // minimum of 32 * 2 = 64 takes over.
    const struct {
        const char* what;
        double zoom;
        int left, middle;
        bool grouped;
        RECT expected;
    } cases[] = {
        {"plain row at 1.33", 1.33, 100, 200, false, {6, 251, 131, 283}},
        {"plain row at 1", 1, 100, 200, false, {5, 189, 99, 213}},
        {"grouped row ends 12 left of the staff", 1, 100, 200, true, {5, 189, 88, 213}},
        {"a row too far left keeps 32 pixels", 1, 20, 200, false, {0, 189, 32, 213}},
        {"at zoom 2 the right end is at least 32 units", 2, 20, 50, false, {10, 78, 64, 126}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A grouped pair is slots 1 and 2 under one name. The plain cases change both the slot and
        // the name of the second row, so neither can tie it to the first.
        SetRows({{1, u"Piano", true, c.left, c.middle}, {c.grouped ? 2 : 3, u"Piano", true}});
        // The literal's size includes its terminator, which overwrites the last letter of "Piano".
        if (!c.grouped) std::memcpy(g_staffNames[3], u"Oboe", sizeof u"Oboe");
        g_scoreZoom = c.zoom;
        // Two view rows are set, so index 2 is the first rectangle past them; the odd value shows
        // whether anything wrote there.
        g_staffLabelRects[2] = RECT{-7, -7, -7, -7};
        BuildStaffNameLabels();
        const RECT& r = g_staffLabelRects[0];
        EXPECT_EQ(r.left, c.expected.left);
        EXPECT_EQ(r.top, c.expected.top);
        EXPECT_EQ(r.right, c.expected.right);
        EXPECT_EQ(r.bottom, c.expected.bottom);
        EXPECT_EQ(g_staffLabelRects[2].left, -7) << "rows past the view rows are not touched";
    }
    g_scoreZoom = 1;
}

TEST_F(StaffNames, SingleStaffRowsAreLabelledInTheirColour) {
    // Only the current row can take colour 56, and only with a row reference: the same row with
    // reference 0 stays at 7. Shading turns a row that is not current to 3, unless Performance
    // Mode is on.
    const struct {
        const char* what;
        bool shade, performance;
        int currentRow, rowRef;
        int colour;
    } cases[] = {
        {"plain", false, false, -1, 0, 7},
        {"shaded when not current", true, false, -1, 0, 3},
        {"the current row is black", true, false, 0, 0, 7},
        {"the row of the row reference", true, false, 0, 4, 56},
        {"Performance Mode on screen is black", true, true, -1, 0, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SetRows({{1, u"Flute", true, 100, 100}});
        g_shadeUnhighlighted = c.shade;
        g_performanceMode = c.performance;
        // The window has to include row 0, or the Performance Mode case would draw no label to
        // check.
        g_performanceFirstRow = 0;
        g_performanceLastRow = 0;
        g_currentRow = c.currentRow;
        g_currentRowRef = c.rowRef;
        Paint();
        const std::vector<Ink> inks = Inks();
        ASSERT_EQ(inks.size(), 1u);
        EXPECT_EQ(inks[0].text, u"Flute");
        EXPECT_EQ(inks[0].colour, g_colourTable[c.colour]);
        EXPECT_NEAR(inks[0].y, -104, 0.5) << "4 units below the row's middle";
    }
    g_performanceMode = 0;
}

TEST_F(StaffNames, PerformanceModeLabelsOnlyTheRowsOfItsWindow) {
    // Both ends of the window are inclusive, so 1 to 1 leaves exactly one row. It counts rows, not
    // slots: "Oboe" is row 1 but sits in slot 2, and a mix-up would show "Flute".
    SetRows({{1, u"Flute", true, 100, 100}, {2, u"Oboe", true, 100, 160},
             {3, u"Horn", true, 100, 220}});
    g_performanceMode = 1;
    g_performanceFirstRow = 1;
    g_performanceLastRow = 1;
    Paint();
    EXPECT_EQ(Texts(), u"Oboe");
    g_performanceMode = 0;
}

TEST_F(StaffNames, ATwoStaffInstrumentGetsOneCentredBracketAndAGroupLabel) {
    SetRows({{1, u"Piano", true, 100, 100}, {2, u"Piano", true, 100, 160}, {3, u"Harp", true, 100, 220, 1}});
    // The object painter queues the second row, the group running from the
    // first row's top (88) to the second row's bottom (172).
    const PendingBracket second{1, 88, 100.0, 172.0, 1, 0, {14, 17}};
    Paint({second});
    // Rows outside a group are labelled first, then the queued record adds its bracket and the
    // shared name. That order is what makes inks[1] the bracket and inks[2] the group label below.
    EXPECT_EQ(Texts(), u"Harp|[|Piano") << "no own labels for the grouped rows";
    const std::vector<Ink> inks = Inks();
    // d = 88 - 172: the bracket's centre is at y = -130.
    EXPECT_NEAR(inks[1].x, 90, 0.5);
    EXPECT_NEAR(inks[1].y, -130.5, 0.5);
    EXPECT_NEAR(inks[2].y, -134, 0.5) << "3.5 below the centre, truncated";

    // On screen the current row of the group shows its own name too; while
    // printing it does not, and the group label is never hidden by its band.
    g_currentRow = 0;
    // The group label sits near 134 and the current row's middle is at 100, so the band covers the
    // label and it is left out, while the bracket stays.
    g_imageStripHeight = 1000;  // a band of 250 around the current row
    Paint({second});
    EXPECT_EQ(Texts(), u"Piano|Harp|[");
    // Current row and strip height keep their values, so the return to the first result comes from
    // printing alone.
    g_printing = 1;
    Paint({second});
    EXPECT_EQ(Texts(), u"Harp|[|Piano");
}

TEST_F(StaffNames, ABracketRecordInsideAGroupDrawsNothing) {
    // The three rows share a name in neighbouring slots, so none has a label of its own, and the
    // empty result covers labels and bracket alike.
    SetRows({{1, u"Organ", true}, {2, u"Organ", true}, {3, u"Organ", true}});
    // Rows 1 and 2 continue the group; only the last one closes it.
    Paint({{1, 88, 100.0, 172.0, 1, 0, {14, 17}}});
    EXPECT_EQ(Texts(), u"");
    // Records past the rows that exist are dropped.
    Paint({{kViewRows + 5, 0, 0.0, 0.0, 1, 0, {14, 17}}, {-3, 0, 0.0, 0.0, 1, 0, {14, 17}}});
    // The two records lie on either side of the valid row numbers, and Paint has also checked that
    // they left the queue.
    EXPECT_EQ(Texts(), u"");
}

TEST_F(StaffNames, AnUnnamedCurrentRowIsCalledByItsSlotOnScreenOnly) {
    const struct {
        const char* what;
        bool music;
        bool printing;
        std::u16string text;
    } cases[] = {
        {"with music on the page", true, false, u"Staff 3"},
        {"without music on the page", false, false, u"Sta. 3"},
        {"printing shows no stand-in name", true, true, u""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The unnamed row is row 1 in slot 3, so the expected number 3 can only come from the
        // slot.
        SetRows({{1, u"Flute", true, 100, 100}, {3, u"", c.music, 100, 160}});
        g_currentRow = 1;
        g_printing = c.printing;
        Paint();
        const std::vector<Ink> inks = Inks();
        ASSERT_GE(inks.size(), 1u);
        EXPECT_EQ(inks[0].text, u"Flute");
        // While printing there must be no second text at all, not merely an empty one.
        if (c.text.empty()) {
            EXPECT_EQ(inks.size(), 1u);
            continue;
        }
        ASSERT_EQ(inks.size(), 2u);
        EXPECT_EQ(inks[1].text, c.text);
        EXPECT_EQ(inks[1].colour, g_colourTable[3]) << "black turns grey for a stand-in";
    }
}

TEST_F(StaffNames, TheStripFrameShadowsTheRightEdgeOfThePage) {
    g_pageViewWidth = 300;
    tg::ClearDisplayList(canvas.dc);
    DrawImageStripFrame(10, -5);
    int fills = 0;
    std::vector<std::pair<COLORREF, int>> lines;
    for (const auto& p : tg::DisplayListOf(canvas.dc)) {
        if (p.op != "LineTo" && p.op.find("Move") == std::string::npos) ++fills;
        if (p.op == "LineTo") lines.push_back({p.pen.colour, static_cast<int>(p.points[0].first)});
    }
    EXPECT_GE(fills, 1);
    // Of the nine lines only the first and last colours are fixed, 7 and 4; the shades between
    // them may change without failing here. The assertion also guards front() and back() against
    // an empty list.
    ASSERT_EQ(lines.size(), 9u);
    EXPECT_EQ(lines.front().first, g_colourTable[7]);
    EXPECT_EQ(lines.back().first, g_colourTable[4]);
}

}  // namespace
