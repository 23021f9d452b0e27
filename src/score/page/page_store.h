// The page store: the layout of the one page on show (element places, staff
// records, line rows, page size and offsets) and its page data file in the
// shared work folder, plus the questions the painter, the exporters and the
// editing engine ask about the current page.
//
// Every global here is owned by page_store.cpp and touched only on the
// user-interface thread.  Coordinates are page pixels at the page's dpi, y
// growing downwards.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32/types.h"

constexpr int kMaxElementPlaces = 4096;
constexpr int kMaxPageStaves = 64;
constexpr int kPageStaffRecordRoom = 67;  // of which kMaxPageStaves are used
constexpr int kMaxStaffLines = 6;
constexpr int kLineRowSamples = 1024;
constexpr uint8_t kPageDataVersion = 7;
constexpr UINT IDS_PAGE_STORE_LOW_DISK = 10017;

// One object's box on the page.
struct ElementPlace {
    int32_t x1, x2, y1, y2;
};

// One staff on the page.  The geometry values and connectors are opaque to
// the store: it keeps, saves, loads and shifts them.
struct PageStaffRecord {
    int16_t left;
    int16_t top;  // y of the top line
    int16_t right;
    int16_t bottom;  // y of the bottom line
    int16_t geometryA;
    int16_t group;      // equal values on consecutive staves: one system
    int16_t lineCount;  // 0..6
    int16_t geometryB;
    int16_t anchorX;  // the staff's measuring point
    int16_t anchorY;
    int16_t geometryC;
    int16_t type;        // 2: spacing taken from other staves
    double lineSpacing;  // 0 when not measured
    int16_t connectorA;  // -1, or with connectorB a second joining line
    int16_t connectorB;
    bool operator==(const PageStaffRecord&) const = default;
};

// The current page's layout.  Line row 6 x s + l holds the y offsets of line
// l of staff s from that staff's top, sampled at 1024 x positions from left
// to right.
struct PageLayout {
    ElementPlace elementPlaces[kMaxElementPlaces];
    float elementPlaceTags[kMaxElementPlaces];  // move with their places
    int16_t elementPlaceCount;
    int32_t staffCount;
    int32_t dpi;
    int32_t pageWidth, pageHeight;  // tenths of a millimetre
    int32_t offsetX, offsetY;       // content shift in page pixels
    PageStaffRecord staffRecords[kPageStaffRecordRoom];
    int32_t staffRecordCount;
    // Set while the layout serves a score reader (SelectPageForReader).
    uint8_t* const* streams;
    const int32_t* streamLengths;
    uint8_t lineRowsPresent[kPageStaffRecordRoom];
    uint8_t lineRowsAdjusted[kPageStaffRecordRoom];
    int16_t lineRows[kMaxPageStaves * kMaxStaffLines][kLineRowSamples];
};
extern PageLayout g_pageLayout;
// The fields the editing engine and the painter name on their own.
inline ElementPlace* const g_elementPlaces = g_pageLayout.elementPlaces;
inline float* const g_elementPlaceTags = g_pageLayout.elementPlaceTags;
inline int16_t& g_elementPlaceCount = g_pageLayout.elementPlaceCount;
inline int32_t& g_pageDpi = g_pageLayout.dpi;

// The working staff records that editing and painting use; the data file is
// written from them.  The layout's copy is shifted by the page offsets.
extern PageStaffRecord g_pageStaffRecords[kMaxPageStaves];
extern int32_t g_staffRecordCount;  // 0..64

// "waitimage!" + 0xA3 while a page change is under way, "NoScan" once the
// page's data is loaded (narrow, code page 1252).
extern char g_pageImageName[256];
// Set at start-up; cleared when a score document is read or written and when
// the open queue runs.  While set, automatic saves first save the page data.
extern uint8_t g_pageDataPending;
// Page scale in percent between page pixels and view units, and its copy.
extern double g_pageScalePercent;
extern double g_pageScaleBase;
// 1 while the current page's element places are not valid.
extern uint8_t g_pageHasNoScore;
// The time signature in force at the start of the current page, -1 for none.
extern int32_t g_pageStartTimeSigNumerator;
extern int32_t g_pageStartTimeSigCode;

// Writes the current page's data file from the working state (nothing when
// the page has no element places or no data file).  The file is built in
// memory and replaces the old one only once written whole; a failed write
// shows "Cannot open " with the path and keeps the old file and stamps.
void SavePageData(bool newStamp);
// The last page data file SavePageData could not write, for callers without a
// display to show its box (the command-line tools): the reason (errno; 0 when
// every write since the caller cleared it succeeded) and the file's path (or
// its folder when the name itself did not fit).  User-interface thread.
struct PageDataWriteFailure {
    int error;
    WCHAR path[MAX_PATH];
};
extern PageDataWriteFailure g_pageDataWriteFailure;
// Loads the current page's data file into the working staff records, the
// layout and the page metrics, then lays the score view out.  A missing or
// malformed file leaves no staff records and no element places.
void LoadPageData();
// A value unique among the pages' keys and page-link keys.
int32_t NewPageId();

// The page data file of the working state, as SavePageData writes it (the
// stamp given).  Exposed for tests and benchmarks.
std::vector<uint8_t> BuildPageDataFile(int32_t stamp);

// Makes page current for a score reader when layout is g_pageLayout and the
// page is not current or holds no places, then finds the object-table entry
// of slot and offset; -1 when none or the page is outside 1..g_pageCount.
int32_t SelectPageForReader(int32_t page, int32_t slot, int32_t offset, PageLayout* layout);
// Sets g_pageStartTimeSigNumerator and g_pageStartTimeSigCode.
void FindPageStartTimeSignature();
// From the start of page row pageIndex (0-based) of slot's stream up to
// position: the systems passed and the bars of the last system (a multi-bar
// rest counts its bars).  True when position lies on that page.
bool CountSystemsAndBars(int32_t pageIndex, int32_t slot, int32_t position, int32_t* bars,
                         int32_t* systems);
// The number, from 1, of the bar at position of slot's stream, counted from
// the stream's start.  pageIndex and layout do not change the result.
int32_t FindBarAtPosition(int32_t pageIndex, int32_t slot, int32_t position,
                          const PageLayout* layout);
// The y of a staff line: the staff is divided by lineCount (not
// lineCount - 1); x plays no part here.
int32_t GetStaffLineTopY(const PageStaffRecord* record, int32_t staff, int32_t line, int32_t x);
// Whether the staff of view row, or its whole instrument group, is shown for
// the first time on the current page.
bool IsStaffNewOnPage(int32_t row);
bool IsStaffGroupNewOnPage(int32_t row, const PageLayout* layout);
// The staff of view row has elements other than system, page and end marks
// on the current page.
bool StaffHasPageContent(int32_t row);
// The row's staff and every row of its instrument group (the rows above and
// below that share the instrument) have content on the current page.
bool IsStaffGroupVisible(int32_t row, const PageLayout& layout);
