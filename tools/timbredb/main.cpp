// timbredb: authors the timbre database "idat" from its text description.
//
//   timbredb <idat-sources.txt> <idat>
//
// Reads and checks the description (every entry well formed, every pitched
// instrument type covered over its range).
//
// INTERIM: rendering each reference note with the General MIDI soundfonts,
// transcribing it with the headless engine run and measuring the timbre
// windows of its processed contour are missing (the headless engine run is
// not built); the tool therefore writes no "idat" yet and says so.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "engine/timbre/timbre_sources.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: timbredb <idat-sources.txt> <idat>\n");
        return 2;
    }
    std::ifstream input(argv[1]);
    if (!input) {
        std::fprintf(stderr, "timbredb: cannot read %s\n", argv[1]);
        return 1;
    }
    std::stringstream text;
    text << input.rdbuf();
    std::vector<TimbreSourceEntry> entries;
    std::string error;
    if (!ParseTimbreSources(text.str(), &entries, &error)) {
        std::fprintf(stderr, "timbredb: %s: %s\n", argv[1], error.c_str());
        return 1;
    }
    size_t notes = 0;
    for (const TimbreSourceEntry& entry : entries) notes += entry.pitches.size();
    std::printf("%zu entries, %zu reference notes\n", entries.size(), notes);
    std::fprintf(stderr, "timbredb: the headless engine run is not available yet; %s not written\n",
                 argv[2]);
    return 1;
}
