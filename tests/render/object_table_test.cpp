// The object table, view rows, bar-line points and notehead flags.
#include "render/view/object_table.h"

#include <gtest/gtest.h>

#include <cstring>

#include "render/render.h"
#include "render/render_fixture.h"
#include "score/model.h"
#include "score/render_services.h"

namespace {

// Checks the small global tables that painting shares: object entries, row extents, view rows,
// head flags and bar-line points. The tests call the functions that write or search these tables,
// then read the globals. The object-table tests count from zero, so g_objectCount must be 0 when
// each begins. StartRow gives a row the extent 100 to 200, against which any widening shows.
void StartRow(int row) {
    g_rowTop[row] = 100;
    g_rowBottom[row] = 200;
}

TEST(ObjectTable, BoxesAreAtLeastTwoByTwoAndWidenTheirRowAsGiven) {
    StartRow(0);
    // The arguments run x1, x2, y1, y2, row, slot, offset. The far edges are raised to x1 + 2 and
    // y1 + 2, so x2 goes from 10 to 12 and y2 from 140 to 152.
    AddObjectRef(10, 10, 150, 140, 0, 3, 77);  // zero width, negative height
    ASSERT_EQ(1, g_objectCount);
    const ScoreObjectRef& entry = g_objectTable[0];
    EXPECT_EQ(10, entry.x1);
    EXPECT_EQ(12, entry.x2);
    EXPECT_EQ(150, entry.y1);
    EXPECT_EQ(152, entry.y2);
    EXPECT_EQ(3, entry.slot);
    EXPECT_EQ(77, entry.offset);
    EXPECT_EQ(0, entry.row);
    EXPECT_EQ(100, g_rowTop[0]);     // 149 is inside
    EXPECT_EQ(200, g_rowBottom[0]);  // 141 from the box as given

    // A row extent keeps one unit beyond the box: 60 - 1 = 59 above and 230 + 1 = 231 below.
    AddObjectRef(0, 5, 60, 230, 0, 3, 80);
    EXPECT_EQ(59, g_rowTop[0]);
    EXPECT_EQ(231, g_rowBottom[0]);
    AddObjectRef(0, 5, 0, 20, 0, 3, 81);  // top at the page edge: upper extent kept
    AddObjectRef(0, 5, -40, 20, 0, 3, 82);
    EXPECT_EQ(59, g_rowTop[0]);
    AddObjectRef(0, 5, 20, 30, -1, 0, 83);               // a page item widens no row
    AddObjectRef(0, 5, 20, 300, kPaintRows + 3, 0, 84);  // beyond the tables: nothing
    EXPECT_EQ(231, g_rowBottom[0]);
    // Each of the six calls made an entry, even those whose row has no extent to widen.
    EXPECT_EQ(6, g_objectCount);
}

TEST(ObjectTable, ElementsBeyond4096GetNoEntryButStillWidenTheirRow) {
    StartRow(1);
    for (int i = 0; i < kObjectTableEntries; ++i)
        AddObjectRef(i % 1000, i % 1000 + 4, 120, 130, 1, 2, i);
    ASSERT_EQ(kObjectTableEntries, g_objectCount);
    // With the table full, both calls write the one entry after the last counted slot, and the
    // second replaces the first.
    AddObjectRef(1, 9, 120, 500, 1, 2, 5000);
    AddObjectRef(1, 9, 20, 30, 1, 2, 5001);
    EXPECT_EQ(kObjectTableEntries, g_objectCount);
    EXPECT_EQ(5001, g_objectTable[kObjectTableEntries].offset);  // the spare, overwritten
    EXPECT_EQ(kObjectTableEntries - 1, g_objectTable[kObjectTableEntries - 1].offset);
    EXPECT_EQ(501, g_rowBottom[1]);
    EXPECT_EQ(19, g_rowTop[1]);
}

TEST(ObjectTable, SetRewritesTheBoxAndRowOnlyInsideTheTable) {
    StartRow(2);
    AddObjectRef(0, 10, 110, 120, -1, 4, 9);
    // The index comes last. Slot and offset stay as added, while the box gets the same minimum
    // size (30 + 2 = 32) and widens row 2 to 90 - 1 = 89.
    SetObjectRef(30, 30, 90, 95, 2, 0);
    EXPECT_EQ(32, g_objectTable[0].x2);
    EXPECT_EQ(2, g_objectTable[0].row);
    EXPECT_EQ(4, g_objectTable[0].slot);
    EXPECT_EQ(9, g_objectTable[0].offset);
    EXPECT_EQ(89, g_rowTop[2]);
    SetObjectRef(0, 1, 0, 1, 2, kObjectTableEntries);  // the spare is the last slot
    EXPECT_EQ(0, g_objectTable[kObjectTableEntries].x1);
    SetObjectRef(7, 8, 0, 1, 2, kObjectTableEntries + 1);
    SetObjectRef(7, 8, 0, 1, 2, -1);
    EXPECT_EQ(1, g_objectCount);
}

TEST(ViewRows, FindViewRowGivesTheRowReference) {
    EXPECT_EQ(0, FindViewRow(0, 1));  // an empty view
    EXPECT_EQ(0, g_currentRowRef);
    g_staffRows[0] = {10, 1, 100, 0};
    g_staffRows[1] = {10, 2, 160, 0};
    g_staffRows[2] = {10, 1, 400, 1};
    g_viewRowCount = 3;
    // A hit gives the row's index plus 4 and stores it in g_currentRowRef. The arguments match the
    // last and the second field of a row, so (1, 1) finds row 2.
    EXPECT_EQ(2 + 4, FindViewRow(1, 1));
    EXPECT_EQ(6, g_currentRowRef);
    EXPECT_EQ(1 + 4, FindViewRow(0, 2));
    g_currentRowRef = 99;
    // A miss gives 3 with three rows and 0 with none, and leaves g_currentRowRef alone.
    EXPECT_EQ(3, FindViewRow(1, 2));
    EXPECT_EQ(99, g_currentRowRef);
}

TEST(ViewRows, StavesShareAnInstrument) {
    struct Staff {
        const char16_t* name;
        int lines;
        int16_t tab, small;
    };
    struct Case {
        const char* what;
        Staff above, below;
        int groupBelow;
        bool expected;
    };
    // Staves with the same name need equal line counts and tab flags, but small may differ.
    // Unnamed ones need equal small flags too, yet 3 and 1 lines go together.
    const Case cases[] = {
        {"named alike", {u"Piano", 5, 0, 0}, {u"Piano", 5, 0, 0}, 0, true},
        {"named apart", {u"Piano", 5, 0, 0}, {u"Organ", 5, 0, 0}, 0, false},
        {"one unnamed", {u"Piano", 5, 0, 0}, {u"", 5, 0, 0}, 0, false},
        {"named, lines differ", {u"Guitar", 5, 0, 0}, {u"Guitar", 6, 0, 0}, 0, false},
        {"named, tab differs", {u"Guitar", 6, 1, 0}, {u"Guitar", 6, 0, 0}, 0, false},
        {"named, small differs", {u"Piano", 5, 0, 1}, {u"Piano", 5, 0, 0}, 0, true},
        {"unnamed 3 and 1 lines", {u"", 3, 0, 0}, {u"", 1, 0, 0}, 0, true},
        {"unnamed 5 and 4 lines", {u"", 5, 0, 0}, {u"", 4, 0, 0}, 0, false},
        {"unnamed, small differs", {u"", 5, 0, 1}, {u"", 5, 0, 0}, 0, false},
        {"unnamed, tab differs", {u"", 5, 1, 0}, {u"", 5, 0, 0}, 0, false},
        {"another system", {u"Piano", 5, 0, 0}, {u"Piano", 5, 0, 0}, 1, false},
    };
    for (const Case& c : cases) {
        const Staff* staves[2] = {&c.above, &c.below};
        for (int i = 0; i < 2; ++i) {
            // Rows 3 and 4 refer to slots 5 and 6, so staff properties have to be found through
            // g_staffRows, not by row number.
            const int slot = 5 + i;
            std::memcpy(g_staffNames[slot], staves[i]->name,
                        (std::char_traits<char16_t>::length(staves[i]->name) + 1) * 2);
            g_staffLineCount[slot] = staves[i]->lines;
            g_staffTablature[slot] = staves[i]->tab;
            g_staffSmall[slot] = staves[i]->small;
            g_staffRows[3 + i].slot = slot;
        }
        g_pageLayout.staffRecordCount = 5;
        g_pageLayout.staffRecords[3].group = 0;
        g_pageLayout.staffRecords[4].group = static_cast<int16_t>(c.groupBelow);
        EXPECT_EQ(c.expected, StavesShareInstrument(4, g_pageLayout)) << c.what;
    }
    EXPECT_FALSE(StavesShareInstrument(0, g_pageLayout));
    EXPECT_FALSE(StavesShareInstrument(5, g_pageLayout));  // beyond the records
}

TEST(HeadSelection, OnlyOneHeadOrNone) {
    SelectOnlyHead(30);
    for (int i = 0; i < kChordHeads; ++i) EXPECT_EQ(i == 30, g_headSelection[i] != 0) << i;
    SelectOnlyHead(-1);
    for (uint8_t flag : g_headSelection) EXPECT_EQ(0, flag);
    g_headSelection[4] = 1;
    // 31 selects nothing but still clears head 4.
    SelectOnlyHead(31);
    for (uint8_t flag : g_headSelection) EXPECT_EQ(0, flag);
    g_headSelection[7] = 1;
    ClearHeadSelection();
    EXPECT_EQ(0, g_headSelection[7]);
}

TEST(BarLinePoints, TheListStopsAt199AndTheLastSlotTakesTheRest) {
    for (int i = 0; i < 250; ++i) RememberBarLine(i, -i);
    // Calls 199 to 249 write index 199 without counting it, so the arrays need 200 places.
    EXPECT_EQ(199, g_barLinePointCount);
    EXPECT_DOUBLE_EQ(198, g_barLinePointsX[198]);
    EXPECT_DOUBLE_EQ(249, g_barLinePointsX[199]);
    EXPECT_DOUBLE_EQ(-249, g_barLinePointsY[199]);
}

}  // namespace
