/*
 * Works out lane heights, tops and hits from the track table on each call, with nothing cached.
 * LaneTop adds up LaneHeight and then shifts the result while a track is dragged; LaneAtY walks
 * the undragged heights, so the two do not mirror each other during a drag.
 */
#include "trackview/lane_geometry.h"

#include "model/globals.h"
#include "trackview/trackview_state.h"

int32_t LaneHeight(int32_t track) {
    if (track < 0 || static_cast<uint32_t>(track) >= g_trackCount) return 0;
    const TrackRecord& record = g_tracks[track];
    if (record.flags & kTrackAudioNotes) return kAudioLaneHeight;
    return 60 + kStaffLaneHeight * record.noteListCount;
}

int32_t LaneTop(int32_t track) {
    int32_t plain = 0;
    for (int32_t i = 0; i < track && static_cast<uint32_t>(i) < g_trackCount; ++i)
        plain += LaneHeight(i);
    if (g_dragMode != kDragTrackOrder) return plain;
    const int32_t from = g_dragLaneFrom;
    const int32_t to = g_dragLaneTo;
    if (from < 0 || static_cast<uint32_t>(from) >= g_trackCount || to < 0) return plain;
    if (track == from) {
        int32_t sum = 0;
        for (int32_t i = 0; i < to && static_cast<uint32_t>(i) < g_trackCount; ++i)
            if (i != from) sum += LaneHeight(i);
        return sum;
    }
    // Lanes between the gap and the dragged lane's old place move by its height. With heights 120,
    // 180, 120 and lane 2 dragged before lane 0, the tops become 120, 240 and 0.
    if (to <= track && track < from) return plain + LaneHeight(from);
    if (from < track && track < to) return plain - LaneHeight(from);
    return plain;
}

int32_t LaneAtY(int32_t y) {
    if (y < 0) return static_cast<int32_t>(g_trackCount);
    int32_t top = 0;
    for (uint32_t i = 0; i < g_trackCount; ++i) {
        const int32_t height = LaneHeight(static_cast<int32_t>(i));
        if (y < top + height) return static_cast<int32_t>(i);
        top += height;
    }
    return static_cast<int32_t>(g_trackCount);
}

int32_t VisibleLaneUnits() {
    int32_t units = 0;
    for (uint32_t i = 0; i < g_trackCount; ++i)
        units += (g_tracks[i].flags & kTrackAudioNotes) ? 1 : g_tracks[i].noteListCount;
    return units;
}
