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
// Set by StartScorePlayback (score_playback.cpp).
extern PlaybackStartPointRecord PlaybackStartPoint;
