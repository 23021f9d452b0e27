// Bars and systems at a stream position, the time signature at a page's
// start, staff line positions and staves new on the page.
#include <gtest/gtest.h>

#include <cstring>

#include "render/render.h"
#include "render/view/object_table.h"
#include "render/view/page_painter.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "support/score_fixture.h"
#include "unicode/utils/str.h"

namespace {

using score_test::ClearModel;
using score_test::SetStream;

// Element bytes.
constexpr uint8_t kNote[] = {0x0C, 0x14, 0, 0, 0, 16};  // one head, 6 bytes
constexpr uint8_t kBar = 0x00, kStartRepeat = 0x10, kCodaGap = 0x48, kSystem = 0x80;

class PageQueries : public ::testing::Test {
protected:
    void SetUp() override {
        ClearModel();
        g_staffCount = 4;
    }
    void TearDown() override { ClearModel(); }
};

// A stream from pieces; 'N' is a note, other values are single bytes.
std::vector<uint8_t> Stream(std::initializer_list<int> pieces) {
    std::vector<uint8_t> out;
    for (int piece : pieces) {
        if (piece == 'N') {
            out.insert(out.end(), std::begin(kNote), std::end(kNote));
        } else {
            out.push_back(static_cast<uint8_t>(piece));
        }
    }
    return out;
}

// Offset of the last element of a stream (a one-byte mark or a note).
int32_t LastOffset(const std::vector<uint8_t>& stream) {
    return static_cast<int32_t>(stream.size()) -
           (stream.back() == kNote[5] ? static_cast<int32_t>(sizeof kNote) : 1);
}

TEST_F(PageQueries, BarNumbers) {
    struct Case {
        const char* what;
        std::vector<uint8_t> stream;
        int32_t bar;  // of the last element
    };
    // Time signature 4/4 marked as a pick-up (byte 1 bit 3), and multi-bar rests.
    const int pickUp0 = 0x23, pickUp1 = 0x0D, restLow = 0x4D, restHigh = 0x00;  // 4 bars
    const Case cases[] = {
        {"plain bars", Stream({'N', kBar, 'N', kBar, 'N'}), 3},
        {"pick-up bar is not counted", Stream({pickUp0, pickUp1, 'N', kBar, 'N', kBar, 'N'}), 2},
        {"pick-up note itself", Stream({pickUp0, pickUp1, 'N'}), 1},
        {"coda gap is no bar", Stream({'N', kCodaGap, 'N'}), 1},
        {"start repeat opening a system",
         Stream({'N', kBar, kSystem, kStartRepeat, 'N', kBar, 'N'}), 3},
        {"start repeat after music", Stream({'N', kStartRepeat, 'N'}), 2},
        {"multi-bar rest", Stream({restLow, restHigh, kBar, 'N'}), 5},
    };
    for (const Case& c : cases) {
        SetStream(1, c.stream);
        EXPECT_EQ(FindBarAtPosition(0, 1, LastOffset(c.stream), &g_pageLayout), c.bar) << c.what;
    }
    // The rest's own position is already its last bar.
    EXPECT_EQ(FindBarAtPosition(0, 1, 0, nullptr), 4);
    EXPECT_EQ(FindBarAtPosition(0, 70, 0, nullptr), 1) << "no such slot";
}

TEST_F(PageQueries, SystemWithoutBarLinesTakesItsBarsFromAnotherStaff) {
    const std::vector<uint8_t> own = Stream({'N', kSystem, 'N', kSystem});
    SetStream(1, own);
    SetStream(2, Stream({kSystem, 'N', kSystem}));                    // empty first system
    SetStream(3, Stream({'N', kBar, 'N', kBar, 'N', kSystem, 'N'}));  // two bars
    EXPECT_EQ(FindBarAtPosition(0, 1, 7, nullptr), 3);
    EXPECT_EQ(FindBarAtPosition(0, 1, 0, nullptr), 1);
}

TEST_F(PageQueries, SystemsAndBarsFromThePageStart) {
    // page 1: bar, system; page 2 from offset 3: note, bar, system, 4-bar rest, bar
    const std::vector<uint8_t> stream =
        Stream({kBar, kSystem, 0x88, 'N', kBar, kSystem, 0x4D, 0x00, kBar, 0x88, 0x90});
    SetStream(1, stream);
    ASSERT_TRUE(CountScorePages());
    ASSERT_EQ(g_pageCount, 2);
    int32_t bars = -1, systems = -1;
    EXPECT_TRUE(CountSystemsAndBars(1, 1, 15, &bars, &systems));
    EXPECT_EQ(systems, 1);
    EXPECT_EQ(bars, 4);
    EXPECT_TRUE(CountSystemsAndBars(1, 1, 9, &bars, &systems));
    EXPECT_EQ(systems, 0);
    EXPECT_EQ(bars, 1);
    EXPECT_FALSE(CountSystemsAndBars(1, 1, 1, &bars, &systems)) << "offset 1 lies on page 1";
}

TEST_F(PageQueries, TimeSignatureAtThePageStart) {
    // 3/4 in slot 1's first system; 6/8 in slot 2's second system, after a
    // hidden 2/4; page 2 starts after both.
    SetStream(1, Stream({0x1B, 0x02, 'N', kSystem, 'N', kSystem, 0x88, 'N', 0x88, 0x90}));
    SetStream(2,
              Stream({'N', kSystem, 0x33, 0x03, 0x13, 0x82, 'N', kSystem, 0x88, 'N', 0x88, 0x90}));
    SetStream(3, Stream({kSystem, kSystem, 0x88, kSystem, 0x88, 0x90}));
    ASSERT_TRUE(CountScorePages());
    g_currentPage = 1;
    FindPageStartTimeSignature();
    EXPECT_EQ(g_pageStartTimeSigNumerator, -1);
    EXPECT_EQ(g_pageStartTimeSigCode, -1);
    g_currentPage = 2;
    FindPageStartTimeSignature();
    EXPECT_EQ(g_pageStartTimeSigNumerator, 6);
    EXPECT_EQ(g_pageStartTimeSigCode, 3);
}

TEST_F(PageQueries, StaffLineTopY) {
    PageStaffRecord records[2] = {};
    records[0].top = 100;
    records[0].bottom = 140;
    records[0].lineCount = 5;
    records[1].top = records[1].bottom = 200;
    EXPECT_EQ(GetStaffLineTopY(records, 0, 0, 0), 100);
    EXPECT_EQ(GetStaffLineTopY(records, 0, 4, 0), 132) << "divided by the line count";
    EXPECT_EQ(GetStaffLineTopY(records, 0, 5, 0), 140);
    EXPECT_EQ(GetStaffLineTopY(records, 1, 3, 0), 200);
}

TEST_F(PageQueries, StavesNewOnThePage) {
    // Slot 1 has music on page 1; slots 2 and 3 (one instrument) only marks.
    SetStream(1, Stream({'N', kSystem, 0x88, 'N', kSystem, 0x88, 0x90}));
    SetStream(2, Stream({kSystem, 0x88, 'N', kSystem, 0x88, 0x90}));
    SetStream(3, Stream({kSystem, 0x88, 'N', kSystem, 0x88, 0x90}));
    Text_Copy(g_staffNames[2], kStaffNameUnits + 1, u"Piano");
    Text_Copy(g_staffNames[3], kStaffNameUnits + 1, u"Piano");
    ASSERT_TRUE(CountScorePages());
    g_currentPage = 2;
    const int32_t slots[] = {1, 2, 3, 2};
    const int32_t systems[] = {0, 0, 0, 1};
    for (int r = 0; r < 4; ++r) {
        g_staffRows[r].slot = slots[r];
        g_staffRows[r].system = systems[r];
        g_pageLayout.staffRecords[r].group = static_cast<int16_t>(systems[r]);
    }
    g_viewRowCount = 4;
    g_pageLayout.staffRecordCount = 4;
    EXPECT_FALSE(IsStaffNewOnPage(0));
    EXPECT_TRUE(IsStaffNewOnPage(1));
    EXPECT_TRUE(IsStaffNewOnPage(2));
    EXPECT_FALSE(IsStaffNewOnPage(3)) << "shown in an earlier row";
    EXPECT_TRUE(IsStaffGroupNewOnPage(1, &g_pageLayout));
    EXPECT_TRUE(IsStaffGroupNewOnPage(2, &g_pageLayout));
    Text_Copy(g_staffNames[1], kStaffNameUnits + 1, u"Piano");
    EXPECT_FALSE(IsStaffGroupNewOnPage(2, &g_pageLayout)) << "slot 1 joins the group";
    g_currentPage = 1;
    EXPECT_TRUE(IsStaffNewOnPage(0)) << "page 1 asks only about earlier rows";
    g_viewRowCount = 0;
}

// Music on the current page only counts when it lies between this page's
// start and the next one's.
TEST_F(PageQueries, StaffContentOnTheCurrentPage) {
    // Slot 1: music on pages 1 and 3; slots 2 and 3 (one instrument): slot 2
    // on page 2 only, slot 3 never.
    SetStream(1, Stream({'N', kSystem, 0x88, kSystem, 0x88, 'N', kSystem, 0x88, 0x90}));
    SetStream(2, Stream({kSystem, 0x88, 'N', kSystem, 0x88, kSystem, 0x88, 0x90}));
    SetStream(3, Stream({kSystem, 0x88, kSystem, 0x88, kSystem, 0x88, 0x90}));
    Text_Copy(g_staffNames[2], kStaffNameUnits + 1, u"Piano");
    Text_Copy(g_staffNames[3], kStaffNameUnits + 1, u"Piano");
    ASSERT_TRUE(CountScorePages());
    ASSERT_EQ(g_pageCount, 3);
    for (int r = 0; r < 3; ++r) {
        g_staffRows[r].slot = r + 1;
        g_staffRows[r].system = 0;
        g_pageLayout.staffRecords[r].group = 0;
    }
    g_viewRowCount = 3;
    g_pageLayout.staffRecordCount = 3;
    const struct {
        int page;
        bool content[3];
    } cases[] = {{1, {true, false, false}}, {2, {false, true, false}}, {3, {true, false, false}}};
    for (const auto& c : cases) {
        g_currentPage = c.page;
        for (int r = 0; r < 3; ++r)
            EXPECT_EQ(StaffHasPageContent(r), c.content[r]) << "page " << c.page << " row " << r;
        EXPECT_FALSE(IsStaffGroupVisible(1, g_pageLayout)) << "slot 3 never has music";
        EXPECT_FALSE(IsStaffGroupVisible(2, g_pageLayout));
        EXPECT_EQ(IsStaffGroupVisible(0, g_pageLayout), c.content[0]) << "a group of one";
    }
    SetStream(3, Stream({kSystem, 0x88, 'N', kSystem, 0x88, kSystem, 0x88, 0x90}));
    g_currentPage = 2;
    EXPECT_TRUE(IsStaffGroupVisible(1, g_pageLayout));
    EXPECT_TRUE(IsStaffGroupVisible(2, g_pageLayout));
    EXPECT_FALSE(StaffHasPageContent(-1));
    EXPECT_FALSE(StaffHasPageContent(kViewRows));
    g_viewRowCount = 0;
}

}  // namespace
