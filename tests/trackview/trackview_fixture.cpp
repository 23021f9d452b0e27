/*
 * Gives each test an empty model with the view globals at known values, and builds tracks and
 * notes through MVAddTrack and MVAddNote before filling in their timing and pitch fields. The
 * state is global to the process, so TearDown frees the notes and resets it again. A derived
 * fixture calls this SetUp before its own work and this TearDown after it.
 */
#include "trackview/trackview_fixture.h"

#include <cmath>

#include "app/resources/strings.h"
#include "devices/audio_state.h"
#include "devices/wave_overview.h"
#include "engine/analysis_setup.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "support/temp_shared_folder.h"
#include "trackview/trackview_state.h"
#include "trackview/waveview_paint.h"

namespace trackview_test {

void TrackViewTest::SetUp() {
    test_signals::UseTestFolderAsAppData();
    Model_ResetGlobals();
    // Created once and kept for the run; later tests reuse it.
    if (!g_modelMutex) g_modelMutex = CreateMutexW(nullptr, FALSE, nullptr);
    RegisterStringTable();
    ResetTrackViewState();
    ResetWaveviewPaintCaches();
    savedDisplayLowHz_ = g_displayLowHz;
    g_noteFilterThreshold = 200.0f;
    g_isRecording = g_isOpeningAudio = g_midiRecording = 0;
    g_waveOverview = nullptr;
    g_waveOverviewCount = 0;
}

void TrackViewTest::TearDown() {
    // The notes are freed before the reset, while the records still hold them, and over all of
    // g_tracks rather than the first g_trackCount. A list count of 0 is raised to 1 so that list 0
    // is not passed over.
    for (TrackRecord& record : g_tracks) {
        if (record.noteListCount == 0) record.noteListCount = 1;
        FreeTrackNotes(&record, FALSE);
    }
    Model_ResetGlobals();
    ResetTrackViewState();
    // Paint tests pick their own lowest pitch-pane frequency; a later
    // track window of the run must draw its pitch rows from its own.
    g_displayLowHz = savedDisplayLowHz_;
}

uint32_t TrackViewTest::AddTrack(const std::u16string& name, uint8_t flags, uint8_t lists) {
    std::copy(name.begin(), name.end(), g_defaultTrackName);
    g_defaultTrackName[name.size()] = 0;
    const int32_t index = MVAddTrack(g_trackCount, lists, FALSE, FALSE);
    EXPECT_GE(index, 0);
    TrackRecord& record = g_tracks[index];
    record.flags = flags;
    // The analysis set-up gives a frame period and its hop together; the
    // project reader refuses a period without a hop as damage.
    record.secondsPerFrame = kFrameSeconds;
    record.hopSamples = record.setupHopSamples = 512;
    // 5160 frames, a little under 60 s.
    record.frameCount = 86 * 60;
    record.timeSigNumerator = 4;
    record.timeSigDenominator = 4;
    if (g_currentTrack < 0) g_currentTrack = index;
    return static_cast<uint32_t>(index);
}

// The reference points into the list, so what a caller changes through it, such as the contour,
// changes the model.
NoteRecord& TrackViewTest::AddNote(uint32_t track, float start, float end, uint8_t midiPitch) {
    EXPECT_TRUE(MVAddNote(track, 0));
    NoteList& list = g_tracks[track].noteLists[0];
    NoteRecord& note = list.notes[list.count - 1];
    InitNoteRecord(&note, 1);
    note.start = note.analysedStart = note.notatedStart = start;
    note.end = note.analysedEnd = note.notatedEnd = end;
    note.chord[0].midiPitch = midiPitch;
    note.chord[0].frequency = 13.75f * std::pow(2.0f, (midiPitch - 9) / 12.0f);
    note.chord[0].level = 255;
    return note;
}

// Bars already set are replaced. Ends 1, 2, 3 with origin 0 make three bars of one second.
void TrackViewTest::SetBars(uint32_t track, float origin, std::initializer_list<float> ends) {
    TrackRecord& record = g_tracks[track];
    record.barOrigin = origin;
    record.barCount = 0;
    for (float end : ends) record.barEnd[record.barCount++] = end;
}

}  // namespace trackview_test
