// Staff geometry of the current page: line spacing, the y of staff lines and
// steps, the line rows, the page metrics; the bits of chord diagrams; the
// cached short names of staves.  Page pixels, y growing downwards.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"
#include "score/page/page_store.h"

// 127 / dpi, 254 / dpi and 50.8 / dpi.
extern double g_unitFactors[3];
// The smallest plausible staff height for each line count 0..6 (0: none).
extern int32_t g_minStaffHeights[kMaxStaffLines + 1];

// The distance between staff lines of staff index (type 2 and one-line
// staves take it from the other staves).
double GetStaffLineSpacing(const PageStaffRecord* records, int32_t count, int32_t index);
// The y of a staff line at x relative to the staff's top: from the line rows
// while a page of the store is current and no score is being built, else
// the staff divided evenly by its line count.
double GetStaffLineY(const PageStaffRecord* records, int32_t index, int32_t line, int32_t x);
int32_t GetStaffLineYRounded(const PageStaffRecord* records, int32_t index, int32_t line,
                             int32_t x);
// The absolute y of a staff step at x: step 4 the top line, each step half a
// space down; type-2 staves count steps on a 4-line grid.  Rounded, >= 0.
int32_t GetStaffStepY(const PageStaffRecord* records, int32_t count, int32_t index, int32_t x,
                      int32_t step);
// Computes the line rows of one staff.  The top line follows a cubic curve
// from the left end to the right end through control points halfway to the
// measuring point (anchorX) at the height geometryC; the others are spaced
// evenly below it.  This system has no page images, so pageImage is unused.
void TrackStaffLines(int32_t index, const PageStaffRecord* record, const void* pageImage);
// Page metrics from the layout's staff records and dpi; sets g_staffSpace and
// g_staffLength and returns the latter.
int32_t SetPageMetrics(PageLayout* layout);

// First fret 0..15, then six strings (0 open, 1..6 frets, 7 not played)
// from the lowest.
struct ChordDiagram {
    uint8_t firstFret;
    uint8_t strings[6];
};
// False unless item is a chord item (0x77) whose byte 1 is 7.
bool DecodeChordDiagram(const uint8_t* item, ChordDiagram* diagram);
bool EncodeChordDiagram(uint8_t* item, bool diagramPresent, const ChordDiagram& diagram);

// The short name of a staff slot, kept in the library's display-name cache
// while the staff's name stays (case ignored).  Valid until the slot's next
// call; an empty text for a slot outside the cache.
const WCHAR* GetStaffDisplayName(int32_t slot);
