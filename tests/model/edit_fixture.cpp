/*
 * Sets up one current track with fixed timing, a cleared undo ring and no selected note, then lets
 * edit tests add notes that own contours and look them up by index in the track's first note list.
 * The base setup runs first because the track is added to the state it prepares.
 */
#include "model/edit_fixture.h"

#include <cmath>

#include "devices/audio_state.h"
#include "model/contour.h"
#include "model/contour_edits.h"
#include "model/globals.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"

namespace model_test {

void EditTest::SetUp() {
    ModelTest::SetUp();
    AddTrack(u"Edits");
    TrackRecord& track = g_tracks[0];
    track.secondsPerFrame = 0.01;
    track.hopSamples = 441;
    track.waveFormat.nSamplesPerSec = 44100;
    track.frameCount = 6000;
    g_currentTrack = 0;
    g_currentNote = -1;
    ResetUndoRing();
    g_playbackMode = 1;
    g_pluginSession = 0;
    g_midiDeviceMode = 0;
}

uint32_t EditTest::AddContourNote(float start, float end, uint8_t midiPitch, int32_t harmonics) {
    NoteRecord& note = AddNote(0, start, end, midiPitch);
    // Adding 0.5 rounds to nearest, so a length whose float quotient falls just under a whole
    // number, such as 49.9999, still gives 50 frames.
    const int32_t frames = static_cast<int32_t>((end - start) / 0.01f + 0.5f);
    note.chord[0].contour = MakeContour(0, frames, harmonics, note.chord[0].frequency);
    return NoteCount() - 1;
}

NoteRecord& EditTest::Note(uint32_t index) {
    return g_tracks[0].noteLists[0].notes[index];
}

uint32_t EditTest::NoteCount() {
    return g_tracks[0].noteLists[0].count;
}

double FirstPhase(uint32_t pair) {
    return (pair & 0xFFFF) / 10000.0;
}

double PhaseDistance(double a, double b) {
    const double d = std::fabs(a - b);
    return std::min(d, 2 * M_PI - d);
}

}  // namespace model_test
