// The current track as the rhythm passes read it.
#pragma once

#include <cstdint>

#include "model/globals.h"

namespace rhythm_tracks {

// Null without a current track.
inline TrackRecord* CurrentTrack() {
    if (g_currentTrack < 0 || g_currentTrack >= kMaxTracks ||
        static_cast<uint32_t>(g_currentTrack) >= g_trackCount)
        return nullptr;
    return &g_tracks[g_currentTrack];
}

}  // namespace rhythm_tracks
