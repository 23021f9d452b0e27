// INTERIM: see menu_inputs_interim.h.
#include "trackview/menu_inputs_interim.h"

#include "model/globals.h"

int32_t FindFirstSelectedTrack() {
    // Stops at kMaxTracks as well, so a larger g_trackCount cannot carry the scan past that limit.
    for (uint32_t track = 0; track < g_trackCount && track < kMaxTracks; ++track)
        if (g_trackSelected[track]) return static_cast<int32_t>(track);
    return -1;
}
bool AreNotesJoinable() {
    return false;
}
