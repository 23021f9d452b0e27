// A generated note-list text (see note_list_fixture.h) of any length for
// score-construction tests and benchmarks: two (or `tracks`) two-staff
// tracks in 4/4 at 120 (2 s bars) with quarters, beamed eighths, an
// eighth-note triplet and chords in every bar.  Header-only.
#pragma once

#include <cstdio>
#include <string>

namespace scorebuild_test {

inline std::string GeneratedPiece(int bars, int tracks = 2) {
    std::string text;
    char line[160];
    const auto add = [&](int half, const char* pitches, double start, double end,
                         const std::string& value, int bar) {
        std::snprintf(line, sizeof line, "note %d 0 %s %.4f %.4f %s/b%d\n", half, pitches, start,
                      end, value.c_str(), bar);
        text += line;
    };
    static const char* const kUpper[2][6] = {{"C5", "D5", "E5", "F5", "G5", "A5"},
                                             {"G4", "A4", "B4", "C5", "D5", "E5"}};
    static const char* const kChords[2] = {"C5,E5", "B4,D5"};
    static const char* const kLower[2] = {"C3,G3", "G2,D3"};
    for (int t = 0; t < tracks; ++t) {
        text += "track Piano" + std::to_string(t) + " halves 2 bars " + std::to_string(bars) + "\n";
        for (int b = 0; b < bars; ++b) {
            const double s = b * 2.0;
            const char* const* up = kUpper[(b + t) % 2];
            add(0, up[0], s, s + 0.5, "5", b);
            add(1, kLower[(b + t) % 2], s, s + 1.0, "6", b);
            add(0, up[1], s + 0.5, s + 0.75, "4/beam1", b);
            add(0, up[2], s + 0.75, s + 1.0, "4/beam2", b);
            add(0, up[3], s + 1.0, s + 1.0 + 1 / 6.0, "4/t3:2:0:4/beam1", b);
            add(1, "C3", s + 1.0, s + 2.0, "6", b);
            add(0, up[4], s + 1.0 + 1 / 6.0, s + 1.0 + 2 / 6.0, "4/t3:2:1:4/beam3", b);
            add(0, up[5], s + 1.0 + 2 / 6.0, s + 1.5, "4/t3:2:2:4/beam2", b);
            add(0, kChords[(b + t) % 2], s + 1.5, s + 2.0, "5", b);
        }
    }
    return text;
}

}  // namespace scorebuild_test
