// Track view state and services the model reads and calls.
#pragma once

#include <cstdint>

#include "model/records.h"
#include "platform/win32/types.h"

// The track view's current drag mode (0 = none) and the track on whose lane
// the drag started.  User-interface thread.
// INTERIM: declared for the model; the track view that sets them is missing.
extern int32_t g_dragMode;
extern int32_t g_dragTrack;

// Recomputes the track view's horizontal extent from the current track.
// INTERIM: counts the calls only (g_waveviewExtentUpdates); no view exists yet.
void UpdateWaveviewExtent();
extern uint32_t g_waveviewExtentUpdates;

// The inner track view window (pseudo handle 3 while closed).
// INTERIM: the track view's window and scroll state, read and written by the
// desktop library's window-state layer; nothing else uses them yet.
extern HWND g_hwndWaveview;
// Horizontal scroll in pixels (float), vertical scroll, the extent
// (0, 0, width, depth) and the largest horizontal offset.
extern float g_trackViewScrollX;
extern int32_t g_trackViewScrollY;
extern RECT g_trackViewExtent;
extern int32_t g_trackViewMaxScrollX;

// The track view's display transposition of each track slot, in semitones;
// the key estimate shown for a track is moved by it.  User-interface thread.
// INTERIM: always 0; the track view's transposition commands that set it, and
// the track moves that should carry it with its track, are missing.
extern int8_t g_trackViewTransposition[kMaxTracks];
