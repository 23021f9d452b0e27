// The time range of the track view's selection, as the exports and the time
// edits take it.  User-interface thread.
#pragma once

#include <cstdint>

// Start and end in seconds of the selection (-1, -1 when nothing usable is
// selected) and its kind: 0 nothing usable, 3 a time range longer than half
// an analysis frame of the current track, 4 selected notes or bar lines.
int32_t GetSelectionTimeRange(float* start, float* end);
