// Stand-ins for the track view services that the note edits call.
#include <algorithm>

#include "devices/audio_state.h"
#include "engine/analysis_setup.h"
#include "model/globals.h"
#include "trackview/trackview_state.h"

int32_t g_pasteMode = 0;
NoteRecord g_noteBackup = {};
uint32_t g_pitchTraceCopies = 0;

void SelectionTimeFromNotes(BOOL flag) {
    if (flag) g_timeSelStart = g_timeSelEnd = -1.0f;
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return;
    const NoteList& list = g_tracks[g_currentTrack].noteLists[0];
    float start = -1.0f;
    float end = -1.0f;
    for (uint32_t i = 0; i < g_selectedNoteCount; ++i) {
        if (g_selectedNotes[i] >= list.count) continue;
        const NoteRecord& note = list.notes[g_selectedNotes[i]];
        start = start < 0 ? note.start : std::min(start, note.start);
        end = std::max(end, note.end);
    }
    if (start < 0) return;
    g_timeSelStart = start;
    g_timeSelEnd = end;
}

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

void SelectPlaybackMode(int32_t, BOOL flag) {
    if (!flag) g_playbackMode = 1;
}

double WaveviewXToTime(int32_t x) {
    const double scale = static_cast<double>(g_trackViewZoom) * g_viewPixelsPerSecond;
    if (!(scale > 0)) return 0.0;
    return (x + static_cast<double>(g_trackViewScrollX) -
            (g_trackLabelWidth + 2 * g_trackLaneMargin + 82) + 1) /
           scale;
}
