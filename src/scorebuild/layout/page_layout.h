// Laying out one page of the score from the tracks: the planning pass chooses
// the system breaks, then the page is built into the staff streams.
// User-interface thread only.
#pragma once

#include <cstdint>

#include "scorebuild/layout/layout_state.h"
#include "scorebuild/system/system_builder.h"

struct PageLayout;

// Lays out page pageIndex (0 for the first) from the state's cursors on;
// sourcePage is the rescored page whose titles are kept, or null.  Returns
// true when the music is complete.
bool LayOutNextPage(PageLayoutState* state, const StartCursors& start, uint8_t* request,
                    int32_t pageIndex, const PageLayout* sourcePage);
