#include "trackview/trackview_state.h"

// Owner of the track view state read by the model; user-interface thread.
int32_t g_dragMode = 0;
int32_t g_dragTrack = 0;
uint32_t g_waveviewExtentUpdates = 0;

void UpdateWaveviewExtent() {
    ++g_waveviewExtentUpdates;
}

HWND g_hwndWaveview = reinterpret_cast<HWND>(3);
float g_trackViewScrollX = 0.0f;
int32_t g_trackViewScrollY = 0;
RECT g_trackViewExtent = {};
int32_t g_trackViewMaxScrollX = 0;
int8_t g_trackViewTransposition[kMaxTracks] = {};
