// INTERIM: the selection commands that own this are not built; this gives
// the range from the selected notes, the selected bar lines of the current
// track and the time selection, which is all the savers of the tracks need.
#include "trackview/selection_range.h"

#include <algorithm>

#include "model/globals.h"
#include "model/selection.h"
#include "trackview/trackview_state.h"

int32_t GetSelectionTimeRange(float* start, float* end) {
    *start = *end = -1.0f;
    if (!g_timeSelMode && !g_timeSelActive) {
        if (g_selectedNoteCount > 0) {
            float first = -1.0f, last = -1.0f;
            SelectedNotesTimeSpan(&first, &last);
            if (first >= 0 && last >= 0) *start = first, *end = last;
            return 4;
        }
        if (g_selectedBarCount > 0 && g_currentTrack >= 0) {
            const TrackRecord& track = g_tracks[g_currentTrack];
            uint32_t lowest = g_selectedBars[0], highest = g_selectedBars[0];
            for (uint32_t i = 1; i < g_selectedBarCount && i < kMaxBars; ++i) {
                lowest = std::min(lowest, g_selectedBars[i]);
                highest = std::max(highest, g_selectedBars[i]);
            }
            if (lowest < kMaxBars && track.barEnd[lowest] > -1) *start = track.barEnd[lowest];
            if (highest < kMaxBars && track.barEnd[highest] > -1) *end = track.barEnd[highest];
            return 4;
        }
    }
    if (g_timeSelStart < 0 || g_timeSelEnd < 0) return 0;
    *start = g_timeSelStart;
    *end = g_timeSelEnd;
    if (!g_timeSelActive) *start = *end = -1.0f;
    const double halfFrame =
        g_currentTrack >= 0 ? 0.5 * g_tracks[g_currentTrack].secondsPerFrame : 0.0;
    return *end > *start + halfFrame ? 3 : 0;
}
