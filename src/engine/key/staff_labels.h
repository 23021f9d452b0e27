// The staff labels of the Rescore dialog: one entry per staff of the current
// score with its number, the voices it uses and a name that tells equally
// named staves apart.  User-interface thread (reads the score model).
#pragma once

#include <cstdint>

#include "platform/win32/types.h"
#include "score/model.h"

constexpr int kStaffLabelNameUnits = 144;
// Staves 1 .. kStreamSlots - 1 of the score model.
constexpr int kMaxStaffLabels = kStreamSlots - 1;

struct StaffLabel {
    int32_t staffNumber;  // 1-based
    // Voices used, widened so that a higher voice brings the lower ones and
    // voice 0 is always present; the copy is the dialog's chosen voices.
    uint8_t voiceMask;
    uint8_t voiceMaskCopy;
    uint8_t reserved;                  // 0
    WCHAR name[kStaffLabelNameUnits];  // NUL-terminated
};
static_assert(sizeof(StaffLabel) == 296, "the dialog's rows are 296 bytes");

// Entry n - 1 describes staff n.  Entries past the last count built are left
// as they were.
extern StaffLabel g_staffLabels[kMaxStaffLabels];

// Writes the entries of staves 1..*staffCount.  A count of 0 means every
// staff of the score (at least one); any count is held to 0..kMaxStaffLabels
// and the count used is written back.
void BuildStaffLabelList(int32_t* staffCount);
