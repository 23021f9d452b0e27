// Laying out one page of the score from the tracks: the planning pass chooses
// the system breaks, then the page is built into the staff streams.
// User-interface thread only.
//
// A page never loses music silently: a system that would pass one of the
// page's limits (staff records, record arrays, placement table) is left for
// the next page.  When a page cannot be made at all (no room for the page
// records, a 401st page, a system that passes the limits on its own, a stream
// that cannot grow), the layout state is left where the page began, so the
// caller sees that nothing moved and gives up the try.
#pragma once

#include <cstdint>

#include "scorebuild/layout/layout_state.h"
#include "scorebuild/layout/page_trials.h"
#include "scorebuild/records/page_symbols.h"
#include "scorebuild/system/system_builder.h"

// The rescored page whose titles and margins the first page keeps (defined
// with Create Score).
struct SourcePageMargins;

// Lays out page pageIndex (0 for the first) from the state's cursors on;
// sourcePage is the rescored page whose titles are kept, or null.  Returns
// true when the music is complete.
bool LayOutNextPage(PageLayoutState* state, const StartCursors& start, uint8_t* request,
                    int32_t pageIndex, const SourcePageMargins* sourcePage);

// Margins of a created page in millimetres (left, top, right, bottom); the
// first page of a rescored score keeps the old page's, as Create Score sets
// them in g_pageMargins.
constexpr double kDefaultPageMargins[4] = {14.5, 18.5, 14.5, 13.0};
constexpr int kMaxPageSystems = 65;

// The systems chosen for a page: per system its spacing, its staff bands and
// the room above each staff (page dots, index track x 2 + half), which staff
// halves it hides and where each bar starts.  About a megabyte: allocate it.
struct PagePlan {
    int32_t systemCount;
    int32_t leftoverHeight;  // page dots below the last system
    SystemFit fits[kMaxPageSystems];
    int16_t bandHeights[kMaxPageSystems][kStaffHalfSlots];
    int16_t topOffsets[kMaxPageSystems][kStaffHalfSlots];
    uint8_t partHidden[kMaxPageSystems][kMaxTracks][kStaffHalves];
    double barStartX[kMaxPageSystems][kMaxBars];
};

// Fills the page from the state with systems, each searched for the spacing
// that fills width (layout millimetres) with the music chosen over width -
// offset, until the page height (g_pageMargins) or its staff records are
// used up or the music ends.  A system that does not fit leaves the state as
// it was before it.  Returns whether the music ended on this page.
bool FillPageTrial(PageLayoutState* state, const StartCursors& start, uint8_t* request,
                   PagePlan* plan, int32_t pageIndex, double width, double offset);

// Tries up to 20 offsets (while 10 x offset index stays within a quarter of
// the page width in millimetres) and keeps the trial whose systems are
// filled most evenly.  Leaves the state and the request byte as the kept
// trial left them and its systems in plan (none when no trial planned a
// system).  Returns the page height left below the kept systems in dots, 0
// when the music ends on this page or nothing was planned.
int32_t ChooseSystemBreaks(PageLayoutState* state, const StartCursors& start, uint8_t* request,
                           int32_t pageIndex, double width, PagePlan* plan);

// Places the planned systems for real on a new page, spreads leftoverHeight
// between the systems and staves, writes the page texts, splices the page
// into the staff streams and records its page link and data file.  Returns
// true when the music is complete.
bool BuildPage(PageLayoutState* state, const StartCursors& start, uint8_t* request,
               const PagePlan& plan, int32_t leftoverHeight, const SourcePageMargins* sourcePage,
               int32_t pageIndex, double width);

enum class SystemOutcome {
    kContinues,  // placed; the music goes on
    kEnded,      // placed; every voice ended in it
    kPageFull,   // passes the page's limits: belongs on the next page
    kFailed,     // cannot be placed (bar table used up, stream could not grow)
};

// Where LayOutSystem puts a system: page margins in millimetres, the running
// staff-record index and y (page dots), and the gap added below each staff.
struct SystemFrame {
    double leftMargin;
    double rightMargin;
    int32_t staffRecordIndex;
    int32_t y;
    int32_t staffGapExtra;
};

// Writes the system's staff records, places its music with the spacing of
// fit, adds the tempo mark on the first page and turns the records into
// stream elements.  On kPageFull the page records, streams and state may hold
// part of the system: the caller takes them back.
SystemOutcome LayOutSystem(PageLayoutState* state, const StartCursors& start, uint8_t* request,
                           PageSymbols* page, int32_t systemIndex, SystemFrame* frame,
                           const int16_t* bandHeights, const int16_t* topOffsets, int32_t pageIndex,
                           double width, const SystemFit& fit);

// Copies the title texts of the rescored page into page labels and texts of
// this page, their positions scaled to its size.
void RestorePageTexts(PageSymbols* page, const SourcePageMargins& source);
