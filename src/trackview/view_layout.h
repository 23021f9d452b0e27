// Layout of the track view's inner window (the pitch pane above, the lane
// pane below it, the 28-pixel status strip at the bottom) and its time axis.
// Client coordinates with y downwards.  User-interface thread.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

constexpr int32_t kStatusStripHeight = 28;
constexpr int32_t kPitchPaneTopMargin = 4;
constexpr int32_t kWaveOverviewStrip = 32;

// Height of the lane pane in use: 0 when the only track is an audio track
// (TrackFlags 0x80), else g_lanePaneHeight.
int32_t LanePaneHeightInUse();
// 32 when the current track's waveform overview exists, audio is not busy and
// the current track is an audio track; else 0.  It pushes the pitch pane down.
int32_t WaveOverviewStripHeight();

struct WaveviewLayout {
    int32_t lanePane;         // L
    int32_t strip;            // S
    int32_t pitchPaneBottom;  // the pitch pane covers y 0 .. B - L - 28
    int32_t pitchHeight;      // P: visible pitch height, B - S - L - 32
    RECT pitchScrollBar;      // left, top, right, bottom
    int32_t lanePaneTop;      // B - L - 27
    int32_t lanePaneBottom;   // B - 28
    RECT laneScrollBar;
    int32_t statusTop;  // B - 28
};
// The panes of a client area of the given size; scrollBarWidth is the
// system's vertical scroll-bar width.
WaveviewLayout LayoutWaveview(int32_t clientWidth, int32_t clientHeight, int32_t scrollBarWidth);

// Content x of time 0: g_trackLabelWidth + 2 x g_trackLaneMargin + 82.
int32_t TimeOriginX();
// Pixels per second of the time axis (g_viewPixelsPerSecond x zoom).
double ViewPixelsPerSecond();
// Content x of a time in seconds (not rounded).
double TimeToContentX(double seconds);
// Window x of a time: its content x less the horizontal scroll.
double TimeToWindowX(double seconds);
