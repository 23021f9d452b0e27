// The page-to-score formatter: turns the records of one laid-out system
// (page pixels) into score elements in the work streams, one stream per
// staff (slot = staff + 1), with a placement entry per element in the work
// placement table.  User-interface thread only, inside Create Score.
#pragma once

#include <cstdint>

#include "scorebuild/records/page_symbols.h"

// Writes the system whose staff records start at firstStaffRecord (of the
// staffRecordCount written so far on the page): every staff's clefs, keys,
// time signatures, bar lines, rests and chords left to right with their
// marks and texts, then the page texts met and one end-of-system mark in
// slots 1..64.  Used records get status 10, used texts kind 255.
// False when a staff's work stream could not grow (the user has been told;
// the streams keep what was written).  A full placement table, or a chord
// whose heads could not all be placed, sets page->overflow instead of
// overwriting or losing anything.
bool FormatSystem(PageSymbols* page, int32_t firstStaffRecord, int32_t staffRecordCount);
