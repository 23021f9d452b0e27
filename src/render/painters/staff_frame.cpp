// Staff starts, bar lines, page marks and system ends: the elements that
// frame one staff of one system, fill the row tables and end the pass.
#include <algorithm>
#include <cmath>

#include "app/shell_settings.h"
#include "render/painters/internal/painter_state.h"
#include "render/render.h"
#include "render/symbols/text.h"
#include "render/view/object_table.h"
#include "render/view/score_draw.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/render_services.h"
#include "score/view/score_view_layout.h"
#include "score/view/score_view_state.h"
#include "unicode/utils/str.h"

namespace {

constexpr int kBarNumberStyle = 20;

double StaffMiddle(const PainterState& state) {
    return state.staffTop + state.staffHeight / 2;
}

double StaffBottom(const PainterState& state) {
    return state.staffTop + state.staffHeight;
}

void HorizontalLine(double x, double yDown, double length) {
    ScoreDraw_MoveTo(x, -yDown);
    ScoreDraw_LineBy(length, 0, 0.4);
}

// The unset marker takes the first value as it is; after that the edge can only move outward.
void WidenExtent(LONG& field, LONG value, bool smaller) {
    if (field == kExtentUnset || (smaller ? value < field : value > field)) field = value;
}

// Pending beam groups are drawn at bar lines and page marks; open tuplets
// close at every mark.
void FlushBeamsAndTuplets(PainterState& state, bool flushBeams) {
    // The output colour is set back after the beams, as later strokes of the mark rely on it.
    // Tuplets below are closed in counting passes too, so that none runs on past the mark.
    if (flushBeams && state.drawn && !state.countOnly) {
        for (int i = 0; i < kBeamSlots; ++i)
            if (state.beams[i].count > 0) PaintBeamGroup(state, i);
        SetOutputColour(state.colour);
    }
    for (int voice = 0; voice < kVoices; ++voice) {
        TupletState& tuplet = state.tuplets[voice];
        if (tuplet.remaining < 0) continue;
        // No chord has set the left edge yet, so the number is placed against the mark itself.
        if (tuplet.remaining > 0 && tuplet.firstX == -100) tuplet.firstX = state.x - 2;
        DrawTupletNumber(state.tuplets, voice, state.x, state.staffTop, state.staffSpace, false,
                         false, *state.layout);
        tuplet.remaining = -1;
    }
}

// One bar of a pending ending bracket of this staff, from the previous bar
// line to the new one.
void ContinueEnding(PainterState& state, double previousX, double barX, int style) {
    // Called once for each bar. The bar count drops in passes that draw nothing as well, which
    // keeps the bracket's end at the same bar line.
    PendingEnding& ending = state.ending;
    if (ending.barsLeft <= 0 || ending.slot != state.slot) return;
    const double y = StaffMiddle(state) - std::round(ending.yOffset * g_itemScaleY);
    // PaintStaffStart sets lastBarX to the left margin, so equality means the first bar of the
    // staff. The line then starts four staff spaces in: margin 40 and staff space 8 give 72.
    const double from =
        previousX == state.leftMargin ? previousX + 4 * state.staffSpace : previousX;
    const bool last = ending.barsLeft == 1;
    const double to = last ? barX - state.staffSpace : barX;
    if (state.drawn) {
        SetOutputColour(ending.colour);
        HorizontalLine(from, y, to - from);
        // The final bar stops one staff space short of the bar line and, for a nonzero bar style,
        // gets a hook of 12 downward; the primitives count y upward, hence the minus.
        if (last && style != 0) {
            ScoreDraw_MoveTo(to, -y);
            ScoreDraw_LineBy(0, -12, 0.4);
        }
        SetOutputColour(state.colour);
    }
    --ending.barsLeft;
}

// Puts back the pass-end time signature before stopping, for system ends that do not complete a
// row.
void EndPassKeepingTime(PainterState& state) {
    state.timeNumerator = state.passEndTimeNumerator;
    state.timeCode = state.passEndTimeCode;
    state.endPass = true;
}

// Closes one staff row: finishes open ties, records the row in the view and paint tables, queues
// its bracket and ends the pass.
void PaintSystemEnd(PainterState& state) {
    // An end mark that opens the pass or directly follows another one closes no staff, so no row
    // may be recorded for it.
    const bool repeated =
        state.elementsInPass == 0 ||
        (state.previousFirstByte >= kMarkEndOfSystem && state.previousFirstByte < kMarkNewPage);
    if (repeated) return EndPassKeepingTime(state);

    for (SpanSlot& span : state.spans) {
        // Started ties are cut off 16 left of the mark, because the chord that would end them is
        // not in this row. Other types keep their slots.
        if (span.record.type != 2 || !span.startTaken) continue;
        SpanRecord record = span.record;
        record.endX = state.x - 16;
        DrawSpanItem(record, state.lineSpacing, state.staffTop, state.stream,
                     state.pageEnd[state.slot], state.slot, state.halfSpace);
        span = SpanSlot{};
    }
    if (g_staffNotSelectable[state.slot]) return EndPassKeepingTime(state);

    const int left = static_cast<int>(state.leftMargin);
    const int middle = static_cast<int>(StaffMiddle(state));
    int32_t& k = state.flags->rowCount;
    // The view rows hold 128 entries; rows beyond them are not recorded.
    if (k >= 0 && k < kViewRows) {
        const StaffRow row{left, state.slot, middle, state.system};
        const StaffRow& entry = g_staffRows[k];
        // An unchanged row is stepped over, so repainting the same layout does not raise
        // rowsChanged.
        if (k < g_viewRowCount && entry.left == row.left && entry.slot == row.slot &&
            entry.middle == row.middle) {
            ++k;
        } else {
            g_staffRows[k] = row;
            state.flags->rowsChanged = true;
            ++k;
            // Cuts off the entries after a changed row, so they are written anew: if row 1 of 4
            // moves, the count falls to 2 and rows 2 and 3 no longer match as recorded.
            g_viewRowCount = k;
        }
    }
    // Has to come before the paint row count is raised below, as the bracket is filed under this
    // row's index.
    if (state.drawn && state.brackets)
        QueueStaffBracket(g_paintRowCount, *state.brackets, *state.layout, state.leftMargin,
                          state.staffTop, StaffBottom(state));
    // The painted rows hold 67 entries; the count stops there.
    if (g_paintRowCount < kPaintRows) {
        g_rowMiddle[g_paintRowCount] = middle;
        g_rowLastElement[g_paintRowCount] = state.ordinal;
        ++g_paintRowCount;
    }
    state.nextStaffTop = StaffBottom(state) + 62;
    // The first completed row names the slot that heads a system; PaintStaffStart compares against
    // it to recognise a new block.
    if (!state.rowCompleted) {
        state.rowCompleted = true;
        state.systemFirstSlot = state.slot;
    }
    state.endPass = true;
}

}  // namespace

// Sorts the mark by its first byte: the end-of-system range closes the row, new-page marks and
// above add no drawn bar line, and the rest are bar lines. Tuplets are closed for all three, beams
// for all but the system end.
void PaintMarkElement(PainterState& state) {
    const uint8_t first = state.stream[state.offset];
    const bool systemEnd = first >= kMarkEndOfSystem && first < kMarkNewPage;
    FlushBeamsAndTuplets(state, !systemEnd);
    if (systemEnd) return PaintSystemEnd(state);
    // Saved before lastBarX is replaced, because the ending bracket runs from the old bar line to
    // the new one.
    const double previousBarX = state.lastBarX;
    if (first >= kMarkNewPage) {
        RememberBarLine(0, StaffBottom(state));
        ContinueEnding(state, previousBarX, previousBarX, first >> 3);
        return;
    }
    int barX = static_cast<int>(state.lastBarX), style = 0;
    const double x = PaintBarLine(state, &barX, &style);
    state.lastBarX = barX;
    RememberBarLine(x, StaffBottom(state));
    ContinueEnding(state, previousBarX, barX, style);
}

// Places a staff from its stored position, records its edges and draws its lines. The order
// matters: margin and length come first, since the ordinal, row tables, bar number and extents
// below build on them.
void PaintStaffStart(PainterState& state) {
    const int32_t payload = state.offset + ItemPayloadOffset(g_scoreFormatVersion);
    // An item too short for its two values is recorded and skipped.
    if (payload + 4 > state.offset + state.length) {
        AddObjectRef(-50, -49, static_cast<int>(state.staffTop),
                     static_cast<int>(state.staffTop + 8), ElementRow(state), state.slot,
                     state.offset);
        return;
    }
    const uint8_t* p = state.stream + payload;
    // Signed little-endian values; the floor of the value plus one half then rounds halves upward,
    // so 25 at scale 0.5 gives 12.5 and becomes 13.
    const int16_t rawX = static_cast<int16_t>(p[0] | p[1] << 8);
    const int16_t rawY = static_cast<int16_t>(p[2] | p[3] << 8);
    const double x = std::floor(rawX * g_pageTextScaleX + 0.5);
    const double y = std::floor(rawY * g_pageTextScaleX + 0.5);
    state.staffTop = y;

    const PageLayout& layout = *state.layout;
    const int slot = state.slot;
    // A block starts with the first staff, with each return of the system's first slot, or just
    // after a staff that is not selectable. Other staves reuse the stored margin.
    const bool newBlock = !state.rowCompleted || slot == state.systemFirstSlot ||
                          (slot > 1 && g_staffNotSelectable[slot - 1]);
    if (newBlock) {
        state.leftMargin = x;
        double length = 0;
        const int first = g_paintRowCount;
        const int rows = std::min<int>(layout.staffRecordCount, kPageStaffRecordRoom);
        // Takes the furthest right edge among the consecutive records in the group of this row.
        // With right 1100, offset 100, 80 percent and margin 50, a record gives 1000 * 0.8 - 50 =
        // 750. If the row has no record, the length stays 0.
        for (int r = first;
             r >= 0 && r < rows && layout.staffRecords[r].group == layout.staffRecords[first].group;
             ++r) {
            const double right =
                (layout.staffRecords[r].right - layout.offsetX) * g_pageScalePercent / 100 -
                state.leftMargin;
            length = std::max(length, std::round(right));
        }
        state.staffLineLength = length;
        state.systemLeft = x;
        state.systemTop = y;
    } else {
        // Every pass starts at the page's default margin: the staves below
        // the first take their block's margin back.
        state.leftMargin = state.systemLeft;
    }
    // Without stored element places the line length comes from the view: width 1000 at zoom 1 with
    // margin 60 leaves 900. This replaces the length found above.
    if (layout.elementPlaceCount == 0)
        state.staffLineLength = g_pageViewWidth / g_scoreZoom - 40 - state.leftMargin;
    state.x = state.leftMargin + 8;
    const int top = static_cast<int>(state.staffTop);
    // The item has a placement entry of its own: the ordinal keeps in step
    // with the objects (its stored place is not a position).
    if (layout.elementPlaceCount > 0 && state.ordinal < layout.elementPlaceCount)
        state.ordinal = std::min(state.ordinal + 1, 4095);
    AddObjectRef(-50, -49, top, top + 8, ElementRow(state), slot, state.offset);
    if (g_staffNotSelectable[slot]) return;

    const int row = g_paintRowCount;
    state.colour = row == g_currentRow ? 7 : state.defaultColour;
    SetOutputColour(state.colour);
    g_barLinePointCount = 0;
    // Written before the row is finished; the name labels look the slot up by row.
    if (row < kViewRows) g_staffRows[row].slot = slot;
    const bool skeleton = state.drawn && !state.flags->suppressStaffLines;
    // Joins this staff to the top of its system at the left margin. The first staff has nothing
    // above it to join.
    if (skeleton && slot != state.systemFirstSlot && state.rowCompleted) {
        SetOutputColour(state.defaultColour);
        ScoreDraw_MoveTo(state.leftMargin, -StaffBottom(state));
        ScoreDraw_LineTo(state.leftMargin, -state.systemTop, 0.4);
        SetOutputColour(state.colour);
    }
    if (row < kPaintRows) {
        g_rowLeft[row] = static_cast<int32_t>(state.leftMargin);
        g_rowRight[row] = static_cast<int32_t>(state.leftMargin + state.staffLineLength);
        g_rowFirstElement[row] = state.ordinal;
    }
    if (skeleton) {
        if (newBlock) {
            const int bar = FindBarAtPosition(g_currentPage - 1, slot, state.offset, state.layout);
            // The first bar goes without a number, and staves inside a block do not repeat it.
            if (bar >= 2) {
                WCHAR text[16];
                FormatText(text, 16, u"%d", bar);
                DrawScoreText(state.colour, text, kBarNumberStyle, true, false, true, -1,
                              state.leftMargin, -(state.staffTop - 14));
            }
        }
        // Staves of fewer than four lines are spread out: three lines at spacing 8 lie at 0, 16
        // and 32.
        const double spacing = state.lineCount < 4 ? 2 * state.lineSpacing : state.lineSpacing;
        for (int line = 0; line < state.lineCount; ++line)
            HorizontalLine(state.leftMargin, state.staffTop + line * spacing,
                           state.staffLineLength);
    }
    if (row < kPaintRows) {
        const int middle = static_cast<int>(StaffMiddle(state));
        // The row's band is centred on the staff, 40 each way when the image strip is hidden:
        // middle 200 gives 160 to 240.
        const int half = g_imageStripHeight != kStripHidden ? g_imageStripHeight / 2 : 40;
        g_rowTop[row] = middle - half;
        g_rowBottom[row] = middle + half;
    }
    WidenExtent(g_pageExtent.top, top, true);
    WidenExtent(g_pageExtent.bottom, static_cast<LONG>(StaffBottom(state)), false);
    WidenExtent(g_pageExtent.left, static_cast<LONG>(state.leftMargin), true);
    WidenExtent(g_pageExtent.right, static_cast<LONG>(state.leftMargin + state.staffLineLength),
                false);
    // Marks the next bar as the staff's first; ContinueEnding tests for exactly this value.
    state.lastBarX = state.leftMargin;
}
