/*
 * Settles the arcs of written staff streams in two steps that must run in this order.
 * ComputeTupletSpans turns the chord count left in an arc into a length in time units, and
 * ResolveTies compares that length with the following chord to tell ties from slurs. The first
 * step may run once only, because it would read its own units as a chord count. Elements are
 * rewritten in place, so no offset moves.
 */
#include "scorebuild/format/arc_spans.h"

#include <algorithm>

#include "score/elements.h"
#include "score/model.h"

namespace {

constexpr uint8_t kArcUndecided = 0x8E;
// Keeps an arc out of the tie decision; the last walk of ResolveTies turns it into the undecided
// value, which then stands for a slur.
constexpr uint8_t kArcSlurOnly = 0xF6;
constexpr uint8_t kTieMark = 0x96;
constexpr uint8_t kTupletMark = 0x86;

int32_t NoteVoice(const uint8_t* element) {
    return (element[4] >> 3) & 3;
}

// Byte 1 holds the duration code in bits 2 to 5 and the dots in bits 6 and 7.
int32_t NoteUnits(const uint8_t* element) {
    return DottedUnits((element[1] >> 2) & 15, element[1] >> 6);
}

int32_t RestVoice(const uint8_t* element) {
    return element[1] >> 6;
}

int32_t RestUnits(const uint8_t* element) {
    // With bit 3 of byte 0 set, the rest holds a 10-bit count of 128-unit steps instead of a code:
    // 1 in the low bits of byte 1 and 2 in the high half of byte 0 give 16 + 2 = 18 steps, or 2304
    // units.
    if (element[0] & 8) return ((element[1] & 63) << 4 | element[0] >> 4) << 7;
    return DottedUnits((element[0] >> 4) & 7, element[1] & 3);
}

// Visits the whole elements from offset on; visit returns false to stop.
template <typename Visit>
void Walk(uint8_t* stream, int32_t offset, int32_t length, Visit visit) {
    while (offset < length) {
        const int32_t size = ScoreElementLengthIn(stream, length, offset, g_scoreFormatVersion);
        // Without this stop an element of size 0 would hold the walk at one offset for ever.
        if (size <= 0) return;
        if (!visit(stream + offset, size, offset)) return;
        offset += size;
    }
}

void MakeEmpty(uint8_t* arc) {
    arc[0] = kEmptySymbol;
    arc[1] = arc[2] = 0;
}

}  // namespace

// Code 3 with two dots gives 8 + 4 + 2 = 14. The halving is integer, so a dot on code 0 adds
// nothing.
int32_t DottedUnits(int32_t code, int32_t dots) {
    if (code == 15) return 1;
    int32_t addition = 1 << std::clamp(code, 0, 14);
    int32_t units = addition;
    for (int32_t dot = 0; dot < dots; ++dot) {
        addition /= 2;
        units += addition;
    }
    return units;
}

void ComputeTupletSpans(uint8_t* stream, int32_t start, const int32_t* length) {
    if (!stream || !length) return;
    const int32_t end = *length;
    Walk(stream, start, end, [&](uint8_t* arc, int32_t size, int32_t offset) {
        if ((arc[0] != kArcUndecided && arc[0] != kArcSlurOnly) || size < 5) return true;
        // StartArc writes both bytes as 0xFF and EndArc replaces them; still finding them means
        // the arc got no end.
        if (arc[1] == 0xFF && arc[2] == 0xFF) {
            MakeEmpty(arc);
            return true;
        }
        const int32_t chords = arc[1];
        int32_t voice = arc[2] >> 6;
        bool started = false;
        int32_t notes = 0;
        int32_t sum = 0;
        bool closed = false;
        // The first chord behind the arc only fixes the voice, and its units stay out of the sum.
        // Later chords of any voice are counted, but only chords and rests of the arc's voice add
        // units. With a count of 1 and one voice of 64-unit chords, the arc closes at the third
        // chord with 128.
        Walk(stream, offset + size, end, [&](uint8_t* element, int32_t, int32_t) {
            const uint8_t kind = element[0] & 7;
            if (kind == kElementChord) {
                if (!started) {
                    started = true;
                    voice = NoteVoice(element);
                    return true;
                }
                ++notes;
                if (NoteVoice(element) == voice) sum += NoteUnits(element);
                if (notes >= chords + 1 && sum > 0) {
                    // The span takes 14 bits and the voice the top two: 300 units in voice 2
                    // become 0x2C and 0x81.
                    arc[1] = static_cast<uint8_t>(sum & 0xFF);
                    arc[2] = static_cast<uint8_t>((voice << 6) + (sum >> 8 & 0x3F));
                    closed = true;
                    return false;
                }
            } else if (kind == kElementRest && started && RestVoice(element) == voice) {
                sum += RestUnits(element);
            }
            return true;
        });
        // The stream ended before the closing chord. ResolveTies takes the span of 0 as a tie
        // without comparing heads.
        if (!closed) {
            arc[1] = 0;
            arc[2] = static_cast<uint8_t>(voice << 6);
        }
        return true;
    });
}

void ResolveTies(uint8_t* stream, int32_t length, int32_t slot) {
    if (!stream) return;
    const bool tablature = slot >= 0 && slot < kStreamSlots && g_staffTablature[slot] != 0;
    const auto headKey = [tablature](uint8_t head) { return tablature ? head >> 5 : head & 31; };
    // True from a tie mark up to the next chord of any voice.
    bool tied = false;
    const auto tieOrEmpty = [&tied](uint8_t* arc) {
        if (tied) {
            MakeEmpty(arc);
        } else {
            arc[0] = kTieMark;
            arc[1] = 1;
            arc[2] &= 0xC0;
            tied = true;
        }
    };
    Walk(stream, 0, length, [&](uint8_t* element, int32_t size, int32_t offset) {
        if (element[0] == kTieMark) {
            tied = true;
            return true;
        }
        if ((element[0] & 7) == kElementChord) {
            tied = false;
            return true;
        }
        if (element[0] != kArcUndecided || size < 5) return true;
        const int32_t span = element[1] | (element[2] & 63) << 8;
        const int32_t voice = element[2] >> 6;
        if (span == 0) {
            tieOrEmpty(element);
            return true;
        }
        const uint8_t* first = nullptr;
        int32_t firstSize = 0;
        bool makesTie = false;
        // Looks at the first two chords or rests of the arc's voice. The second must be a chord
        // whose units equal the whole span; a longer span means that the arc reaches past it and
        // is a slur. A rest in either place rules out a tie.
        Walk(stream, offset + size, length, [&](uint8_t* next, int32_t nextSize, int32_t) {
            const uint8_t kind = next[0] & 7;
            const bool note = kind == kElementChord;
            if (!note && kind != kElementRest) return true;
            if ((note ? NoteVoice(next) : RestVoice(next)) != voice) return true;
            if (!first) {
                first = next;
                firstSize = nextSize;
                return true;
            }
            if (note && (first[0] & 7) == kElementChord && NoteUnits(next) == span) {
                // The head count in byte 0 is limited to the bytes the element really has behind
                // its first five.
                const int32_t h1 = std::min(first[0] >> 3, firstSize - 5);
                const int32_t h2 = std::min(next[0] >> 3, nextSize - 5);
                // The head counts may differ by half the smaller one: 4 and 6 pass, 1 and 2 do
                // not. Then two thirds of the first chord's heads, rounded down but at least 1,
                // must recur: 2 of 3.
                if (std::abs(h1 - h2) <= std::min(h1, h2) / 2) {
                    int32_t matches = 0;
                    for (int32_t i = 0; i < h1; ++i)
                        for (int32_t j = 0; j < h2; ++j)
                            if (headKey(first[5 + i]) == headKey(next[5 + j])) {
                                ++matches;
                                break;
                            }
                    makesTie = matches >= std::max(1, 2 * h1 / 3);
                }
            }
            return false;
        });
        if (makesTie) tieOrEmpty(element);
        return true;
    });
    // Must follow the tie walk, since afterwards slur-only arcs can no longer be told from
    // undecided ones.
    Walk(stream, 0, length, [](uint8_t* element, int32_t, int32_t) {
        if (element[0] == kArcSlurOnly) element[0] = kArcUndecided;
        return true;
    });
}

bool FinishPageStreams() {
    for (int32_t slot = 1; slot < g_staffCount && slot < kStreamSlots; ++slot) {
        ComputeTupletSpans(g_workStreams[slot], 0, &g_workStreamLengths[slot]);
        ResolveTies(g_workStreams[slot], g_workStreamLengths[slot], slot);
    }
    return true;
}
