// The score view's bar-range selection: whole bars chosen on the page, held
// as the objects they hold.  User-interface thread only.
//
// INTERIM: the score-editing side that makes, moves and paints a bar-range
// selection is not built yet; nothing sets it, so it is never in force.
// Score playback reads it as it will be.
#pragma once

#include <cstdint>
#include <vector>

struct BarRangeSelection {
    bool inForce = false;
    std::vector<int32_t> objects;  // object-table indexes, ascending
};
inline BarRangeSelection g_barRangeSelection;
