// INTERIM: the renderer's object and row tables, zoom and view origin, the
// page painter, the refresh and the invalidation helpers, kept here until the
// drawing layer, the object table and the page painter are built.
// PaintScorePage draws nothing: it only fills the tables from the current
// page's streams and element places, in the order the page builder writes
// placement entries (system by system; in each system a row per staff from
// slot 1, every element but the structure marks; then slot 0's texts in no
// row).  The zoom is never snapped for fonts (there are none yet) and the
// image strip is always hidden.
#include "app/globals.h"
#include "platform/win32.h"
#include "render/score_objects.h"
#include "render/view_transform.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/score_session.h"
#include "score/view/score_view_layout.h"
#include "unicode/utils/winstate.h"

// Turns the current page's element streams into a table of boxes and a table of staff rows, and
// uses the row extents to work out which strip of the score window to redraw. PaintScorePage
// rebuilds both tables from scratch, and RefreshScoreView runs it before invalidating the window.
// The row helpers and StavesShareInstrument trust only rows below g_viewRowCount, so they do
// nothing useful until a paint has filled the tables. Zoom and view origin link score units to
// window pixels.
ScoreObjectRef g_objectTable[kMaxScoreObjects + 1];
int16_t g_objectCount;
int32_t g_rowCount;
int32_t g_viewRowCount;
int32_t g_rowEnd[kMaxViewRows];
int32_t g_rowTop[kMaxViewRows];
int32_t g_rowBottom[kMaxViewRows];
int32_t g_rowLeft[kMaxViewRows];
int32_t g_rowRight[kMaxViewRows];
int32_t g_rowSystem[kMaxViewRows];
int32_t g_rowSlot[kMaxViewRows];
int32_t g_rowMiddle[kMaxViewRows];
uint8_t g_headSelection[kMaxHeads];

double g_scoreZoom = 1.33;
double g_viewOriginX;
double g_viewOriginY;

void ClearHeadSelection() {
    for (uint8_t& flag : g_headSelection) flag = 0;
}

void SelectOnlyHead(int32_t index) {
    ClearHeadSelection();
    if (index >= 0 && index < kMaxHeads) g_headSelection[index] = 1;
}

// Compares a row only with the one directly above it in the same system. If either staff has a
// name, the names must match exactly, so a named and an unnamed staff never match; two unnamed
// staves are judged by line count and size instead.
bool StavesShareInstrument(int32_t row, const PageLayout*) {
    if (row < 1 || row >= g_viewRowCount || row >= kMaxViewRows) return false;
    if (g_rowSystem[row] != g_rowSystem[row - 1]) return false;
    const int32_t a = g_rowSlot[row - 1], b = g_rowSlot[row];
    if (a < 0 || a >= kStreamSlots || b < 0 || b >= kStreamSlots) return false;
    const bool tablatureAlike = (g_staffTablature[a] != 0) == (g_staffTablature[b] != 0);
    if (g_staffNames[a][0] || g_staffNames[b][0]) {
        const WCHAR* x = g_staffNames[a];
        const WCHAR* y = g_staffNames[b];
        while (*x && *x == *y) ++x, ++y;
        // The loop stops at the first difference or at the end of x, so equal characters here mean
        // both strings ended together.
        return *x == *y && tablatureAlike && g_staffLineCount[a] == g_staffLineCount[b];
    }
    // Staves of up to three lines count as alike: 1 and 3 lines match, 3 and 5 do not.
    const bool linesAlike = g_staffLineCount[a] == g_staffLineCount[b] ||
                            (g_staffLineCount[a] <= 3 && g_staffLineCount[b] <= 3);
    return tablatureAlike && linesAlike && (g_staffSmall[a] != 0) == (g_staffSmall[b] != 0);
}

namespace {

// Limits the value first because converting an out-of-range double to int16_t is undefined; the
// fraction is cut towards zero.
int16_t Clamp16(double value) {
    if (value > 32767) return 32767;
    if (value < -32768) return -32768;
    return static_cast<int16_t>(value);
}

// One object, its box from its element place (page pixels to score units).
void AddObject(int32_t slot, int32_t offset, int32_t row) {
    // The object count doubles as the index into g_elementPlaces, so objects must be added in the
    // order the places were written, and skipped marks must not take an index.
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
    if (row >= 0 && row < kMaxViewRows) {
        // A box starting at 0 or above the page, including the default box, does not move the
        // row's top. Both extents use the box before it is widened to the minimum size.
        if (ref.y1 > 0 && ref.y1 - 1 < g_rowTop[row]) g_rowTop[row] = ref.y1 - 1;
        if (ref.y2 + 1 > g_rowBottom[row]) g_rowBottom[row] = ref.y2 + 1;
    }
    if (ref.x2 < ref.x1 + 2) ref.x2 = static_cast<int16_t>(ref.x1 + 2);
    if (ref.y2 < ref.y1 + 2) ref.y2 = static_cast<int16_t>(ref.y1 + 2);
    // Once the table is full the count stays at 4096, and further objects overwrite the spare
    // entry.
    g_objectTable[index < kMaxScoreObjects ? index : kMaxScoreObjects] = ref;
    if (index < kMaxScoreObjects) ++g_objectCount;
}

bool IsStructureMark(uint8_t byte) {
    return byte == kMarkEndOfSystem || byte == kMarkNewPage || byte == kMarkEndOfScore;
}

// g_currentPage counts from 1, so used as an index it gives the start of the next page, which is
// where this one ends. The last page runs to the end of the stream.
int32_t PageEnd(int32_t slot) {
    return g_currentPage < g_pageCount ? g_pageStartTable[g_currentPage][slot]
                                       : g_staffStreamLengths[slot];
}

}  // namespace

void PaintScorePage(HDC, const RECT*, uint32_t) {
    // Emptied before the page check, so an invalid page number leaves empty tables and not those
    // of the previous page.
    g_objectCount = 0;
    g_rowCount = g_viewRowCount = 0;
    if (g_currentPage < 1 || g_currentPage > g_pageCount || g_currentPage > kMaxPages) return;
    const int32_t page = g_currentPage - 1;
    const double scale = g_pageScalePercent / 100;
    int32_t cursor[kStreamSlots];
    for (int32_t slot = 0; slot < kStreamSlots; ++slot) cursor[slot] = g_pageStartTable[page][slot];

    // The cursors carry over from system to system; the loop ends when no staff has anything left
    // on this page.
    for (int32_t system = 0; g_viewRowCount < kMaxViewRows; ++system) {
        bool more = false;
        for (int32_t slot = 1; slot < g_staffCount && slot < kStreamSlots; ++slot)
            more |= g_staffStreams[slot] && cursor[slot] < PageEnd(slot) &&
                    g_staffStreams[slot][cursor[slot]] != kMarkNewPage &&
                    g_staffStreams[slot][cursor[slot]] != kMarkEndOfScore;
        if (!more) break;
        // A staff whose stream has run out still gets a row, which keeps the rows per system
        // constant: with g_staffCount 3, system 2 starts at row 4.
        for (int32_t slot = 1; slot < g_staffCount && slot < kStreamSlots; ++slot) {
            const int32_t row = g_viewRowCount;
            if (row >= kMaxViewRows) break;
            double middle = 0, left = 0, right = 0;
            if (row < g_staffRecordCount) {
                const PageStaffRecord& r = g_pageStaffRecords[row];
                middle = (r.top + r.bottom) / 2.0 * scale;
                left = r.left * scale;
                right = r.right * scale;
            }
            g_rowSlot[row] = slot;
            g_rowSystem[row] = system;
            g_rowMiddle[row] = static_cast<int32_t>(middle);
            g_rowLeft[row] = static_cast<int32_t>(left);
            g_rowRight[row] = static_cast<int32_t>(right);
            // AddObject only widens this starting extent, so it must be set first. A middle of 100
            // gives 60 to 140, and an object with y1 50 then moves the top to 49.
            g_rowTop[row] = g_rowMiddle[row] - 40;
            g_rowBottom[row] = g_rowMiddle[row] + 40;
            const uint8_t* stream = g_staffStreams[slot];
            const int32_t end = stream ? PageEnd(slot) : 0;
            while (cursor[slot] < end) {
                const int32_t offset = cursor[slot];
                const int32_t size =
                    ScoreElementLengthIn(stream, end, offset, g_scoreFormatVersion);
                // A zero length gives no way to step on; moving the cursor to the end keeps the
                // system loop from meeting the same element again.
                if (size == 0) {
                    cursor[slot] = end;
                    break;
                }
                cursor[slot] += size;
                // The cursor has already passed the mark, so the next system starts with the
                // element after it.
                if (stream[offset] == kMarkEndOfSystem) break;
                if (!IsStructureMark(stream[offset])) AddObject(slot, offset, row);
            }
            g_rowEnd[row] = g_objectCount;
            g_rowCount = g_viewRowCount = row + 1;
        }
    }
    // Texts come last and with row -1, so they lie beyond the last g_rowEnd and widen no row.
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

// Converts a pixel position to score units at the zoom in force now: x 134 at zoom 1.33 gives 100.
void SetViewOrigin(int32_t x, int32_t y) {
    g_viewOriginX = (x - 1) / g_scoreZoom;
    g_viewOriginY = (y - 1) / g_scoreZoom;
}

// Snaps a zoom close to 1, 1.33 or 2 to that exact value, so 1.995 becomes 2. The zoom must not be
// 0, since SetViewOrigin divides by it.
void SetScoreZoom(bool repaint, double zoom) {
    if (zoom >= 0.99 && zoom <= 1.01) {
        zoom = 1.0;
    } else if (zoom >= 1.99 && zoom <= 2.01) {
        zoom = 2.0;
    } else if (zoom >= 1.32 && zoom <= 1.34) {
        zoom = 1.33;
    }
    g_scoreZoom = zoom;
    g_scoreViewDepth = -1;
    UpdateScoreViewLayout(false, false);
    if (repaint) {
        // Makes the row helpers reject all rows until PaintScorePage has rebuilt the tables.
        g_viewRowCount = 0;
        if (IsRealHandle(g_hwndScoreView) && IsWindowVisible(g_hwndScoreView))
            InvalidateRect(g_hwndScoreView, nullptr, FALSE);
        UpdateScoreTitles(u"");
    }
}

int32_t RefreshScoreView() {
    if (g_pageCount >= 1) {
        RECT area{0, 0, 100, 100};
        PaintScorePage(nullptr, &area, kPaintRepaintAll);
    }
    if (IsRealHandle(g_hwndScoreView) && IsWindowVisible(g_hwndScoreView))
        InvalidateRect(g_hwndScoreView, nullptr, FALSE);
    return 0x10000;
}

namespace {

int32_t ToWindow(double value, double origin) {
    return static_cast<int32_t>((value + origin) * g_scoreZoom);
}

// Takes y growing upwards, while the window's y grows downwards; negating also swaps the two
// edges, so y0 must be the lower one.
void ForceRedraw(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (IsRealHandle(g_hwndScoreView)) Window_ForceRedraw(g_hwndScoreView, x0, -y1, x1, -y0);
}

// Adds 64 score units above and below the row. With extent 60 to 140, origin 0 and zoom 1, y runs
// from -205 to 4, which ForceRedraw turns into window y -4 to 205.
void RowRedraw(int32_t row, int32_t x0, int32_t x1) {
    if (row < 0 || row >= g_viewRowCount || row >= kMaxViewRows) return;
    ForceRedraw(x0,
                static_cast<int32_t>((-64 - g_rowBottom[row] + g_viewOriginY) * g_scoreZoom) - 1,
                x1, static_cast<int32_t>((64 - g_rowTop[row] + g_viewOriginY) * g_scoreZoom));
}

}  // namespace

void InvalidateStaffRow(int32_t row) {
    RowRedraw(row, 0, 8191);
}

// Stops at 4096, so it covers a narrower strip than InvalidateStaffRow.
void InvalidateStaffRowFull(int32_t row) {
    RowRedraw(row, 0, 4096);
}

void InvalidateStaffRowFromLeft(int32_t row) {
    RowRedraw(row, static_cast<int32_t>(g_viewOriginX * g_scoreZoom), 8191);
}

void InvalidateScoreRect(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    ForceRedraw(ToWindow(x0, g_viewOriginX), ToWindow(y0, g_viewOriginY),
                ToWindow(x1, g_viewOriginX), ToWindow(y1, g_viewOriginY));
}
