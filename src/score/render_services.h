// INTERIM: the score document's page layout, view layout, page records and
// editing state that the score renderer reads, until the page store, the
// window lifecycle and the score view input are built.  Each declaration says
// what its stand-in lacks (render_services_interim.cpp).
// User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// One staff of the current page's layout, as far as the renderer reads it:
// the right end of the staff and its system (staves of one system have equal
// `group` values).  Page pixels.
struct PageStaffRecord {
    int16_t left;
    int16_t top;
    int16_t right;
    int16_t bottom;
    int16_t group;
};
constexpr int kPageStaffRecords = 67;
// The current page's layout; the painter copies the staff records in before
// every paint.  INTERIM: only the staff records and their count.
struct PageLayout {
    PageStaffRecord staffRecords[kPageStaffRecords];
    int32_t staffRecordCount;
};
extern PageLayout g_pageLayout;

// Score units per tenth of a millimetre, set with the view layout.
extern double g_pageUnitFactorX;
extern double g_pageUnitFactorY;
// The remembered page height of the score view layout; -1 unknown.
extern int32_t g_scoreViewDepth;
// Page size of the score view in pixels (UpdateScoreViewLayout).
extern int32_t g_pagePixelWidth;
extern int32_t g_pagePixelHeight;
// The score is shown in Performance Mode.
extern uint8_t g_performanceMode;

// The selection and editing state the painters read: the row of the
// selection or caret (-1 none).
extern int32_t g_currentStaffRow;
// The score text being edited: its object index (-1 none) and the first and
// end (exclusive) character of its selected part.
extern int32_t g_textEditObject;
extern int32_t g_textEditSelStart;
extern int32_t g_textEditSelEnd;
// The score editing's row reference (row + 4).
extern int32_t g_currentRowRef;

// Lays out the score view: nothing without a score view window; sets the unit
// factors from the staff size and the page size in pixels, and the remembered
// page height when unknown.  INTERIM: sizes no panes and shows nothing.
void UpdateScoreViewLayout(bool show, bool computeOnly);
// Repaints the score view.  INTERIM: only counts its calls.
void PaintScoreView(bool force, bool reload);
extern int32_t g_paintScoreViewCalls;

// Page records of scanned pages, by key.  INTERIM: an empty list that tests
// fill; the page-image records are not kept yet.
constexpr int kPageRecords = 16;
extern int32_t g_pageRecordKeys[kPageRecords];
extern int32_t g_pageRecordCount;
// The index of the record with the key, or -1.
int FindPageRecord(int32_t key);
