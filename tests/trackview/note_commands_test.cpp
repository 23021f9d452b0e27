// The note commands: which selections can be joined (in single precision),
// pitch and volume effects that accumulate on the notes' traces, stripping a
// track's silent ends, deleting the selected tracks, and the track limit of
// moving notes.
#include "trackview/note_commands.h"

#include <gtest/gtest.h>

#include "engine/instrument_assignment.h"
#include "model/contour.h"
#include "model/contour_edits.h"
#include "model/globals.h"
#include "model/selection.h"
#include "model/timebase.h"
#include "platform/testing.h"
#include "trackview/mouse_press.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_fixture.h"
#include "trackview/trackview_state.h"

namespace trackview_test {
namespace {

class NoteCommands : public TrackViewTest {
protected:
    void SetUp() override {
        TrackViewTest::SetUp();
        ResetUndoRing();
    }
    void TearDown() override {
        g_noteFilterThreshold = 200.0f;
        g_instrumentAssignCount = 0;
        g_barDragCount = 0;
        ResetUndoRing();
        TrackViewTest::TearDown();
    }

    // A note whose first chord entry has a trace.
    static NoteRecord& NoteWithTrace(uint32_t track, float start, float end) {
        NoteRecord& note = AddNote(track, start, end, 69);
        note.chord[0].level = 4096;
        EXPECT_TRUE(CreateNoteContour(&note, 0, nullptr));
        return note;
    }
};

TEST_F(NoteCommands, JoiningNeedsGapsOfAtMostASecondAndStretchesWithinAFifth) {
    struct Case {
        float secondStart;
        float secondRatio;
        bool joinable;
    } cases[] = {
        {2.5f, 1.25f, false},
        {2.5f, 1.15f, true},
        {2.5f, 1.2f, false},  // 1.2f - 1 lies just above 0.2f in single precision
        {3.0f, 1.0f, true},   // a gap of exactly one second
        {3.25f, 1.0f, false},
    };
    for (const Case& c : cases) {
        const uint32_t track = AddTrack(u"Piano");
        g_currentTrack = static_cast<int32_t>(track);
        AddNote(track, 1.0f, 2.0f);
        NoteRecord& second = AddNote(track, c.secondStart, c.secondStart + c.secondRatio);
        second.analysedStart = 0.0f;
        second.analysedEnd = 1.0f;
        ClearNoteSelection();
        SelectNote(0);
        EXPECT_FALSE(AreNotesJoinable()) << "one note";
        SelectNote(1);
        EXPECT_EQ(c.joinable, AreNotesJoinable()) << c.secondStart << " " << c.secondRatio;
    }
}

TEST_F(NoteCommands, PitchEffectsAccumulateInTheSonivellModeOnly) {
    const uint32_t track = AddTrack(u"Voice");
    const NoteRecord& note = NoteWithTrace(track, 1.0f, 2.0f);
    SelectNote(0);
    g_noteMode = kNoteModeTranscription;
    AddVibrato();
    EXPECT_EQ(0, note.chord[0].contour->effectCount);
    g_noteMode = kNoteModeSonivell;
    AddVibrato();
    AddVibrato();
    ASSERT_EQ(1, note.chord[0].contour->effectCount);
    EXPECT_FLOAT_EQ(0.3f, note.chord[0].contour->effects[0].amount);
    ChangeVolumeDb(3);
    ChangeVolumeDb(3);
    ASSERT_EQ(2, note.chord[0].contour->effectCount);
    EXPECT_FLOAT_EQ(6.0f, note.chord[0].contour->effects[1].amount);
}

TEST_F(NoteCommands, StripTrackEndsKeepsTheTimeOfTheShownNotes) {
    const uint32_t track = AddTrack(u"Voice", kTrackAudioNotes | kTrackNoWorkFile);
    AddNote(track, 1.0f, 1.5f);
    AddNote(track, 2.0f, 2.5f);
    AddNote(track, 3.0f, 3.5f).filterScore = 255;
    g_noteFilterThreshold = 100.0f;
    StripTrackEnds();
    const NoteList& list = g_tracks[track].noteLists[0];
    EXPECT_NEAR(0.0, list.notes[0].start, kFrameSeconds);
    // The hidden last note's time is cut with the rest after 2.5 s.
    EXPECT_NEAR(1.5, FramesToSeconds(g_tracks[track].frameCount, -1), 2 * kFrameSeconds);
}

TEST_F(NoteCommands, StripTrackEndsWithoutNotesExplains) {
    AddTrack(u"Voice");
    platform::testing::AnswerMessageBox(IDOK);
    StripTrackEnds();
    ASSERT_EQ(1u, platform::testing::MessageBoxes().size());
    EXPECT_NE(std::u16string::npos,
              platform::testing::MessageBoxes()[0].text.find(u"At least one note"));
}

TEST_F(NoteCommands, DeletingEverySelectedTrackLeavesOne) {
    for (int i = 0; i < 3; ++i) g_trackSelected[AddTrack(u"Voice")] = 1;
    EXPECT_TRUE(DeleteSelectedTracks());
    EXPECT_EQ(1u, g_trackCount);
}

TEST_F(NoteCommands, MovingNotesWithThirtyTwoTracksMakesAThirtyThird) {
    const uint32_t track = AddTrack(u"Voice");
    AddNote(track, 1.0f, 1.5f);
    while (g_trackCount < kMaxTracks - 1) AddTrack(u"Flute");
    SelectNote(0);
    EXPECT_TRUE(MoveNotesToTrack(FALSE, TRUE));
    ASSERT_EQ(static_cast<uint32_t>(kMaxTracks), g_trackCount);
    EXPECT_EQ(1u, g_tracks[track + 1].noteLists[0].count);
    EXPECT_EQ(1, g_trackSelected[track + 1]);
    EXPECT_EQ(0u, g_tracks[track].noteLists[0].count);
}

TEST_F(NoteCommands, TranscribingThreeInstrumentsGivesThreeTracks) {
    const uint32_t track = AddTrack(u"Voice");
    g_tracks[track].instrumentId = 1;
    for (uint16_t instrument : {1, 2, 3, 2}) {
        NoteRecord& note = NoteWithTrace(track, 1.0f + instrument, 1.5f + instrument);
        note.chord[0].contour->candidates[0].instrumentId = instrument;
    }
    AddNote(track, 6.0f, 6.5f);  // no trace: stays
    g_instrumentAssignCount = 0;
    g_barDragCount = 0;
    // The question comes first; Cancel changes nothing.
    platform::testing::AnswerMessageBox(IDCANCEL);
    TranscribeTracks();
    ASSERT_EQ(1u, platform::testing::MessageBoxes().size());
    EXPECT_EQ(1u, g_trackCount);
    platform::testing::AnswerMessageBox(IDOK);
    TranscribeTracks();
    ASSERT_EQ(3u, g_trackCount);
    uint32_t notes[4] = {};
    for (uint32_t t = 0; t < g_trackCount; ++t) {
        const uint16_t id = g_tracks[t].instrumentId;
        ASSERT_LT(id, 4) << t;
        notes[id] = g_tracks[t].noteLists[0].count;
    }
    EXPECT_EQ(2u, notes[1]);  // its own note and the one without a trace
    EXPECT_EQ(2u, notes[2]);
    EXPECT_EQ(1u, notes[3]);
    // Asked once.
    EXPECT_EQ(2u, platform::testing::MessageBoxes().size());
    EXPECT_GE(g_barDragCount, 2);
}

TEST_F(NoteCommands, TranscribingExplainsATrackWithoutAssignedNotes) {
    const uint32_t track = AddTrack(u"Voice");
    struct Case {
        bool withNote;
        const char16_t* says;
    } cases[] = {{false, u"no notes to transcribe"}, {true, u"assign the correct instrument"}};
    for (const Case& c : cases) {
        if (c.withNote) AddNote(track, 1.0f, 1.5f);
        platform::testing::AnswerMessageBox(IDOK);
        TranscribeTracks();
        ASSERT_FALSE(platform::testing::MessageBoxes().empty());
        EXPECT_NE(std::u16string::npos, platform::testing::MessageBoxes().back().text.find(c.says));
        EXPECT_EQ(1u, g_trackCount);
    }
}

}  // namespace
}  // namespace trackview_test
