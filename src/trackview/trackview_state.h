// Track view state and services the model reads and calls.
#pragma once

#include <cstdint>

// The track view's current drag mode (0 = none) and the track on whose lane
// the drag started.  User-interface thread.
// INTERIM: declared for the model; the track view that sets them is missing.
extern int32_t g_dragMode;
extern int32_t g_dragTrack;

// Recomputes the track view's horizontal extent from the current track.
// INTERIM: counts the calls only (g_waveviewExtentUpdates); no view exists yet.
void UpdateWaveviewExtent();
extern uint32_t g_waveviewExtentUpdates;
