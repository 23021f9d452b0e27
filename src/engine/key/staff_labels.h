// The staff labels of the Rescore dialog: one entry per staff of the current
// score with its number, the voices it uses and a name that tells equally
// named staves apart.  User-interface thread (reads the score model).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/types.h"
#include "score/model.h"

constexpr int kStaffLabelNameUnits = 144;
// Staves 1 .. kStreamSlots - 1 of the score model.
constexpr int kMaxStaffLabels = kStreamSlots - 1;

// One row of the Rescore dialog, laid out as the dialog reads it: the
// staff's slot at byte 0, chosen voices at byte 4, voices present at byte 5,
// the bad-timing flag at byte 6 and the label from byte 8.
struct StaffLabel {
    int32_t staffNumber;  // 1-based, which is also the staff's stream slot
    // Voices used, widened so that a higher voice brings the lower ones and
    // voice 0 is always present.  The dialog changes the chosen voices only.
    uint8_t chosenVoices;
    uint8_t presentVoices;
    uint8_t flags;                     // kStaffLabelBadTiming
    uint8_t reserved;                  // 0
    WCHAR name[kStaffLabelNameUnits];  // NUL-terminated
};
static_assert(sizeof(StaffLabel) == 296, "the dialog's rows are 296 bytes");
static_assert(offsetof(StaffLabel, chosenVoices) == 4 && offsetof(StaffLabel, presentVoices) == 5 &&
                  offsetof(StaffLabel, flags) == 6 && offsetof(StaffLabel, name) == 8,
              "the dialog reads the row's bytes at these offsets");

// Some bar of the staff does not add up to its time signature: the dialog
// shows "Bad timing" and refuses to change the row's voices.
constexpr uint8_t kStaffLabelBadTiming = 0x01;

// Entry n - 1 describes staff n.  Entries past the last count built are left
// as they were.
extern StaffLabel g_staffLabels[kMaxStaffLabels];

// Writes the entries of staves 1..*staffCount.  A count of 0 means every
// staff of the score (at least one); any count is held to 0..kMaxStaffLabels
// and the count used is written back.
void BuildStaffLabelList(int32_t* staffCount);
