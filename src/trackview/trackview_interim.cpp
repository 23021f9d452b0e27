#include "trackview/trackview_state.h"

// Owner of the track view state read by the model; user-interface thread.
int32_t g_dragMode = 0;
int32_t g_dragTrack = 0;
uint32_t g_waveviewExtentUpdates = 0;

void UpdateWaveviewExtent() {
    ++g_waveviewExtentUpdates;
}
