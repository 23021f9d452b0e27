// The instrument table "GeneralMIDI.txt" in the resource folder: instrument
// and staff names to General MIDI programs, transposition, clefs, polyphony
// and drum maps.  The file is outside input (a user may replace it): it is
// read once, every token is checked, and nothing is read past a line.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// Result of a look-up by name.
struct InstrumentEntry {
    uint8_t clefs[5];     // up to 4 clef codes (12 = two staves) and the end code 11
    uint8_t octaves[5];   // octave code of each clef
    uint8_t clefCount;    // codes in clefs including the end code; 0 when nothing matched
    int8_t transpose;     // semitones, sounding minus written
    uint8_t polyphony;    // 0 none, 1 some, 2 many
    uint8_t drumMap[31];  // note of staff position 1..31 (index position - 1)
};

// The first name of a General MIDI program (1..128) in a buffer shared by
// every call; "Unknown" for another number, a missing file or no such line.
const WCHAR* GetGeneralMidiInstrument(int32_t program);

// The program number for an instrument or staff name, filling the outputs
// that are given (each may be null): transposition in semitones, the drum map
// (32 bytes; entries 1..31 set, entry 0 untouched), the entry and the
// polyphony code.  staffSlot -1 = no staff.  Programs 1..128 are General
// MIDI; 1000 + n a drum line for staves of n lines.  Nothing matched: 33 for
// a four-line tablature staff, 26 for another tablature staff, else 1.
int32_t FindInstrumentByName(const WCHAR* name, int32_t* transposition, int32_t staffSlot,
                             uint8_t* drumMap, InstrumentEntry* entry, int32_t* polyphony);

// Reads the ':' tokens of one alternative of a line (narrow text), from
// position (just after the quoted name) to the ',' that ends it or the line's
// end, into entry (clefs, octaves, transposition, polyphony, drum map).
void ParseInstrumentLine(int32_t program, const char* line, int32_t length, int32_t position,
                         InstrumentEntry* entry);

// Replaces name (capacity characters) by the first language's name when a
// name of one of the three language tables is found at a word start of it
// (the longest wins); 1 when replaced, else 0.
int TranslateToFirstLanguageName(WCHAR* name, int capacity);

// Forgets the loaded table: the next look-up reads the file again.
void ResetInstrumentTable();
