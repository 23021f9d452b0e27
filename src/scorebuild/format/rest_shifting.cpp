/*
 * Moves rests that horizontally overlap noteheads or other rests of their staff, and supplies two
 * staff helpers: a lookup within one system and the chord tolerance derived from a staff's height.
 * Rests are handled in array order and changed in place, so a later rest is compared with the
 * already moved position of an earlier one.
 */
#include "scorebuild/format/rest_shifting.h"

#include <algorithm>

#include "scorebuild/build_globals.h"

namespace {

bool IsRest(const SymbolRecord& symbol) {
    return symbol.type >= kSymbolRest0 && symbol.type <= kSymbolRest0 + 7;
}

}  // namespace

void ShiftOverlappedRests(SymbolRecord* symbols, int32_t symbolCount,
                          const NoteheadRecord* noteheads, int32_t noteheadCount,
                          const StaffRecord*) {
    for (int32_t i = 0; i < symbolCount; ++i) {
        SymbolRecord& rest = symbols[i];
        if (!IsRest(rest)) continue;
        bool shifted = false;
        int32_t edge = 0;
        for (int32_t h = 0; h < noteheadCount; ++h) {
            const NoteheadRecord& head = noteheads[h];
            if (head.staff != rest.staff || head.status > 5) continue;
            if (head.x1 < rest.x2 && rest.x1 < head.x2) {
                shifted = true;
                edge = std::max<int32_t>(edge, head.x1);
            }
        }
        for (int32_t j = 0; j < symbolCount; ++j) {
            if (j == i) continue;
            const SymbolRecord& other = symbols[j];
            if (!IsRest(other) || other.staff != rest.staff || other.status > 5) continue;
            if (rest.flag && other.flag) continue;  // hidden rests do not push each other
            // Only the rest further left pushes, and the index breaks ties, so two rests never
            // push each other from the same x: with both at 50..60 the second moves to 51..61 and
            // the first stays.
            const bool left = other.x1 < rest.x1 || (other.x1 == rest.x1 && j < i);
            if (left && other.x1 < rest.x2 && rest.x1 < other.x2) {
                shifted = true;
                edge = std::max<int32_t>(edge, other.x1);
            }
        }
        if (shifted) {
            // x2 is updated first because it needs the old x1; the width is kept. A rest at
            // 100..120 overlapped by a head at 110..130 becomes 111..131.
            rest.x2 = static_cast<int16_t>(rest.x2 + edge + 1 - rest.x1);
            rest.x1 = static_cast<int16_t>(edge + 1);
            rest.typeBase = 1;
        } else {
            rest.typeBase = 0;
        }
    }
}

int32_t FindStaffInSystem(const StaffRecord* staves, int32_t count, int32_t from, int32_t staff) {
    if (!staves || from < 0 || from >= count) return -1;
    const uint16_t system = staves[from].systemId;
    for (int32_t i = from; i < count && i < kPageStaffLimit; ++i) {
        // Relies on a system's records being adjacent, and searches only from the given record
        // onward, so from should be the system's first.
        if (staves[i].systemId != system) return -1;
        if (staves[i].staffNumber == staff + 1) return i;
    }
    return -1;
}

void SetChordTolerance(const StaffRecord* staves, int32_t index) {
    if (!staves || index < 0 || index >= kPageStaffLimit) return;
    const StaffRecord& staff = staves[index];
    const int32_t height = staff.bottom - staff.top;
    int32_t value = 0;
    if (staff.staffType == 0 || (staff.staffType == 1 && staff.lineCount != 6))
        value = 4 * height;
    else if (staff.staffType == 1)
        value = 3 * height;
    else if (staff.staffType == 2)
        value = 300;
    else
        return;
    // Rounds an odd quotient up to even before halving: height 40 with factor 4 gives 160 / 50 =
    // 3, then 4, then a tolerance of 2. Unlisted staff types have already returned and keep the
    // previous tolerance.
    int32_t q = value / 50;
    if (q % 2 != 0) ++q;
    g_chordTolerance = std::max(1, q / 2);
}
