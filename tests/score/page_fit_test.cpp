// The page fit: content near the margins stays, content elsewhere moves with
// its absolute items, which never wrap past the page's edge, and with the
// working staff records the layout's copies are taken from.
#include "score/edit/page_fit.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "app/shell_settings.h"
#include "render/painters/staff_names.h"
#include "render/render.h"
#include "render/symbols/text.h"
#include "score/page/staff_geometry.h"
#include "unicode/utils/str.h"
#include "score/model.h"
#include "score/page/page_store.h"

namespace {

class PageFit : public ::testing::Test {
protected:
    void SetUp() override {
        saved_ = std::make_unique<PageLayout>(g_pageLayout);
        g_autoPageMargins = 1;
        g_scoreFormatVersion = 5;
        g_pageLayout.dpi = 300;
        g_pageLayout.offsetX = g_pageLayout.offsetY = 0;
        savedRecords_ = g_staffRecordCount;
        std::memcpy(savedWorking_, g_pageStaffRecords, sizeof savedWorking_);
        g_viewRowCount = 0;
        std::memset(g_staffRows, 0, sizeof g_staffRows);
        pages_ = g_pageCount;
        current_ = g_currentPage;
        g_pageCount = g_currentPage = 1;
        std::memset(g_pageStartTable[0], 0, sizeof g_pageStartTable[0]);
        // A title at x 10, y 500 (stream units) in slot 0.
        const uint8_t title[] = {0x2F, 6, 0, 10, 0, 0xF4, 0x01, 'T', 0};
        g_staffStreams[0] = static_cast<uint8_t*>(std::malloc(sizeof title));
        std::memcpy(g_staffStreams[0], title, sizeof title);
        g_staffStreamLengths[0] = g_staffStreamCapacities[0] = sizeof title;
    }
    void TearDown() override {
        g_pageLayout = *saved_;
        g_staffRecordCount = savedRecords_;
        std::memcpy(g_pageStaffRecords, savedWorking_, sizeof savedWorking_);
        g_autoPageMargins = 0;
        g_pageCount = pages_;
        g_currentPage = current_;
        std::free(g_staffStreams[0]);
        g_staffStreams[0] = nullptr;
        g_staffStreamLengths[0] = g_staffStreamCapacities[0] = 0;
    }
    // One staff from (left, top) 71 px high, with one element place on it.
    // The layout's copy is the working record moved by the page's offset, as
    // loading and painting make it.
    void Page(int16_t left, int16_t top, int32_t width, int32_t height, int32_t offsetX = 0,
              int32_t offsetY = 0) {
        g_pageLayout.offsetX = offsetX;
        g_pageLayout.offsetY = offsetY;
        g_pageLayout.staffRecordCount = g_staffRecordCount = 1;
        PageStaffRecord& staff = g_pageLayout.staffRecords[0];
        staff = PageStaffRecord{};
        staff.left = left;
        staff.right = 2300;
        staff.top = top;
        staff.bottom = static_cast<int16_t>(top + 71);
        staff.anchorX = static_cast<int16_t>(left + 100);
        staff.anchorY = static_cast<int16_t>(top + 35);
        PageStaffRecord& working = g_pageStaffRecords[0];
        working = staff;
        working.left = static_cast<int16_t>(working.left - offsetX);
        working.right = static_cast<int16_t>(working.right - offsetX);
        working.anchorX = static_cast<int16_t>(working.anchorX - offsetX);
        working.top = static_cast<int16_t>(working.top - offsetY);
        working.bottom = static_cast<int16_t>(working.bottom - offsetY);
        working.anchorY = static_cast<int16_t>(working.anchorY - offsetY);
        g_pageLayout.elementPlaceCount = 1;
        g_pageLayout.elementPlaces[0] = ElementPlace{left + 50, left + 70, top + 10, top + 30};
        g_pageLayout.pageWidth = width;
        g_pageLayout.pageHeight = height;
    }
    int32_t Word(int at) const { return g_staffStreams[0][at] | g_staffStreams[0][at + 1] << 8; }

    // The layout's copy of the staff is still its working record moved by
    // the offset: what the next paint and the next load make of it.
    static void ExpectCopyFollowsWorkingRecord() {
        const PageStaffRecord& copy = g_pageLayout.staffRecords[0];
        const PageStaffRecord& working = g_pageStaffRecords[0];
        EXPECT_EQ(copy.left, working.left + g_pageLayout.offsetX);
        EXPECT_EQ(copy.right, working.right + g_pageLayout.offsetX);
        EXPECT_EQ(copy.anchorX, working.anchorX + g_pageLayout.offsetX);
        EXPECT_EQ(copy.top, working.top + g_pageLayout.offsetY);
        EXPECT_EQ(copy.bottom, working.bottom + g_pageLayout.offsetY);
        EXPECT_EQ(copy.anchorY, working.anchorY + g_pageLayout.offsetY);
    }

    std::unique_ptr<PageLayout> saved_;
    PageStaffRecord savedWorking_[kMaxPageStaves] = {};
    int32_t savedRecords_ = 0;
    int32_t pages_ = 0;
    int32_t current_ = 0;
};

TEST_F(PageFit, ContentWithinEightPixelsOfTheMarginsStays) {
    // Margins at 300 dpi: left 171, top 219 and bottom 154 px.  The name
    // column is 23 px, half a staff 35 px: the box starts at (177, 222).
    Page(200, 257, 2092, 438);
    EXPECT_FALSE(FitPageToContent());
    EXPECT_EQ(200, g_pageLayout.staffRecords[0].left);
    EXPECT_EQ(0, g_pageLayout.offsetX);
    EXPECT_EQ(10, Word(3));
}

TEST_F(PageFit, PageMovesWithItsAbsoluteItemsClampedAtTheEdge) {
    Page(400, 500, 2100, 2970);
    const ContentBox box = ContentBoundingBox(g_pageLayout);
    EXPECT_EQ(377, box.x1);
    EXPECT_EQ(465, box.y1);
    ASSERT_TRUE(FitPageToContent());
    const int dx = 377 - 171;
    const int dy = 465 - 219;
    EXPECT_EQ(0, g_pageLayout.offsetX);
    EXPECT_EQ(0, g_pageLayout.offsetY);
    EXPECT_EQ(400 - dx, g_pageLayout.staffRecords[0].left);
    EXPECT_EQ(400 - dx, g_pageStaffRecords[0].left);
    EXPECT_EQ(500 - dy, g_pageStaffRecords[0].top);
    EXPECT_EQ(500 - dy, g_pageLayout.staffRecords[0].top);
    EXPECT_EQ(450 - dx, g_pageLayout.elementPlaces[0].x1);
    EXPECT_EQ(0, Word(3));  // 10 less 87 units would wrap; it stops at the edge
    EXPECT_EQ(500 - 104, Word(5));
    // Width from the content: (2300 + 171 - dx) x 254 / 300.
    EXPECT_EQ(static_cast<int>((2300 + 171 - dx) * 254.0 / 300 + 0.5), g_pageLayout.pageWidth);
    ExpectCopyFollowsWorkingRecord();
    // Fitted once, a second fit changes nothing.
    EXPECT_FALSE(FitPageToContent());
}

TEST_F(PageFit, APageWithAnOffsetKeepsItAndItsCopiesFollowTheWorkingRecords) {
    // A page stored with an offset: the working staff lies at (300, 420),
    // shown at (400, 500).
    Page(400, 500, 2100, 2970, 100, 80);
    ASSERT_TRUE(FitPageToContent());
    EXPECT_EQ(100, g_pageLayout.offsetX);
    EXPECT_EQ(80, g_pageLayout.offsetY);
    EXPECT_EQ(400 - (377 - 171), g_pageLayout.staffRecords[0].left);
    ExpectCopyFollowsWorkingRecord();
    EXPECT_FALSE(FitPageToContent());
}

// The name column holds the staff's name as it is drawn: a fitted page starts
// with the whole name at its left margin (171 px at 300 dpi), where a long
// name used to lose its start off the paper's edge; a name narrower than the
// column its length gives (at least 23 px) leaves that column.
TEST_F(PageFit, AFittedPageHoldsTheWholeStaffName) {
    const struct {
        const char16_t* name;
        bool widened;
    } cases[] = {{u"I", false},
                 {u"Bass (Synth)", true},
                 {u"Contrabass Clarinet and Bass (Synth)", true}};
    for (const auto& c : cases) {
        const std::u16string text = c.name;
        SCOPED_TRACE(std::string(text.begin(), text.end()));
        Page(400, 500, 2100, 2970);
        g_viewRowCount = 1;
        g_staffRows[0].slot = 1;
        Text_Copy(g_staffNames[1], kStaffNameUnits, c.name);
        // The drawn name ends 2 score units left of its staff.
        const double namePixels = (ScoreTextWidth(c.name, kStaffNameStyle) + 2) * 300 / 127.0;
        ASSERT_TRUE(FitPageToContent());
        const int left = g_pageLayout.staffRecords[0].left;
        EXPECT_GE(left - namePixels, 171 - 1) << "the whole name starts at the margin";
        if (c.widened)
            EXPECT_GT(left, 171 + 23);
        else
            EXPECT_EQ(171 + 23, left);
        g_staffNames[1][0] = 0;
        g_viewRowCount = 0;
        g_staffRows[0].slot = 0;
    }
}

TEST_F(PageFit, NothingWithoutTheSetting) {
    Page(400, 500, 2100, 2970);
    g_autoPageMargins = 0;
    EXPECT_FALSE(FitPageToContent());
    EXPECT_EQ(400, g_pageLayout.staffRecords[0].left);
}

}  // namespace
