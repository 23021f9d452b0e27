// The page painter and the object walk on small generated pages.
#include "render/view/page_painter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "app/globals.h"
#include "app/resources/strings.h"
#include "app/shell_settings.h"
#include "devices/score_playback.h"
#include "platform/testing.h"
#include "render/pageimages/page_images.h"
#include "render/painters/staff_names.h"
#include "render/render.h"
#include "render/render_fixture.h"
#include "score/doc/score_file.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/render_services.h"
#include "score/view/score_view_layout.h"
#include "score/view/score_view_state.h"
#include "score/view/selection.h"
#include "support/score_fixture.h"
#include "support/score_stream_builder.h"

namespace {

using platform::testing::gdi::DisplayList;
using platform::testing::gdi::DisplayListOf;
using score_test::ScoreStreamBuilder;

// Builds small score pages as byte streams, paints them and checks what the painter leaves behind.
// SetPage loads the streams into the global model; a paint then runs as layout only, to the screen
// or to a printer, and the tests read the object table, the canvas pixels or the list of drawing
// calls. These paints share global state, which SetUp resets in large part. A print paint that
// succeeds leaves g_printing set, and a screen paint is ignored while it is set, so tests that
// print clear it themselves.
constexpr COLORREF kPageColour = RGB(250, 240, 230);

// Holds the page setup shared by the tests below. The model is cleared both before and after each
// test, so no stream outlives the test that loaded it.
class PagePainterTest : public ::testing::Test {
protected:
    void SetUp() override {
        render_test::PrepareScorePaint();
        RegisterStringTable();
        score_test::ClearModel();
        // RGBQUAD stores blue first, so the bytes run 230, 240, 250 for RGB(250, 240, 230).
        g_dibColourTable[0] = RGBQUAD{230, 240, 250, 0};  // kPageColour
        g_dibColourTable[1] = RGBQUAD{0xE0, 0xE6, 0xE9, 0};
        g_elementPlaceCount = 0;
        g_staffRecordCount = 0;
        g_pageLayout.offsetX = g_pageLayout.offsetY = 0;
        // -1 stands for none here, for the selected object as well as for the play position
        // further down.
        g_selectedObject = -1;
        g_selectionCount = 0;
        g_relayoutOnPaint = g_alignBars = g_pageNotEditable = 0;
        g_pageStartTimeSigNumerator = -1;
        g_scorePlayPosition = -1;
        std::memset(g_staffPlaying, 0, sizeof g_staffPlaying);
        // The page covers 200 by 280 pixels in the screen tests, which is why they probe x 250 and
        // y 300 for the colour outside it.
        g_pageViewWidth = 200;
        g_pageViewHeight = 280;
        g_pageTextScaleX = g_pageTextScaleY = 2.0;
        g_itemScaleX = g_itemScaleY = 5.0;
        std::memset(g_barLineAlignment, 0, sizeof g_barLineAlignment);
        g_barLinePointCount = 0;
    }
    void TearDown() override { score_test::ClearModel(); }

    // Slots 1..n from the builders, slot 0 from `texts`, one page.
    void SetPage(const std::vector<ScoreStreamBuilder>& staves, const ScoreStreamBuilder& texts) {
        // Slot 0 carries the page texts and the staves follow from slot 1, so g_staffCount is one
        // more than the number of builders.
        score_test::SetStream(0, texts.bytes());
        for (size_t i = 0; i < staves.size(); ++i)
            score_test::SetStream(static_cast<int>(i + 1), staves[i].bytes());
        g_staffCount = static_cast<int32_t>(staves.size() + 1);
        // Counting takes no arguments and works on the model, so the streams and g_staffCount have
        // to be in place first. A failed ASSERT leaves SetPage only, not the calling test.
        ASSERT_TRUE(CountScorePages());
        g_currentPage = 1;
    }

    // A layout paint has no window and no DC. It walks the page and fills the object table without
    // drawing.
    void LayoutPaint() {
        RECT area{0, 0, 100, 100};
        PaintScorePage(nullptr, &area, kPaintRepaintAll);
    }
};

// One title in slot 0. It adds one entry to the object table, after those of the staves.
ScoreStreamBuilder PageTexts() {
    return ScoreStreamBuilder().textItem(5, {0, 0, 0, 0}, u"Title").page().endScore();
}

// Two systems of two staves: clef, note, bar line, end of system.
std::vector<ScoreStreamBuilder> TwoSystems() {
    // Both staves need the same number of endSystem marks, since each mark moves that staff on to
    // the next system.
    ScoreStreamBuilder upper, lower;
    upper.clef(0).note(5).bar().endSystem().note(5).bar().endSystem().page().endScore();
    lower.note(5).endSystem().rest(4).endSystem().page().endScore();
    return {upper, lower};
}

TEST_F(PagePainterTest, LayoutPaintRecordsElementsInWalkOrderAndDrawsNothing) {
    SetPage(TwoSystems(), PageTexts());
    render_test::Canvas canvas;
    LayoutPaint();
    EXPECT_TRUE(DisplayListOf(canvas.dc).empty());
    EXPECT_EQ(g_measureOnly, 0) << "the request is cleared";
    // System 1: slot 1 (clef 0, note 2, bar 8), slot 2 (note 0); system 2:
    // slot 1 (note 10, bar 16), slot 2 (rest 7); the title last, in no row.
    const struct {
        // Offsets are positions in the slot's own stream. A clef takes 2, a note 6, a bar line and
        // an end of system 1 each, so system 2 starts at 2 + 6 + 1 + 1 = 10 in slot 1 and at 6 + 1
        // = 7 in slot 2.
        int slot, offset;
    } expected[] = {{1, 0}, {1, 2}, {1, 8}, {2, 0}, {1, 10}, {1, 16}, {2, 7}, {0, 0}};
    ASSERT_EQ(g_objectCount, 8);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(g_objectTable[i].slot, expected[i].slot) << i;
        EXPECT_EQ(g_objectTable[i].offset, expected[i].offset) << i;
    }
    EXPECT_EQ(g_objectTable[7].row, -1);
}

TEST_F(PagePainterTest, ObjectCountStopsAt4096) {
    ScoreStreamBuilder many;
    // More bar lines than the table has entries. The walk goes on past the full table, so the
    // title is still reached and lands in the spare entry.
    for (int i = 0; i < 5000; ++i) many.bar();
    many.endSystem().page().endScore();
    SetPage({many}, PageTexts());
    LayoutPaint();
    EXPECT_EQ(g_objectCount, kObjectTableEntries);
    EXPECT_EQ(g_objectTable[kObjectTableEntries].slot, 0) << "the title wrote the spare entry";
}

TEST_F(PagePainterTest, OnlyPageTextsArePaintedAfterNothingElse) {
    ScoreStreamBuilder empty;
    // The staff holds no element, only its page and score ends, which leaves the title as the
    // single entry.
    empty.page().endScore();
    SetPage({empty}, PageTexts());
    LayoutPaint();
    ASSERT_EQ(g_objectCount, 1);
    EXPECT_EQ(g_objectTable[0].slot, 0);
}

TEST_F(PagePainterTest, PendingRelayoutRunsOnceAndIsCleared) {
    SetPage(TwoSystems(), PageTexts());
    const struct {
        const char* what;
        bool printing;
        bool measure;
    } cases[] = {
        {"screen: count-only, then drawing", false, false},
        {"layout only", false, true},
        {"printing", true, false},
    };
    for (const auto& c : cases) {
        render_test::Canvas canvas(120, 120);
        // Set again for each case, because every paint has to find the request pending and clear
        // it. g_printing is reset as well, or a paint that follows a printing one would be
        // ignored.
        g_relayoutOnPaint = 1;
        g_printing = 0;
        g_measureOnly = c.measure;
        RECT area{0, 0, 100, 100};
        PaintScorePage(1, 1, canvas.dc, &area, c.printing);
        // The bars' re-layout runs on the page's own chords and leaves them drawn.
        EXPECT_EQ(g_relayoutOnPaint, 0) << c.what;
        EXPECT_GT(g_objectCount, 0) << c.what;
    }
    g_printing = 0;
}

TEST_F(PagePainterTest, ScreenPaintWhilePrintingIsIgnored) {
    SetPage(TwoSystems(), PageTexts());
    LayoutPaint();
    render_test::Canvas canvas;
    g_printing = 1;
    // A marker value: a paint that walked this page would leave 8, so a count still at 3 shows
    // that it returned before touching the table.
    g_objectCount = 3;
    RECT area{0, 0, 100, 100};
    PaintScorePage(1, 1, canvas.dc, &area, false);
    EXPECT_TRUE(DisplayListOf(canvas.dc).empty());
    EXPECT_EQ(g_objectCount, 3);
    g_printing = 0;
}

TEST_F(PagePainterTest, PrintPaintDrawsNoBackgroundFrameOrHint) {
    SetPage(TwoSystems(), PageTexts());
    render_test::Canvas canvas;
    // The area is an empty rectangle, yet the walk still records all 8 elements when printing.
    RECT area{1, 1, 1, 1};
    // Both settings go in as 1 and must come back as 1, whatever the print paint does with them
    // meanwhile.
    g_showBadTiming = g_showVoiceNumbers = 1;
    PaintScorePage(1, 1, canvas.dc, &area, true);
    for (const auto& p : DisplayListOf(canvas.dc)) {
        EXPECT_NE(p.op, "BitBlt");
        EXPECT_NE(p.text, u"Click on page to edit") << "no hint while printing";
        EXPECT_NE(p.brush.colour, kPageColour) << "no page background";
    }
    EXPECT_EQ(g_objectCount, 8);
    EXPECT_EQ(g_showBadTiming, 1) << "settings restored";
    EXPECT_EQ(g_showVoiceNumbers, 1);
    EXPECT_EQ(g_printing, 1) << "the print loop clears it";
    g_printing = 0;
}

// The screen paint composes the page off screen and copies it in one blit.
TEST_F(PagePainterTest, ScreenPaintShowsPageOutsideAndFrame) {
    SetPage(TwoSystems(), PageTexts());
    render_test::Canvas canvas(300, 320);
    RECT area{0, 0, 299, 319};
    PaintScorePage(1, 1, canvas.dc, &area, false);
    int blits = 0;
    for (const auto& p : DisplayListOf(canvas.dc)) blits += p.op == "BitBlt";
    EXPECT_EQ(blits, 1);
    // Canvas pixels read as 0xRRGGBB, the reverse of COLORREF. Colour n of the test palette has
    // red n, green 100 and blue 0, so 27 gives 0x1B6400 and 7 gives 0x076400.
    const uint32_t page = 0xFAF0E6, outside = 0x1B6400;  // RGB(250,240,230); colour 27
    EXPECT_EQ(canvas.At(100, 100), page);
    EXPECT_EQ(canvas.At(250, 100), outside) << "right of the page";
    EXPECT_EQ(canvas.At(100, 300), outside) << "below the page";
    EXPECT_EQ(canvas.At(0, 100), 0x076400u) << "frame line at x 0 in colour 7";
    EXPECT_EQ(g_hdcCurrent, canvas.dc) << "the current DC is given back";
    EXPECT_EQ(g_pageBits, nullptr);
}

TEST_F(PagePainterTest, CurrentRowBandFadesIntoThePage) {
    SetPage(TwoSystems(), PageTexts());
    g_elementPlaceCount = 1;  // stored positions: the band is drawn
    g_elementPlaces[0] = ElementPlace{0, 1, 0, 1};
    // The band is placed from the row extents already stored when the paint begins, so they are
    // set by hand here instead of by a layout paint.
    g_paintRowCount = 1;
    g_rowTop[0] = 100;
    g_rowBottom[0] = 140;
    g_currentRow = 0;
    render_test::Canvas canvas(300, 320);
    RECT area{0, 0, 299, 319};
    PaintScorePage(1, 1, canvas.dc, &area, false);
    EXPECT_EQ(canvas.At(100, 120), 0x006400u) << "the band itself in colour 0";
    // The low byte is blue, 230 on the plain page and 255 in white. Just above the band, at y 99,
    // it must be higher than at y 60, where the fade is nearer to the page colour.
    const uint32_t nearBand = canvas.At(100, 99), farBand = canvas.At(100, 60);
    EXPECT_GT(nearBand & 0xFF, farBand & 0xFF) << "the band fades from white";
    g_currentRow = -1;
}

// The hovered object's band is drawn after the page, over the current row's
// background only, and only while the pointer is in the view.
TEST_F(PagePainterTest, HoverBandTintsTheRowBackgroundUnderTheHoveredObject) {
    SetPage(TwoSystems(), PageTexts());
    g_elementPlaceCount = 1;
    g_elementPlaces[0] = ElementPlace{0, 1, 0, 1};
    g_paintRowCount = 1;
    g_rowTop[0] = 100;
    g_rowBottom[0] = 140;
    g_currentRow = 0;
    g_objectCount = 1;
    g_currentObject = 0;
    // The order is x1, x2, y1, y2, so the point (65, 120) probed below lies in the middle of the
    // box and also inside the row, 100 to 140.
    const int32_t box[4] = {50, 80, 110, 130};
    std::memcpy(g_hoverBox, box, sizeof box);
    const double zoom = g_scoreZoom;
    const uint32_t row = 0x006400, tint = 0x0F6400;  // colours 0 and 15
    for (const uint8_t entered : {0, 1}) {
        SCOPED_TRACE(entered);
        g_scoreHoverEntered = entered;
        render_test::Canvas canvas(300, 320);
        RECT area{0, 0, 299, 319};
        PaintScorePage(1, 1, canvas.dc, &area, false);
        // DrawHoverBand receives just a DC, so the area to redraw is handed over in g_redrawRect.
        g_redrawRect = area;
        DrawHoverBand(canvas.dc);
        // Box and row are in score units; multiplying by the zoom gives the canvas pixel.
        const int x = static_cast<int>(65 * zoom), y = static_cast<int>(120 * zoom);
        EXPECT_EQ(canvas.At(x, y), entered ? tint : row);
        EXPECT_EQ(canvas.At(static_cast<int>(150 * zoom), y), row) << "beside the box";
        // The tint must stay within the row: y 60 is above its top of 100, even for an x inside
        // the box.
        EXPECT_EQ(canvas.At(x, static_cast<int>(60 * zoom)) == tint, false) << "above the row";
    }
    g_scoreHoverEntered = 0;
    g_currentObject = -1;
    g_objectCount = 0;
    g_currentRow = -1;
}

TEST_F(PagePainterTest, HintOnPagesWithoutStoredPositions) {
    SetPage(TwoSystems(), PageTexts());
    // SetUp left g_elementPlaceCount at 0, the condition for a hint. g_pageNotEditable then
    // chooses between the two texts.
    for (uint8_t notEditable : {0, 1}) {
        g_pageNotEditable = notEditable;
        render_test::Canvas canvas(200, 200);
        RECT area{0, 0, 199, 199};
        PaintScorePage(1, 1, canvas.dc, &area, false);
        // Keeps the last text drawn. The page's title is drawn too, so the check relies on the
        // hint coming after it.
        std::u16string text;
        for (const auto& p : DisplayListOf(canvas.dc))
            if (!p.text.empty()) text = p.text;
        EXPECT_EQ(text, notEditable ? u"This page cannot be edited - either it was not fully read "
                                      u"or was created using an earlier version of Glyphora"
                                    : u"Click on page to edit");
    }
}

TEST_F(PagePainterTest, FailedDibShowsItsMessageAndFreesEverything) {
    SetPage(TwoSystems(), PageTexts());
    render_test::Canvas canvas;
    RECT huge{0, 0, 40000, 10};  // wider than any bitmap
    PaintScorePage(1, 1, canvas.dc, &huge, false);
    std::u16string text;
    for (const auto& p : DisplayListOf(canvas.dc))
        if (!p.text.empty()) text = p.text;
    EXPECT_EQ(text, u"DISPLAY PROBLEM: Cannot create DIB section.");
    // After the failure the DC must be as it was: current again, in the default mapping mode and
    // with no page bitmap held. The paint below would otherwise start from leftover state.
    EXPECT_EQ(g_hdcCurrent, canvas.dc);
    EXPECT_EQ(g_pageBits, nullptr);
    EXPECT_EQ(GetMapMode(canvas.dc), MM_TEXT);
    // The next paint is normal.
    RECT area{0, 0, 100, 100};
    PaintScorePage(1, 1, canvas.dc, &area, false);
    EXPECT_EQ(g_objectCount, 8);
}

TEST_F(PagePainterTest, NoPagesShowBackgroundOnlyAndDropTheRows) {
    SetPage(TwoSystems(), PageTexts());
    // Pages count from 1, so 0 means there is none to show. The stale row count of 4 must drop to
    // 0, or later lookups would search rows of a page no longer shown.
    g_currentPage = 0;
    g_viewRowCount = 4;
    render_test::Canvas canvas(300, 320);
    RECT area{0, 0, 299, 319};
    PaintScorePage(1, 1, canvas.dc, &area, false);
    EXPECT_EQ(canvas.At(100, 100), 0xFAF0E6u);
    EXPECT_EQ(g_viewRowCount, 0);
    // The request must be cleared even on the path that has no page to walk, since a flag left set
    // would turn the next paint into a layout paint.
    g_measureOnly = 1;
    LayoutPaint();
    EXPECT_EQ(g_measureOnly, 0) << "a layout paint without a page still ends";
}

// Page data is outside input: nothing is read or written out of bounds.
TEST_F(PagePainterTest, BadPageDataIsWalkedSafely) {
    SetPage(TwoSystems(), PageTexts());
    const struct {
        const char* what;
        std::vector<uint8_t> stream;
        int32_t start;
    } cases[] = {
        {"page start past the stream", {0x00, 0x80}, 900},
        {"negative page start", {0x00, 0x80}, -5},
        {"a chord longer than what is left", {0x00, 0x24, 0x14, 0}, 0},
        {"an item longer than what is left", {0x00, 0x3F, 0x50, 0x00, 1}, 0},
    };
    for (const auto& c : cases) {
        score_test::SetStream(1, c.stream);
        // The first index is the page, counted from 0, and the second the slot. The start is
        // written after SetPage so that the walk meets this value.
        g_pageStartTable[0][1] = c.start;
        g_staffRecordCount = 200;
        LayoutPaint();
        // The note and rest of slot 2 and the title make three entries at most, which leaves room
        // for one from the bad stream.
        EXPECT_LE(g_objectCount, 4) << c.what;
    }
    g_staffRecordCount = 0;
}

TEST_F(PagePainterTest, RedrawDispatchesByWindow) {
    HWND scanned = render_test::CreatePlainWindow(50, 50);
    HWND pane = render_test::CreatePlainWindow(50, 50);
    // The previous handle is put back at the end, before the test windows are destroyed, so that
    // no global is left naming a dead window.
    const HWND oldScanned = g_hwndScannedView;
    g_hwndScannedView = scanned;
    g_hwndOutImage = pane;
    g_colourTable[27] = RGB(27, 100, 0);
    // Both fill their area with the colour outside the page: the scanned
    // view never opens here, and the pane has no page image.
    for (HWND window : {scanned, pane}) {
        render_test::Canvas canvas(8, 8);
        RECT area{1, 2, 3, 4};
        RedrawWindowArea(window, 0, 0, canvas.dc, &area);
        // The dispatcher stores the area in g_redrawRect before the window's own painter runs. The
        // pixel at (1, 2) lies in the area, while (5, 6) lies outside and keeps the canvas white.
        EXPECT_EQ(g_redrawRect.bottom, 4);
        EXPECT_EQ(0x1B6400u, canvas.At(1, 2));
        EXPECT_EQ(0xFFFFFFu, canvas.At(5, 6));
    }
    g_hwndScannedView = oldScanned;
    g_hwndOutImage = nullptr;
    DestroyWindow(scanned);
    DestroyWindow(pane);
}

}  // namespace

namespace {

TEST_F(PagePainterTest, ThrowingPainterLeavesTheNextPaintNormal) {
    ScoreStreamBuilder staff;
    // Two bar lines and a note, plus the title, give the 4 entries that the later screen paint
    // must record.
    staff.bar(2).note(5).bar().endSystem().page().endScore();
    SetPage({staff}, PageTexts());
    render_test::Canvas printer;
    g_showVoiceNumbers = 1;
    g_fontSelected = 1;  // a glyph's font selection now throws (misuse)
    RECT one{1, 1, 1, 1};
    PaintScorePage(1, 1, printer.dc, &one, true);
    // Unlike a print paint that succeeds, one that fails clears g_printing itself. The exception
    // does not reach the caller, and settings, DC and mapping mode are restored on the way out.
    EXPECT_EQ(g_printing, 0);
    EXPECT_EQ(g_fontSelected, 0) << "the open selection is closed";
    EXPECT_EQ(g_showVoiceNumbers, 1);
    EXPECT_EQ(g_hdcCurrent, printer.dc);
    EXPECT_EQ(GetMapMode(printer.dc), MM_TEXT);
    // A screen paint now runs (it would be ignored while printing).
    render_test::Canvas canvas(200, 200);
    RECT area{0, 0, 199, 199};
    PaintScorePage(1, 1, canvas.dc, &area, false);
    EXPECT_EQ(g_objectCount, 4);
    EXPECT_EQ(canvas.At(100, 100), 0xFAF0E6u);
}

TEST_F(PagePainterTest, BarBeingPlayedIsHighlightedOnStavesThatPlay) {
    ScoreStreamBuilder staff;
    staff.item(16, {30, 0, 50, 0}).bar().bar().bar().endSystem().page().endScore();
    SetPage({staff}, PageTexts());
    g_dibColourTable[0] = RGBQUAD{230, 240, 250, 0};
    LayoutPaint();  // the table the highlight reads
    // Any value but the -1 from SetUp marks playback as running. The staff's own flag in
    // g_staffPlaying is needed too, indexed by slot.
    g_scorePlayPosition = 0;
    g_playSystem = 0;
    g_playBar = 2;  // bars count from 1: the second, between the first two bar lines
    g_staffPlaying[1] = 1;
    render_test::Canvas canvas(300, 320);
    RECT area{0, 0, 299, 319};
    PaintScorePage(1, 1, canvas.dc, &area, false);
    const uint32_t played = 0x026400;  // colour 2
    // Bar lines at 68 and 80 (boxes from 66 and 78; score units are pixels
    // at zoom 1), over the row (staff top 100, middle 112, 40 either side).
    EXPECT_EQ(canvas.At(72, 140), played);
    EXPECT_NE(canvas.At(62, 140), played);
    EXPECT_NE(canvas.At(86, 140), played);
    EXPECT_NE(canvas.At(72, 160), played);
}

}  // namespace

namespace {

// Random bytes as streams, random page starts and element places: every
// element painter meets malformed input; the sanitizer run checks bounds.
TEST_F(PagePainterTest, RandomStreamsAreWalkedWithinBounds) {
    // The fixed seed makes each run produce the same pages, so a failure can be repeated. The
    // unsigned arithmetic wraps, and the shift drops the low bits, which vary least in such a
    // generator; results are 0 to 32767.
    uint32_t seed = 12345;
    auto next = [&seed] {
        seed = seed * 1103515245 + 12345;
        return (seed >> 16) & 0x7FFF;
    };
    render_test::Canvas canvas(200, 200);
    for (int round = 0; round < 150; ++round) {
        for (int slot = 0; slot < 4; ++slot) {
            // Lengths run from 0 to 299, so empty streams occur as well.
            std::vector<uint8_t> bytes(next() % 300);
            for (uint8_t& b : bytes) b = static_cast<uint8_t>(next());
            score_test::SetStream(slot, bytes);
        }
        // The counts are set directly instead of through SetPage, which asserts that the pages can
        // be counted; random bytes need not pass that.
        g_staffCount = 4;
        g_pageCount = 1 + next() % 3;
        g_currentPage = 1 + next() % g_pageCount;
        // Starts range from -50 to 349, so some are negative and some lie past the end of a
        // stream.
        for (int page = 0; page < 3; ++page)
            for (int slot = 0; slot < 4; ++slot)
                g_pageStartTable[page][slot] = static_cast<int32_t>(next() % 400) - 50;
        g_pageLayout.elementPlaceCount = static_cast<int16_t>(next() % 50);
        // Corners are drawn independently, so a box may be inverted or lie far outside the page.
        for (int i = 0; i < g_pageLayout.elementPlaceCount; ++i)
            g_pageLayout.elementPlaces[i] =
                ElementPlace{static_cast<int32_t>(next()) - 1000, static_cast<int32_t>(next()),
                             static_cast<int32_t>(next()) - 1000, static_cast<int32_t>(next())};
        g_staffRecordCount = next() % 8;
        g_scoreFormatVersion = next() % 2 ? 5 : 2;
        // Both indexes can be -1 for none, and can also exceed what the page really holds: up to
        // 18 for the object and 4 for the row.
        g_selectedObject = static_cast<int32_t>(next() % 20) - 1;
        g_currentRow = static_cast<int32_t>(next() % 6) - 1;
        RECT area{0, 0, 199, 199};
        PaintScorePage(1, 1, canvas.dc, &area, next() % 4 == 0);
        // About one round in four prints and leaves g_printing set, which would make later screen
        // paints return at once and test nothing.
        g_printing = 0;
        LayoutPaint();
        // The counts must stay within their tables whatever the streams contain, since other code
        // uses them as loop limits.
        ASSERT_LE(g_objectCount, kObjectTableEntries);
        ASSERT_LE(g_paintRowCount, kPaintRows);
        ASSERT_LE(g_viewRowCount, kViewRows);
    }
    // Puts back globals that the rounds changed, so that tests running later do not inherit random
    // values.
    g_elementPlaceCount = 0;
    g_scoreFormatVersion = 5;
    g_currentRow = -1;
    g_selectedObject = -1;
}

}  // namespace
