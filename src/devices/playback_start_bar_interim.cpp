// INTERIM: the playback control that owns this is not built; this is its
// rule for the start bar, which the MIDI save of the tracks needs now.
#include <algorithm>

#include "devices/playback_start_bar.h"
#include "model/bars.h"
#include "model/globals.h"
#include "model/selection.h"
#include "trackview/trackview_state.h"

float PlaybackStartBar() {
    float seconds = 0.0f;
    if (g_timeSelActive) {
        seconds = std::max(0.0f, g_timeSelStart);
    } else {
        int32_t lowest = -1, highest = -1;
        SelectedNoteIndexRange(&lowest, &highest);
        const NoteList* list = g_currentTrack >= 0 ? &g_tracks[g_currentTrack].noteLists[0] : nullptr;
        if (list && lowest >= 0 && static_cast<uint32_t>(lowest) < list->count)
            seconds = list->notes[lowest].start;
    }
    const TrackRecord* track = g_currentTrack >= 0 ? &g_tracks[g_currentTrack] : nullptr;
    const float length =
        track ? static_cast<float>(track->frameCount * track->secondsPerFrame) : 0.0f;
    if (seconds < length - 0.001f) return TimeToBar(seconds);
    return g_timeSelStartBar >= 0 ? g_timeSelStartBar : 0.0f;
}
