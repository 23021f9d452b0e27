// Clefs, key signatures and time signatures.
#include <algorithm>
#include <cmath>

#include "app/shell_settings.h"
#include "render/painters/internal/painter_state.h"
#include "render/render.h"
#include "render/symbols/glyphs.h"
#include "render/view/object_table.h"
#include "render/view/transform.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/render_services.h"

namespace {

// Key-signature positions in half spaces (9 the top line, 1 the bottom line)
// by clef type 0-7 and accidental.
constexpr int kSharpPositions[8][7] = {
    {7, 4, 8, 5, 9, 6, 10}, {9, 6, 10, 7, 4, 8, 5}, {4, 8, 5, 9, 6, 10, 7}, {6, 3, 7, 4, 8, 5, 9},
    {8, 5, 9, 6, 3, 7, 4},  {3, 7, 4, 8, 5, 9, 6},  {5, 9, 6, 10, 7, 4, 8}, {7, 4, 8, 5, 2, 6, 3}};
// The second index is the order in which accidentals are written, so a key of two flats under clef
// type 0 takes positions 3 and 6.
constexpr int kFlatPositions[8][7] = {
    {3, 6, 2, 5, 8, 4, 7}, {5, 8, 4, 7, 3, 6, 2}, {7, 10, 6, 9, 5, 8, 4}, {9, 5, 8, 4, 7, 3, 6},
    {4, 7, 3, 6, 2, 5, 1}, {6, 9, 5, 8, 4, 7, 3}, {8, 4, 7, 3, 6, 2, 5},  {3, 6, 2, 5, 1, 4, 0}};

constexpr int kKeyStep = 7;
constexpr int kClefAdvance = 28;
constexpr int kTimeAdvance = 28;

// The table row of the clef, or null for tablature and percussion clefs,
// which have none: their key signatures take space but draw no accidentals.
const int* KeyPositions(int clefType, bool sharps) {
    // The clef type is read from four bits and can reach 15, while the tables have only eight
    // rows.
    if (clefType < 0 || clefType > 7) return nullptr;
    return sharps ? kSharpPositions[clefType] : kFlatPositions[clefType];
}

// Each painter here calls this once on every path, count-only passes included, and before it uses
// state.x, so that ordinal and cursor stay in step with the elements.
void TakePosition(PainterState& state) {
    ElementPositionX(state.ordinal, state.x, state.stream + state.offset, ElementRow(state),
                     *state.layout);
}

// True when the pass draws nothing; the painters then count the element instead of recording a box
// for it.
bool Walked(const PainterState& state) {
    return !state.drawn || state.countOnly;
}

// Gives a downward y, which callers negate for drawing. With a half space of 3, position 9 lands
// on staffTop, position 1 lies 24 below it and position 10 lies 3 above it.
double KeyY(const PainterState& state, int position) {
    return state.staffTop + 9 * state.halfSpace - position * state.halfSpace;
}

// Values below 10, zero included, count as one digit; 128 goes to 12, then 1, and gives 3.
int DigitCount(int value) {
    int digits = 1;
    while (value >= 10) value /= 10, ++digits;
    return digits;
}

}  // namespace

void PaintClefElement(PainterState& state) {
    const uint8_t* e = state.stream + state.offset;
    const int type = (e[0] >> 3) & 15;
    // Stored before the early return because later key signatures choose their table row by it, in
    // undrawn passes too.
    state.clefType = type;
    if (Walked(state)) {
        TakePosition(state);
        CountObjectOnly();
        // The same advance as in a drawn pass, so the elements that follow get the same x either
        // way.
        state.x += kClefAdvance;
        return;
    }
    TakePosition(state);
    const double x = state.x;
    const double s = state.lineSpacing;
    const bool afterGap = state.previousFirstByte == (9 << 3);
    // A clef more than six staff spaces right of the margin is drawn small, unless the preceding
    // element's first byte was 72. With margin 60 and space 6 the limit is x = 96.
    const bool small = x > state.leftMargin + 6 * state.staffSpace && !afterGap;
    const bool smallStaff = g_staffSmall[state.slot] != 0;
    // A global that glyph drawing shares: it must be cleared again before this painter ends.
    g_smallGlyphs = small ? 1 : 0;
    const double top = state.staffTop, bottom = state.staffTop + state.staffHeight;
    double x2 = x, y1 = top, y2 = bottom;
    if (type <= 7) {
        const ClefMetrics m =
            ClefGlyphMetrics(type, static_cast<int>(x), static_cast<int>(-top),
                             static_cast<int>(-bottom), static_cast<int>(s), small);
        // The glyph sits refLine - 1 - lineShift line spacings below the top line: refLine 4 with
        // no shift and a spacing of 6 puts it 18 units down.
        DrawGlyphIfVisible(m.glyphName, -1, 0, x, -top - (m.refLine - 1 - m.lineShift) * s);
        // These stay zero unless the octave mark needs room, and then stretch the hit box beyond
        // its margin of one staff space.
        int above = 0, below = 0;
        DrawOctaveClefMark(e[1] & 7, small, m.aboveX, m.aboveY + m.lineShift * s, m.belowX,
                           m.belowY + m.lineShift * s, &above, &below);
        x2 = x + (small ? 14 : 21);
        y1 = top - state.staffSpace - above;
        y2 = bottom + state.staffSpace + below;
    } else if (type == 8 || type == 9) {
        DrawGlyphIfVisible(type == 8 ? "tabs" : "tab", -1, 0, x, -bottom);
        double width = type == 8 ? (small ? 5 : 8) : (small ? 8 : 12);
        if (smallStaff) width = width * 2 / 3;
        x2 = x + width;
        y2 = top + (state.lineCount - 1) * state.tabSpacing;
    } else {
        const int lines = state.lineCount;
        const double space = state.staffSpace;
        // Staves of fewer than four lines centre the two bars on their last line, others on line
        // index lines / 2: five lines give index 2, the middle line.
        const double reference = top + (lines < 4 ? lines - 1 : lines / 2) * s;
        const double width = static_cast<int>(4.0 / 7 * space);
        if (!g_measureOnly) {
            ScoreDraw_FillBox(x, -(reference - space), width, -2 * space);
            ScoreDraw_FillBox(std::trunc(x + 7.0 / 8 * space), -(reference - space), width,
                              -2 * space);
        }
        double boxWidth = small ? 5 : 8;
        if (smallStaff) boxWidth = boxWidth * 2 / 3;
        x2 = x + boxWidth;
        y1 = reference - 2 * space;
        y2 = reference + 2 * space;
    }
    g_smallGlyphs = 0;
    AddObjectRef(static_cast<int>(x), static_cast<int>(x2), static_cast<int>(y1),
                 static_cast<int>(y2), ElementRow(state), state.slot, state.offset);
    state.x += kClefAdvance;
}

void PaintKeyElement(PainterState& state) {
    const uint8_t first = state.stream[state.offset];
    const bool sharps = (first & 8) != 0;
    const int count = (first >> 4) & 7;
    const int slot = state.slot;
    const double s = state.staffSpace;
    const int top = static_cast<int>(state.staffTop);
    TakePosition(state);
    // Bit 7 marks a signature that draws nothing: it gets a box 4 units wide, and both the cursor
    // and the key in force stay as they were.
    if (first & 0x80) {
        const int x = static_cast<int>(state.x);
        if (Walked(state))
            CountObjectOnly();
        else
            AddObjectRef(x - 2, x + 2, static_cast<int>(top - 2 * s), static_cast<int>(top + 6 * s),
                         ElementRow(state), slot, state.offset);
        return;
    }
    const bool draw = !Walked(state);
    const double start = state.x;
    // The cursor moves even when nothing is drawn, which keeps the layout equal between passes.
    auto accidental = [&](const char* name, int position) {
        if (draw) DrawGlyphIfVisible(name, -1, 0, state.x, -KeyY(state, position));
        state.x += kKeyStep;
    };
    if (count > 0) {
        const int* positions = KeyPositions(state.clefType, sharps);
        for (int i = 0; i < count; ++i) {
            if (positions)
                accidental(sharps ? "sharp" : "flat", positions[i]);
            else
                state.x += kKeyStep;
        }
    } else if (state.keyCount[slot] > 0) {
        // Cancels the key in force with one natural per accidental, at the positions the old key
        // used under the current clef.
        const int* positions = KeyPositions(state.clefType, state.keySharps[slot]);
        for (int i = 0; i < state.keyCount[slot]; ++i) {
            if (positions)
                accidental("natural", positions[i]);
            else
                state.x += kKeyStep;
        }
    } else if (!g_printing && !g_performanceMode) {
        // No key to cancel: a ghost natural shows where the cancellation goes.
        const int* positions = KeyPositions(state.clefType, state.keySharps[slot]);
        if (draw && positions) SetOutputColour(3);
        if (positions)
            accidental("natural", positions[0]);
        else
            state.x += kKeyStep;
        if (draw) SetOutputColour(state.colour);
    } else {
        // Nothing to cancel and no ghost wanted, but the width of one accidental is still kept.
        state.x += kKeyStep;
    }
    if (draw)
        AddObjectRef(static_cast<int>(start), static_cast<int>(state.x),
                     static_cast<int>(top - 2 * s), static_cast<int>(top + 6 * s),
                     ElementRow(state), slot, state.offset);
    else
        CountObjectOnly();
    // Added after the box is recorded, so this gap is not part of the clickable area.
    state.x += 10;
    if (count > 0) {
        // The key in force is kept per slot and updated in undrawn passes as well, since a later
        // cancellation takes its naturals from it.
        state.keyCount[slot] = count;
        state.keySharps[slot] = sharps;
    } else {
        // No longer positive, so a second cancellation in a row draws no naturals again. keySharps
        // keeps its old value, which the ghost natural then uses.
        state.keyCount[slot] = -1;
    }
}

void PaintTimeElement(PainterState& state) {
    const uint8_t* e = state.stream + state.offset;
    const int numerator = e[0] >> 3;
    const int code = e[1] & 7;
    const bool implied = e[1] & 8, plus = e[1] & 16, symbol = e[1] & 32, marked = e[1] & 64,
               hidden = e[1] & 128;
    // A hidden signature leaves the time in force unchanged.
    if (!hidden) {
        state.timeNumerator = numerator;
        state.timeCode = code;
    }
    const double s = state.staffSpace;
    // At least four staff spaces, so a staff of one line still gets a box of usable height,
    // centred on the staff.
    const double height = std::max(4 * s, state.staffHeight);
    const double middle = state.staffTop + state.staffHeight / 2;
    const int y1 = static_cast<int>(middle - height / 2),
              y2 = static_cast<int>(middle + height / 2);
    TakePosition(state);
    if (hidden) {
        if (Walked(state))
            CountObjectOnly();
        else
            AddObjectRef(-100, -98, y1, y2, ElementRow(state), state.slot, state.offset);
        return;
    }
    const bool ghostTab = g_staffTablature[state.slot] && !g_printTabRhythm;
    // Implied signatures show only while editing, as do those on tablature staves whose rhythm is
    // not printed. Their space is taken regardless.
    const bool draw = !Walked(state) && !(g_printing && implied) &&
                      (!ghostTab || (!g_printing && !g_performanceMode)) &&
                      !(g_performanceMode && implied);
    const double start = state.x;
    if (draw) {
        int colour = state.colour;
        // A selected element keeps its own colour; otherwise implied takes precedence over marked.
        if (!g_performanceMode && !g_printing && !state.selected) {
            if (implied)
                colour = 3;
            else if (marked)
                colour = 11;
        }
        SetOutputColour(colour);
    }
    const int denominator = 128 >> code;
    double right;
    if (symbol) {
        const char* name = numerator == 4 ? "44" : numerator == 2 ? "24" : nullptr;
        if (draw && name) DrawGlyphIfVisible(name, -1, 0, state.x, -middle);
        right = state.x + 11;
    } else {
        const int numeratorDigits = DigitCount(numerator),
                  denominatorDigits = DigitCount(denominator);
        const double step = ScaleForSmallStaff(5.0);
        // Centres the shorter number by one step per missing digit: 12 over 8 shifts the
        // denominator one step, 3 over 128 the numerator two.
        const double shiftN = std::max(0, denominatorDigits - numeratorDigits) * step;
        const double shiftD = std::max(0, numeratorDigits - denominatorDigits) * step;
        if (draw) {
            DrawTimeSigNumber(static_cast<int>(state.x + shiftN), static_cast<int>(-middle),
                              numerator);
            DrawTimeSigNumber(static_cast<int>(state.x + shiftD),
                              static_cast<int>(-(middle + 2 * s)), denominator);
        }
        // Widens for extra digits: 12 over 8 adds 10 units, 3 over 128 adds 20.
        if (numerator >= 10 || denominator >= 10) state.x += 10;
        if (denominator >= 100) state.x += 10;
        right = state.x + 9;
    }
    if (plus) {
        // The plus sign's glyph is not in the music font's table: only its
        // space is kept.
        state.x += 13;
        // The box reaches over the plus space, but only 4 of the 13 units stay in the cursor: from
        // x = 68 the right edge is 90 and the cursor 72.
        right = state.x + 9;
        state.x -= 9;
    }
    if (draw) SetOutputColour(state.colour);
    // Not the same test as draw: an implied signature in performance mode is not drawn, yet still
    // records its box.
    if (Walked(state) || (g_printing && implied))
        CountObjectOnly();
    else
        AddObjectRef(static_cast<int>(start), static_cast<int>(right), y1, y2, ElementRow(state),
                     state.slot, state.offset);
    state.x += kTimeAdvance;
}
