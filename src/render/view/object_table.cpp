// The object table, view rows, bar-line points and notehead flags.
#include "render/view/object_table.h"

#include <algorithm>

#include "render/render.h"
#include "score/model.h"
#include "score/render_services.h"

namespace {

void WidenRow(int row, int y1, int y2) {
    // Rows beyond the tables widen nothing.
    if (row < 0 || row >= kPaintRows) return;
    // A box whose y1 is 0 or less leaves the row's top alone but still lowers its bottom. A box
    // from 100 to 140 gives a top of at most 99 and a bottom of at least 141.
    if (y1 > 0) g_rowTop[row] = std::min(g_rowTop[row], y1 - 1);
    g_rowBottom[row] = std::max(g_rowBottom[row], y2 + 1);
}

// The minimum size applies to the stored box only: x1 = 10 with x2 = 11, or even x2 = 5, is stored
// as 10 to 12.
void StoreBox(ScoreObjectRef& entry, int x1, int x2, int y1, int y2) {
    entry.x1 = static_cast<int16_t>(x1);
    entry.x2 = static_cast<int16_t>(std::max(x2, x1 + 2));
    entry.y1 = static_cast<int16_t>(y1);
    entry.y2 = static_cast<int16_t>(std::max(y2, y1 + 2));
}

bool ValidSlot(int slot) {
    return slot >= 0 && slot < kStreamSlots;
}

}  // namespace

void AddObjectRef(int x1, int x2, int y1, int y2, int row, int slot, int offset) {
    // The count is also the next free index. Clamping it sends a full table to the spare entry, so
    // g_objectTable needs one entry more than kObjectTableEntries.
    const int index = std::clamp<int>(g_objectCount, 0, kObjectTableEntries);
    ScoreObjectRef& entry = g_objectTable[index];
    StoreBox(entry, x1, x2, y1, y2);
    entry.slot = slot;
    entry.offset = offset;
    entry.row = row;
    if (index < kObjectTableEntries) g_objectCount = static_cast<int16_t>(index + 1);
    WidenRow(row, y1, y2);
}

void SetObjectRef(int x1, int x2, int y1, int y2, int row, int index) {
    if (index < 0 || index > kObjectTableEntries) return;
    ScoreObjectRef& entry = g_objectTable[index];
    StoreBox(entry, x1, x2, y1, y2);
    entry.row = row;
    // Extents only grow: moving an entry to a smaller box or another row does not shrink what it
    // widened before.
    WidenRow(row, y1, y2);
}

int FindViewRow(int system, int slot) {
    const int rows = std::clamp(g_viewRowCount, 0, kViewRows);
    for (int r = 0; r < rows; ++r) {
        if (g_staffRows[r].system == system && g_staffRows[r].slot == slot) {
            g_currentRowRef = r + 4;
            return r + 4;
        }
    }
    // A miss returns the count without the shift by 4 and leaves g_currentRowRef as it was.
    return g_viewRowCount;
}

bool StavesShareInstrument(int row, const PageLayout& layout) {
    // Row 0 has no row above it. The other limits keep both the layout record and the view row
    // within their tables.
    if (row < 1 || row >= layout.staffRecordCount || row >= kPageStaffRecordRoom || row >= kViewRows)
        return false;
    if (layout.staffRecords[row].group != layout.staffRecords[row - 1].group) return false;
    const int above = g_staffRows[row - 1].slot;
    const int below = g_staffRows[row].slot;
    if (!ValidSlot(above) || !ValidSlot(below)) return false;
    const WCHAR* nameAbove = g_staffNames[above];
    const WCHAR* nameBelow = g_staffNames[below];
    const bool sameKind = g_staffTablature[above] == g_staffTablature[below];
    // One name is enough to let the names decide; a named staff never matches an unnamed one,
    // because they differ at the first character. The small-staff flag plays no part here.
    if (nameAbove[0] || nameBelow[0]) {
        bool sameName = true;
        for (int i = 0; i <= kStaffNameUnits && sameName; ++i) {
            sameName = nameAbove[i] == nameBelow[i];
            if (!nameAbove[i]) break;
        }
        return sameName && sameKind && g_staffLineCount[above] == g_staffLineCount[below];
    }
    // Without names, staves of up to three lines count as alike: 1 and 3 lines match, 3 and 5 do
    // not.
    const bool lines = g_staffLineCount[above] == g_staffLineCount[below] ||
                       (g_staffLineCount[above] <= 3 && g_staffLineCount[below] <= 3);
    return sameKind && lines && g_staffSmall[above] == g_staffSmall[below];
}

void ClearHeadSelection() {
    std::fill(std::begin(g_headSelection), std::end(g_headSelection), uint8_t{0});
}

void SelectOnlyHead(int index) {
    ClearHeadSelection();
    if (index >= 0 && index < kChordHeads) g_headSelection[index] = 1;
}

void RememberBarLine(double x, double y) {
    // The count stops at kBarLinePoints - 1, so once it is reached each further point overwrites
    // the last slot.
    const int index = std::clamp(g_barLinePointCount, 0, kBarLinePoints - 1);
    g_barLinePointsX[index] = x;
    g_barLinePointsY[index] = y;
    if (index < kBarLinePoints - 1) g_barLinePointCount = index + 1;
}
