// The bar-line painter: strokes and repeat dots by style, alignment across
// the staves of a system, joins within an instrument, one-line staves and the
// end-of-staff snap.
#include <algorithm>
#include <cmath>

#include "app/shell_settings.h"
#include "render/painters/internal/painter_state.h"
#include "render/render.h"
#include "render/view/object_table.h"
#include "render/view/transform.h"
#include "score/doc/score_file.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/render_services.h"
#include "unicode/utils/winstate.h"

namespace {

// Horizontal measures of a style in score units. The box edges count from the pixel-snapped x;
// endOffset and advance count from the unsnapped cursor and set barEndX and the next x. snapOffset
// is how far left of the staff's right edge the bar goes at a system end.
struct BarStyle {
    bool drawn;  // styles 5 and 10-15 draw and record nothing
    double boxLeft, boxRight;
    double endOffset;
    double advance;
    double snapOffset;
};

// The style is a four-bit field, so 0 to 15 can arrive and the default covers the undrawn ones.
// Example: style 2 with its cursor at 100 gets the box 100 to 112, barEndX 110 and the next x at
// 121.
BarStyle StyleOf(int style) {
    switch (style) {
        case 0:
            return {true, -2, 2, 1, 12, 0};
        case 1:
        case 6:
        case 8:
            return {true, 0, 2.5, 4.5, 15, 4.85};
        case 2:
            return {true, 0, 12, 10, 21, 14};
        case 3:
            return {true, 0, 12, 10, 21, 11};
        case 4:
            return {true, 0, 20, 18, 29, 21};
        case 7:
            return {true, 0, 10, 8, 19, 6};
        case 9:
            return {true, -2, 2, 1, 16, 4.85};
        default:
            return {false, 0, 0, 0, 0, 0};
    }
}

// Rounds the zoomed position to the nearest pixel row and converts it back to score units. With
// zoom 2 and origin 0, y 10.3 becomes row 21 and returns 10.5. The zoom must not be zero.
double SnapYToPixel(double y) {
    const double zoom = g_scoreZoom;
    const int row = static_cast<int>(std::floor((g_viewOriginY + y) * zoom + 0.5));
    return row / zoom - g_viewOriginY;
}

// A time signature takes two bytes with its hidden flag in the second, hence the test of at + 1
// against the end.
bool IsHiddenTime(const uint8_t* stream, int32_t at, int32_t end) {
    return at + 1 < end && (stream[at] & 7) == kElementTimeSignature && (stream[at + 1] & 0x80);
}

// A key signature is one byte, and its top bit is the hidden flag.
bool IsHiddenKey(const uint8_t* stream, int32_t at, int32_t end) {
    return at < end && (stream[at] & 7) == kElementKeySignature && (stream[at] & 0x80);
}

// The mark must match as a whole byte, not just in the three low type bits.
bool IsSystemEnd(const uint8_t* stream, int32_t at, int32_t end) {
    return at < end && stream[at] == kMarkEndOfSystem;
}

// The bar line is the last visible element of its system; the look-ahead
// stops at the page end.
bool EndsSystem(const PainterState& state, int style) {
    const uint8_t* s = state.stream;
    const int32_t end = state.end;
    const int32_t next = state.offset + state.length;
    if (IsSystemEnd(s, next, end)) return true;
    if (IsHiddenTime(s, next, end) && IsSystemEnd(s, next + 2, end)) return true;
    // For style 0 a hidden key before the mark does not count as the system end; the other styles
    // accept a hidden key, or a hidden time followed by a hidden key. The offsets 1, 2 and 3 are
    // the summed sizes of the skipped elements.
    if (style == 0) return false;
    if (IsHiddenKey(s, next, end) && IsSystemEnd(s, next + 1, end)) return true;
    return IsHiddenTime(s, next, end) && IsHiddenKey(s, next + 2, end) &&
           IsSystemEnd(s, next + 3, end);
}

// Compares up to kStaffNameUnits + 1 units, so both buffers must hold that many. Names that fill
// the buffer without a terminator are equal when every unit matches.
bool NamesEqual(const WCHAR* a, const WCHAR* b) {
    for (int i = 0; i <= kStaffNameUnits; ++i) {
        if (a[i] != b[i]) return false;
        if (!a[i]) return true;
    }
    return true;
}

}  // namespace

// A length of 500 with a staff space of 48 gives 250 units. A staff space of zero or less returns
// the length unscaled, which avoids the division.
double StaffWidthUnits() {
    return g_staffSpace > 0 ? g_staffLength * 24.0 / g_staffSpace : g_staffLength;
}

bool NextRowSharesInstrument(int row, const PageLayout& layout) {
    // The row below is read too, so row + 1 must fit the record count, the record array and the
    // view rows.
    if (row < 0 || row >= layout.staffRecordCount - 1 || row + 1 >= kPageStaffRecordRoom ||
        row + 1 >= kViewRows)
        return false;
    if (layout.staffRecords[row].group != layout.staffRecords[row + 1].group) return false;
    const int upper = g_staffRows[row].slot, lower = g_staffRows[row + 1].slot;
    if (upper < 0 || upper >= kStreamSlots || lower < 0 || lower >= kStreamSlots) return false;
    const WCHAR* a = g_staffNames[upper];
    const WCHAR* b = g_staffNames[lower];
    // One name is enough to let names decide: a named and an unnamed staff differ at the first
    // unit. Two unnamed staves are compared by their kind below.
    if (a[0] || b[0]) return NamesEqual(a, b);
    // Staves of one to three lines count as alike: 1 and 3 match, 3 and 5 do not.
    const bool lines = g_staffLineCount[upper] == g_staffLineCount[lower] ||
                       (g_staffLineCount[upper] <= 3 && g_staffLineCount[lower] <= 3);
    return g_staffTablature[upper] == g_staffTablature[lower] && lines &&
           g_staffSmall[upper] == g_staffSmall[lower];
}

// Works out x and the vertical extent first, then paints, records the box and advances state.x.
// *style is written on every path, but *barX and state.barEndX stay untouched on the two early
// returns. The result is the unsnapped cursor.
double PaintBarLine(PainterState& state, int* barX, int* style) {
    const PageLayout& layout = *state.layout;
    const int bar = (state.stream[state.offset] >> 3) & 15;
    *style = bar;
    const BarStyle form = StyleOf(bar);
    int cursor = static_cast<int>(state.x);

    // 1. Alignment across the system (pages without stored positions);
    // bar lines beyond the table's room stay where they are.
    if (layout.elementPlaceCount == 0) {
        if (state.barCounter < kAlignedBars && state.system >= 0 &&
            state.system < kAlignedSystems) {
            // The table keeps the largest x seen for each bar of a system. If it holds 200, a
            // staff arriving at 180 moves to 200, while one at 220 raises the entry to 220; staves
            // painted earlier in that pass keep their smaller x.
            int32_t& aligned = g_barLineAlignment[state.barCounter + kAlignedBars * state.system];
            if (aligned < cursor)
                aligned = cursor;
            else
                cursor = aligned;
        }
        // Counted even beyond the table's room, so a bar's number does not depend on whether it
        // was aligned.
        ++state.barCounter;
    }
    // 2. Stored position.
    double stored = cursor;
    ElementPositionX(state.ordinal, stored, state.stream + state.offset, g_paintRowCount,
                     *state.layout);
    cursor = static_cast<int>(stored);

    // 3. Joins to the row above.
    const int lines = state.lineCount;
    const double sp = state.lineSpacing;
    const double staffTop = state.staffTop;
    // Staves of up to three lines have their lines two spacings apart, so three lines are as tall
    // as five: 4 * sp. One line gives 0, which step 4 replaces.
    const double height = lines <= 3 ? (2 * lines - 2) * sp : (lines - 1) * sp;
    double start = staffTop;
    // Clamped so that a count past the room reads the last point instead of running off the
    // arrays.
    const int pointIndex = std::clamp(g_barLinePointCount, 0, kBarLinePoints - 1);
    const bool sharesAbove = StavesShareInstrument(g_paintRowCount, layout);
    if (sharesAbove) {
        // Both coordinates come from the join point, so x here overrides the results of steps 1
        // and 2. The style 9 branch below takes just y and keeps its own x.
        start = g_barLinePointsY[pointIndex];
        cursor = static_cast<int>(g_barLinePointsX[pointIndex]);
    } else if (bar == 9 && g_paintRowCount > 0 && g_paintRowCount < layout.staffRecordCount &&
               g_paintRowCount < kPageStaffRecordRoom &&
               layout.staffRecords[g_paintRowCount].group ==
                   layout.staffRecords[g_paintRowCount - 1].group) {
        start = g_barLinePointsY[pointIndex];
    }
    double top = staffTop;
    double gap = top - start;
    double strokeHeight = height;

    // 4. One-line staves reach beyond their line.
    if (lines == 1) {
        // With the line at 100 and sp 6, the upper staff of a join spans 100 to 112, the lower one
        // 88 to 100, and a lone or middle staff 88 to 112.
        const bool sharesBelow = NextRowSharesInstrument(g_paintRowCount, layout);
        const double line = staffTop;
        if (!sharesAbove && sharesBelow) {
            top = line;
            strokeHeight = 2 * sp;
        } else if (sharesAbove && !sharesBelow) {
            top = line - 2 * sp;
            strokeHeight = 2 * sp;
            start += 2 * sp;
            gap -= 2 * sp;
        } else {
            top = line - 2 * sp;
            strokeHeight = 4 * sp;
        }
    }

    // 5.-6.
    if (state.drawn) SetOutputColour(state.colour);
    const double upper = std::trunc(gap + OnePixelInScoreUnits());
    const double main = strokeHeight + 0.53;
    const double snappedTop = SnapYToPixel(top);
    const double snappedStart = SnapYToPixel(start);

    // 7. Styles without strokes, and passes that are not drawn.
    if (!form.drawn) {
        state.x = cursor;
        return cursor;
    }
    if (!state.drawn) {
        // The object is still counted, so object numbers stay in step with a drawn pass.
        CountObjectOnly();
        state.x = cursor;
        return cursor;
    }

    // 8. End-of-staff snap.
    if (layout.elementPlaceCount != 0 && EndsSystem(state, bar)) {
        // Style 0 moves to the right edge from any distance. Other styles move when they are less
        // than 16 short of their target or already past it: with the edge at 500, style 3 aims at
        // 489, so a bar at 480 moves and one at 470 stays.
        const double right = state.leftMargin + StaffWidthUnits();
        if (bar == 0) {
            cursor = static_cast<int>(right);
        } else {
            const double target = right - form.snapOffset;
            if (target - cursor < 16) cursor = static_cast<int>(target);
        }
    }

    // 9.
    const double x = SnapToPixel(cursor);
    *barX = static_cast<int>(x);

    // 10. Strokes.
    if (!state.flags->secondPass) {
        const double thin = g_printing ? 0.71 : 1.0;
        const double thick = g_printing ? 3.5 : 4.0;
        const bool highlighted = state.performance;
        auto stroke = [&](double at, double width) {
            return ScoreDraw_BarRect(state.colour, highlighted, at, snappedStart, upper, snappedTop,
                                     main, width);
        };
        // On a two-line staff the dots sit lower by half the stroke height plus 0.5: 6.5 for a
        // height of 12.
        const double extra = lines == 2 ? strokeHeight / 2 + 0.5 : 0;
        auto dots = [&](double at) {
            return ScoreDraw_RepeatDots(at, staffTop + strokeHeight + extra, sp / 2);
        };
        double r = 0;
        switch (bar) {
            case 0:
                stroke(x, thin);
                break;
            case 1:
            case 6:
            case 8:
                r = stroke(x, thin);
                stroke(r - 0.5, thin);
                break;
            case 2:
                r = stroke(x, thick);
                r = stroke(r - 1, thin);
                dots(r - 1);
                break;
            case 3:
                r = dots(x);
                r = stroke(r - 1, thin);
                stroke(r - 1, thick);
                break;
            case 4:
                r = dots(x);
                r = stroke(r - 1, thin);
                r = stroke(r - 1, thick);
                r = stroke(r - 1, thin);
                dots(r - 1);
                break;
            case 7:
                r = stroke(x, thin);
                stroke(r, thick);
                break;
            case 9: {
                // A gap in the staff, then a new system start.
                if (!g_printing && g_paintRowCount != g_currentRow &&
                    layout.elementPlaceCount != 0)
                    g_drawColour = state.flags->pageBackground;
                else
                    Colour_Set(0);
                // The blank starts just before the end of the bar painted last, so it relies on
                // barEndX from that bar's step 12. The colour is set back afterwards for the
                // bracket and stroke.
                const double from = state.barEndX - 0.1;
                ScoreDraw_FilledRect(from, -(staffTop - 1), x - from, -(strokeHeight + 2));
                SetOutputColour(state.colour);
                if (state.brackets)
                    QueueStaffBracket(g_paintRowCount, *state.brackets, layout, x, staffTop,
                                      staffTop + height);
                if (g_staffCount > 2) stroke(x, thin);
                break;
            }
            default:
                break;
        }
    }

    // 11. Box.
    int y1, y2;
    if (lines > 3) {
        y1 = static_cast<int>(staffTop);
        y2 = static_cast<int>(staffTop + (lines - 1) * sp);
    } else {
        // Short staves get a box of two spacings either side of their middle: three lines from 100
        // with sp 6 give 100 to 124, one line gives 88 to 112.
        const double middle = staffTop + (lines - 1) * sp;
        y1 = static_cast<int>(middle - 2 * sp);
        y2 = static_cast<int>(middle + 2 * sp);
    }
    AddObjectRef(static_cast<int>(x + form.boxLeft), static_cast<int>(x + form.boxRight), y1, y2,
                 g_paintRowCount, state.slot, state.offset);

    // 12.
    state.barEndX = cursor + form.endOffset;
    state.x = cursor + form.advance;
    return cursor;
}
