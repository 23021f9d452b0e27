#include <gtest/gtest.h>

#include "trackview/instrument_clef.h"
#include "trackview/lane_drawing.h"
#include "trackview/trackview_fixture.h"
#include "trackview/trackview_state.h"

namespace trackview_test {
namespace {

using StaffLines = TrackViewTest;

InstrumentClefRecord RecordOf(uint8_t kind) {
    InstrumentClefRecord record = {};
    record.staffKind[0] = kind;
    record.staffCount = kind == kStaffGrand ? 2 : 1;
    return record;
}

TEST_F(StaffLines, LinePitchesByStaffKind) {
    struct Case {
        uint8_t kind;
        int32_t transposition, pitch;
        bool line;
    } cases[] = {
        {2, 0, 64, true},  {2, 0, 65, false},  {2, 0, 77, true},
        {0, 0, 71, true},  {99, 0, 74, true},  // unknown kinds read as treble
        {8, 0, 43, true},  {8, 0, 64, false},  {12, 0, 53, true},
        {12, 0, 67, true}, {12, 0, 60, false}, {5, 0, 54, true},
        {1, 0, 70, true},  {2, 2, 62, true},   {2, -12, 76, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.line, IsStaffLinePitch(RecordOf(c.kind), c.transposition, c.pitch))
            << int(c.kind) << " " << c.pitch;
}

TEST_F(StaffLines, OuterAndSecondLinesAreRecorded) {
    const InstrumentClefRecord treble = RecordOf(kStaffTreble);
    for (int32_t pitch = 40; pitch < 90; ++pitch) RecordStaffLineY(treble, 0, pitch, 1000 - pitch);
    EXPECT_EQ(1000 - 77, g_staffLineY[0]);
    EXPECT_EQ(1000 - 67, g_staffLineY[1]);
    EXPECT_EQ(1000 - 64 - 1, g_staffLineY[2]);
    for (int i = 3; i < 6; ++i) EXPECT_EQ(-1, g_staffLineY[i]) << i;  // one staff

    const InstrumentClefRecord grand = RecordOf(kStaffGrand);
    for (int32_t pitch = 40; pitch < 90; ++pitch) RecordStaffLineY(grand, 0, pitch, 1000 - pitch);
    EXPECT_EQ(1000 - 57, g_staffLineY[3]);
    EXPECT_EQ(1000 - 53, g_staffLineY[4]);
    EXPECT_EQ(1000 - 43 - 1, g_staffLineY[5]);
}

TEST_F(StaffLines, LedgerRanges) {
    struct Case {
        uint8_t kind;
        int32_t transposition, pitch;
        int32_t lowest, highest;
    } cases[] = {
        {2, 0, 70, -7, -7},                        // inside the staff: the caller's values stay
        {2, 0, 60, 60, 63},                        // C4 below the treble staff
        {2, 0, 61, 60, 63},                        // C sharp: one semitone further down
        {2, 0, 81, 78, 81},                        // A5 above it
        {2, 0, 82, 78, 83},                        // B flat: one semitone further up
        {8, 0, 40, 40, 42},  {12, 0, 59, 58, 59},  // just above the lower staff
        {12, 0, 62, 61, 63},                       // just below the upper staff
        {12, 0, 60, 58, 60},                       // middle C: ledger lines above the lower staff
        {12, 0, 61, 60, 63}, {2, 12, 48, 48, 51},
    };
    for (const Case& c : cases) {
        int32_t lowest = -7, highest = -7, parity = -1;
        EntryLedgerRange(RecordOf(c.kind), c.transposition, c.pitch, &lowest, &highest, &parity);
        EXPECT_EQ(c.lowest, lowest) << int(c.kind) << " " << c.pitch;
        EXPECT_EQ(c.highest, highest) << int(c.kind) << " " << c.pitch;
        EXPECT_TRUE(parity == 0 || parity == 1);
    }
    int32_t lowest = 0, highest = 0, parity = -1;
    EntryLedgerRange(RecordOf(2), 0, 70, &lowest, &highest, &parity);
    EXPECT_EQ(1, parity);  // C1 sits on step 14
    EntryLedgerRange(RecordOf(2), 2, 70, &lowest, &highest, &parity);
    EXPECT_EQ(0, parity);  // D1 on step 15
}

}  // namespace
}  // namespace trackview_test
