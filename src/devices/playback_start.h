// Where the score playback starts on the current page.
#pragma once

#include <cstdint>

// The system index on the current page and the bar index in that system at
// which score playback starts; both 0 (from the top of the page) while it
// does not play.  User-interface thread.
struct PlaybackStartPointRecord {
    int32_t system;
    int32_t bar;
};
// INTERIM: the score playback that sets it on start and clears it on stop is
// not built; it stays 0, 0 unless a test sets it.
extern PlaybackStartPointRecord PlaybackStartPoint;
