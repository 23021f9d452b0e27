/*
 * Decides whether two noteheads share a column, crowd each other or stand apart, and orders the
 * head bytes of a chord element. CollideHeads turns stems, beams, cross-staff flags, bar lines and
 * the position ranges from ColumnRange into one horizontal allowance, then tests the two heads' x
 * ranges with it; only pairs that fail go on to the edge and beam checks. The tests change no
 * record, while SortChordHeads rewrites the element and g_headSelection together.
 */
#include "scorebuild/format/head_collisions.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "render/render.h"

namespace {

bool Stemmed(const NoteheadRecord& head) {
    return head.duration <= 6;
}

bool BeamedInside(const NoteheadRecord& head) {
    return head.beamed && !head.beamStart;
}

// Stands in staffTop while a head is refused by the chord being built; ColumnRange skips such
// heads so that they do not stretch a column's range.
constexpr int16_t kRejectedMark = -1000;

// The position range of the column a head stands in: itself and every other
// unconsumed head of its staff that overlaps it horizontally with the same
// duration, stem and beam flags.
void ColumnRange(const NoteheadRecord* heads, int32_t count, int32_t index, int32_t* low,
                 int32_t* high) {
    const NoteheadRecord& head = heads[index];
    *low = *high = head.position;
    for (int32_t i = 0; i < count; ++i) {
        if (i == index) continue;
        const NoteheadRecord& other = heads[i];
        if (other.staff != head.staff || other.status > 5 || other.staffTop == kRejectedMark)
            continue;
        // Overlap is tested against the head itself and not chained through neighbours; edges that
        // merely touch do not count.
        if (!(other.x1 < head.x2 && other.x2 > head.x1)) continue;
        if (other.duration != head.duration || other.stemDown != head.stemDown ||
            other.beamed != head.beamed || other.beamStart != head.beamStart)
            continue;
        *low = std::min<int32_t>(*low, other.position);
        *high = std::max<int32_t>(*high, other.position);
    }
}

}  // namespace

int32_t HeadLeftEdge(const NoteheadRecord* heads, int32_t index) {
    return heads[index].x1;
}

bool HeadsWithinTolerance(const NoteheadRecord* heads, int32_t first, int32_t halfSpace,
                          int32_t candidate) {
    const NoteheadRecord& f = heads[first];
    const NoteheadRecord& c = heads[candidate];
    if (!Stemmed(f) || !Stemmed(c)) return true;
    // The limit is halfSpace itself and strict: at 6, edges 5 pixels apart join and edges 6 apart
    // do not.
    const float half = static_cast<float>(halfSpace);
    return static_cast<float>(std::abs(c.x1 - f.x1)) < half &&
           static_cast<float>(std::abs(c.x2 - f.x2)) < half;
}

int32_t CollideHeads(const NoteheadRecord* heads, int32_t headCount, const SymbolRecord* symbols,
                     int32_t symbolCount, int32_t first, int32_t candidate, int32_t tolerance,
                     int32_t mode) {
    const NoteheadRecord& f = heads[first];
    const NoteheadRecord& c = heads[candidate];
    const int32_t a = f.x1, b = f.x2, d = c.x1, e = c.x2;
    const int32_t width = b - a;
    // A positive allowance widens the first head's range so that near misses count, 0 asks for
    // real overlap, and a negative one tolerates some. For a first head at 100..120 it starts as
    // 10, so if nothing below lowers it a candidate at 125..145 passes the final test (125 < 130)
    // but gives 1, because 125 < 120 fails.
    int32_t allowance = width / 2;
    const bool sameStems = f.stemDown == c.stemDown;
    if (sameStems || !Stemmed(f) || !Stemmed(c)) {
        allowance = (f.duration > 4 || BeamedInside(f)) ? width / 2 : 0;
        if (c.duration <= 4) {
            if (BeamedInside(c)) allowance = 0;
            if (f.duration <= 4 && f.beamed && c.beamed) allowance = 0;
        }
        if (c.position == f.position) allowance = std::min(allowance, 0);
    }
    if (f.elementFlagA || c.elementFlagA) allowance = std::min(allowance, 0);
    if (f.crossStaff != c.crossStaff && !sameStems) {
        if ((f.crossStaff > 0 && !f.stemDown) || (c.crossStaff > 0 && !c.stemDown) ||
            (f.crossStaff < 0 && f.stemDown) || (c.crossStaff < 0 && c.stemDown))
            allowance = -width / 2;
    }
    if (allowance > 0) {
        for (int32_t i = 0; i < symbolCount; ++i) {
            const SymbolRecord& s = symbols[i];
            // A bar line reaching into the gap between the first head's right edge and the
            // candidate's left edge cancels the widening.
            if (s.status <= 5 && s.staff == f.staff && s.type == kSymbolBarline0 && s.x2 >= b &&
                s.x1 <= d) {
                allowance = std::min(allowance, 0);
                break;
            }
        }
    }
    if (!sameStems || !Stemmed(f) || !Stemmed(c)) {
        int32_t low = 0, high = 0, otherLow = 0, otherHigh = 0;  // L..I and K..J
        ColumnRange(heads, headCount, first, &low, &high);
        ColumnRange(heads, headCount, candidate, &otherLow, &otherHigh);
        // Columns clearly apart in position lose the widening: with an up-stem candidate and a
        // first head without one, ranges 7..9 and 3..5 give 7 >= 5 + 2, which caps the allowance
        // at 0.
        if (Stemmed(c) && !c.stemDown) {
            if (!(Stemmed(f) && !f.stemDown) && otherLow >= high + 2)
                allowance = std::min(allowance, 0);
        } else if (Stemmed(c)) {
            if (!(Stemmed(f) && f.stemDown) && otherHigh <= low - 2)
                allowance = std::min(allowance, 0);
        } else if (Stemmed(f) && f.stemDown) {
            if (otherLow >= high + 2) allowance = std::min(allowance, 0);
        } else if (otherHigh <= low - 2) {
            allowance = std::min(allowance, 0);
        } else if (!Stemmed(f) && otherLow >= high + 2) {
            allowance = std::min(allowance, 0);
        }
    }
    // Has to follow the caps above, since it lifts the allowance back to a quarter width even
    // where they set 0.
    if (!Stemmed(f) && !Stemmed(c) && f.duration == c.duration)
        allowance = std::max(allowance, width / 4);
    if (d < b + allowance && e > a - allowance) return (d < b && e > a) ? 2 : 1;
    if (std::abs(HeadLeftEdge(heads, first) - HeadLeftEdge(heads, candidate)) >
        std::min({3 * tolerance, (e - d) / 4, (b - a) / 4}))
        return 0;
    if (mode == 1 && (f.stemDown != 0) != (c.stemDown != 0)) {
        for (int32_t i = 0; i < headCount; ++i) {
            if (i == candidate) continue;
            const NoteheadRecord& other = heads[i];
            if (other.staff != c.staff || other.status > 5) continue;
            if (other.x1 > d && other.x1 < e && other.x2 > d) return 0;
        }
    }
    // A first head inside a beam accepts only a candidate also inside one; an unbeamed first head
    // refuses a candidate that starts a beam.
    if (f.beamed) {
        if (c.beamed && f.beamStart == c.beamStart) return 2;
        if (!f.beamStart) return 0;
    }
    return (!c.beamed || !c.beamStart) ? 2 : 0;
}

void SortChordHeads(uint8_t* element, int32_t last, int32_t mode) {
    if (mode != 0 && mode != 1 && mode != 2) return;
    const auto key = [mode](uint8_t head) { return mode == 1 ? head >> 5 : head & 31; };
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (int32_t i = 5; i < last; ++i) {
            // Equal keys are not swapped, which keeps their order and lets the outer loop end.
            if (key(element[i]) <= key(element[i + 1])) continue;
            std::swap(element[i], element[i + 1]);
            const int32_t flag = i - 5;
            if (flag + 1 < kChordHeads) std::swap(g_headSelection[flag], g_headSelection[flag + 1]);
            swapped = true;
        }
    }
}
