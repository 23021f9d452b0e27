// Tick arithmetic of notation values: 1024 ticks a whole note, 256 a quarter.
#pragma once

#include <cstdint>

#include "rhythm/notation_part.h"

// The length of a notation value in ticks: 8 << duration code plus half,
// quarter ... of it per dot; a tuplet member is scaled by normal / actual
// (integer division, dots ignored).  With wholeGroup a tuplet's last member
// gives the whole group's span (normal x (8 << unit)) and any other member 0.
// An empty value (code 0, no dots, no run, stem word 1) has 0 ticks.
uint32_t RhythmTicks(const NotationPart& part, bool wholeGroup = false);
