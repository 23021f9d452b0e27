// Jump points of the score MIDI walk: style-9 bar lines and the coda,
// dal segno and repeat-ending texts, each with where every staff resumes
// after a jump to it.  Collected once per file, shared by every track.
// User-interface thread only.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "score/model.h"

struct JumpPoint {
    uint8_t kind = 0;        // 9 coda mark or style-9 bar line, 10 dal segno, 12 ending
    std::u16string text;     // symbols expanded; empty for a bar line
    int32_t endingBars = 0;  // bars a repeat ending covers
    int32_t bar = 0, system = 0, page = 1;
    int32_t numerator = 4, code = 5, swing = 0;
    // Per stream slot: the offset just after the bar line that starts the
    // point's bar, -1 when the staff has no position there.
    std::array<int32_t, kStreamSlots> resume;
    // Per stream slot: the clef and key in force there.
    std::array<uint8_t, kStreamSlots> clefType{}, clefOctave{}, keySharps{}, keyCount{};
    JumpPoint() { resume.fill(-1); }
};
constexpr int kMaxJumpPoints = 256;

// Two passes over staves 1 .. count - 1 between the offsets (null: 0 and the
// stream lengths), each walked straight.  Counters: bars since the system
// start, systems since the page start, pages from firstPage.
std::vector<JumpPoint> CollectJumpPoints(const int32_t* startOffsets, const int32_t* endOffsets,
                                         int32_t firstPage);

// Case-insensitive search of pattern anywhere in text.
bool TextContains(const std::u16string& text, const WCHAR* pattern);
