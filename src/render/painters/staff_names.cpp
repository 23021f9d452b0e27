/*
 * Draws the names beside the staves and the brackets around rows that share an instrument, and
 * works out the label rectangles and the image strip's frame. Painting labels the single rows
 * first and then empties the bracket queue, where the last row of each instrument brings its
 * bracket and, if flagged, a group label. Both kinds of label go through one routine, told apart
 * by whether a y is given. The slots and middles come from the shared row table, which has to be
 * filled beforehand.
 */
#include "render/painters/staff_names.h"

#include <algorithm>
#include <cstdlib>

#include "app/shell_settings.h"
#include "render/drawing/primitives.h"
#include "render/symbols/text.h"
#include "render/view/object_table.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/page/staff_geometry.h"
#include "score/render_services.h"
#include "score/view/score_view_state.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"
#include "unicode/utils/winstate.h"

RECT g_staffLabelRects[kViewRows];

namespace {

constexpr UINT IDS_STAFF = 302;
constexpr UINT IDS_STAFF_SHORT = 303;
constexpr int kNameBuffer = 256;

// The row shares its instrument with the row above or the row below.
bool RowIsGrouped(int row, const PageLayout& layout) {
    return StavesShareInstrument(row, layout) || StavesShareInstrument(row + 1, layout);
}

// Rows the row tables can answer for: the painted-row tables are shorter
// than g_staffRows.
bool RowInTables(int row) {
    return row >= 0 && row < kPaintRows && row < kViewRows;
}

int ShadedOrBlack(bool performanceMode) {
    return g_shadeUnhighlighted && !performanceMode ? 3 : 7;
}

}  // namespace

// With y zero the label belongs to the row and is placed from its middle; any other y is the
// upward baseline of a group label. Rows outside the tables and slots outside the valid range draw
// nothing.
void DrawStaffNameLabel(int colour, int style, int row, const PageLayout& layout,
                        bool performanceMode, int y) {
    if (!RowInTables(row)) return;
    const int32_t slot = g_staffRows[row].slot;
    if (slot < 1 || slot >= kStreamSlots) return;

    const bool groupLabel = y != 0;
    const bool content =
        groupLabel ? IsStaffGroupVisible(row, layout) : StaffHasPageContent(row);
    const WCHAR* name = content ? g_staffNames[slot] : GetStaffDisplayName(slot);
    const bool screen = !g_printing;

    WCHAR fallback[kNameBuffer] = {};
    const bool current = row == g_currentRow || row == g_currentRowRef - 4;
    // On screen the current row is never left blank: a missing name becomes the library word and
    // the slot number, in colour 3 instead of 7. Other rows without a name are skipped.
    if (screen && !groupLabel && current && (!name || !name[0])) {
        WCHAR word[kNameBuffer] = {};
        LoadLibraryText(content ? IDS_STAFF : IDS_STAFF_SHORT, word, kNameBuffer);
        FormatText(fallback, kNameBuffer, u"%s %d", word, slot);
        name = fallback;
        if (colour == 7) colour = 3;
    }
    if (!name || !name[0]) return;
    // Comes after the fallback, so on screen performance mode also overrides its colour 3.
    if (performanceMode && screen) colour = 7;

    const int indent = RowIsGrouped(row, layout) ? 10 : 0;
    double baseline = -static_cast<double>(g_staffRows[row].middle) - 4;
    if (groupLabel) {
        baseline = y;
        const int currentRow = g_currentRow;
        if (screen && RowInTables(currentRow)) {
            // The current row's band would hide the group label.
            const int band = g_imageStripHeight == kStripHidden ? 80 : g_imageStripHeight / 2;
            // Turns the upward y into a downward height: y -206 gives 200. With the strip hidden
            // the band is 80, so a current row whose middle is 190 is 10 away, under 40, and the
            // label is left out.
            const double distance = (-6.0 - y) - g_rowMiddle[currentRow];
            if (std::abs(distance) < band / 2.0) return;
        }
    }
    // Keeps room for the bracket on grouped rows without leaving the page: left 60 gives 60 - 10 -
    // 9 + 7 = 48, and a small left stops at 31.
    const int right = std::max(g_staffRows[row].left - indent - 9, 24) + 7;
    DrawScoreText(colour, name, style, true, true, true, -1, right, baseline);
}

void PaintStaffNamesAndBrackets(BracketQueue& queue) {
    const PageLayout& layout = g_pageLayout;
    const bool performanceMode = g_performanceMode != 0;
    const int rows = std::min({g_paintRowCount, kPaintRows, kViewRows});
    if (!g_measureOnly) {
        for (int r = 0; r < rows; ++r) {
            if (performanceMode && (r < g_performanceFirstRow || r > g_performanceLastRow))
                continue;
            // The rows of an instrument share its group label; only the row
            // being edited shows its own name, and only on screen.
            if (RowIsGrouped(r, layout) && (g_printing || r != g_currentRow)) continue;
            int colour;
            // The referenced row is tested first, so it gets 56 even when it is also the current
            // row.
            if (r == g_currentRowRef - 4)
                colour = 56;
            else if (r == g_currentRow)
                colour = 7;
            else
                colour = ShadedOrBlack(performanceMode);
            DrawStaffNameLabel(colour, kStaffNameStyle, r, layout, performanceMode, 0);
        }
    }

    // Runs in a measuring pass too: records are taken off before any test, so the queue is empty
    // afterwards and no bracket is left for the next paint.
    while (!queue.empty()) {
        const PendingBracket record = queue.back();
        queue.pop_back();
        if (g_measureOnly || !RowInTables(record.row)) continue;
        // Each row may have queued a record, but only the last row of an instrument draws, which
        // leaves one bracket for each group.
        if (!StavesShareInstrument(record.row, layout) ||
            StavesShareInstrument(record.row + 1, layout))
            continue;
        const int colour = ShadedOrBlack(performanceMode);
        Colour_Set(colour);
        const double d = record.groupTop - record.bottom;  // negative: y grows downward
        // The group's middle with y upward: top 100 and bottom 300 give d = -200 and centre -300 +
        // 100 = -200.
        const double centre = -record.bottom - d / 2;
        DrawBracketGlyph(static_cast<int>(record.x - 10), centre - 0.5, d * 2.21);
        if (record.groupStart)
            DrawStaffNameLabel(colour, record.labelWords[0], record.row, layout, performanceMode,
                               static_cast<int>(centre - 4));
    }
}

// Works from the view rows, not the painted ones, and scales to the zoom. Rectangles past the row
// count keep their former values.
void BuildStaffNameLabels() {
    const PageLayout& layout = g_pageLayout;
    const double zoom = g_scoreZoom;
    const int rows = std::clamp<int32_t>(g_viewRowCount, 0, kViewRows);
    for (int i = 0; i < rows; ++i) {
        const StaffRow& row = g_staffRows[i];
        const int right = std::max(RowIsGrouped(i, layout) ? row.left - 12 : row.left - 1, 32);
        RECT rect{static_cast<LONG>(5 * zoom), static_cast<LONG>((row.middle - 11) * zoom),
                  static_cast<LONG>(right * zoom), static_cast<LONG>((row.middle + 13) * zoom)};
        // A narrow margin would leave too little width: at zoom 1 a right edge of 32 is under 5 +
        // 32, so the rectangle becomes 0 to 32.
        if (rect.right < rect.left + 32) {
            rect.left = 0;
            rect.right = 32;
        }
        g_staffLabelRects[i] = rect;
    }
}

// Fills the area right of the strip first, because the edge lines drawn afterwards lie partly on
// it. The lines begin at staggered heights but share the end y - h.
void DrawImageStripFrame(int x, int y) {
    const int width = g_pageViewWidth;
    const int h = ImageStripHeight() + 2;
    Colour_Set(27);
    Plot_FilledRectangle(x + width, y, 8191, -8191, nullptr);
    const struct {
        int colour, x, y;
    } lines[] = {{7, x - 1, y + 1},         {7, x, y + 1},
                 {4, x + 1, y + 1},         {3, x + width - 1, y - 1},
                 {1, x + width, y - 1},     {2, x + width + 1, y - 2},
                 {2, x + width + 2, y - 2}, {4, x + width + 3, y - 3},
                 {4, x + width + 4, y - 3}};
    for (const auto& line : lines) {
        Colour_Set(line.colour);
        Draw_MoveTo(line.x, line.y, nullptr);
        Draw_LineTo(line.x, y - h, 0, kCapsRound, nullptr);
    }
}
