// The planning pass's judgements: whether a layout state has moved on from
// another, which trial of system breaks a page keeps, and the spacing of
// one system.  User-interface thread only.
#pragma once

#include <cstdint>

#include "scorebuild/layout/layout_state.h"
#include "scorebuild/system/system_builder.h"

// The spacing factor found for one system and the width left over at its
// right end (layout millimetres).
struct SystemFit {
    double factor;
    double leftoverWidth;
};

// 0 when the note, rhythm-part, notation-part and bar-rest cursors of both
// states are equal over the tracks in use; -1 when for some voice the
// second's note cursor is greater, or equal with any of its other cursors
// greater; 1 otherwise.
int32_t LayoutCursorsMoved(const PageLayoutState& first, const PageLayoutState& second);

// A trial of system breaks as the planning pass scores it: systems planned,
// systems whose leftover width exceeds 0.5, and the population standard
// deviation of their spacing factors.
struct TrialScore {
    int32_t systems = 0;
    int32_t unfilled = 0;
    double spread = 0.0;
};
TrialScore ScoreTrial(const SystemFit* fits, int32_t count);

// Whether trial replaces best (null: none yet).  multiSystemBestSeen: an
// earlier best had more than one system.  A one-staff score after the first
// page prefers its first well-spread multi-system trial.
bool TrialReplacesBest(const TrialScore& trial, const TrialScore* best, bool multiSystemBestSeen,
                       uint32_t staffCount, int32_t pageIndex);
// A best with no unfilled system, several systems and a spread below 0.25
// ends the search.
bool TrialEndsSearch(const TrialScore& trial);

// The spacing factor that makes the system's music fill the width: a first
// measuring run at factor 2 over width - offset decides which music goes into
// the system, then a search (halving below, widening above) looks for the
// factor that leaves at most 0.5 layout millimetres with that same music.
// Leaves the state, the request byte, *leftover and the height tables as the
// chosen run left them; *factor receives its factor.  Returns whether every
// voice ended inside the system (the first run's answer).
bool FitSystemSpacing(PageLayoutState* state, const StartCursors& start, uint8_t* request,
                      double* factor, double* leftover, int16_t* bandHeights, int16_t* topOffsets,
                      int32_t pageIndex, double width, double offset);
