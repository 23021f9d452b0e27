// The score view's bar-range selection: whole bars chosen on the page, held
// as the objects they hold.  User-interface thread only.
//
// No editing command makes a bar-range selection (the score view selects
// objects), so it is never in force; score playback reads it all the same,
// as the playback of a selection of whole bars.
#pragma once

#include <cstdint>
#include <vector>

struct BarRangeSelection {
    bool inForce = false;
    std::vector<int32_t> objects;  // object-table indexes, ascending
};
inline BarRangeSelection g_barRangeSelection;
