// Stand-ins for the track view services that the note edits call.
#include <algorithm>

#include "devices/audio_state.h"
#include "engine/analysis_setup.h"
#include "model/globals.h"
#include "trackview/trackview_state.h"

int32_t g_pasteMode = 0;
NoteRecord g_noteBackup = {};
uint32_t g_pitchTraceCopies = 0;

bool PasteTime(BOOL, double, int32_t, double lengthSeconds) {
    if (g_isOpeningAudio || g_isRecording || g_pasteMode == 0) return false;
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return false;
    TrackRecord& track = g_tracks[g_currentTrack];
    if (!(lengthSeconds > 0) || !(track.secondsPerFrame > 0)) return true;
    track.frameCount += static_cast<uint32_t>(lengthSeconds / track.secondsPerFrame + 0.5);
    return true;
}

void CopyNotePitchTraces(const NoteRecord*) {
    ++g_pitchTraceCopies;
}
