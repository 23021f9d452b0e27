#include "model/globals.h"
#include "trackview/trackview_state.h"

// Stand-ins for the track view services the model calls.
uint32_t g_waveviewExtentUpdates = 0;

void UpdateWaveviewExtent() {
    ++g_waveviewExtentUpdates;
}

int8_t g_trackViewTransposition[kMaxTracks] = {};

uint32_t g_waveviewCaptionUpdates = 0;

void UpdateWaveviewCaption() {
    ++g_waveviewCaptionUpdates;
}

void SetNoteMode(uint32_t mode, BOOL) {
    g_noteMode = mode;
}

void CheckTrackMarkedNotes() {}

void SetTrackKeyText(int32_t, BOOL) {}

void CreateWaveviewWindow() {}

void ScrollLanesToStaff(int32_t, BOOL) {}

uint32_t g_waveviewScrollBarUpdates = 0;

void UpdateWaveviewScrollBars(BOOL) {
    ++g_waveviewScrollBarUpdates;
}
