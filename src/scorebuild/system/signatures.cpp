/*
 * Places clefs, key signatures, time signatures and barlines on one staff half and moves that
 * half's layout cursor x and right edge r past them. With write off, the placement functions
 * change x and r exactly as with write on but add no records, so a measuring pass and a writing
 * pass agree. A false result means the page was full; the overflow flag is then set, yet x and r
 * have still moved. The remaining functions give widths without placing anything, reduce a
 * pickup's length to a fraction and pick the voice that decides a clef.
 */
#include "scorebuild/system/signatures.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "scorebuild/build_globals.h"
#include "scorebuild/records/noteheads.h"
#include "scorebuild/internal/part_rules.h"

namespace {

using part_rules::ClampShort;

// Hidden halves are skipped in mode 2 only. The placement functions then return true with x and r
// untouched, so true does not prove that a symbol was placed.
bool SkipsHidden(const PageLayoutState& state, int32_t track, int32_t half, int32_t mode) {
    return mode == 2 && state.partHidden[track][half];
}

// A cleared record at the end of the symbols, or null when the page holds
// limit records already (overflow set).
SymbolRecord* NewSymbol(PageSymbols* page, int32_t limit, int32_t track, int32_t half) {
    // The test is >= because a time signature can push the count past the limit.
    if (page->symbolCount >= limit) {
        page->overflow = 1;
        return nullptr;
    }
    // The count is not raised here: the caller fills the record and then increments symbolCount,
    // otherwise the next symbol overwrites it.
    SymbolRecord* symbol = &page->symbols[page->symbolCount];
    *symbol = SymbolRecord{};
    symbol->staff = static_cast<int16_t>(g_staffNumberOfPart[track * kStaffHalves + half]);
    return symbol;
}

void FillSpan(SymbolRecord* symbol, int16_t type, int16_t topStep, int16_t bottomStep, double left,
              double right) {
    symbol->type = type;
    symbol->topStep = topStep;
    symbol->bottomStep = bottomStep;
    symbol->x1 = ClampShort(LayoutXToPixels(left));
    symbol->x2 = ClampShort(LayoutXToPixels(right));
}

}  // namespace

bool PlaceClef(PageSymbols* page, double* x, double* r, bool systemStart, int32_t write,
               PageLayoutState* state, int32_t track, int32_t half, int32_t mode, int32_t kind,
               int32_t line) {
    // The clef in force is updated before the hidden test, so a hidden half still carries the
    // right clef when it is shown again. The line is kept in the octave field.
    Clef& current = state->clef[track][half].current;
    if (current.type != kind || current.octave != line) current = Clef{kind, line};
    if (SkipsHidden(*state, track, half, mode)) return true;
    // Mode 0 marks the half as shown even when write is off.
    if (mode == 0) state->partHidden[track][half] = 0;
    double left = *x;
    if (systemStart) {
        *r = left + 6.0;
    } else {
        // A clef change may reach back up to 3.0 before the cursor but stays 1.5 clear of the last
        // right edge. With x = 20 and r = 10 it starts at 17, r becomes 20 and x 21.5; with r = 18
        // it starts at 19.5 instead.
        left = std::max(*r + 1.5, *x - 3.0);
        *x = left;
        *r = left + 3.0;
    }
    bool written = true;
    if (write) {
        SymbolRecord* symbol = NewSymbol(page, kSymbolLimit, track, half);
        if (symbol) {
            FillSpan(symbol, static_cast<int16_t>(kind), 4, 12, left, *r);
            symbol->value = line;
            ++page->symbolCount;
        } else {
            written = false;
        }
    }
    *x = *r + (systemStart ? 2.0 : 1.5);
    return written;
}

bool PlaceKeySignature(PageSymbols* page, double* x, double* r, int32_t newKey, int32_t oldKey,
                       int32_t write, bool noAdvance, PageLayoutState* state, int32_t track,
                       int32_t half, int32_t mode) {
    if (SkipsHidden(*state, track, half, mode)) return true;
    *r = *x + KeySignatureWidth(newKey, oldKey);
    bool written = true;
    if (write) {
        SymbolRecord* symbol = NewSymbol(page, kSymbolLimit, track, half);
        if (symbol) {
            FillSpan(symbol, newKey > 0 ? kSymbolKeySharps : kSymbolKeyFlats, 4, 12, *x, *r);
            // A change from three sharps to no key stores 0 with the flats type, at the old key's
            // width. With noAdvance, or with no old key either, the value is 8, which no real key
            // count reaches.
            symbol->value = (newKey == 0 && (noAdvance || oldKey == 0)) ? 8 : std::abs(newKey);
            ++page->symbolCount;
        } else {
            written = false;
        }
    }
    // With noAdvance only r moves, so whatever comes next starts at the same x.
    if (!noAdvance) *x = *r;
    return written;
}

bool PlaceTimeSignature(PageSymbols* page, double* x, double* r, int32_t numerator,
                        int32_t denominator, bool commonTime, bool elementFlag,
                        bool secondPlacement, int32_t write, PageLayoutState* state, int32_t track,
                        int32_t half, int32_t mode) {
    if (SkipsHidden(*state, track, half, mode)) return true;
    const std::string upper = std::to_string(numerator);
    const std::string lower = std::to_string(denominator);
    const int32_t digits = static_cast<int32_t>(std::max(upper.size(), lower.size()));
    double left = *x;
    // With elementFlag the signature is set back from the cursor, and neither x nor r changes.
    if (elementFlag) {
        left = *x - (secondPlacement ? 3.0 : 2.0);
    } else {
        *r = *x + 3.0 * digits;
    }
    bool written = true;
    if (write) {
        // A count of kSymbolLimit - 2 still passes, and 12/8 then adds three records, so the
        // symbol array must have room beyond the limit.
        if (page->symbolCount >= kSymbolLimit - 1) {
            page->overflow = 1;
            written = false;
        } else {
            // One test for the whole signature: its digits may use the spare
            // entries.
            const auto add = [&](int16_t type, int16_t top, int16_t bottom, double offset) {
                SymbolRecord* symbol = &page->symbols[page->symbolCount++];
                *symbol = SymbolRecord{};
                symbol->staff =
                    static_cast<int16_t>(g_staffNumberOfPart[track * kStaffHalves + half]);
                symbol->type = type;
                symbol->topStep = top;
                symbol->bottomStep = bottom;
                symbol->x1 = ClampShort(LayoutXToPixels(left + offset));
                symbol->x2 = static_cast<int16_t>(symbol->x1 + 1);
                symbol->flag = elementFlag ? 1 : 0;
            };
            if (commonTime && numerator == 4 && denominator == 4) {
                add(kSymbolCommonTime, 4, 8, 0.0);
            } else if (commonTime && numerator == 2 && denominator == 2) {
                add(kSymbolCutTime, 4, 8, 0.0);
            } else {
                // Both numbers must be non-negative, since a minus sign would map to a type below
                // digit 0.
                for (size_t i = 0; i < upper.size(); ++i)
                    add(static_cast<int16_t>(kSymbolTimeDigit0 + (upper[i] - '0')), 4, 8,
                        static_cast<double>(i));
                for (size_t i = 0; i < lower.size(); ++i)
                    add(static_cast<int16_t>(kSymbolTimeDigit0 + (lower[i] - '0')), 8, 12,
                        static_cast<double>(i));
            }
        }
    }
    if (!elementFlag) *x = *r + 3.0;
    return written;
}

bool PlaceBarline(PageSymbols* page, double* x, double* r, int32_t kind, int32_t write,
                  PageLayoutState* state, int32_t track, int32_t half, int32_t mode) {
    if (SkipsHidden(*state, track, half, mode)) return true;
    // The barline takes its width plus 3.0 in total: kind '4' at x = 10 spans 11 to 17 and leaves
    // x at 19.
    const double left = *x + 1.0;
    *r = left + BarlineWidth(kind);
    bool written = true;
    if (write) {
        SymbolRecord* symbol = NewSymbol(page, kSymbolLimit, track, half);
        if (symbol) {
            FillSpan(symbol, static_cast<int16_t>(kind), 4, 12, left, *r);
            ++page->symbolCount;
        } else {
            written = false;
        }
    }
    *x = *r + 2.0;
    return written;
}

// Kinds are character codes, so the integer 4 would get the default width, not that of '4'.
double BarlineWidth(int32_t kind) {
    switch (kind) {
        case '1':
        case '6':
        case '7':
        case '8':
            return 3.0;
        case '2':
        case '3':
            return 4.0;
        case '4':
            return 6.0;
        default:
            return 1.0;
    }
}

// A change to no key takes the old key's width: from -3 to 0 gives 8.4.
double KeySignatureWidth(int32_t newKey, int32_t oldKey) {
    return std::abs(newKey != 0 ? newKey : oldKey) * 2.8;
}

// Without elementFlag this equals the distance PlaceTimeSignature moves x: 9.0 for 12/8.
double TimeSignatureWidth(int32_t numerator, int32_t denominator, bool elementFlag) {
    const size_t digits =
        std::max(std::to_string(numerator).size(), std::to_string(denominator).size());
    return 3.0 * static_cast<double>(digits) + 3.0 - (elementFlag ? 2.0 : 0.0);
}

// Treats 1024 ticks as a whole note and halves until the top is odd or the bottom is back at the
// denominator. Over 4, 256 ticks give 1/4, 384 give 3/8, and 512 stay 2/4 rather than 1/2. Zero
// ticks skip the loop and leave 0 over denominator * 1024.
void ReducePickupFraction(int32_t ticks, int32_t denominator, int32_t* upper, int32_t* lower) {
    int64_t top = static_cast<int64_t>(ticks) * denominator;
    int64_t bottom = static_cast<int64_t>(denominator) * 1024;
    while (bottom != denominator && top % 2 == 0 && top != 0) {
        top /= 2;
        bottom /= 2;
        if (top % 2 != 0) break;
    }
    *upper = static_cast<int32_t>(top);
    *lower = static_cast<int32_t>(bottom);
}

// Returns the voice whose cursor is earliest in the half's shared note list, or 255 when none
// qualifies. On equal cursors the lower voice wins.
int32_t ClefDecidingVoice(const PageLayoutState& state, int32_t track, int32_t half) {
    const NoteList& list = StaffHalfNoteList(track, half);
    int32_t best = 255;
    int32_t bestCursor = 0;
    const int32_t voices = std::min<int32_t>(g_voiceCounts[track * kStaffHalves + half], 4);
    for (int32_t voice = 0; voice < voices; ++voice) {
        const int32_t cursor = state.noteCursor[track][half][voice];
        if (cursor < 0 || static_cast<uint32_t>(cursor) >= list.count) continue;
        const NoteRecord& note = list.notes[cursor];
        const int32_t restCursor = state.notationPartCursor[track][half][voice];
        const bool restsUsed = note.notationPartCount == -1 || restCursor >= note.notationPartCount;
        // A voice with a rest part still due before its note is passed over when that part has a
        // nonzero beam. The index is capped because the part count may exceed the array's
        // capacity.
        if (!restsUsed &&
            note.notationParts[std::min(restCursor, kNotationPartCapacity - 1)].beam != 0)
            continue;
        if (best == 255 || cursor < bestCursor) {
            best = voice;
            bestCursor = cursor;
        }
    }
    return best;
}
