/*
 * Finds the places that playback jumps start from or lead to, in two passes over the staves. The
 * first pass adds a point for each new jump mark, keyed by bar, system and page. The second walks
 * the staves again and stores in each point the offset where a staff resumes, with its clef and
 * key. Both passes use the same walker and so the same counters, which is how a mark found in one
 * staff is matched in the others. Staff 0 is not walked.
 */
#include "export/midi/jump_points.h"

#include <algorithm>

#include "export/midi/score_state_scan.h"
#include "score/elements.h"
#include "unicode/utils/str.h"

namespace {

// Equal lengths and a match anywhere mean that the whole text matches, so the substring search
// serves as a comparison that ignores case.
bool EqualNoCase(const std::u16string& a, const std::u16string& b) {
    if (a.size() != b.size()) return false;
    return TextContains(a, b.c_str());
}

// Walks one staff straight, calling visit(element, size, offset, bar,
// system, page, numerator, code) for every element; bar counts the bar
// lines since the system start (after the element, for a bar line).
template <typename Visit>
void WalkStaff(int32_t staff, int32_t start, int32_t end, int32_t firstPage, Visit visit) {
    const uint8_t* stream = g_staffStreams[staff];
    const int32_t length = std::min(end, g_staffStreamLengths[staff]);
    int32_t bar = 0, system = 0, page = firstPage, numerator = 4, code = 5;
    // A signature that is not printed lasts its own bar only.
    bool implied = false;
    int32_t printedNumerator = 0, printedCode = -1;
    for (int32_t at = std::max(start, 0); stream && at < length;) {
        const int32_t size = ScoreElementLengthIn(stream, length, at, g_scoreFormatVersion);
        // A size of 0 would leave the offset where it is for ever.
        if (size == 0) break;
        const uint8_t* e = stream + at;
        if (e[0] == kMarkEndOfSystem) {
            ++system;
            bar = 0;
        } else if (e[0] == kMarkNewPage) {
            ++page;
            system = 0;
            bar = 0;
        } else if (ElementKind(e[0]) == kElementMark && !(e[0] & 0x80) && (e[0] >> 3) != 9) {
            // A style-9 mark does not come here: it keeps the number of the bar it stands in,
            // which is the key its point gets.
            ++bar;
            // After a printed 3/4 and an unprinted 1/4 bar, the bar line brings back 3 and code 5.
            // With printedCode still -1 there is nothing to go back to.
            if (implied && printedCode >= 0) {
                numerator = printedNumerator;
                code = printedCode;
            }
            implied = false;
        } else if (ElementKind(e[0]) == kElementTimeSignature && !(e[1] & 0x80)) {
            numerator = e[0] >> 3;
            code = e[1] & 7;
            implied = (e[1] & 8) != 0;
            if (!implied) {
                printedNumerator = numerator;
                printedCode = code;
            }
        }
        visit(e, size, at, bar, system, page, numerator, code);
        at += size;
    }
}

}  // namespace

bool TextContains(const std::u16string& text, const WCHAR* pattern) {
    return Text_Find(text.c_str(), pattern, false, false, nullptr) != 0;
}

std::vector<JumpPoint> CollectJumpPoints(const int32_t* startOffsets, const int32_t* endOffsets,
                                         int32_t firstPage) {
    std::vector<JumpPoint> points;
    // Clamped because s indexes the stream tables and the per-slot arrays of a point.
    const int32_t staffCount = std::clamp(g_staffCount, 0, static_cast<int32_t>(kStreamSlots));
    auto startOf = [&](int32_t s) { return startOffsets ? startOffsets[s] : 0; };
    auto endOf = [&](int32_t s) { return endOffsets ? endOffsets[s] : g_staffStreamLengths[s]; };
    auto find = [&](int32_t bar, int32_t system, int32_t page) -> JumpPoint* {
        for (JumpPoint& point : points)
            if (point.bar == bar && point.system == system && point.page == page) return &point;
        return nullptr;
    };
    for (int32_t s = 1; s < staffCount; ++s) {
        WalkStaff(s, startOf(s), endOf(s), firstPage,
                  [&](const uint8_t* e, int32_t size, int32_t, int32_t bar, int32_t system,
                      int32_t page, int32_t numerator, int32_t code) {
                      const bool jumpBar = ElementKind(e[0]) == kElementMark && (e[0] >> 3) == 9;
                      const int itemCode = e[0] >> 3;
                      const bool jumpItem = ElementKind(e[0]) == kElementItem &&
                                            (itemCode == 9 || itemCode == 10 || itemCode == 12);
                      if (!jumpBar && !jumpItem) return;
                      if (static_cast<int>(points.size()) >= kMaxJumpPoints) return;
                      // The first mark found at a place counts, so a mark repeated in several
                      // staves gives one point.
                      if (find(bar, system, page)) return;
                      JumpPoint point;
                      point.kind = jumpBar ? 9 : static_cast<uint8_t>(itemCode);
                      if (jumpItem) {
                          WCHAR text[256];
                          ReadItemTextWithSymbols(e, size, text, true);
                          point.text = text;
                          if (itemCode == 12) {
                              // Only the last point is compared: a "1." straight after another
                              // "1." is left out, one after a "2." gets its own point.
                              if (!points.empty() && EqualNoCase(points.back().text, point.text))
                                  return;
                              point.endingBars = size > 5 ? e[5] : 0;
                          }
                      }
                      point.bar = bar;
                      point.system = system;
                      point.page = page;
                      point.numerator = numerator;
                      point.code = code;
                      points.push_back(point);
                  });
    }
    // This pass needs the complete list: a mark found in staff 3 also needs a position in staff 1,
    // which was walked before it was known.
    for (int32_t s = 1; s < staffCount; ++s) {
        uint8_t clef = 1, octave = 0, sharps = 0, count = 0;
        // Takes the clef and key as they stand at this offset. Signatures behind the bar line are
        // not included; a walk that resumes there reads them itself.
        auto keep = [&](JumpPoint& point, int32_t at) {
            point.resume[s] = at;
            point.clefType[s] = clef;
            point.clefOctave[s] = octave;
            point.keySharps[s] = sharps;
            point.keyCount[s] = count;
        };
        // The first bar of the walk starts at the walk's start.
        if (JumpPoint* point = find(0, 0, firstPage)) keep(*point, std::max(startOf(s), 0));
        WalkStaff(s, startOf(s), endOf(s), firstPage,
                  [&](const uint8_t* e, int32_t size, int32_t at, int32_t bar, int32_t system,
                      int32_t page, int32_t, int32_t) {
                      if (ElementKind(e[0]) == kElementClef) {
                          clef = (e[0] >> 3) & 15;
                          octave = e[1] & 7;
                      } else if (ElementKind(e[0]) == kElementKeySignature && !(e[0] & 0x80)) {
                          sharps = (e[0] & 8) ? 1 : 0;
                          count = (e[0] >> 4) & 7;
                      }
                      // Bar lines, and system and page starts for a point in a
                      // system's first bar.
                      if (ElementKind(e[0]) != kElementMark || e[0] == kMarkEndOfScore ||
                          (!(e[0] & 0x80) && (e[0] >> 3) == 9))
                          return;
                      // The size is added so that a jump lands behind the bar line and does not
                      // count it a second time.
                      if (JumpPoint* point = find(bar, system, page)) keep(*point, at + size);
                  });
    }
    return points;
}
