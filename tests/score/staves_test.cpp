// Voices used by a staff's Chords.
#include "score/staves.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/score_fixture.h"

namespace {

using score_test::ClearModel;
using score_test::SetStream;

class StaffVoiceMaskTest : public ::testing::Test {
protected:
    void SetUp() override { ClearModel(); }
    void TearDown() override { ClearModel(); }
};

// Bit n of the mask stands for voice n, which a chord keeps in bits 3 and 4 of its byte at offset
// 4: 0x10 >> 3 is 2, so voices 0 and 2 give 1 | 4 = 5.
TEST_F(StaffVoiceMaskTest, CollectsTheVoicesOfChordsOnly) {
    struct Case {
        std::string name;
        std::vector<uint8_t> stream;
        uint8_t mask;
    };
    // The cut-off chord does have its voice byte, but lacks the one note byte that must follow, so
    // it counts for nothing.
    const std::vector<Case> cases = {
        {"empty", {}, 0},
        {"marks only", {0x80, 0x88, 0x90}, 0},
        {"voices 0 and 2",
         {0x01, 0x00, 0x0C, 0x10, 0, 0, 0x00, 0x20, 0x0C, 0x10, 0, 0, 0x10, 0x20, 0x80},
         0x05},
        // A rest and a tuplet symbol in voice 3 are not notes.
        {"rest and symbol", {0x0D, 0xC0, 0x06, 0x10, 0xC0, 0x00, 0x00, 0x80}, 0},
        {"chord of two heads in voice 3", {0x14, 0x10, 0, 0, 0x18, 0x20, 0x24, 0x80}, 0x08},
        // A Chord cut off by the stream's end is not read.
        {"cut-off chord", {0x0C, 0x10, 0, 0, 0x08}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetStream(1, c.stream);
        EXPECT_EQ(GetStaffVoiceMask(g_staffStreams, g_staffStreamLengths, 1), c.mask);
    }
}

// The chord in slot 1 ends exactly at the stream's end with no mark after it, and still counts.
// Slot 3 has no stream, and slots -1 and kStreamSlots lie just outside the range.
TEST_F(StaffVoiceMaskTest, MissingStreamsAndSlotsGiveNoVoices) {
    EXPECT_EQ(GetStaffVoiceMask(g_staffStreams, g_staffStreamLengths, 3), 0);
    SetStream(1, {0x0C, 0x10, 0, 0, 0x08, 0x20});
    EXPECT_EQ(GetStaffVoiceMask(g_staffStreams, g_staffStreamLengths, 1), 0x02);
    EXPECT_EQ(GetStaffVoiceMask(g_staffStreams, g_staffStreamLengths, -1), 0);
    EXPECT_EQ(GetStaffVoiceMask(g_staffStreams, g_staffStreamLengths, kStreamSlots), 0);
}

}  // namespace
