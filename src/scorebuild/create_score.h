// The Create Score command: the transcribed tracks become an engraved score
// in the score model.  It refuses when there is nothing to notate, counts the
// voices of every staff, re-quantises each track once more with end markers
// so that its last bar is complete, sets up a 300 dpi page and lays the
// music out page by page, retrying with smaller staves when they do not fit.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "model/records.h"
#include "platform/win32/types.h"

// Set only while Create Score builds the score (no property of a stored
// score).  Staff geometry divides staves evenly while it is set.  Defined
// with the other construction globals (build_globals.cpp).
extern uint8_t g_scoreFromTracks;
// Two option bytes of the formatter, 1 and 0 at rest; Create Score clears
// both while it lays the score out and restores them afterwards.
extern uint8_t g_fitMetreOption;
extern uint8_t g_fitMetreOption2;
// Staff height in millimetres of the score being rescored, 0 otherwise.
extern double g_sourceStaffHeightMm;

// The most staves and bars a created score may have: the score file holds
// fewer than 64 slots (slot 0 is the page texts), and the 2048-entry bar
// tables of the layout also read the entry after the last bar.
constexpr uint32_t kMaxScoreStaves = 62;
constexpr uint32_t kMaxScoreBars = 2047;

// String-table ids of the command's texts.
enum : UINT {
    IDS_CREATE_TRANSCRIBE_FIRST = 11613,
    IDS_CREATE_WHILE_RECORDING = 10334,
    IDS_CREATE_WHILE_OPENING = 10335,
    IDS_CREATE_PROGRESS_TITLE = 10668,
    IDS_CREATE_LAYOUT_TROUBLE = 10491,
    IDS_CREATE_MANY_STAVES = 10736,
    IDS_CREATE_LOW_DISK = 10017,
    IDS_CREATE_TOO_MANY_STAVES = 19001,
    IDS_CREATE_TOO_MANY_BARS = 19002,
    IDS_CREATE_NO_INSTRUMENT_TABLE = 19003,
};

// The staff settings of one track of a rescored score.
struct StaffSettings {
    int32_t lineCount;
    uint8_t tablature;
    uint16_t smallStaff;
    WCHAR name[kTrackNameLength];
};

// What Score to tracks keeps of the old score's page: its page-text bytes,
// the page size and the staff box (tenths of a millimetre).  Create Score
// reads the page height, the box top and the bottom distance.
struct SourcePageMargins {
    const uint8_t* pageTextBytes;
    int32_t pageTextLength;
    int32_t pageWidth;
    int32_t pageHeight;
    int32_t boxLeft;
    int32_t boxTop;
    int32_t rightDistance;   // page width - box right
    int32_t bottomDistance;  // page height - box bottom
    // The stream layout of the page-text bytes (g_scoreFormatVersion when
    // they were copied): the build itself switches the model to version 5.
    uint8_t formatVersion;
};

// Builds the score.  forExport builds it silently for an exporter: no
// titles, undo, backup or score window.  paper: width and height in inches,
// null for A4.  staffSettings (one per track), barlineCodes (2048, '0' +
// kind per bar) and sourcePageMargins come from Rescore and are null
// otherwise.  Success, refusals and failures are shown by message boxes.
void CreateScore(bool forExport, const float* paper, bool portrait,
                 const StaffSettings* staffSettings, const int32_t* barlineCodes,
                 const SourcePageMargins* sourcePageMargins);

// Sets the page geometry for the current try: with no pages the page size
// (paper or A4, swapped for landscape), the staff size from
// g_staffHeightMm and the second staff metric; with pages present those
// stay.  Always the dpi (300), the staff count, unit factors and scales.
void PageSetup(const float* paper, bool portrait);
