// Key accidentals by staff position and the same system in another staff.
#pragma once

#include <cstdint>

struct PageLayout;

// Fills accidentals[1..31] (+1 sharp, -1 flat, 0 none) for count (0..7)
// sharps or flats on a staff of clef type (1 treble, 2..5 C clefs on lines
// 1..4, 6 baritone, other types as bass); entry 0 is left alone.  Returns +1
// for sharps, -1 for flats.
int32_t KeyAccidentalsByStaffLine(int16_t accidentals[32], bool sharps, int32_t count,
                                  int32_t clefType);

// For the system holding offset in slot, the first other staff slot (1 ..
// g_staffCount - 1) whose same system holds an element, and that element's
// offset (raised to lowerBounds[slot] when given).  streams and lengths
// default to the layout's, else the staff streams.  False when none.
bool FindSystemInOtherStaff(const PageLayout* layout, int32_t slot, int32_t offset,
                            int32_t* foundSlot, int32_t* foundOffset, const int32_t* lowerBounds,
                            uint8_t* const* streams, const int32_t* lengths);
