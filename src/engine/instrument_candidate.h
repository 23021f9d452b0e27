// One instrument candidate of a note, kept eight to a contour, best first.
#pragma once

#include <cstdint>

struct InstrumentCandidate {
    uint16_t instrumentId;  // 0xFFFF = empty; the first empty entry ends the list
    uint8_t grade;          // grade of the matched timbre group; 5 = unpitched verdict
    uint8_t zero;
    float score;
};

constexpr uint16_t kNoInstrument = 0xFFFF;
