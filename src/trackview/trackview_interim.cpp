#include "model/globals.h"
#include "trackview/trackview_state.h"

// Stand-ins for the track view services the model calls.

uint32_t g_waveviewCaptionUpdates = 0;

void UpdateWaveviewCaption() {
    ++g_waveviewCaptionUpdates;
}

void CreateWaveviewWindow() {}

void LayoutViewIconButtons() {}
