/*
 * Turns staff records into measurements: line spacing, y positions of lines and steps, and the
 * page-wide staff size and length. SetPageMetrics should run first for a page, since it fills
 * g_minStaffHeights, which GetStaffLineSpacing uses to pass over small staves. GetStaffStepY
 * combines that spacing with GetStaffLineY, which has TrackStaffLines fill a staff's rows in
 * g_pageLayout the first time they are needed. Two independent helpers follow: packing chord
 * diagrams into score items, and a per-slot cache of shortened staff names.
 */
#include "score/page/staff_geometry.h"

#include <cmath>

#include "platform/win32.h"
#include "score/doc/score_file.h"
#include "score/elements.h"
#include "score/model.h"
#include "score/score_session.h"
#include "scorebuild/create_score.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/startup.h"
#include "unicode/utils/str.h"

// Entry 1 is tenths of a millimetre per pixel, entry 0 half of that and entry 2 a fifth: 0.5, 1
// and 0.2 at 254 dpi.
double g_unitFactors[3];
// Indexed by line count. An entry is 0 when the page has no staff with that many lines.
int32_t g_minStaffHeights[kMaxStaffLines + 1];

namespace {

int32_t Height(const PageStaffRecord& r) {
    return r.bottom - r.top;
}

bool LineRowsInUse() {
    return !g_scoreFromTracks && g_currentPage >= 1 && g_currentPage <= g_pageCount;
}

// Maps a page x to one of the 1024 samples. A staff from 100 to 2148 has 2 pixels per sample, so x
// 300 gives sample 100. Positions beyond either end take the end sample, and a staff without width
// gives 0 instead of dividing by it.
int32_t SampleIndex(const PageStaffRecord& r, int32_t x) {
    const double width = static_cast<double>(r.right - r.left) / kLineRowSamples;
    if (width <= 0) return 0;
    const double index = (x - r.left) / width;
    if (index < 0) return 0;
    if (index > kLineRowSamples - 1) return kLineRowSamples - 1;
    return static_cast<int32_t>(index);
}

}  // namespace

double GetStaffLineSpacing(const PageStaffRecord* records, int32_t count, int32_t index) {
    const PageStaffRecord& own = records[index];
    // A one-line staff has no spacing of its own: it is taken from the others
    // like a type-2 staff's.
    if (own.type != 2 && own.lineCount >= 2)
        return static_cast<double>(Height(own)) / (own.lineCount - 1);
    // Five-line staves come first, but only those reaching the height threshold, so that a small
    // staff does not set the spacing for the others. An 80-pixel staff gives 20.
    for (int32_t i = 0; i < count; ++i) {
        if (records[i].lineCount == 5 && Height(records[i]) >= g_minStaffHeights[5])
            return Height(records[i]) / 4.0;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (records[i].lineSpacing >= 1) return records[i].lineSpacing;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (records[i].lineCount >= 2)
            return static_cast<double>(Height(records[i])) / (records[i].lineCount - 1);
    }
    // Last resort when no record offers a height or a measured spacing: 25 pixels at 300 dpi.
    return g_pageDpi / 12.0;
}

// The result is an offset from the staff's top, not a page y; callers add r.top.
double GetStaffLineY(const PageStaffRecord* records, int32_t index, int32_t line, int32_t x) {
    const PageStaffRecord& r = records[index];
    if (LineRowsInUse() && index >= 0 && index < kMaxPageStaves && line >= 0 &&
        line < r.lineCount && line < kMaxStaffLines) {
        // Rows are cached by index alone, so records must be the current page's staves in their
        // stored order. Changing a record does not refresh its rows: the flag has to be cleared or
        // TrackStaffLines called again.
        if (!g_pageLayout.lineRowsPresent[index]) TrackStaffLines(index, &r, nullptr);
        return g_pageLayout.lineRows[kMaxStaffLines * index + line][SampleIndex(r, x)];
    }
    if (r.lineCount <= 0) return 0;
    return static_cast<double>(Height(r)) / r.lineCount * line + 0.5;
}

int32_t GetStaffLineYRounded(const PageStaffRecord* records, int32_t index, int32_t line,
                             int32_t x) {
    return static_cast<int32_t>(std::floor(GetStaffLineY(records, index, line, x) + 0.5));
}

// Step 4 is the top line and higher steps lie further down, half a spacing each on an ordinary
// staff, so the bottom line of five is step 12. With top 100 and spacing 20, step 2 lies above the
// staff at 80. The result is a page y kept within the page.
int32_t GetStaffStepY(const PageStaffRecord* records, int32_t count, int32_t index, int32_t x,
                      int32_t step) {
    const PageStaffRecord& r = records[index];
    const int32_t lines = r.lineCount < 1 ? 1 : r.lineCount;
    const double spacing = GetStaffLineSpacing(records, count, index);
    // Type-2 staves sit on a grid of four steps per gap, centred like the
    // middle line of a five-line staff.
    const bool grid = r.type == 2;
    const int32_t gap = grid ? 4 : 2;
    int32_t s = step;
    // Shifts the step so that 8, the middle line of a five-line staff, falls in the centre: on the
    // only line of a one-line staff, and halfway between the lines of a two-line staff.
    if (grid && lines == 1) s -= 4;
    if (grid && lines == 2) s -= 2;
    auto lineY = [&](int32_t line) {
        return r.lineCount < 1 ? static_cast<double>(r.top)
                               : r.top + GetStaffLineY(records, index, line, x);
    };
    const int32_t lastStep = 4 + gap * (lines - 1);
    double y;
    if (s < 4) {
        y = lineY(0) - (4 - s) * spacing / 2;
    } else if (s > lastStep) {
        y = lineY(lines - 1) + (s - lastStep) * spacing / 2;
    } else {
        const int32_t line = (s - 4) / gap;
        const int32_t part = (s - 4) % gap;
        y = lineY(line);
        if (part) y += (lineY(line + 1) - y) * part / gap;
    }
    int32_t result = static_cast<int32_t>(std::floor(y + 0.5));
    if (result < 0) result = 0;
    if (LineRowsInUse() && g_pageDpi > 0) {
        // Converts tenths of a millimetre to pixel rows: 2970 at 300 dpi gives 3507, so the
        // largest y returned is 3506.
        const int32_t pageRows =
            static_cast<int32_t>(static_cast<int64_t>(g_pageLayout.pageHeight) * g_pageDpi / 254);
        if (pageRows > 0 && result > pageRows - 1) result = pageRows - 1;
    }
    return result;
}

// Models the top line as a cubic Bezier curve between the staff's two top corners, samples it at
// 1024 x positions, and derives the lower lines by adding multiples of the spacing. It overwrites
// whatever rows the staff had.
void TrackStaffLines(int32_t index, const PageStaffRecord* record, const void*) {
    if (index < 0 || index >= kMaxPageStaves || !record) return;
    const PageStaffRecord& r = *record;
    int16_t* top = g_pageLayout.lineRows[kMaxStaffLines * index];
    const double x0 = r.left, x3 = r.right, y0 = r.top, y3 = r.top;
    double x1 = x0, x2 = x3, y1 = y0, y2 = y3;
    // An anchor strictly inside the staff bends the curve; otherwise the line stays flat.
    // geometryC is the height of the control points, which the curve does not reach: with top 100
    // and geometryC 108 the offset at the middle of the curve is 6.
    if (r.anchorX > r.left && r.anchorX < r.right) {
        x1 = (x0 + r.anchorX) / 2;
        x2 = (x3 + r.anchorX) / 2;
        y1 = y2 = r.geometryC;
    }
    const double width = (x3 - x0) / kLineRowSamples;
    int32_t filled = -1;
    int16_t last = 0;
    // Equal steps of t are not equal steps of x, so one step may pass several samples; the inner
    // loop gives them all the current value. Running slightly beyond t = 1 helps reach the right
    // end, and the loop afterwards fills whatever is left.
    for (int32_t k = 0; k * (1.0 / 1024) <= 1.01; ++k) {
        const double t = k * (1.0 / 1024);
        const double u = 1 - t;
        const double x = u * u * u * x0 + 3 * u * u * t * x1 + 3 * u * t * t * x2 + t * t * t * x3;
        const double y = u * u * u * y0 + 3 * u * u * t * y1 + 3 * u * t * t * y2 + t * t * t * y3;
        int32_t sample = width > 0 ? static_cast<int32_t>((x - x0) / width) : 0;
        if (sample < 0) sample = 0;
        if (sample > kLineRowSamples - 1) sample = kLineRowSamples - 1;
        last = static_cast<int16_t>(std::lround(y - r.top));
        while (filled < sample) top[++filled] = last;
    }
    while (filled < kLineRowSamples - 1) top[++filled] = last;

    double spacing = 0;
    if (r.lineCount >= 2) spacing = static_cast<double>(Height(r)) / (r.lineCount - 1);
    if (r.lineCount == 1) spacing = 10 * r.lineSpacing;
    if (spacing >= 1) {
        for (int32_t line = 1; line < r.lineCount && line < kMaxStaffLines; ++line) {
            int16_t* row = g_pageLayout.lineRows[kMaxStaffLines * index + line];
            for (int32_t i = 0; i < kLineRowSamples; ++i)
                row[i] = static_cast<int16_t>(std::lround(top[i] + line * spacing));
        }
    }
    WCHAR message[64];
    FormatText(message, 64, u"Calculated stave %d positions\n", index);
    UniOutputDebugString(message);
    // From here GetStaffLineY uses the rows without tracking again. The adjusted mark goes because
    // the rows it described have just been replaced.
    g_pageLayout.lineRowsPresent[index] = 1;
    g_pageLayout.lineRowsAdjusted[index] = 0;
}

// Without a positive dpi every metric keeps its previous value. Otherwise the unit factors, height
// thresholds, staff space and staff length are all recomputed, the last two in tenths of a
// millimetre.
int32_t SetPageMetrics(PageLayout* layout) {
    const int32_t dpi = layout->dpi;
    if (dpi <= 0) return g_staffLength;
    g_unitFactors[0] = 127.0 / dpi;
    g_unitFactors[1] = 254.0 / dpi;
    g_unitFactors[2] = 50.8 / dpi;
    const PageStaffRecord* records = layout->staffRecords;
    int32_t count = layout->staffRecordCount;
    if (count < 0) count = 0;
    if (count > kMaxPageStaves) count = kMaxPageStaves;

    // Height tolerance in pixels, at least 1: 3 at 300 dpi.
    const int32_t f = dpi / 100 > 1 ? dpi / 100 : 1;
    for (int32_t lines = 0; lines <= kMaxStaffLines; ++lines) {
        int32_t smallest = -1;
        for (int32_t s = 0; s < count; ++s) {
            if (records[s].lineCount == lines && (smallest < 0 || Height(records[s]) < smallest))
                smallest = Height(records[s]);
        }
        if (smallest < 0) {
            g_minStaffHeights[lines] = 0;
            continue;
        }
        // Separates small staves from full-size ones with the same line count. With a smallest
        // height of 60 and f = 3, raised is 74. If no staff reaches 74 the threshold is 57 and all
        // pass; a first match of 80 gives 74, and one of 75 gives 72. The first staff to reach
        // raised decides, not the tallest.
        const int32_t raised = smallest * 4 / 3 - 2 * f;
        int32_t threshold = smallest - f;
        for (int32_t s = 0; s < count; ++s) {
            if (records[s].lineCount == lines && Height(records[s]) >= raised) {
                threshold = Height(records[s]) - f < raised ? Height(records[s]) - f : raised;
                break;
            }
        }
        g_minStaffHeights[lines] = threshold;
    }

    double estimate = -1;
    // The first line count in this order with a qualifying staff decides, and counts are never
    // mixed. The estimate is an average staff height, not the gap between two lines.
    for (int32_t lines : {5, 6, 4, 3, 2, 1, 0}) {
        double sum = 0;
        int32_t n = 0;
        for (int32_t s = 0; s < count; ++s) {
            if (records[s].lineCount == lines && Height(records[s]) >= g_minStaffHeights[lines]) {
                sum += Height(records[s]);
                ++n;
            }
        }
        if (n) {
            estimate = sum / n;
            break;
        }
    }
    if (estimate < 0) {
        double sum = 0;
        for (int32_t s = 0; s < count; ++s) sum += 4 * records[s].lineSpacing;
        estimate = count ? sum / count : 0;
    }
    // An 80-pixel staff at 300 dpi gives 67. A page without staves gives 0.
    int32_t space = static_cast<int32_t>(estimate * 254 / dpi);
    if (space > 255) space = 255;
    if (space < 0) space = 0;
    g_staffSpace = space;

    int32_t widest = 0;
    for (int32_t s = 0; s < count; ++s) {
        if (records[s].right - records[s].left > widest)
            widest = records[s].right - records[s].left;
    }
    g_staffLength = static_cast<int32_t>(static_cast<int64_t>(widest) * 254 / dpi);
    return g_staffLength;
}

namespace {

// Returns -1 for a null item or one of another kind, which makes both callers fail without
// touching it. The position depends on g_scoreFormatVersion, so that must match the item's score.
int32_t DiagramOffset(const uint8_t* item) {
    if (!item || item[0] != 0x77 || item[1] != 7) return -1;
    return ItemPayloadOffset(g_scoreFormatVersion) + 2;
}

}  // namespace

// Reads 24 bits, low byte first: first fret in bits 2 to 5, then three bits for each of six
// strings. Bytes 8D 00 00 hold first fret 3 and 2 for the first string. Bit 0, the presence flag,
// is not reported.
bool DecodeChordDiagram(const uint8_t* item, ChordDiagram* diagram) {
    const int32_t t = DiagramOffset(item);
    if (t < 0) return false;
    const uint32_t bits = item[t] | item[t + 1] << 8 | static_cast<uint32_t>(item[t + 2]) << 16;
    diagram->firstFret = static_cast<uint8_t>((bits >> 2) & 15);
    for (int s = 0; s < 6; ++s)
        diagram->strings[s] = static_cast<uint8_t>((bits >> (6 + 3 * s)) & 7);
    return true;
}

bool EncodeChordDiagram(uint8_t* item, bool diagramPresent, const ChordDiagram& diagram) {
    const int32_t t = DiagramOffset(item);
    if (t < 0) return false;
    // Bit 1 is carried over from the item; all other bits are rewritten. Values too large for
    // their field lose their high bits, so a first fret of 17 is stored as 1.
    uint32_t bits = (item[t] & 2u) | (diagramPresent ? 1u : 0u);
    bits |= (diagram.firstFret & 15u) << 2;
    for (int s = 0; s < 6; ++s) bits |= (diagram.strings[s] & 7u) << (6 + 3 * s);
    item[t] = static_cast<uint8_t>(bits);
    item[t + 1] = static_cast<uint8_t>(bits >> 8);
    item[t + 2] = static_cast<uint8_t>(bits >> 16);
    return true;
}

namespace {

// The caller owns the copy and must free it with delete[].
WCHAR* CopyText(const WCHAR* text) {
    const int32_t length = Text_Length(text);
    WCHAR* copy = new WCHAR[length + 1];
    Text_Copy(copy, length + 1, text);
    return copy;
}

}  // namespace

// A cached result belongs to the cache: callers must not free it, and it stays valid only until a
// call finds the slot's name changed.
const WCHAR* GetStaffDisplayName(int32_t slot) {
    if (slot < 0 || slot >= kStreamSlots || slot >= kStaffDisplayNameCount) return u"";
    const WCHAR* name = g_staffNames[slot];
    // Without the library's start-up there is no cache: shorten every time.
    if (!g_staffDisplayNames) return TranslateInstrumentName(name);
    StaffDisplayNameEntry& cached = g_staffDisplayNames[slot];
    // Case is ignored, so a rename that changes only capitals keeps the old display name.
    if (cached.staffName && cached.displayName &&
        CompareStringW(LOCALE_USER_DEFAULT, NORM_IGNORECASE, cached.staffName, -1, name, -1) ==
            CSTR_EQUAL)
        return cached.displayName;
    WCHAR* shortName = CopyText(TranslateInstrumentName(name));
    delete[] cached.staffName;
    delete[] cached.displayName;
    cached.staffName = CopyText(name);
    cached.displayName = shortName;
    return cached.displayName;
}
