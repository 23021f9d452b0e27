// Small readers of the current track shared by the voice assignment files.
#pragma once

#include <algorithm>

#include "model/globals.h"
#include "rhythm/voices/voice_scoring.h"

namespace voice_track {

inline const TrackRecord* Current() {
    if (g_currentTrack < 0 || g_currentTrack >= kMaxTracks ||
        static_cast<uint32_t>(g_currentTrack) >= g_trackCount)
        return nullptr;
    return &g_tracks[g_currentTrack];
}

// Half an analysis frame in seconds: the tolerance of time comparisons.
inline double HalfFrame() {
    const TrackRecord* track = Current();
    return track ? 0.5 * track->secondsPerFrame : 0.0;
}

// One beat as a fraction of the bar; a signature without beats (from a
// damaged file) counts as one beat a bar.
inline float BeatFraction(TimeSigPair timeSig) {
    return 1.0f / static_cast<float>(std::max(1, BeatsPerBar(timeSig)));
}

inline void MarkUnassignedUnplaceable(const GroupCluster& cluster) {
    for (NoteGroup* g : cluster)
        if (g->voice() == 255) g->markUnplaceable();
}

}  // namespace voice_track
