/*
 * Turns three contour flag bits into a level from 0 to 7, and that level into seconds added after
 * a note's end, using the current track's hop and sample rate.
 */
#include "engine/resynth.h"
#include "model/globals.h"

uint32_t ContourTailLevel(uint16_t flags) {
    return ((flags & 0x0008) ? 4 : 0) + ((flags & 0x0002) ? 2 : 0) + ((flags & 0x0080) ? 1 : 0);
}

float NoteTailExtension(const NoteRecord* note) {
    if (note->chordCount == 0 || !note->chord[0].contour) return 0.0f;
    const uint32_t level = ContourTailLevel(note->chord[0].contour->flags);
    if (level == 0 || g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount)
        return 0.0f;
    const TrackRecord& track = g_tracks[g_currentTrack];
    if (track.waveFormat.nSamplesPerSec == 0) return 0.0f;
    // Level 3 with a hop of 512 at 44100 Hz gives 3 x 12 x 512 / 44100, about 0.418 s.
    return static_cast<float>(static_cast<double>(level) * 12.0 * track.hopSamples /
                              track.waveFormat.nSamplesPerSec);
}
