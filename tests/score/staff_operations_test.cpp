// Staff operations: empty staves, system ranges, transfers between slots and
// the staff menu's rearrangement of the current system.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

#include "doc_fixture.h"
#include "platform/testing.h"
#include "render/render.h"
#include "score/edit/editing.h"
#include "score/edit/page_fit.h"
#include "score/model.h"
#include "score/render_services.h"
#include "score/staves.h"
#include "score/view/selection.h"
#include "support/score_fixture.h"

namespace staff_operations_test {

using score_test::SetStream;
using score_test::Stream;
using Bytes = std::vector<uint8_t>;

// A staff whose one system holds a clef and a note at staff position p.
Bytes Staff(int position) {
    return {0x09, 0x00, 0x0C, 0x14, 0, 0, 0, static_cast<uint8_t>(position), 0x80, 0x88, 0x90};
}
const Bytes kEmpty = {0x80, 0x88, 0x90};

int32_t g_failingSlot = -1;
int FailingGrower(void** block, size_t size, size_t, size_t by) {
    if (g_failingSlot >= 0 && *block == g_staffStreams[g_failingSlot]) return 0;
    void* grown = realloc(*block, size + by);
    if (!grown) return 0;
    *block = grown;
    return 1;
}

class StaffOperations : public score_test::ScoreDocument {
protected:
    void SetUp() override {
        ScoreDocument::SetUp();
        g_scoreFormatVersion = 5;
        savedMargins_ = g_autoPageMargins;
        g_autoPageMargins = 0;
    }
    void TearDown() override {
        SetEditStreamGrower(nullptr);
        g_failingSlot = -1;
        g_viewRowCount = 0;
        g_autoPageMargins = savedMargins_;
        ScoreDocument::TearDown();
    }
    // Slots 1 .. staffCount - 1: the given streams; slot 0 only page marks;
    // the view rows of system 0 show `shown`, the current row the first.
    void Build(const std::map<int, Bytes>& streams, int staffCount, const std::vector<int>& shown,
               int currentRow = 0) {
        g_staffCount = staffCount;
        SetStream(0, {0x88, 0x90});
        for (int slot = 1; slot < staffCount; ++slot) {
            auto it = streams.find(slot);
            SetStream(slot, it == streams.end() ? kEmpty : it->second);
        }
        ASSERT_TRUE(CountScorePages());
        g_currentPage = 1;
        g_viewRowCount = static_cast<int32_t>(shown.size());
        for (size_t r = 0; r < shown.size(); ++r)
            g_staffRows[r] = StaffRow{0, shown[r], static_cast<int32_t>(100 * r), 0};
        g_currentRowRef = currentRow + 4;
    }
    uint8_t savedMargins_ = 0;
};

TEST_F(StaffOperations, AStaffIsEmptyWhenItHoldsOnlyMarks) {
    Build({{1, kEmpty}, {2, {0x09, 0x00, 0x80, 0x88, 0x90}}, {3, {}}}, 4, {1});
    struct Case {
        int slot;
        bool empty;
    };
    for (const Case& c : std::vector<Case>{
             {0, false}, {1, true}, {2, false}, {3, true}, {4, false}, {-1, false}, {70, false}})
        EXPECT_EQ(IsStaffEmpty(c.slot), c.empty) << c.slot;
}

TEST_F(StaffOperations, SystemRangesRunBetweenEndOfSystemMarks) {
    // A chord whose head byte is 0x80 must not end a system.
    const Bytes stream = {0x09, 0x00, 0x80, 0x0C, 0x14, 0, 0, 0, 0x80, 0x80, 0x88, 0x90};
    Build({{1, stream}}, 2, {1});
    struct Case {
        int system;
        SystemRange range;
    };
    for (const Case& c :
         std::vector<Case>{{0, {0, 2}}, {1, {3, 9}}, {2, {10, 12}}, {5, {11, 12}}}) {
        const SystemRange r = FindSystemRange(c.system, 1);
        EXPECT_EQ(r.start, c.range.start) << c.system;
        EXPECT_EQ(r.end, c.range.end) << c.system;
    }
}

TEST_F(StaffOperations, ATransferPutsTheMovedContentFirst) {
    Build({{1, Staff(20)}, {2, Staff(10)}}, 3, {1, 2});
    ASSERT_TRUE(TransferSystemContent(1, 2, 0));
    EXPECT_EQ(Stream(1), kEmpty);
    const Bytes moved = {0x09, 0x00, 0x0C, 0x14, 0, 0, 0, 20};
    const Bytes kept = {0x09, 0x00, 0x0C, 0x14, 0, 0, 0, 10};
    Bytes expected = moved;
    expected.insert(expected.end(), kept.begin(), kept.end());
    expected.insert(expected.end(), kEmpty.begin(), kEmpty.end());
    EXPECT_EQ(Stream(2), expected);
}

TEST_F(StaffOperations, AFailedTransferShowsItsMessageAndLeavesBothStaves) {
    Build({{1, Staff(20)}, {2, Staff(10)}}, 3, {1, 2});
    // Fill the target to its capacity so that it has to grow.
    SetStream(2, Staff(10));
    g_failingSlot = 2;
    SetEditStreamGrower(FailingGrower);
    g_staffStreamCapacities[2] = g_staffStreamLengths[2] + kStreamSlack;
    const size_t boxes = platform::testing::MessageBoxes().size();
    EXPECT_FALSE(TransferSystemContent(1, 2, 0));
    EXPECT_EQ(Stream(1), Staff(20));
    EXPECT_EQ(Stream(2), Staff(10));
    const auto shown = platform::testing::MessageBoxes();
    ASSERT_EQ(shown.size(), boxes + 1);
    EXPECT_EQ(shown.back().text, u"There is insufficient memory available to transfer staves");
}

// Rows showing slots 1, 2 and 3 of six: slot 1 to slot 3 moves slot 3's
// line to 5, slot 2's to 4 and slot 1's to 3; an empty target takes the
// moved staff's properties.
TEST_F(StaffOperations, MovingDownShiftsTheStavesBetweenIntoFreeSlots) {
    Build({{1, Staff(11)}, {2, Staff(12)}, {3, Staff(13)}}, 6, {1, 2, 3});
    g_staffTablature[3] = 1;
    g_staffLineCount[3] = 6;
    RearrangeStaves(1, 3);
    EXPECT_EQ(Stream(1), kEmpty);
    EXPECT_EQ(Stream(2), kEmpty);
    EXPECT_EQ(Stream(3), Staff(11));
    EXPECT_EQ(Stream(4), Staff(12));
    EXPECT_EQ(Stream(5), Staff(13));
    EXPECT_EQ(g_staffTablature[5], 1);
    EXPECT_EQ(g_staffLineCount[5], 6);
    EXPECT_EQ(g_viewRowCount, 0);
    EXPECT_EQ(g_currentRow, -1);
    EXPECT_EQ(g_scoreIsSaved, 0);
}

// Rows showing slots 2, 5 and 6: slot 6 to slot 4 moves slot 5's line to 3
// and slot 6's to 4; slot 2 stays.
TEST_F(StaffOperations, MovingUpMirrorsIt) {
    Build({{2, Staff(12)}, {5, Staff(15)}, {6, Staff(16)}}, 7, {2, 5, 6}, 2);
    RearrangeStaves(6, 4);
    EXPECT_EQ(Stream(2), Staff(12));
    EXPECT_EQ(Stream(3), Staff(15));
    EXPECT_EQ(Stream(4), Staff(16));
    EXPECT_EQ(Stream(5), kEmpty);
    EXPECT_EQ(Stream(6), kEmpty);
}

TEST_F(StaffOperations, TooFewFreeSlotsMoveNothing) {
    struct Case {
        const char* name;
        int from, to, currentRow;
    };
    for (const Case& c : std::vector<Case>{{"down", 1, 4, 0}, {"up", 3, 1, 2}}) {
        // Slots 1..4 of five: 1, 2, 3 shown, only 4 free.
        Build({{1, Staff(11)}, {2, Staff(12)}, {3, Staff(13)}}, 5, {1, 2, 3}, c.currentRow);
        RearrangeStaves(c.from, c.to);
        EXPECT_EQ(Stream(1), Staff(11)) << c.name;
        EXPECT_EQ(Stream(2), Staff(12)) << c.name;
        EXPECT_EQ(Stream(3), Staff(13)) << c.name;
        EXPECT_EQ(Stream(4), kEmpty) << c.name;
    }
}

TEST_F(StaffOperations, TheVoiceMaskOfAStaffWithVoicesZeroAndTwoIsFive) {
    Build({{1, {0x0C, 0x14, 0, 0, 0x00, 16, 0x0C, 0x14, 0, 0, 0x10, 16, 0x80, 0x88, 0x90}}}, 2,
          {1});
    EXPECT_EQ(GetStaffVoiceMask(g_staffStreams, g_staffStreamLengths, 1), 5);
}

}  // namespace staff_operations_test
