// Selection rules, staff steps and noteheads under the pointer, drag limits,
// repaint rectangles, and the object tables the page painter fills.
#include "score/view/selection.h"

#include <gtest/gtest.h>

#include <cstring>

#include "doc_fixture.h"
#include "render/render.h"
#include "render/view/object_table.h"
#include "render/view/page_painter.h"
#include "render/view/transform.h"
#include "score/edit/editing.h"
#include "score/edit/insert_state.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "support/score_fixture.h"

namespace {

using score_test::ClearModel;
using score_test::SetStream;

// Puts the view globals into a neutral state: -1 for no object or row, empty tables, and a zoom
// and origin that leave coordinates unchanged. Clearing g_insertObject matters because tests point
// it at their own local bytes, which are gone once the test body ends.
void ResetView() {
    g_objectCount = 0;
    g_paintRowCount = g_viewRowCount = 0;
    g_selectionCount = 0;
    g_selectedObject = g_currentObject = -1;
    g_currentRow = -1;
    g_scoreZoom = 1.0;
    g_viewOriginX = g_viewOriginY = 0;
    g_insertObject = nullptr;
    g_elementPlaceCount = 0;
    g_staffRecordCount = 0;
    g_pageScalePercent = g_pageScaleBase = 100;
    ClearHeadSelection();
}

// Clears the model and the view around each test, since both are globals. The staff count is set
// after the clearing and gives slots 0 to 3, so slot 3 is the last staff wherever a test asks for
// the one below. Object and Row fill the tables by hand, which lets the selection rules be tested
// without painting a page.
class Selection : public ::testing::Test {
protected:
    void SetUp() override {
        ClearModel();
        ResetView();
        g_staffCount = 4;
    }
    void TearDown() override {
        ResetView();
        ClearModel();
    }
    // Object index, its slot and offset, a row and a box.
    static void Object(int32_t index, int32_t slot, int32_t offset, int32_t row = 0) {
        // The default box runs from 10 * index to 10 * index + 8 across and 0 to 20 down. Its
        // width of 8 is used again by the drag limits test.
        g_objectTable[index] = ScoreObjectRef{static_cast<int16_t>(10 * index),
                                              static_cast<int16_t>(10 * index + 8),
                                              0,
                                              20,
                                              slot,
                                              offset,
                                              row};
        // The count only grows, so objects may be given in any order or given twice.
        if (index >= g_objectCount) g_objectCount = static_cast<int16_t>(index + 1);
    }
    // Leaves the row's top, bottom, left and right alone. Tests that depend on a row's extent set
    // those themselves.
    static void Row(int32_t row, int32_t slot, int32_t middle) {
        g_staffRows[row].slot = slot;
        g_rowMiddle[row] = middle;
        g_staffRows[row].system = 0;
        if (row >= g_viewRowCount) g_paintRowCount = g_viewRowCount = row + 1;
    }
};

TEST_F(Selection, ListTakesNoMarksTimeSignaturesOrStaffStarts) {
    // bar line, time signature, staff-start item, note, rest
    SetStream(1,
              {0x00, 0x23, 0x02, 0x87, 0x04, 0x00, 1, 0, 2, 0, 0x0C, 0x14, 0, 0, 0, 16, 0x45, 0});
    // Offsets of the five elements in the stream: they are 1, 2, 7, 6 and 2 bytes long, so they
    // start at 0, 1, 3, 10 and 16.
    const int32_t offsets[] = {0, 1, 3, 10, 16};
    for (int i = 0; i < 5; ++i) Object(i, 1, offsets[i]);
    for (int i = 0; i < 5; ++i) AddToSelectionList(i);
    ASSERT_EQ(g_selectionCount, 2);
    EXPECT_EQ(g_selectionList[0], 3);
    EXPECT_FALSE(AddToSelectionList(3)) << "already there";

    // Two live entries stay a list and nothing becomes the selected object. Once the second is
    // marked -1, settling drops it, empties the list and moves the remaining index to
    // g_selectedObject.
    SettleSelectionList();
    EXPECT_EQ(g_selectedObject, -1);
    g_selectionList[1] = -1;  // removed by an operation
    SettleSelectionList();
    EXPECT_EQ(g_selectionCount, 0);
    EXPECT_EQ(g_selectedObject, 3) << "a list of one becomes the selected object";
}

TEST_F(Selection, ListHoldsAtMost1024) {
    SetStream(1, {0x45, 0});
    // All the objects refer to the same element, yet they are taken as different entries:
    // duplicates are judged by object index, not by slot and offset.
    for (int i = 0; i < 1100; ++i) Object(i, 1, 0);
    int taken = 0;
    for (int i = 0; i < 1100; ++i) taken += AddToSelectionList(i);
    EXPECT_EQ(taken, kMaxSelection);
    EXPECT_EQ(g_selectionCount, kMaxSelection);
}

TEST_F(Selection, FirstAndLastSkipRemovedEntries) {
    EXPECT_EQ(FirstSelectedObject(), -1);
    // With an empty list the single selected object is the answer.
    g_selectedObject = 9;
    EXPECT_EQ(FirstSelectedObject(), 9);
    // The results are the smallest and largest index, not the ends of the list: 7 stands at the
    // front, but 3 is the first.
    const int16_t list[] = {7, -1, 3, 12};
    std::memcpy(g_selectionList, list, sizeof list);
    g_selectionCount = 4;
    EXPECT_EQ(FirstSelectedObject(), 3);
    EXPECT_EQ(LastSelectedObject(), 12);
    g_selectionList[0] = g_selectionList[2] = g_selectionList[3] = -1;
    // The list still counts four entries, all removed, so the answer is -1 although
    // g_selectedObject is still 9.
    EXPECT_EQ(LastSelectedObject(), -1);
}

TEST_F(Selection, TogglingOffTheLastHeadDeselects) {
    static uint8_t chord[] = {0x1C, 0x14, 0, 0, 0, 12, 14, 16};  // three heads
    g_insertObject = chord;
    g_selectedObject = g_currentObject = 5;
    // The selected heads go from {2} to {0, 2} to {0}, so the object stays selected. The next
    // toggle leaves none, and that deselects it.
    SelectOnlyHead(2);
    ToggleHeadSelection(0);
    ToggleHeadSelection(2);
    EXPECT_EQ(g_selectedObject, 5) << "head 0 is still selected";
    ToggleHeadSelection(0);
    EXPECT_EQ(g_selectedObject, -1);

    const int16_t list[] = {3, 5, 7};
    std::memcpy(g_selectionList, list, sizeof list);
    g_selectionCount = 3;
    ToggleHeadSelection(40);  // no such head: nothing happens
    EXPECT_EQ(g_selectionCount, 3);
    // The first toggle selects head 1 and the second leaves no head. With a list in use, the
    // current object 5 is then taken out and the later entries close up, so 7 moves to index 1.
    ToggleHeadSelection(1);
    ToggleHeadSelection(1);
    ASSERT_EQ(g_selectionCount, 2);
    EXPECT_EQ(g_selectionList[1], 7);
}

// Bit 0x08 of the placement byte means the staff above and 0x10 the staff below, and both together
// cancel out. Slot 1 has no staff above it and slot 3 none below, so their offsets stay 0.
TEST_F(Selection, CrossStaffOffsets) {
    const struct {
        uint8_t placement;
        int32_t slot, offset;
    } cases[] = {{0x08, 2, -1}, {0x08, 1, 0}, {0x10, 2, 1}, {0x10, 3, 0}, {0x18, 2, 0}, {0, 2, 0}};
    for (const auto& c : cases) {
        const uint8_t note[] = {0x0C, 0x14, c.placement, 0, 0, 16};
        EXPECT_EQ(CrossStaffOffset(note, c.slot), c.offset) << int(c.placement) << " " << c.slot;
    }
}

// A normal staff has 3 units to a step around step 16 at the middle: yu -88 is 12 units up, so 16
// + 4 = 20. A small staff has 2 units to a step. Tablature counts strings from 0 at yu -123, 9
// units apart, so -78 gives 45 / 9 = 5.
TEST_F(Selection, StaffStepsByStaffKind) {
    struct Case {
        const char* kind;
        int16_t small, tablature;
        int32_t lines;
        double yu;
        int32_t step;
    };
    // Row reference y 100: the middle of the staff lies at yu -100.
    const Case cases[] = {
        {"normal middle line", 0, 0, 5, -100, 16},
        {"normal top line", 0, 0, 5, -88, 20},
        {"normal bottom line", 0, 0, 5, -112, 12},
        {"normal nearest", 0, 0, 5, -98.4, 17},
        {"normal tie to lower", 0, 0, 5, -98.5, 16},
        {"normal above", 0, 0, 5, -52, 32},
        {"normal below", 0, 0, 5, -146, 0},
        {"normal lowest band", 0, 0, 5, -145, 1},
        {"small middle", 1, 0, 5, -100, 16},
        {"small top line", 1, 0, 5, -92, 20},
        {"small above", 1, 0, 5, -68, 32},
        {"three lines", 0, 0, 3, -100, 15},
        {"tab lowest string", 0, 1, 6, -123, 0},
        {"tab second", 0, 1, 6, -114, 1},
        {"tab near lowest", 0, 1, 6, -118.6, 0},
        {"tab near second", 0, 1, 6, -118.4, 1},
        {"tab top string", 0, 1, 6, -78, 5},
        {"tab above", 0, 1, 6, -73.5, 6},
        {"tab below", 0, 1, 6, -128, -1},
    };
    Row(0, 1, 100);
    g_currentRow = 0;
    for (const Case& c : cases) {
        g_staffSmall[1] = c.small;
        g_staffTablature[1] = c.tablature;
        g_staffLineCount[1] = c.lines;
        EXPECT_EQ(StaffStepAtY(c.yu, 1, 0), c.step) << c.kind;
    }
    // The last case left a tablature staff, so the normal kind is restored first. The pointer then
    // maps to -180 / 2 - 10 = -100, the middle line.
    g_staffTablature[1] = 0;
    g_staffLineCount[1] = 5;
    g_scoreZoom = 2;
    g_viewOriginY = 10;
    EXPECT_EQ(StaffStepAtY(-180, 1, 0), 16) << "zoom and origin: yu = y / zoom - origin";
}

// The value is the position of step 0, which lies below the middle line. On a normal staff that is
// 16 steps of 3 units, -100 - 48 = -148, on a small one 16 steps of 2, and on tablature the lowest
// string.
TEST_F(Selection, StaffTopPerKind) {
    EXPECT_EQ(StaffTopY(1), 0) << "no current row";
    Row(0, 1, 100);
    g_currentRow = 0;
    EXPECT_EQ(StaffTopY(1), -148);
    g_staffSmall[1] = 1;
    EXPECT_EQ(StaffTopY(1), -132);
    g_staffSmall[1] = 0;
    g_staffLineCount[1] = 2;
    EXPECT_EQ(StaffTopY(1), -144);
    g_staffTablature[1] = 1;
    g_staffLineCount[1] = 6;
    EXPECT_EQ(StaffTopY(1), -123);
}

TEST_F(Selection, HeadsUnderThePointerOnTheirOwnStaff) {
    // A chord of slot 1 drawn on the staff below (slot 2, row 1).
    const uint8_t chord[] = {0x1C, 0x14, 0x10, 0, 0, 12, 16, 20};
    Row(0, 1, 100);
    Row(1, 2, 200);
    // The current row is that of slot 1, the chord's own staff. The offset of 1 leads from there
    // to row 1, whose middle is at 200.
    g_currentRow = 0;
    const int32_t offset = CrossStaffOffset(chord, 1);
    ASSERT_EQ(offset, 1);
    const double lowering = 1.8;  // zoom 1 plus 0.8 on a normal staff
    // HeadUnderPointer takes 1.8 off the position before it looks for a step, so the tests add it
    // beforehand. Step 16 at -200 is then head 1, step 20 at -188 is head 2, and -194 falls on
    // step 18, where the chord has no head.
    EXPECT_EQ(HeadUnderPointer(-200 + lowering, 1, offset, chord), 1);
    EXPECT_EQ(HeadUnderPointer(-188 + lowering, 1, offset, chord), 2);
    EXPECT_EQ(HeadUnderPointer(-194 + lowering, 1, offset, chord), -1);
    EXPECT_EQ(HeadUnderPointer(-200 + lowering, 1, 0, chord), -1) << "on slot 1's own staff";
    // HeadAtStep applies no lowering: -212 is 12 units below the middle, which is step 12 and head
    // 0. A rest has no heads, so it gives -1 at the same place.
    EXPECT_EQ(HeadAtStep(-212, 1, offset, chord), 0);
    const uint8_t rest[] = {0x45, 0};
    EXPECT_EQ(HeadAtStep(-212, 1, offset, rest), -1);
}

TEST_F(Selection, LineEnds) {
    Object(0, 1, 0);
    g_objectTable[0].x1 = 100;
    g_objectTable[0].x2 = 200;
    g_currentObject = 0;
    // The box runs from 100 to 200. By halves, the left half moves both ends, so the whole line,
    // and the right half moves the end. By quarters, the first moves the start, the middle two
    // move both ends and the last moves the end.
    const struct {
        int32_t x;
        bool quarter;
        int32_t part;
        uint8_t start, end;
    } cases[] = {{120, false, 0, 1, 1},
                 {160, false, 1, 0, 1},
                 {110, true, 0, 1, 0},
                 {150, true, 1, 1, 1},
                 {180, true, 2, 0, 1}};
    for (const auto& c : cases) {
        // 9 is neither 0 nor 1, so the checks show that both flags were written.
        g_dragMovesStart = g_dragMovesEnd = 9;
        EXPECT_EQ(c.quarter ? PickLineEndQuarter(c.x, 0) : PickLineEndHalf(c.x, 0), c.part) << c.x;
        EXPECT_EQ(g_dragMovesStart, c.start) << c.x;
        EXPECT_EQ(g_dragMovesEnd, c.end) << c.x;
    }
    g_dragMovesStart = 9;
    PickLineEndHalf(120, 1);
    EXPECT_EQ(g_dragMovesStart, 9) << "other modes only answer";
}

TEST_F(Selection, DragLimitsSkipHiddenMarksAndFollowVoices) {
    // clef, hidden time signature, note (voice 0), text item, note (voice 0),
    // rest (voice 1), bar line, end of system
    SetStream(1, {0x09, 0x00, 0x23, 0x82, 0x0C, 0x14, 0, 0,  0,    16,   0x07, 1,
                  0,    0x41, 0x0C, 0x14, 0,    0,    0, 16, 0x45, 0x40, 0x00, 0x80});
    const int32_t offsets[] = {0, 2, 4, 10, 14, 20, 22};
    const ElementPlace places[] = {{110, 130, 0, 0}, {140, 150, 0, 0}, {200, 220, 0, 0},
                                   {230, 260, 0, 0}, {300, 320, 0, 0}, {400, 420, 0, 0},
                                   {500, 502, 0, 0}};
    for (int i = 0; i < 7; ++i) {
        Object(i, 1, offsets[i]);
        g_elementPlaces[i] = places[i];
    }
    g_elementPlaceCount = 7;
    // The staff's edges are the limits where no neighbour in the row is closer. The last case
    // relies on the left edge of 100.
    g_pageStaffRecords[0].left = 100;
    g_pageStaffRecords[0].right = 2000;
    g_staffRecordCount = 1;

    g_selectedObject = 4;  // a note in voice 0 between a note of its voice and a rest of another
    ComputeDragLimits();
    // The search to the left skips the text item and stops at the right edge of the note of the
    // same voice.
    EXPECT_EQ(g_dragLimits.xLow, 220);
    // A rest of another voice may be overlapped, so the limit is its right edge, 420, less the
    // note's own width of 320 - 300 = 20.
    EXPECT_EQ(g_dragLimits.xHigh, 420 - 20);

    g_selectedObject = 2;  // past the hidden time signature to the clef; the item is skipped
    ComputeDragLimits();
    EXPECT_EQ(g_dragLimits.xLow, 130);
    // The next note is of the same voice, so its left edge of 300 counts, less the width of 20.
    EXPECT_EQ(g_dragLimits.xHigh, 300 - 20);

    // A place with equal edges has no width. The object's box is 8 wide in the view, and at a page
    // scale of 200 percent that is 8 * 100 / 200 = 4 page units.
    g_elementPlaces[2].x2 = g_elementPlaces[2].x1;  // no place: the box width, unscaled
    g_pageScalePercent = 200;
    ComputeDragLimits();
    EXPECT_EQ(g_dragLimits.xHigh, 300 - 4);

    g_selectedObject = 3;  // items keep the defaults
    ComputeDragLimits();
    EXPECT_EQ(g_dragLimits.xLow, 0);
    EXPECT_EQ(g_dragLimits.xHigh, 16384);

    // The row is checked before the kind of element. The text item was skipped while it shared the
    // row, but now it ends the search before the earlier note is reached, and the staff's left
    // edge applies.
    g_objectTable[3].row = 1;  // another row stops the search
    g_selectedObject = 4;
    ComputeDragLimits();
    EXPECT_EQ(g_dragLimits.xLow, 100);
}

// No rows exist during the loop, so the areas show the bare margins of each kind of element. A bar
// line gets 1 unit at the sides and 2 above and below, while stems, accidentals and other signs
// widen the sides they reach.
TEST_F(Selection, InsertObjectRepaintMargins) {
    struct Case {
        const char* kind;
        std::vector<uint8_t> element;
        RECT area;  // of the box (100, 200)-(120, 210)
    };
    const Case cases[] = {
        {"bar line", {0x00}, {99, 198, 121, 212}},
        {"clef", {0x09, 0}, {100, 195, 121, 215}},
        {"stem-up quaver with accidental", {0x0C, 0x0C, 0, 0, 0, 0x50}, {84, 176, 127, 218}},
        {"stem-down beamed crotchet", {0x0C, 0x10, 0, 0, 0x60, 16}, {100, 198, 121, 228}},
        {"cross-staff breve", {0x0C, 0x20, 0x10 + 32, 0, 0, 16}, {97, 198, 124, 212}},
        {"multi-bar rest", {0x4D, 0}, {96, 178, 125, 212}},
        {"tuplet", {0x06, 0x20, 0, 3, 8}, {91, 190, 130, 220}},
        {"slur", {0x0E, 0x20, 0, 0, 0}, {100, 198, 121, 212}},
        {"text", {0x07, 1, 0, 0x41}, {96, 194, 125, 216}},
    };
    for (const Case& c : cases) {
        // g_insertObject takes a pointer to writable bytes, so the constant case is copied. The
        // copy must live until InsertObjectArea returns.
        std::vector<uint8_t> element = c.element;
        g_insertObject = element.data();
        RECT area;
        ASSERT_TRUE(InsertObjectArea(100, 200, 120, 210, &area));
        EXPECT_EQ(area.left, c.area.left) << c.kind;
        EXPECT_EQ(area.top, c.area.top) << c.kind;
        EXPECT_EQ(area.right, c.area.right) << c.kind;
        EXPECT_EQ(area.bottom, c.area.bottom) << c.kind;
    }
    // Rows whose extent (widened by 32) meets the box take it whole.
    uint8_t bar = 0;
    // A bar line alone would give 99 to 121 and 198 to 212. Row 0, widened to 118 to 282, meets
    // that and is taken whole, with a right edge of 8191 in place of its own 3000. Row 1 starts at
    // 560 - 32 = 528 and is left out.
    g_insertObject = &bar;
    Row(0, 1, 200);
    g_rowTop[0] = 150;
    g_rowBottom[0] = 250;
    g_rowLeft[0] = 50;
    g_rowRight[0] = 3000;
    Row(1, 2, 600);
    g_rowTop[1] = 560;
    g_rowBottom[1] = 640;
    RECT area;
    InsertObjectArea(100, 200, 120, 210, &area);
    EXPECT_EQ(area.left, 50);
    EXPECT_EQ(area.top, 118);
    EXPECT_EQ(area.right, 8191);
    EXPECT_EQ(area.bottom, 282);
}

TEST_F(Selection, SelectionRepaintCoversRowsAndFixedStaves) {
    RECT area;
    EXPECT_FALSE(SelectionArea(&area)) << "empty list";
    Row(0, 1, 200);
    g_rowLeft[0] = 50;
    Object(0, 1, 0, 0);
    Object(1, 1, 0, 0);
    Object(2, 2, 0, -1);
    // Replaces the default box made just above. The call to Object is still needed, as it raises
    // the object count.
    g_objectTable[2] = ScoreObjectRef{300, 340, 500, 520, 2, 0, -1};
    g_staffNotSelectable[2] = 1;
    const int16_t list[] = {0, -1, 1, 2};
    std::memcpy(g_selectionList, list, sizeof list);
    g_selectionCount = 4;
    ASSERT_TRUE(SelectionArea(&area));
    // The two objects in row 0 have boxes of 0 to 18 across, but the row is repainted from its
    // left edge of 50 to 8191. The fixed staff's object belongs to no row and adds its own box:
    // 520 plus a margin of 8 gives the bottom of 528. The removed entry is passed over.
    EXPECT_EQ(area.left, 50);
    EXPECT_EQ(area.top, 200);
    EXPECT_EQ(area.right, 8191);
    EXPECT_EQ(area.bottom, 528);
}

// A page of three staves in two systems, with page texts, on page 1.
class PagePainter : public score_test::ScoreDocument {
protected:
    // Slot 0 holds the page text and slots 1 to 3 the staves, with one 0x80 byte at the end of
    // each system. The streams must be in place before CountScorePages walks them. The places and
    // staff records are written by hand, ten for the elements and six for three staves in two
    // systems.
    void SetUp() override {
        ScoreDocument::SetUp();
        ResetView();
        g_staffCount = 4;
        SetStream(0, {0x2F, 0x04, 0x00, 1, 0, 2, 0, 0x88, 0x90});
        SetStream(1, {0x09, 0x00, 0x0C, 0x14, 0, 0,  0,    16,   0x00, 0x80,
                      0x0C, 0x14, 0,    0,    0, 16, 0x00, 0x80, 0x88, 0x90});
        SetStream(2, {0x0C, 0x14, 0, 0, 0, 16, 0x80, 0x0C, 0x14, 0, 0, 0, 17, 0x80, 0x88, 0x90});
        SetStream(3, {0x45, 0x00, 0x80, 0x45, 0x00, 0x80, 0x88, 0x90});
        ASSERT_TRUE(CountScorePages());
        g_currentPage = 1;
        g_pageLinks[1] = PageLink{7, 300, 0x77};
        g_pageKeys[1] = 0x77;
        g_pageDataStamps[1] = 5;
        // Place i starts at x 100 + 10 * i, so a test can tell from x1 alone which element a place
        // came from.
        for (int i = 0; i < 10; ++i)
            g_elementPlaces[i] = ElementPlace{100 + 10 * i, 108 + 10 * i, 300 + i, 320 + i};
        g_elementPlaceCount = 10;
        for (int r = 0; r < 6; ++r) {
            g_pageStaffRecords[r] = PageStaffRecord{100,
                                                    static_cast<int16_t>(300 + 100 * r),
                                                    2000,
                                                    static_cast<int16_t>(340 + 100 * r),
                                                    0,
                                                    static_cast<int16_t>(r / 3),
                                                    5,
                                                    1,
                                                    1050,
                                                    static_cast<int16_t>(320 + 100 * r),
                                                    static_cast<int16_t>(300 + 100 * r),
                                                    0,
                                                    10.0,
                                                    -1,
                                                    -1};
        }
        g_staffRecordCount = 6;
        g_pageScalePercent = 200;
    }
    void TearDown() override {
        ResetView();
        ScoreDocument::TearDown();
    }
};

TEST_F(PagePainter, ObjectsFollowTheWalkOrder) {
    RECT area{0, 0, 100, 100};
    // A null device context is enough here, since the test reads the tables that painting fills.
    PaintScorePage(nullptr, &area, kPaintRepaintAll);
    ASSERT_EQ(g_objectCount, 10);
    // The walk goes system by system, through slots 1 to 3 in each, and takes the page texts of
    // slot 0 last. The end bytes get no object, which is why slot 1 goes from offset 8 to 10.
    const struct {
        int32_t slot, offset;
    } objects[] = {{1, 0},  {1, 2},  {1, 8}, {2, 0}, {3, 0},
                   {1, 10}, {1, 16}, {2, 7}, {3, 3}, {0, 0}};
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(g_objectTable[i].slot, objects[i].slot) << i;
        EXPECT_EQ(g_objectTable[i].offset, objects[i].offset) << i;
    }
    EXPECT_EQ(g_objectTable[9].row, -1) << "page texts belong to no row";
    // Each end of system records its staff's row; without staff starts the
    // staves stand 62 units apart, systems 20 more.
    ASSERT_EQ(g_viewRowCount, 6);
    // Each value is one past the row's last object: row 0 holds objects 0 to 2, so it ends at 3.
    const int32_t rowEnds[] = {3, 4, 5, 7, 8, 9};
    // Neighbouring staves are 86 apart from middle to middle, the 62 between them plus a staff
    // height of 24. From 244 to 350 it is 106, with the 20 added between systems.
    const int32_t middles[] = {72, 158, 244, 350, 436, 522};
    for (int r = 0; r < 6; ++r) {
        EXPECT_EQ(g_rowLastElement[r], rowEnds[r]) << r;
        EXPECT_EQ(g_staffRows[r].slot, 1 + r % 3) << r;
        EXPECT_EQ(g_staffRows[r].system, r / 3) << r;
        EXPECT_EQ(g_rowMiddle[r], middles[r]) << r;
        EXPECT_EQ(g_objectTable[rowEnds[r] - 1].row, r) << r;
    }
}

TEST_F(PagePainter, ReaderFindsItsObjectAfterLoadingThePage) {
    // The page must be saved before the places are cleared, since the reader then gets them back
    // from the stored data.
    SavePageData(false);
    g_elementPlaceCount = 0;  // the layout holds no places: the page is loaded
    EXPECT_EQ(SelectPageForReader(1, 2, 7, &g_pageLayout), 7);
    EXPECT_EQ(g_pageLayout.streams, g_staffStreams);
    EXPECT_EQ(g_pageLayout.staffRecordCount, 6);
    EXPECT_EQ(SelectPageForReader(1, 2, 8, &g_pageLayout), -1);
    EXPECT_EQ(SelectPageForReader(2, 2, 7, &g_pageLayout), -1) << "no page 2";
}

TEST_F(PagePainter, SelectingAnObjectCopiesItsElement) {
    RECT area{0, 0, 100, 100};
    // Painting fills the object table, in which index 7 is the second note of slot 2, at offset 7.
    PaintScorePage(nullptr, &area, kPaintRepaintAll);
    g_currentObject = 7;
    ASSERT_TRUE(SelectObjectNearCursor(false));
    // The element is copied to a buffer, so changes made through g_insertObject do not touch the
    // stream. Byte 5 is the note's head, 17, the length of 6 is what a replacement has to take
    // out, and the place comes from index 7: 100 + 70 = 170.
    EXPECT_EQ(g_insertObject, g_insertChordBuffer);
    EXPECT_EQ(g_insertChordBuffer[5], 17);
    EXPECT_EQ(g_replaceLength, 6);
    EXPECT_EQ(g_insertPlace.x1, 170);
    EXPECT_EQ(g_selectedObject, 7);
}

}  // namespace
