// INTERIM: the page painter is not built.  PaintScorePage draws nothing: it
// only fills the object and row tables from the current page's streams and
// element places, in the order the page builder writes placement entries
// (system by system; in each system a row per staff from slot 1, every
// element but the structure marks; then slot 0's texts in no row).
#include "render/render.h"
#include "render/view/page_painter.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/score_session.h"

namespace {

// Saturates instead of wrapping, then cuts the fraction: 40000 becomes 32767 and 12.9 becomes 12.
int16_t Clamp16(double value) {
    if (value > 32767) return 32767;
    if (value < -32768) return -32768;
    return static_cast<int16_t>(value);
}

// One object, its box from its element place (page pixels to score units).
void AddObject(int32_t slot, int32_t offset, int32_t row) {
    // The object count also picks the element place, so objects must be added in exactly the order
    // in which the places were written. One element too many or too few would give every later
    // object its neighbour's box.
    const int32_t index = g_objectCount;
    const double scale = g_pageScalePercent / 100;
    ScoreObjectRef ref{0, 2, 0, 2, slot, offset, row};
    if (index < g_elementPlaceCount) {
        const ElementPlace& p = g_elementPlaces[index];
        ref.x1 = Clamp16(p.x1 * scale);
        ref.x2 = Clamp16(p.x2 * scale);
        ref.y1 = Clamp16(p.y1 * scale);
        ref.y2 = Clamp16(p.y2 * scale);
    }
    // The row extents take the box before it is widened to 2 by 2. Row -1, used for the texts of
    // slot 0, fails this test and widens nothing.
    if (row >= 0 && row < kPaintRows) {
        if (ref.y1 > 0 && ref.y1 - 1 < g_rowTop[row]) g_rowTop[row] = ref.y1 - 1;
        if (ref.y2 + 1 > g_rowBottom[row]) g_rowBottom[row] = ref.y2 + 1;
    }
    if (ref.x2 < ref.x1 + 2) ref.x2 = static_cast<int16_t>(ref.x1 + 2);
    if (ref.y2 < ref.y1 + 2) ref.y2 = static_cast<int16_t>(ref.y1 + 2);
    g_objectTable[index < kObjectTableEntries ? index : kObjectTableEntries] = ref;
    if (index < kObjectTableEntries) ++g_objectCount;
}

// These marks have no element place, so they must not reach AddObject, where they would use up an
// index.
bool IsStructureMark(uint8_t byte) {
    return byte == kMarkEndOfSystem || byte == kMarkNewPage || byte == kMarkEndOfScore;
}

// Pages count from 1 but the start table from 0, so entry g_currentPage is the start of the next
// page. Of three pages, page 2 runs from entry 1 to entry 2, and page 3 runs to the end of the
// stream.
int32_t PageEnd(int32_t slot) {
    return g_currentPage < g_pageCount ? g_pageStartTable[g_currentPage][slot]
                                       : g_staffStreamLengths[slot];
}

}  // namespace

void PaintScorePage(HDC, const RECT*, uint32_t) {
    // The counts are cleared before the page is checked, so an invalid page leaves empty tables
    // rather than those of the page before.
    g_objectCount = 0;
    g_paintRowCount = g_viewRowCount = 0;
    if (g_currentPage < 1 || g_currentPage > g_pageCount || g_currentPage > kMaxPages) return;
    const int32_t page = g_currentPage - 1;
    const double scale = g_pageScalePercent / 100;
    // One read position per stream, kept from system to system; each pass of the outer loop takes
    // every staff one system further.
    int32_t cursor[kStreamSlots];
    for (int32_t slot = 0; slot < kStreamSlots; ++slot) cursor[slot] = g_pageStartTable[page][slot];

    for (int32_t system = 0; g_viewRowCount < kPaintRows; ++system) {
        bool more = false;
        // A staff has music left unless its cursor is at the page end or on a new-page or
        // end-of-score mark. One such staff is enough for another system, in which every staff
        // gets a row, even one with no elements.
        for (int32_t slot = 1; slot < g_staffCount && slot < kStreamSlots; ++slot)
            more |= g_staffStreams[slot] && cursor[slot] < PageEnd(slot) &&
                    g_staffStreams[slot][cursor[slot]] != kMarkNewPage &&
                    g_staffStreams[slot][cursor[slot]] != kMarkEndOfScore;
        if (!more) break;
        for (int32_t slot = 1; slot < g_staffCount && slot < kStreamSlots; ++slot) {
            const int32_t row = g_viewRowCount;
            if (row >= kPaintRows) break;
            double middle = 0, left = 0, right = 0;
            // A row without a staff record keeps zeros for its middle and edges.
            if (row < g_staffRecordCount) {
                const PageStaffRecord& r = g_pageStaffRecords[row];
                middle = (r.top + r.bottom) / 2.0 * scale;
                left = r.left * scale;
                right = r.right * scale;
            }
            g_staffRows[row] =
                StaffRow{static_cast<int32_t>(left), slot, static_cast<int32_t>(middle), system};
            g_rowMiddle[row] = static_cast<int32_t>(middle);
            g_rowLeft[row] = static_cast<int32_t>(left);
            g_rowRight[row] = static_cast<int32_t>(right);
            // The extents start 40 units either side of the middle, so a middle of 200 gives 160
            // to 240. This must come before the elements are added, because AddObject only widens
            // them.
            g_rowTop[row] = g_rowMiddle[row] - 40;
            g_rowBottom[row] = g_rowMiddle[row] + 40;
            const int32_t first = g_objectCount;
            const uint8_t* stream = g_staffStreams[slot];
            const int32_t end = stream ? PageEnd(slot) : 0;
            while (cursor[slot] < end) {
                const int32_t offset = cursor[slot];
                const int32_t size =
                    ScoreElementLengthIn(stream, end, offset, g_scoreFormatVersion);
                // An element that cannot be measured ends the staff for this page. Moving the
                // cursor to the end keeps the outer loop from finding music here again and adding
                // rows until the table is full.
                if (size == 0) {
                    cursor[slot] = end;
                    break;
                }
                cursor[slot] += size;
                // The cursor is already past the mark, so the next system starts on the element
                // after it.
                if (stream[offset] == kMarkEndOfSystem) break;
                if (!IsStructureMark(stream[offset])) AddObject(slot, offset, row);
            }
            g_rowFirstElement[row] = first;
            // This is one past the row's last object: a first of 5 and three elements give 8, and
            // an empty row has both values equal.
            g_rowLastElement[row] = g_objectCount;
            g_paintRowCount = g_viewRowCount = row + 1;
        }
    }
    if (const uint8_t* texts = g_staffStreams[0]) {
        const int32_t end = PageEnd(0);
        for (int32_t offset = g_pageStartTable[page][0]; offset < end;) {
            const int32_t size = ScoreElementLengthIn(texts, end, offset, g_scoreFormatVersion);
            if (size == 0) break;
            if (!IsStructureMark(texts[offset])) AddObject(0, offset, -1);
            offset += size;
        }
    }
}
