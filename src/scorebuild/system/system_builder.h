// The system builder: lays out one system of the created score from where
// the layout state stands, bar after bar, until the next bar no longer fits
// the width or the music ends, writing (write 1) or only measuring (write 0)
// the clef, key, time, barline, rest and notehead records.  The state is
// advanced so that the next call continues exactly where this one stopped;
// trials repeat a system from a copy.  User-interface thread only; holds no
// lock.
#pragma once

#include <cstdint>

#include "scorebuild/layout/layout_state.h"
#include "scorebuild/records/page_symbols.h"

using StartCursors = int32_t[kMaxTracks][kStaffHalves][kVoicesPerHalf];

// Returns 1 when every voice has ended inside this system, 0 when the music
// goes on, and -1 when the bar table is used up (2048 bars): the system
// fails, and the page layout must not go on (Create Score refuses longer
// pieces before the layout).  page may be null when write is 0.  bandHeights
// and topOffsets receive per staff half (index track x 2 + half) the staff
// band's height and the room above the staff in page dots; remaining the
// width left right of the music.  mode 0 decides which staff halves the
// system hides (from the second page on, with five staves or more), mode 2
// leaves hidden staff halves out.
int32_t MakeGlyphora(PageLayoutState* state, const StartCursors& startCursors, uint8_t* request,
                     PageSymbols* page, int16_t* bandHeights, int16_t* topOffsets,
                     double* remaining, int32_t write, int32_t unused, int32_t mode,
                     int32_t pageIndex, double width, double factor);

// Copies the state, taking only the entries of the tracks in use (0 ..
// g_trackCount - 1) of the per-track arrays.
void CopyLayoutState(PageLayoutState* destination, const PageLayoutState& source);
// Notes of all the track's note lists.
uint32_t TrackNoteCount(int32_t track);
// The largest of, over the entries of a, extent - base and, for every entry
// of b that overlaps it horizontally (tolerance pixels either side), the sum
// of both extents - base.
int32_t LargestStaffExtent(const StaffExtentList& a, const StaffExtentList& b, int32_t base,
                           int32_t tolerance);
// Every voice slot of the shown tracks takes the largest cursor and the
// largest right edge of them all; returns that cursor.
double AlignAllVoices(PageLayoutState* state,
                      double lastRight[kMaxTracks][kStaffHalves][kVoicesPerHalf]);
