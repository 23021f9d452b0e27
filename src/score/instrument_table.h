// The instrument table "GeneralMIDI.txt": instrument and staff names to
// General MIDI programs, transposition, clefs and polyphony.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// Result of a look-up by name.
struct InstrumentEntry {
    uint8_t clefs[5];    // up to 4 clef codes (12 = two staves) and the end code 11
    uint8_t octaves[5];  // octave code of each clef
    uint8_t clefCount;   // codes in clefs including the end code
    int8_t transpose;    // semitones
    uint8_t polyphony;   // 0 none, 1 some, 2 many
    uint8_t drumMap[31];
};

// The program number for an instrument or staff name, filling the outputs
// that are given (each may be null): transposition in semitones, the drum map,
// the entry and the polyphony code.  staffSlot -1 = no staff.
//
// drumMap, when given, holds 32 MIDI notes: entry i for staff position
// i - 12; entries 1..31 are set to the default drum notes first.
//
// INTERIM: the table file is not read yet; every name is "not found": the
// result is 33 for a 4-line tablature staff, 26 for another tablature staff,
// else 1; the transposition and polyphony 0, and an entry without clefs
// (clefCount 0).
int32_t FindInstrumentByName(const WCHAR* name, int32_t* transposition, int32_t staffSlot,
                             uint8_t* drumMap, InstrumentEntry* entry, int32_t* polyphony);
