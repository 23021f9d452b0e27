// The text description of the timbre database's reference notes
// ("idat-sources.txt" beside "idat"): per entry an instrument id, a General
// MIDI program, a grade and the pitches to render.  Read by the authoring
// tool and by the tests that check the committed description.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TimbreSourceEntry {
    int32_t instrumentId;
    int32_t program;  // General MIDI program, 1..128
    int32_t grade;    // 1..5
    std::vector<uint8_t> pitches;
};

// Parses the text; false with *error naming the line on a malformed entry
// (ids of 512 or more, programs outside 1..128, grades outside 1..5,
// pitches outside 0..127 are malformed).
bool ParseTimbreSources(const std::string& text, std::vector<TimbreSourceEntry>* entries,
                        std::string* error);
