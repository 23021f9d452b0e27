// What part of the tracks the track view shows: the zoom with a fixed point,
// the fit zoom, the horizontal extent and the two vertical scroll bars.  The
// services the model also calls (UpdateWaveviewExtent,
// UpdateWaveviewScrollBars, RepaintWaveviewNow, ScrollLanesToStaff,
// CheckTrackMarkedNotes) are declared in trackview_state.h.
// User-interface thread.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// Sets the zoom (stored as a float) keeping the time under one x in place:
// the middle of the view's window when centred, else the pointer x of the
// last mouse event; the new scroll offset is clamped to the new extent.
void SetWaveviewZoom(BOOL centred, double zoom);
// The zoom at which the current track fills the recorded MDI client width
// (View_UpdateMetrics), clamped to kMinTrackViewZoom .. kMaxTrackViewZoom;
// the current zoom when the track has no frames.
double WaveviewFitZoom();
// Fit zoom when fit mode is on, extent, invalidate; only while the view
// exists.
void RefreshWaveview();

// Brings a time and a track's lane into view as an animated scroll of 8
// steps that the painter runs (g_gridTransitionStep with the "from" and
// "target" offsets; the previous track is set to the current one, so no grid
// easing starts).  A negative lane leaves the lane scroll, a negative time the
// horizontal scroll alone; alignRight puts the time near the right edge.
void ScrollToTime(int32_t lane, BOOL alignRight, float time);

// Seconds the view's extent spans: the longer of the current track's
// duration (0 without frames) and ReferenceTrackDisplayLength
// (lane_drawing.h).
double WaveviewContentSeconds();
// The lane units UpdateWaveviewScrollBars saw last (-1 before the first call).
extern int32_t g_scrollBarLaneUnits;
