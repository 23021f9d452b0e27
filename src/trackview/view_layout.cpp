/*
 * Divides a client area into pitch pane, lane pane, scroll bars and status strip, and converts
 * seconds to horizontal pixels. The pane heights are derived afresh from the track and audio
 * globals at each call, so a stored layout goes stale when the track count, current track or audio
 * state changes. Seconds become content x first and then, less the scroll, window x.
 */
#include "trackview/view_layout.h"

#include "devices/audio_state.h"
#include "devices/wave_overview.h"
#include "engine/analysis_setup.h"
#include "model/globals.h"
#include "trackview/trackview_state.h"

int32_t LanePaneHeightInUse() {
    if (g_trackCount == 1 && (g_tracks[0].flags & kTrackAudioNotes)) return 0;
    return g_lanePaneHeight;
}

int32_t WaveOverviewStripHeight() {
    if (!g_waveOverview || g_waveOverviewCount == 0) return 0;
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return 0;
    if (!(g_tracks[g_currentTrack].flags & kTrackAudioNotes)) return 0;
    if (IsAudioBusy()) return 0;
    return kWaveOverviewStrip;
}

WaveviewLayout LayoutWaveview(int32_t clientWidth, int32_t clientHeight, int32_t scrollBarWidth) {
    WaveviewLayout layout = {};
    const int32_t b = clientHeight;
    const int32_t l = LanePaneHeightInUse();
    const int32_t s = WaveOverviewStripHeight();
    layout.lanePane = l;
    layout.strip = s;
    layout.pitchPaneBottom = b - l - kStatusStripHeight;
    // The 32 is the status strip (28) plus the top margin (4). With height 600, lane pane 150 and
    // strip 32 this gives 386, and the pitch scroll bar runs from 36 to 422, which is
    // pitchPaneBottom.
    layout.pitchHeight = b - s - l - 32;
    const int32_t barX = clientWidth - 4 - scrollBarWidth;
    layout.pitchScrollBar = {barX, kPitchPaneTopMargin + s, barX + scrollBarWidth,
                             kPitchPaneTopMargin + s + layout.pitchHeight};
    layout.lanePaneTop = b - l - 27;
    layout.lanePaneBottom = b - kStatusStripHeight;
    layout.laneScrollBar = {barX, b - l - 23, barX + scrollBarWidth, b - l - 23 + (l - 9)};
    layout.statusTop = b - kStatusStripHeight;
    return layout;
}

int32_t TimeOriginX() {
    return g_trackLabelWidth + 2 * g_trackLaneMargin + 82;
}

double ViewPixelsPerSecond() {
    return static_cast<double>(g_viewPixelsPerSecond) * g_trackViewZoom;
}

double TimeToContentX(double seconds) {
    return TimeOriginX() + seconds * ViewPixelsPerSecond();
}

double TimeToWindowX(double seconds) {
    return TimeToContentX(seconds) - g_trackViewScrollX;
}
