// Heights and positions of the lanes in the lane pane, one lane per track in
// track order.  Content y of the lane pane, y downwards.  User-interface
// thread; reads the model without locking.
#pragma once

#include <cstdint>

constexpr int32_t kAudioLaneHeight = 120;
constexpr int32_t kStaffLaneHeight = 120;

// 120 px for an audio track (TrackFlags 0x80), else 60 + 120 per note list;
// 0 for an index that is not a track.
int32_t LaneHeight(int32_t track);
// Content y of the lane's top edge: the heights of the lanes above.  During
// the track-order drag (g_dragMode 9) the lanes lie as if lane g_dragLaneFrom
// had been taken out and put back before lane g_dragLaneTo.
int32_t LaneTop(int32_t track);
// The first track whose lane holds content y (the drag layout not applied);
// g_trackCount above the first lane or below the last.
int32_t LaneAtY(int32_t y);
// Sum over the tracks of their lane units: 1 for an audio track, else its
// note-list count.
int32_t VisibleLaneUnits();
