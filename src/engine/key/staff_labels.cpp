/*
 * Fills the Rescore dialog's rows from the score model. BuildStaffLabelList settles how many rows
 * to write, takes each staff's voices and timing state from the score, and leaves the name to
 * BuildLabelName, which numbers unnamed staves and letters equally named ones. The rows live in
 * one shared table and are overwritten in place, so a new build discards voices chosen in them.
 */
#include "engine/key/staff_labels.h"

#include <algorithm>

#include "platform/win32/crt.h"
#include "score/bar_timing.h"
#include "score/staves.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"

// The Rescore dialog's table; user-interface thread.
StaffLabel g_staffLabels[kMaxStaffLabels];

namespace {

constexpr UINT IDS_STAFF = 302;                // "Staff"
constexpr UINT IDS_STAFF_NAME_SUFFIX = 11579;  // " (%c)"

// 0x04 becomes 0x07, 0x08 becomes 0x0F, and an empty mask becomes 0x01.
uint8_t WidenVoiceMask(uint8_t mask) {
    if (mask & 0x08) mask |= 0x07;
    if (mask & 0x04) mask |= 0x03;
    return static_cast<uint8_t>(mask | 0x01);
}

// Names are read no further than their capacity, terminated or not.
int32_t StaffNameLength(int staff) {
    const WCHAR* name = g_staffNames[staff];
    int32_t length = 0;
    while (length < kStaffNameUnits && name[length]) ++length;
    return length;
}

// The comparison ignores case, so "Violin" and "violin" count as one name.
bool SameStaffName(int a, int b) {
    return _wcsnicmp(g_staffNames[a], g_staffNames[b], kStaffNameUnits) == 0;
}

void AppendLetterSuffix(WCHAR* name, int letterIndex) {
    WCHAR format[32];
    LoadLibraryText(IDS_STAFF_NAME_SUFFIX, format, 32);
    WCHAR suffix[32];
    if (FormatText(suffix, 32, format, static_cast<int>(u'a' + letterIndex)) < 0) return;
    Text_Append(name, kStaffLabelNameUnits, suffix);
}

void BuildLabelName(StaffLabel& label, int staff, int lastStaff) {
    const int32_t length = StaffNameLength(staff);
    if (length == 0) {
        WCHAR word[64];
        LoadLibraryText(IDS_STAFF, word, 64);
        FormatText(label.name, kStaffLabelNameUnits, u"%s %d", word, staff);
        return;
    }
    std::copy(g_staffNames[staff], g_staffNames[staff] + length, label.name);
    label.name[length] = 0;

    // The letter is the number of earlier staves with this name: the second of three equal names
    // finds one and gets 'b', the third gets 'c'.
    int earlier = 0;
    for (int m = 1; m < staff; ++m)
        if (SameStaffName(m, staff)) ++earlier;
    if (staff != 1 && earlier > 0) {
        AppendLetterSuffix(label.name, earlier);
        return;
    }
    // The first staff of a name gets 'a' only if a later one shares it; a unique name stays bare.
    for (int m = staff + 1; m <= lastStaff; ++m) {
        if (SameStaffName(m, staff)) {
            AppendLetterSuffix(label.name, 0);
            return;
        }
    }
}

}  // namespace

void BuildStaffLabelList(int32_t* staffCount) {
    if (!staffCount) return;
    // Staves are slots 1 .. g_staffCount - 1 of the score model.
    const int lastStaff = std::clamp(g_staffCount - 1, 0, kMaxStaffLabels);
    int32_t count = *staffCount;
    if (count == 0) count = std::max(1, lastStaff);
    count = std::clamp(count, 0, kMaxStaffLabels);
    *staffCount = count;

    for (int n = 1; n <= count; ++n) {
        StaffLabel& label = g_staffLabels[n - 1];
        label.staffNumber = n;
        label.presentVoices =
            WidenVoiceMask(GetStaffVoiceMask(g_staffStreams, g_staffStreamLengths, n));
        label.chosenVoices = label.presentVoices;
        label.flags = StaffHasBadTiming(n) ? kStaffLabelBadTiming : 0;
        label.reserved = 0;
        // Names are compared up to lastStaff, not count, so a suffix does not depend on how many
        // rows were asked for.
        BuildLabelName(label, n, lastStaff);
    }
}
