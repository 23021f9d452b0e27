/*
 * Turns a time signature into a metrical grid and two lookup tables that spell a length, counted
 * in grid units, as note or rest values. SetTimeSignature starts the work: setUp derives unitValue
 * and unitsPerBar, then the grid, and then the tables, which index by units and so depend on both
 * numbers. Table entries are filled in ascending order of need, since lengths past a whole note
 * reuse the entries of their remainders. noteValues and restValues then answer from the tables and
 * chain bars together for longer spans. The context is one shared object, created on first use.
 */
#include "rhythm/notation_context.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// The context singleton; see NotationContext.  Rhythm pass thread only.
NotationContext* g_notationContext = nullptr;

// Cells of one level are capped so that a damaged signature cannot make the
// grid unbounded; real metres stay far below.
constexpr uint32_t kMaxCellsPerLevel = 1u << 16;

// value is the divisor of a whole note, so 4 is a quarter. A value with no duration code, 0
// included, or a full list leaves the list unchanged and returns false.
template <typename List>
bool AppendValue(List& list, uint32_t value, uint32_t capacity) {
    const int32_t code = DurationCodeOfValue(value);
    if (code < 0 || list.count >= capacity) return false;
    NotationPart& part = list.parts[list.count++];
    part.duration = static_cast<uint8_t>(code);
    part.dots = 0;
    return true;
}

// Recovers the undotted base from the dotted length: one dot makes 3/2 of the base, two 7/4, three
// 15/8. With unitValue 32, length 7 and two dots, base = (7 + 1) / 2 = 4 and 32 / 4 = 8, a
// double-dotted eighth.
template <typename List>
bool AppendDottedValue(List& list, uint32_t length, uint32_t unitValue, uint32_t dots,
                       uint32_t capacity) {
    uint32_t base;
    switch (dots) {
        case 1:
            base = (length + length / 3) / 2;
            break;
        case 2:
            base = (length + length / 7) / 2;
            break;
        case 3:
            base = (length + length / 15) / 2;
            break;
        default:
            return false;
    }
    if (base == 0) return false;
    if (!AppendValue(list, unitValue / base, capacity)) return false;
    list.parts[list.count - 1].dots = static_cast<uint8_t>(dots);
    return true;
}

// Copies whole parts, stems included. When the list fills midway, the parts already copied stay
// and the result is false.
template <typename List>
bool AppendAll(List& list, const List& other, uint32_t capacity) {
    for (uint32_t i = 0; i < other.count; ++i) {
        if (list.count >= capacity) return false;
        list.parts[list.count++] = other.parts[i];
    }
    return true;
}

}  // namespace

// Codes run against the value: 1 gives 7, 4 gives 5, 128 gives 0. Anything but a power of two up
// to 128 gives -1.
int32_t DurationCodeOfValue(uint32_t value) {
    for (int32_t code = 7; code >= 0; --code)
        if (value == (1u << (7 - code))) return code;
    return -1;
}

NotePartList::NotePartList() : count(0) {
    std::memset(parts, 0, sizeof parts);
    // Appending single values writes just duration and dots, so this stem of 2 survives; rest
    // parts keep the 0 of their memset.
    for (NotationPart& part : parts) part.stem = 2;
}
bool NotePartList::append(uint32_t value) {
    return AppendValue(*this, value, kRhythmPartCapacity);
}
bool NotePartList::appendDotted(uint32_t length, uint32_t unitValue, uint32_t dots) {
    return AppendDottedValue(*this, length, unitValue, dots, kRhythmPartCapacity);
}
bool NotePartList::appendList(const NotePartList& other) {
    return AppendAll(*this, other, kRhythmPartCapacity);
}

RestPartList::RestPartList() : count(0) {
    std::memset(parts, 0, sizeof parts);
}
bool RestPartList::append(uint32_t value) {
    return AppendValue(*this, value, kNotationPartCapacity);
}
bool RestPartList::appendDotted(uint32_t length, uint32_t unitValue, uint32_t dots) {
    return AppendDottedValue(*this, length, unitValue, dots, kNotationPartCapacity);
}
bool RestPartList::appendList(const RestPartList& other) {
    return AppendAll(*this, other, kNotationPartCapacity);
}

NotationContext& NotationContext::get() {
    if (!g_notationContext) g_notationContext = new NotationContext;
    return *g_notationContext;
}

// References obtained from get() dangle after this. The next get() makes a new context, which
// needs SetTimeSignature again before its tables hold anything.
void NotationContext::release() {
    delete g_notationContext;
    g_notationContext = nullptr;
}

void NotationContext::SetTimeSignature(int32_t num, int32_t den) {
    numerator = num;
    denominator = den;
    depth = 4;
    setUp(num, den);
}

void NotationContext::setUp(int32_t num, int32_t den) {
    const TimeSigPair signature{num, den};
    const MetreSplits splits = MetreSplitsOf(signature);
    const int32_t beats = IsRegularMetreNumerator(num) ? num : splits.first;
    const int32_t metreDenominator = MetreDenominator(signature);
    // The grid gets depth + 1 levels, the whole bar among them, so this bound keeps them inside
    // grid.levels.
    depth = std::clamp(depth, 0, kMaxGridLevels - 1);

    grid.levelCount = 0;
    noteTable.clear();
    restTable.clear();

    const double a = splits.halved ? 2.0 : 1.0;
    const int32_t h = splits.halved ? 1 : 0;
    // For 4 beats over 4 with splits 2 and 2, not halved, x = 1 * 2 * 2 = 4; depth 4 doubles it
    // twice to 16, and the bar has 4 * (16 / 4) = 16 units. A halved metre already spent one level
    // on the halving, hence one doubling less.
    double x = a * (static_cast<double>(metreDenominator) / beats) * splits.first * splits.second;
    for (int32_t d = depth - 2 - h; d > 0; --d) x *= 2.0;
    unitValue = static_cast<uint32_t>(std::min(x, 32.0));
    // Integer division first: a denominator above unitValue yields a bar of 0 units, which the
    // table builders and the lookups test for.
    unitsPerBar = static_cast<uint32_t>(beats) * (unitValue / metreDenominator);

    buildGrid(signature);
    buildNoteTable();
    buildRestTable(IsCompoundMetre(signature));
}

void NotationContext::buildGrid(TimeSigPair signature) {
    std::vector<uint32_t> counts{1};
    for (int32_t i = 0; i < depth; ++i) {
        // A level without a split counts as 1 and repeats the cells above it; a 0 would make the
        // cell count 0 and the division below fail.
        const uint32_t split = static_cast<uint32_t>(std::max(MetreSplitAtLevel(signature, i), 1));
        counts.push_back(std::min(counts.back() * split, kMaxCellsPerLevel));
    }
    for (uint32_t n : counts) {
        GridLevel& level = grid.levels[grid.levelCount++];
        level = GridLevel{};
        // A 16-unit bar split in two four times has cells of 16, 8, 4, 2 and 1 units.
        level.cellLength = unitsPerBar / n;
        level.cells.reserve(n);
        for (uint32_t k = 0; k < n; ++k)
            level.cells.push_back({k * level.cellLength, level.cellLength});
    }
    for (uint32_t i = grid.levelCount; i-- > 0;) {
        GridLevel& level = grid.levels[i];
        level.finerUnit = i + 1 < grid.levelCount ? grid.levels[i + 1].cellLength : 0;
        level.unit = level.cellLength;
    }

    // Compound metres beat in dotted values; a signature without a metre of
    // its own beats in its denominator's value, as its flat division does.
    const bool compound = IsCompoundMetre(signature);
    const double f = compound ? 3.0 : 1.0;
    const int32_t metreDenominator = MetreDenominator(signature);
    // With unitValue 16 and denominator 8, a compound beat is 16 * 0.25 * 0.5 * 3 = 6 units, so a
    // 12-unit bar has two beats. The minimum of 1 keeps the division by beat valid.
    uint32_t beat = static_cast<uint32_t>(unitValue * 0.25 * (4.0 / metreDenominator) * f);
    if (beat == 0) beat = 1;
    grid.beats = GridLevel{};
    grid.beats.cellLength = beat;
    for (uint32_t k = 0; k < unitsPerBar / beat; ++k) grid.beats.cells.push_back({k * beat, beat});
}

// Matches 3, 7 or 15 times a power of two, for one, two or three dots, up to the bar length. On
// false, dots keeps its old value.
bool NotationContext::dotsOfLength(uint32_t length, uint32_t& dots) const {
    static constexpr uint32_t kBases[3] = {3, 7, 15};
    for (uint32_t d = 1; d <= 3; ++d) {
        for (uint32_t value = kBases[d - 1]; value <= unitsPerBar; value *= 2) {
            if (value == length) {
                dots = d;
                return true;
            }
        }
    }
    return false;
}

namespace {

// Fills the entries 1 .. min(U, g) of a note table, or of a compound rest
// table, by single values first and tied values after.
template <typename List>
void FillUpToWhole(const NotationContext& context, std::vector<List>& table) {
    const uint32_t g = context.unitValue;
    const uint32_t last = std::min(context.unitsPerBar, g);
    std::vector<bool> single(table.size(), false);
    uint32_t dots = 0;
    for (uint32_t l = 1; l <= last; ++l) {
        if (g % l == 0) {
            table[l].append(g / l);
            single[l] = true;
        } else if (context.dotsOfLength(l, dots)) {
            table[l].appendDotted(l, g, dots);
            single[l] = true;
        }
    }
    for (uint32_t l = 1; l <= last; ++l) {
        if (single[l]) continue;
        List& list = table[l];
        uint32_t r = l;
        while (r > 0) {
            if (g % r == 0) {
                list.append(g / r);
                break;
            }
            if (context.dotsOfLength(r, dots)) {
                list.appendDotted(r, g, dots);
                break;
            }
            // Takes the longest single value shorter than r and repeats with the rest. With g = 16
            // in a 16-unit bar, 13 becomes 12 (dotted half) and then 1 (sixteenth). c stays at
            // least 1, so r shrinks on each round and the loop ends.
            uint32_t c = r - 1;
            while (c > 1 && !single[c]) --c;
            if (context.dotsOfLength(c, dots))
                list.appendDotted(c, g, dots);
            else
                list.append(g / c);
            r -= c;
        }
    }
}

// n whole values and the entry of the remainder, for lengths past a whole note.
template <typename List>
void FillWholes(const NotationContext& context, std::vector<List>& table, uint32_t l) {
    const uint32_t g = context.unitValue;
    const uint32_t wholes = static_cast<uint32_t>(static_cast<double>(l) / g + 0.0001);
    for (uint32_t n = 0; n < wholes; ++n) table[l].append(1);
    // Needs the entries below g filled beforehand. With g = 32, length 40 is one whole plus entry
    // 8, a quarter.
    if (l % g != 0) table[l].appendList(table[l % g]);
}

}  // namespace

// Both tables have an entry for each length from 0 to unitsPerBar, so lookups up to a full bar
// index directly.
void NotationContext::buildNoteTable() {
    noteTable.assign(unitsPerBar + 1, NotePartList{});
    if (unitValue == 0) return;
    FillUpToWhole(*this, noteTable);
    for (uint32_t l = unitValue + 1; l <= unitsPerBar; ++l) FillWholes(*this, noteTable, l);
}

void NotationContext::buildRestTable(bool compound) {
    restTable.assign(unitsPerBar + 1, RestPartList{});
    if (unitValue == 0 || unitsPerBar == 0) return;
    const uint32_t g = unitValue;
    const uint32_t U = unitsPerBar;
    // restValues appends this entry for the leading bars of a span longer than one bar.
    restTable[0].append(g / U);
    if (compound) {
        FillUpToWhole(*this, restTable);
    } else {
        for (uint32_t l = 1; l <= std::min(U, g); ++l) {
            RestPartList& list = restTable[l];
            // In these metres a rest of exactly one bar is written as a whole rest, whatever the
            // bar's length.
            if (l == U) {
                list.append(1);
            } else if (g % l == 0) {
                list.append(g / l);
            } else {
                // Rests here are split into undotted powers of two, largest first: with g = 16,
                // length 7 becomes 4 + 2 + 1, a quarter, an eighth and a sixteenth, where the note
                // table has one double-dotted quarter.
                uint32_t remaining = l;
                while (g % remaining != 0) {
                    uint32_t s = 1;
                    while (s * 2 < remaining) s *= 2;
                    list.append(g / s);
                    remaining -= s;
                }
                list.append(g / remaining);
            }
        }
    }
    for (uint32_t l = g + 1; l <= U; ++l) {
        if (compound && l == U)
            restTable[l].append(1);
        else
            FillWholes(*this, restTable, l);
    }
}

NotePartList NotationContext::noteValues(uint32_t length) const {
    NotePartList list;
    if (noteTable.empty() || unitsPerBar == 0) return list;
    if (length <= unitsPerBar) return noteTable[length];
    uint32_t remaining = length;
    // Stops with 1 to unitsPerBar units left, so an exact multiple ends on the full-bar entry.
    // With 16 units a bar, 40 is read as 16 + 16 + 8.
    while (remaining > unitsPerBar) {
        // A full list takes no more: stop rather than walk a long span.
        if (!list.appendList(noteTable[unitsPerBar])) return list;
        remaining -= unitsPerBar;
    }
    if (remaining != 0) list.appendList(noteTable[remaining]);
    return list;
}

RestPartList NotationContext::restValues(uint32_t length) const {
    RestPartList list;
    if (restTable.empty() || unitsPerBar == 0) return list;
    if (length <= unitsPerBar) return restTable[length];
    uint32_t remaining = length;
    while (remaining > unitsPerBar) {
        if (!list.appendList(restTable[0])) return list;
        remaining -= unitsPerBar;
    }
    if (remaining != 0) list.appendList(restTable[remaining]);
    return list;
}
