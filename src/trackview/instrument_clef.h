// The instrument clef record the track view keeps per track: which staves
// the track's instrument is written on, filled from the instrument table by
// the track's name.  User-interface thread.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// Staff kinds: 1 French violin, 2 treble, 3 soprano, 4 mezzo-soprano, 5 alto,
// 6 tenor, 7 baritone, 8 bass, 12 treble and bass (two staves).  Octave
// marks: 0 none, 1 "8" below, 2 "8" above, 3 "15" below, 4 "15" above.
enum : uint8_t {
    kStaffFrenchViolin = 1,
    kStaffTreble = 2,
    kStaffBass = 8,
    kStaffGrand = 12,
};
// Nine bytes, laid out as the painter and the strips pass them around.
struct InstrumentClefRecord {
    uint8_t staffKind[2];  // first and second staff (12: both staves in one)
    uint8_t unused[2];
    int8_t octaveMark[2];  // of the first and second staff
    uint8_t unused2[2];
    uint8_t staffCount;
};
static_assert(sizeof(InstrumentClefRecord) == 9, "the record is nine bytes");

// Fills the record for a track name through the instrument table and returns
// the program number (1 when nothing matched).  A failed look-up gives one
// treble staff.  clefOffset (when given) is the instrument's transposition
// negated, the semitones the painter adds to a sounding pitch to place it;
// transposition (when given) is the table's value itself.
int32_t LookUpInstrumentClef(const WCHAR* trackName, InstrumentClefRecord* record,
                             int32_t* clefOffset, int32_t* transposition = nullptr);
// Staff kind of the record's first staff, unknown kinds read as treble.
uint8_t FirstStaffKind(const InstrumentClefRecord& record);
