/*
 * Fits the page to its music: it measures the box around the placed elements and staves, moves
 * everything so that the box starts at fixed margins, and sets the page size to match. Positions
 * are held in several places (element places, layout and working staff records, view rows, the
 * insert box and the words inside absolute items), and all must move by the same distance or they
 * drift apart at the next paint. RelayoutScore first paints without a device to fill the tables,
 * then runs the fit, which needs them filled.
 */
#include "score/edit/page_fit.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "app/shell_settings.h"
#include "render/painters/staff_names.h"
#include "render/render.h"
#include "render/symbols/text.h"
#include "render/view/object_table.h"
#include "render/view/page_painter.h"
#include "render/view/transform.h"
#include "score/edit/editing.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"
#include "score/page/staff_geometry.h"
#include "score/render_services.h"
#include "score/view/score_view_layout.h"
#include "score/view/selection.h"

// When 0, FitPageToContent returns at once and the page keeps its size and position.
uint8_t g_autoPageMargins = 1;

namespace {

int32_t Rounded(double value) {
    return static_cast<int32_t>(value + 0.5);
}

void Widen(ContentBox* box, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
    box->x1 = std::min(box->x1, x1);
    box->y1 = std::min(box->y1, y1);
    box->x2 = std::max(box->x2, x2);
    box->y2 = std::max(box->y2, y2);
}

// Width of the staff record's name column in pixels: the rough width from
// the name's length, but never less than the name as it is drawn (the
// staff's own name on a row with music, else its short name), so that a
// fitted page starts with the whole name at its margin.
int32_t NameColumn(const PageLayout& layout, int32_t row) {
    // Works in pixels. With height 68, ten characters and 300 dpi the rough width is 40; a drawn
    // width of 20 with gap 2 gives 22 * 300 / 127, about 51.97, so an ungrouped staff gets 51.
    const PageStaffRecord& record = layout.staffRecords[row];
    const int32_t height = record.bottom - record.top;
    int32_t characters = 0;
    double drawn = 0.0;
    if (row < kViewRows) {
        const int32_t slot = g_staffRows[row].slot;
        if (slot > 0 && slot < kStreamSlots) {
            const WCHAR* shortName = GetStaffDisplayName(slot);
            for (const WCHAR* name = shortName; name && name[characters];) ++characters;
            drawn = std::max(ScoreTextWidth(shortName, kStaffNameStyle),
                             ScoreTextWidth(g_staffNames[slot], kStaffNameStyle));
        }
    }
    const bool grouped = StavesShareInstrument(row, layout) || StavesShareInstrument(row + 1, layout);
    const double dpi = layout.dpi > 0 ? layout.dpi : 300;
    // The first term is a floor of 2 mm, about 24 pixels at 300 dpi, for staves with a short name
    // or none.
    double column =
        std::max(20.0 / (2.0 * (127.0 / dpi)), static_cast<double>(characters) * height / 17.0);
    if (grouped) column += height / 10.0;
    if (drawn > 0.0) {
        const double gap = grouped ? kStaffNameGapMost : 2.0;
        // Text widths are in units of 1/127 inch (0.2 mm), so they are converted to pixels before
        // the comparison.
        column = std::max(column, (drawn + gap) * dpi / 127.0);
    }
    return static_cast<int32_t>(column);
}

// An inverted box: the first Widen replaces all four edges, provided the coordinates lie within
// 0x4000 of zero. If nothing is added, x1 stays greater than x2.
ContentBox EmptyBox() {
    return ContentBox{0x4000, 0x4000, -0x4000, -0x4000};
}

uint16_t ShiftedWord(const uint8_t* word, int32_t units) {
    const int32_t value = (word[0] | word[1] << 8) - units;
    // Content moved past the page's edge stays at the edge instead of
    // wrapping round to a huge position.
    return static_cast<uint16_t>(std::clamp(value, 0, 65535));
}

// The codes of IsPageTextCode plus 13 and 16. These items carry their own page position in the
// stream, so moving their places alone would not move them.
bool IsAbsoluteItem(const uint8_t* element) {
    if (ElementKind(element[0]) != kElementItem) return false;
    switch (element[0] >> 3) {
        case 5:
        case 6:
        case 7:
        case 8:
        case 13:
        case 16:
        case 17:
        case 20:
        case 25:
            return true;
        default:
            return false;
    }
}

// Moves the absolute items of the current page in every stream by (-dx,
// -dy) pixels.  Their places moved by the same amount, so this equals taking
// the words again from the places.
void ShiftAbsoluteItems(int32_t dx, int32_t dy, int32_t dpi) {
    if (g_currentPage < 1 || g_currentPage > g_pageCount || g_currentPage > kMaxPages) return;
    // Pixels become units of 0.2 mm: at 300 dpi, 30 pixels are 12.7 units and round to 13.
    const int32_t unitsX = static_cast<int32_t>(std::lround(dx * 127.0 / dpi));
    const int32_t unitsY = static_cast<int32_t>(std::lround(dy * 127.0 / dpi));
    const int32_t payload = ItemPayloadOffset(g_scoreFormatVersion);
    for (int32_t slot = 0; slot < kStreamSlots; ++slot) {
        uint8_t* stream = g_staffStreams[slot];
        const int32_t length = g_staffStreamLengths[slot];
        if (!stream) continue;
        int32_t offset = g_pageStartTable[g_currentPage - 1][slot];
        // The page ends where the next one starts, or at the stream's end for the last page; the
        // minimum keeps a stale page start from reaching past the stream.
        const int32_t end = g_currentPage < g_pageCount && g_currentPage < kMaxPages
                                ? std::min(g_pageStartTable[g_currentPage][slot], length)
                                : length;
        while (offset >= 0 && offset < end) {
            const int32_t size = ScoreElementLengthIn(stream, length, offset, g_scoreFormatVersion);
            // A length of zero or less would keep the loop at the same offset for good, so the
            // rest of this stream is left alone.
            if (size <= 0) break;
            uint8_t* element = stream + offset;
            // The x and y words are the first four payload bytes, low byte first. An item too
            // short to hold them is stepped over unchanged.
            if (IsAbsoluteItem(element) && size >= payload + 4) {
                const uint16_t x = ShiftedWord(element + payload, unitsX);
                const uint16_t y = ShiftedWord(element + payload + 2, unitsY);
                element[payload] = static_cast<uint8_t>(x & 0xFF);
                element[payload + 1] = static_cast<uint8_t>(x >> 8);
                element[payload + 2] = static_cast<uint8_t>(y & 0xFF);
                element[payload + 3] = static_cast<uint8_t>(y >> 8);
            }
            offset += size;
        }
    }
}

}  // namespace

ContentBox ContentBoundingBox(const PageLayout& layout) {
    ContentBox box = EmptyBox();
    for (int32_t i = 0; i < layout.elementPlaceCount && i < kMaxElementPlaces; ++i) {
        const ElementPlace& place = layout.elementPlaces[i];
        // Entries with a negative x1 don't count towards the box, and FitPageToContent leaves the
        // same entries unmoved.
        if (place.x1 >= 0) Widen(&box, place.x1, place.y1, place.x2, place.y2);
    }
    for (int32_t row = 0; row < layout.staffRecordCount && row < kPageStaffRecordRoom; ++row) {
        const PageStaffRecord& record = layout.staffRecords[row];
        // Half a staff height is added above and below, so a staff from 100 to 168 claims 66 to
        // 202 even without notes outside its lines.
        const int32_t half = (record.bottom - record.top) / 2;
        Widen(&box, record.left - NameColumn(layout, row), record.top - half, record.right,
              record.bottom + half);
    }
    return box;
}

// Covers the same rows as ContentBoundingBox but stops at each staff's left edge. Without staff
// records the box stays inverted.
void MeasureStaffNameColumn(const PageLayout& layout, ContentBox* box) {
    *box = EmptyBox();
    for (int32_t row = 0; row < layout.staffRecordCount && row < kPageStaffRecordRoom; ++row) {
        const PageStaffRecord& record = layout.staffRecords[row];
        const int32_t half = (record.bottom - record.top) / 2;
        Widen(box, record.left - NameColumn(layout, row), record.top - half, record.left,
              record.bottom + half);
    }
}

// Returns true only when something moved or the page size changed; the view has then been laid out
// and painted again.
bool FitPageToContent() {
    PageLayout& layout = g_pageLayout;
    if (!g_autoPageMargins || layout.elementPlaceCount <= 0 || layout.staffRecordCount <= 0 ||
        layout.dpi <= 0)
        return false;
    // Page sizes and margins are in tenths of a millimetre. At 300 dpi the margins of 145, 185 and
    // 130 become 171, 219 and 154 pixels.
    const double tenthsPerPixel = 254.0 / layout.dpi;
    const ContentBox box = ContentBoundingBox(layout);
    const int32_t left = Rounded(145 / tenthsPerPixel);
    const int32_t top = Rounded(185 / tenthsPerPixel);
    const int32_t bottom = Rounded(130 / tenthsPerPixel);
    int32_t dx = box.x1 - left;
    // Small differences count as none, here and for the size below; otherwise a rounding remainder
    // would bring another shift and repaint.
    if (std::abs(dx) < 8) dx = 0;
    int32_t dy = box.y1 - top;
    if (std::abs(dy) < 8) dy = 0;
    // The right margin equals the left one. With x1 200, x2 2300 and left 171, dx is 29 and the
    // width 2442 pixels, stored as 2068 tenths.
    int32_t width = Rounded((box.x2 + left - dx) * tenthsPerPixel);
    if (std::abs(width - layout.pageWidth) < 8) width = layout.pageWidth;
    int32_t height = Rounded((bottom + box.y2 - dy) * tenthsPerPixel);
    if (std::abs(height - layout.pageHeight) < 8) height = layout.pageHeight;
    if (dx == 0 && dy == 0 && width == layout.pageWidth && height == layout.pageHeight)
        return false;
    // Every paint takes the layout's staff records again from the working
    // records moved by the offset: the working records move with the content
    // and the offset stays, or the next paint would move the staves twice.
    layout.pageWidth = width;
    layout.pageHeight = height;

    for (int32_t i = 0; i < layout.elementPlaceCount && i < kMaxElementPlaces; ++i) {
        ElementPlace& place = layout.elementPlaces[i];
        if (place.x1 < 0) continue;
        place.x1 -= dx;
        place.x2 -= dx;
        place.y1 -= dy;
        place.y2 -= dy;
    }
    // The record fields have 16 bits, so the result is clamped; a plain cast would wrap a far
    // position to the other side.
    const auto shift = [](int16_t& value, int32_t by) {
        value = static_cast<int16_t>(std::clamp<int32_t>(value - by, INT16_MIN, INT16_MAX));
    };
    const auto move = [&](PageStaffRecord& record) {
        shift(record.left, dx);
        shift(record.right, dx);
        shift(record.anchorX, dx);
        shift(record.top, dy);
        shift(record.bottom, dy);
        shift(record.anchorY, dy);
    };
    for (int32_t row = 0; row < layout.staffRecordCount && row < kPageStaffRecordRoom; ++row)
        move(layout.staffRecords[row]);
    for (int32_t row = 0; row < g_staffRecordCount && row < kMaxPageStaves; ++row)
        move(g_pageStaffRecords[row]);
    // Row middles are kept at the page scale, not in layout pixels: with a base of 50, a dy of 40
    // moves them by 20.
    const int32_t rowShift = Rounded(dy * g_pageScaleBase / 100.0);
    for (int32_t row = 0; row < g_viewRowCount && row < kViewRows; ++row)
        g_staffRows[row].middle -= rowShift;
    g_insertBox[0] -= dx;
    g_insertBox[1] -= dx;
    g_insertBox[2] -= dy;
    g_insertBox[3] -= dy;
    // Must come before the repaint below, while the streams still hold the positions from before
    // the move.
    ShiftAbsoluteItems(dx, dy, layout.dpi);

    // The new page size is already stored, so the zoom that fits the page is worked out from it.
    if (g_fitPageMode && !g_performanceMode) {
        SetScoreZoom(true, FitPageZoom());
    } else {
        g_viewRowCount = 0;
        UpdateScoreViewLayout(false, false);
    }
    PaintScoreView(true, false);
    return true;
}

bool RelayoutScore() {
    // The object table is rebuilt whatever the setting: the score readers'
    // page selection finds elements through it.
    g_objectCount = 0;
    g_paintRowCount = g_viewRowCount = 0;
    RECT area{0, 0, 100, 100};
    // With no device context and a token area, this paint is run for the tables it fills, which
    // the fit then measures.
    PaintScorePage(nullptr, &area, kPaintRepaintAll);
    return g_autoPageMargins && FitPageToContent();
}
