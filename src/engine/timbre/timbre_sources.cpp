/*
 * Turns a text with one entry per line into TimbreSourceEntry records. Everything from a '#' on is
 * cut, then the id, program, grade and one word of pitches are read and checked, and the pitch
 * word is expanded into single pitches. Parsing stops at the first malformed line, and the entries
 * of the lines before it stay in the output vector.
 */
#include "engine/timbre/timbre_sources.h"

#include <sstream>

namespace {

// Expands a comma-separated list of pitches and ranges with an optional step. The upper end is
// included even when the step misses it: "36-40/3" gives 36, 39 and 40.
bool ParsePitches(const std::string& word, std::vector<uint8_t>* pitches) {
    std::stringstream items(word);
    std::string item;
    while (std::getline(items, item, ',')) {
        int low = -1, high = -1, step = 1;
        char dash = 0, slash = 0;
        std::stringstream range(item);
        range >> low;
        if (range >> dash) {
            if (dash != '-' || !(range >> high)) return false;
            if (range >> slash && (slash != '/' || !(range >> step))) return false;
        } else {
            high = low;
        }
        if (low < 0 || high > 127 || low > high || step < 1) return false;
        for (int pitch = low; pitch <= high; pitch += step) pitches->push_back(uint8_t(pitch));
        if ((high - low) % step != 0) pitches->push_back(static_cast<uint8_t>(high));
    }
    return !pitches->empty();
}

}  // namespace

bool ParseTimbreSources(const std::string& text, std::vector<TimbreSourceEntry>* entries,
                        std::string* error) {
    std::stringstream lines(text);
    std::string line;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        const size_t comment = line.find('#');
        if (comment != std::string::npos) line.resize(comment);
        std::stringstream words(line);
        TimbreSourceEntry entry{};
        // A fifth word read into extra makes the line malformed, so the pitch list must not
        // contain spaces.
        std::string pitches, extra;
        if (!(words >> entry.instrumentId)) {
            if (words.eof()) continue;  // blank line
        } else if (words >> entry.program >> entry.grade >> pitches && !(words >> extra) &&
                   entry.instrumentId >= 0 && entry.instrumentId < 512 && entry.program >= 1 &&
                   entry.program <= 128 && entry.grade >= 1 && entry.grade <= 5 &&
                   ParsePitches(pitches, &entry.pitches)) {
            entries->push_back(entry);
            continue;
        }
        if (error) *error = "line " + std::to_string(number) + ": malformed entry";
        return false;
    }
    return true;
}
