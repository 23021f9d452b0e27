// Small services of the page build: rests moved clear of the noteheads and
// rests they overlap, the staff record of a staff within a system, and the
// chord tolerance from a staff's size.  User-interface thread only.
#pragma once

#include <cstdint>

#include "scorebuild/records/page_symbols.h"

// Moves every rest (types 64..71; bar rests stay) that overlaps a notehead
// or an earlier rest of its staff to 1 pixel right of the rightmost left
// edge it collides with, and marks it shifted (typeBase 1).
void ShiftOverlappedRests(SymbolRecord* symbols, int32_t symbolCount,
                          const NoteheadRecord* noteheads, int32_t noteheadCount,
                          const StaffRecord* staves);
// The record of staff (0-based) in the system of record `from`, searching
// forward; -1 when the system changes or the records end first.
int32_t FindStaffInSystem(const StaffRecord* staves, int32_t count, int32_t from, int32_t staff);
// g_chordTolerance from the staff record's type and height.
void SetChordTolerance(const StaffRecord* staves, int32_t index);
