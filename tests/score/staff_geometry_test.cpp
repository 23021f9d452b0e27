// Staff lines and steps, the page metrics, chord diagram bits and the cached
// short names of staves.
#include "score/page/staff_geometry.h"

#include <gtest/gtest.h>

#include <cstring>

#include "score/doc/score_file.h"
#include "score/model.h"
#include "support/score_fixture.h"
#include "unicode/utils/startup.h"
#include "unicode/utils/str.h"

namespace {

// Builds a record 2000 pixels wide, from x 100 to 2100. The height runs from the first line to the
// last, so 40 with five lines gives spaces of 10, and a one-line staff takes height 0.
PageStaffRecord Staff(int16_t top, int16_t height, int16_t lines, int16_t type = 0) {
    return PageStaffRecord{100,   top, 2100, static_cast<int16_t>(top + height),     0,   0,
                           lines, 1,   1100, static_cast<int16_t>(top + height / 2), top, type,
                           0.0,   -1,  -1};
}

class StaffGeometry : public ::testing::Test {
protected:
    void SetUp() override {
        score_test::ClearModel();
        // Zeroing the layout also clears lineRowsPresent, which FortyPixelStaff needs to see the
        // rows computed on first use.
        std::memset(&g_pageLayout, 0, sizeof g_pageLayout);
        // A page of the store is current: line rows are in use.
        g_pageCount = 1;
        g_currentPage = 1;
        g_pageDpi = 300;
        g_pageLayout.pageHeight = 2970;
        for (int32_t& h : g_minStaffHeights) h = 0;
    }
    void TearDown() override { score_test::ClearModel(); }
};

// Step 4 is the top line and each further step adds half a space downwards, here 5 pixels: step 13
// lies at 300 + (13 - 4) * 5 = 345.
TEST_F(StaffGeometry, FortyPixelStaff) {
    const PageStaffRecord records[] = {Staff(300, 40, 5)};
    EXPECT_EQ(GetStaffLineSpacing(records, 1, 0), 10.0);
    const struct {
        int32_t step, y;
    } cases[] = {{4, 300}, {5, 305}, {8, 320}, {12, 340}, {13, 345}, {2, 290}, {0, 280}};
    for (const auto& c : cases) EXPECT_EQ(GetStaffStepY(records, 1, 0, 900, c.step), c.y) << c.step;
    EXPECT_EQ(g_pageLayout.lineRowsPresent[0], 1) << "rows computed on first use";
}

TEST_F(StaffGeometry, WithoutRowsTheStaffIsDividedByItsLineCount) {
    g_currentPage = 0;
    const PageStaffRecord records[] = {Staff(300, 40, 5), Staff(400, 0, 0)};
    EXPECT_EQ(GetStaffLineY(records, 0, 4, 900), 32.5);
    EXPECT_EQ(GetStaffLineYRounded(records, 0, 1, 900), 9);
    EXPECT_EQ(GetStaffLineY(records, 1, 0, 900), 0.0);
    EXPECT_EQ(g_pageLayout.lineRowsPresent[0], 0);
}

TEST_F(StaffGeometry, GridStavesOfOneAndTwoLines) {
    // Spacing comes from the five-line staff: 10 pixels, half a space 5.
    const PageStaffRecord records[] = {Staff(300, 40, 5), Staff(500, 0, 1, 2),
                                       Staff(600, 20, 2, 2)};
    // One line stands at step 8 and two lines at steps 6 and 10, so the centre stays at step 8 as
    // on five lines. Step 11 of the two-line staff is 600 + (11 - 6) * 5 = 625.
    EXPECT_EQ(GetStaffLineSpacing(records, 3, 1), 10.0);
    EXPECT_EQ(GetStaffLineSpacing(records, 3, 2), 10.0);
    const struct {
        int32_t staff, step, y;
    } cases[] = {
        {1, 8, 500},  {1, 6, 490},  {1, 10, 510},               // one line: the middle step
        {2, 6, 600},  {2, 7, 605},  {2, 8, 610},  {2, 9, 615},  // quarters between two lines
        {2, 10, 620}, {2, 11, 625}, {2, 4, 590},
    };
    for (const auto& c : cases)
        EXPECT_EQ(GetStaffStepY(records, 3, c.staff, 900, c.step), c.y)
            << "staff " << c.staff << " step " << c.step;
}

TEST_F(StaffGeometry, OneLineStaffOfAnyTypeBorrowsItsSpacing) {
    PageStaffRecord records[] = {Staff(500, 0, 1), Staff(300, 24, 4)};
    // A single line has no space to measure, so the four-line staff supplies it: 24 / (4 - 1) = 8.
    EXPECT_EQ(GetStaffLineSpacing(records, 2, 0), 8.0);
    records[1].lineCount = 1;
    // With no staff of several lines left, a twelfth of an inch at g_pageDpi is used, here 25
    // pixels.
    EXPECT_EQ(GetStaffLineSpacing(records, 2, 0), 300 / 12.0);
}

// Unclamped, step -10 would lie at 5 - 14 * 5 = -65 and step 30 at 3500 + 26 * 5 = 3630. The page
// height is in tenths of a millimetre, so the last pixel row is 3507 - 1 = 3506.
TEST_F(StaffGeometry, StepsStayOnThePage) {
    const PageStaffRecord records[] = {Staff(5, 40, 5), Staff(3500, 40, 5)};
    EXPECT_EQ(GetStaffStepY(records, 2, 0, 900, -10), 0);
    EXPECT_EQ(GetStaffStepY(records, 2, 1, 900, 30), 2970 * 300 / 254 - 1);
}

TEST_F(StaffGeometry, LineRowsFollowTheStaffCourse) {
    PageStaffRecord straight = Staff(300, 40, 5);
    TrackStaffLines(0, &straight, nullptr);
    // Rows hold offsets from the staff's top, not page coordinates, so a level staff has the same
    // value from the first sample to the last.
    for (int i : {0, 511, 1023}) {
        EXPECT_EQ(g_pageLayout.lineRows[0][i], 0) << i;
        EXPECT_EQ(g_pageLayout.lineRows[4][i], 40) << i;
    }
    PageStaffRecord bowed = Staff(300, 40, 5);
    bowed.geometryC = 260;  // the course rises towards the middle
    TrackStaffLines(1, &bowed, nullptr);
    const int16_t* top = g_pageLayout.lineRows[6];
    EXPECT_EQ(top[0], 0);
    EXPECT_EQ(top[512], -30);  // 3/4 of the way to the control height
    EXPECT_EQ(top[1023], 0);
    EXPECT_EQ(g_pageLayout.lineRows[6 + 2][512], -10);
}

// Pixels become tenths of a millimetre by 254 / dpi. The 30-pixel staff is left out of the mean
// height, (40 + 41) / 2 = 40.5, and the staff moved in to x 200 does not shorten the returned
// length.
TEST_F(StaffGeometry, PageMetrics) {
    g_pageLayout.staffRecords[0] = Staff(300, 40, 5);
    g_pageLayout.staffRecords[1] = Staff(400, 41, 5);
    g_pageLayout.staffRecords[2] = Staff(500, 30, 5);  // implausibly small beside them
    g_pageLayout.staffRecords[1].left = 200;
    g_pageLayout.staffRecordCount = 3;
    g_pageLayout.dpi = 300;
    EXPECT_EQ(SetPageMetrics(&g_pageLayout), 2000 * 254 / 300);
    EXPECT_EQ(g_staffLength, 2000 * 254 / 300);
    EXPECT_EQ(g_staffSpace, static_cast<int32_t>(40.5 * 254 / 300));
    EXPECT_DOUBLE_EQ(g_unitFactors[1], 254.0 / 300);
    EXPECT_EQ(g_minStaffHeights[5], 34);
    EXPECT_EQ(g_minStaffHeights[3], 0);

    g_pageLayout.dpi = 0;
    g_staffSpace = 9;
    SetPageMetrics(&g_pageLayout);
    EXPECT_EQ(g_staffSpace, 9) << "no resolution: nothing to measure";
}

// A chord item of the current version with a diagram at T.
std::vector<uint8_t> ChordItem() {
    return {0x77, 7, 0, 0, 7, 0, 0, 0, 0, 0};  // version 5: T at offset 5
}

TEST(ChordDiagram, EveryFretAndStringValueRoundTrips) {
    g_scoreFormatVersion = 5;
    // The item is reused without clearing, so each encode must replace the bits of the one before.
    // Pairing value with 7 - value gives most neighbouring strings opposite bits, which exposes
    // fields that overlap.
    std::vector<uint8_t> item = ChordItem();
    for (uint8_t fret = 0; fret < 16; ++fret) {
        for (uint8_t value = 0; value < 8; ++value) {
            ChordDiagram in{fret,
                            {value, static_cast<uint8_t>(7 - value), value, value,
                             static_cast<uint8_t>(7 - value), value}};
            ASSERT_TRUE(EncodeChordDiagram(item.data(), true, in));
            ChordDiagram out{};
            ASSERT_TRUE(DecodeChordDiagram(item.data(), &out));
            EXPECT_EQ(out.firstFret, fret);
            EXPECT_EQ(std::memcmp(out.strings, in.strings, 6), 0);
        }
    }
}

TEST(ChordDiagram, CShapeBytesAndRefusals) {
    g_scoreFormatVersion = 5;
    std::vector<uint8_t> item = ChordItem();
    item[5] = 2;  // a symbol is present and stays
    ASSERT_TRUE(EncodeChordDiagram(item.data(), true, ChordDiagram{0, {7, 3, 2, 0, 1, 0}}));
    // Read low byte first, the three bytes are 0x0427C3: bit 0 marks the diagram, bit 1 is the
    // symbol already there, bits 2 to 5 hold the fret, and the strings follow with three bits
    // each: 7 << 6, 3 << 9, 2 << 12, 1 << 18.
    EXPECT_EQ(item[5], 0xC3);
    EXPECT_EQ(item[6], 0x27);
    EXPECT_EQ(item[7], 0x04);

    g_scoreFormatVersion = 2;  // one length byte: T at offset 4
    std::vector<uint8_t> old = {0x77, 7, 0, 0, 0xC3, 0x27, 0x04, 0, 0};
    ChordDiagram decoded{};
    ASSERT_TRUE(DecodeChordDiagram(old.data(), &decoded));
    EXPECT_EQ(decoded.strings[0], 7);
    EXPECT_EQ(decoded.strings[4], 1);
    g_scoreFormatVersion = 5;

    // Another head byte, or a length of 6 instead of 7, is refused, and a refused encode must
    // leave the item's bytes as they were.
    for (std::vector<uint8_t> other : {std::vector<uint8_t>{0x7F, 5, 0, 1, 0, 0, 0, 0},
                                       std::vector<uint8_t>{0x77, 6, 0, 0, 0, 0, 0, 0, 0}}) {
        const std::vector<uint8_t> before = other;
        EXPECT_FALSE(DecodeChordDiagram(other.data(), &decoded));
        EXPECT_FALSE(EncodeChordDiagram(other.data(), true, ChordDiagram{3, {1, 1, 1, 1, 1, 1}}));
        EXPECT_EQ(other, before);
    }
}

TEST(StaffDisplayName, CachedWhileTheNameStays) {
    Library_Startup();
    score_test::ClearModel();
    Text_Copy(g_staffNames[3], kStaffNameUnits + 1, u"Violin");
    const std::u16string first = GetStaffDisplayName(3);
    EXPECT_EQ(first, u"Vio.");
    // A comparison that ignores case decides whether the cached name still holds, so a change of
    // capitals alone does not produce a new short name; "Flute" below does.
    Text_Copy(g_staffNames[3], kStaffNameUnits + 1, u"VIOLIN");
    EXPECT_EQ(std::u16string(GetStaffDisplayName(3)), u"Vio.") << "case ignored: the cache";
    Text_Copy(g_staffNames[3], kStaffNameUnits + 1, u"Flute");
    EXPECT_EQ(std::u16string(GetStaffDisplayName(3)), u"Flu.");
    EXPECT_EQ(std::u16string(GetStaffDisplayName(kStreamSlots)), u"");
    score_test::ClearModel();
}

}  // namespace
