// Small conversions shared by the contour effect and edit routines.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "model/globals.h"
#include "model/records.h"

namespace contour_math {

constexpr double kTwoPi = 6.283185307179586;

// Slots a harmonic's series takes: a steady harmonic still stores one.
inline int32_t SeriesStorage(uint8_t seriesCount) {
    return seriesCount ? seriesCount : 1;
}

// The current track's first note list, null without a current track.
inline NoteList* CurrentList() {
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return nullptr;
    return &g_tracks[g_currentTrack].noteLists[0];
}

// A track by number (-1: the current one), null when there is none.
inline TrackRecord* TrackOrNull(int32_t track) {
    if (track < 0) track = g_currentTrack;
    if (track < 0 || static_cast<uint32_t>(track) >= g_trackCount) return nullptr;
    return &g_tracks[track];
}

inline bool IsSteady(const NoteContour* contour) {
    return contour->flags & kContourSteady;
}

// A 16-bit amplitude from a value already rounded by + 0.5: truncated and
// clamped to 0..65535 (NaN gives 0).
inline uint16_t ClampAmplitude(double value) {
    if (!(value > 0)) return 0;
    return static_cast<uint16_t>(std::min(value, 65535.0));
}

// Fractional MIDI pitch of a frequency (69 at 440 Hz) and back.
inline double Pitch(double hz) {
    return 12.0 * std::log10(32.0 * hz / 440.0) / 0.3010299956639812 + 9.0;
}
inline double Frequency(double pitch) {
    return 13.75 * std::pow(2.0, (pitch - 9.0) / 12.0);
}

// The current track's frame length, 0 without a current track.
inline double CurrentSecondsPerFrame() {
    if (g_currentTrack < 0 || g_currentTrack >= kMaxTracks) return 0.0;
    return g_tracks[g_currentTrack].secondsPerFrame;
}

}  // namespace contour_math
