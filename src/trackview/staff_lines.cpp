/*
 * Relates pitches to the lines of a track's staff, taking the staff kind from the clef record and
 * allowing for the transposition. It tells whether a pitch is on a line, stores the y of selected
 * lines in g_staffLineY, and gives the span of pitches between a note and the staff.
 */
#include <cstdint>

#include "trackview/lane_drawing.h"
#include "trackview/trackview_state.h"

namespace {

// Line pitches of each staff kind, bottom to top; a sharp or flat neighbour
// stands for its natural where the spelling puts it on that natural's step.
struct StaffLines {
    uint8_t kind;
    int8_t pitches[5];
};
constexpr StaffLines kStaffLineTable[] = {
    {1, {67, 70, 74, 77, 81}}, {3, {61, 64, 68, 71, 74}}, {4, {57, 61, 64, 68, 71}},
    {5, {54, 57, 61, 64, 68}}, {6, {50, 54, 57, 61, 64}}, {7, {47, 50, 54, 57, 61}},
    {8, {43, 47, 50, 53, 57}},
};
constexpr int8_t kTrebleLines[5] = {64, 67, 71, 74, 77};
constexpr int8_t kBassLines[5] = {43, 47, 50, 53, 57};

// Kinds without a table row, such as 2, fall back to the treble lines.
const int8_t* LinePitches(uint8_t kind) {
    for (const StaffLines& row : kStaffLineTable)
        if (row.kind == kind) return row.pitches;
    return kTrebleLines;
}

bool OneOfLines(const int8_t* lines, int32_t pitch) {
    for (int i = 0; i < 5; ++i)
        if (lines[i] == pitch) return true;
    return false;
}

}  // namespace

bool IsStaffLinePitch(const InstrumentClefRecord& record, int32_t transposition, int32_t pitch) {
    // The tables hold transposed pitches: with a transposition of 2, pitch 62 becomes 64, the
    // lowest treble line.
    const int32_t q = pitch + transposition;
    const uint8_t kind = FirstStaffKind(record);
    if (kind == kStaffGrand) return OneOfLines(kTrebleLines, q) || OneOfLines(kBassLines, q);
    return OneOfLines(LinePitches(kind), q);
}

void RecordStaffLineY(const InstrumentClefRecord& record, int32_t transposition, int32_t pitch,
                      int32_t y) {
    // A call writes only the slots whose line matches this pitch, so the caller has to pass each
    // line's pitch to fill them.
    const int32_t q = pitch + transposition;
    const uint8_t kind = FirstStaffKind(record);
    // Bottom line, second line and top line of the upper (or only) staff.
    const int8_t* lines = kind == kStaffGrand ? kTrebleLines : LinePitches(kind);
    if (q == lines[0]) g_staffLineY[2] = y - 1;
    if (q == lines[1]) g_staffLineY[1] = y;
    if (q == lines[4]) g_staffLineY[0] = y;
    if (kind != kStaffGrand) return;
    if (q == 57) g_staffLineY[3] = y;
    if (q == 53) g_staffLineY[4] = y;
    if (q == 43) g_staffLineY[5] = y - 1;
}

// For a pitch inside the staff, lowest and highest are left unwritten, so the caller must set them
// first; parity is always written.
void EntryLedgerRange(const InstrumentClefRecord& record, int32_t transposition, int32_t pitch,
                      int32_t* lowest, int32_t* highest, int32_t* parity) {
    const int32_t a = transposition;
    const int32_t b = pitch;
    const uint8_t kind = FirstStaffKind(record);
    int32_t bottom = 0, top = 0;
    ClefStaffRange(kind, a, &bottom, &top);
    if (b < bottom) {
        *lowest = PitchClassAccidental(a + b) > 0 ? b - 1 : b;
        *highest = bottom - 1;
    } else if (b > top) {
        *lowest = top + 1;
        *highest = PitchClassAccidental(a + b) < 0 ? b + 1 : b;
    } else if (kind == kStaffGrand) {
        // The gap between the two staves, untransposed: 58..60 reach down to the lower staff and
        // 61..63 up to the upper one. Pitch 60 gives 58..60, and 62 gives 61..63.
        if (57 - a < b && b < 61 - a) {
            *lowest = 58 - a;
            *highest = b;
        } else if (60 - a < b && b < 64 - a) {
            *lowest = b - 1;
            *highest = 63 - a;
        }
    }
    int32_t step = 0;
    SpellPitch(24 + a, 0, &step, nullptr);
    *parity = step % 2 == 0 ? 1 : 0;
}
