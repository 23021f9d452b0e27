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
#include "model/tracks.h"
#include "platform/testing.h"
#include "trackview/mouse_press.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_fixture.h"
#include "trackview/trackview_state.h"

namespace trackview_test {
namespace {

// The commands work on globals: the selection, the current track and the undo ring. The ring is
// emptied before and after each test, and TearDown also puts back the filter threshold and the two
// counters that some tests change.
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
        // With an analysed length of one second the note's own length, secondRatio, is its
        // stretch.
        second.analysedStart = 0.0f;
        second.analysedEnd = 1.0f;
        // Tracks of earlier cases stay, so the selection has to be emptied and g_currentTrack
        // pointed at the new one.
        ClearNoteSelection();
        SelectNote(0);
        EXPECT_FALSE(AreNotesJoinable()) << "one note";
        SelectNote(1);
        EXPECT_EQ(c.joinable, AreNotesJoinable()) << c.secondStart << " " << c.secondRatio;
    }
}

TEST_F(NoteCommands, JoiningCarriesTheLaterTraceWithSilenceBetween) {
    const uint32_t track = AddTrack(u"Voice");
    NoteRecord& first = NoteWithTrace(track, 1.0f, 2.0f);
    // Only a pitch worked out again from the trace can turn this 60 into the 69 expected at the
    // end.
    first.chord[0].midiPitch = 60;  // out of step with its 440 Hz trace
    NoteRecord& second = AddNote(track, 2.5f, 2.8f, 72);
    second.chord[0].level = 1024;
    ASSERT_TRUE(CreateNoteContour(&second, 0, nullptr));
    AddNote(track, 3.0f, 3.5f);
    SelectNote(0);
    SelectNote(1);
    JoinNotes();

    // The notes are read from the list again because the join takes an entry out: the third note
    // moves to index 1, and `second` no longer stands for the note it was bound to.
    const NoteList& list = g_tracks[track].noteLists[0];
    ASSERT_EQ(2u, list.count);
    const NoteRecord& joined = list.notes[0];
    EXPECT_FLOAT_EQ(1.0f, joined.start);
    EXPECT_FLOAT_EQ(2.8f, joined.end);
    EXPECT_FLOAT_EQ(2.8f, joined.analysedEnd);
    EXPECT_FLOAT_EQ(3.0f, list.notes[1].start);
    // The trace covers the whole note, within a frame of rounding.
    EXPECT_NEAR(1.8 / kFrameSeconds, ContourFrames(joined.chord[0].contour), 1.5);
    struct Point {
        float seconds;
        float hz;
        bool sounding;
    } points[] = {
        {1.5f, 440.0f, true},      // the first note's own frames
        {2.25f, 440.0f, false},    // the gap: silent at the pitch held before it
        {2.65f, 523.2511f, true},  // the second note's frames
    };
    // One probe for each stretch of the trace. The gap must keep the pitch of 440 Hz but have no
    // amplitude, so both are checked at the same frame.
    for (const Point& p : points) {
        const int32_t frame = TimeToFrame(-1, p.seconds);
        EXPECT_NEAR(p.hz, ContourValueAt(&joined, 0, frame), 0.01) << p.seconds;
        EXPECT_EQ(p.sounding, ContourAmplitudeAt(&joined, 0, frame) > 0) << p.seconds;
    }
    // Pitch and level come from the joined trace, whose sound is mostly 440 Hz.
    EXPECT_EQ(69, joined.chord[0].midiPitch);
    // 440 Hz sounds for 1.0 s against 0.3 s of 523 Hz.
    EXPECT_NEAR(440.0f, joined.chord[0].frequency, 1.0f);
    EXPECT_NE(255u, joined.chord[0].level);
}

// The selection reads 0, 0, 0, 1 with a count of 4, though it names only two notes. The join must
// take the repeats as one note; otherwise the chord could be joined to itself or removed.
TEST_F(NoteCommands, JoiningKeepsTheFirstNoteHoweverManyOfItsEntriesAreSelected) {
    const uint32_t track = AddTrack(u"Piano");
    NoteRecord& chord = AddNote(track, 1.0f, 1.5f, 60);
    chord.chordCount = 3;
    // Plain copies will do, since AddNote makes no trace that the three entries would then share.
    chord.chord[1] = chord.chord[2] = chord.chord[0];
    chord.chord[1].midiPitch = 64;
    chord.chord[2].midiPitch = 67;
    AddNote(track, 1.75f, 2.0f, 62);
    // One list entry per selected chord entry, as Shift+clicks on a chord make.
    for (uint32_t entry = 0; entry < 3; ++entry) g_selectedNotes[entry] = 0;
    g_selectedNotes[3] = 1;
    g_selectedNoteCount = 4;
    JoinNotes();
    const NoteList& list = g_tracks[track].noteLists[0];
    ASSERT_EQ(1u, list.count);
    EXPECT_EQ(3, list.notes[0].chordCount);
    EXPECT_FLOAT_EQ(2.0f, list.notes[0].end);
}

// Each note lasts 0.55 s for 0.5 s analysed. The joined note lasts from 1.0 to 2.55 s, and 1.55 /
// 1.1 is about 1.409, so its analysed end comes to about 2.409 s.
TEST_F(NoteCommands, JoiningKeepsTheStretchOfTheFirstNote) {
    const uint32_t track = AddTrack(u"Piano");
    for (float start : {1.0f, 2.0f}) {
        NoteRecord& note = AddNote(track, start, start + 0.55f);
        note.analysedEnd = start + 0.5f;  // stretched by 1.1
    }
    SelectNote(0);
    SelectNote(1);
    JoinNotes();
    const NoteList& list = g_tracks[track].noteLists[0];
    ASSERT_EQ(1u, list.count);
    EXPECT_FLOAT_EQ(2.55f, list.notes[0].end);
    EXPECT_NEAR(1.0f + 1.55f / 1.1f, list.notes[0].analysedEnd, 1e-5);
}

// The last two cases have a gap of only 0.5 s and could be joined, so the refusal must come from
// the recording or the missing frames.
TEST_F(NoteCommands, JoiningIsRefusedWhileBusyOrWithoutFramesOrAJoinableSelection) {
    struct Case {
        const char* why;
        float secondStart;
        uint8_t recording;
        uint32_t frames;
    } cases[] = {
        {"a gap above a second", 3.5f, 0, 5160},
        {"recording", 2.0f, 1, 5160},
        {"no frames", 2.0f, 0, 0},
    };
    for (const Case& c : cases) {
        const uint32_t track = AddTrack(u"Piano");
        g_currentTrack = static_cast<int32_t>(track);
        g_tracks[track].frameCount = c.frames;
        AddNote(track, 1.0f, 1.5f);
        AddNote(track, c.secondStart, c.secondStart + 0.5f);
        ClearNoteSelection();
        SelectNote(0);
        SelectNote(1);
        const int32_t steps = g_undoCount;
        // Set only around the command, so that the set-up of the next case does not run as if
        // recording.
        g_isRecording = c.recording;
        JoinNotes();
        g_isRecording = 0;
        EXPECT_EQ(2u, g_tracks[track].noteLists[0].count) << c.why;
        EXPECT_FLOAT_EQ(1.5f, g_tracks[track].noteLists[0].notes[0].end) << c.why;
        // A refused join must leave no undo step behind that would undo nothing.
        EXPECT_EQ(steps, g_undoCount) << c.why;
    }
}

TEST_F(NoteCommands, UndoingAJoinBringsBothNotesAndTheirTracesBack) {
    const uint32_t track = AddTrack(u"Voice", kTrackNoWorkFile);
    AddTrack(u"Flute", kTrackNoWorkFile);  // a second track read back too
    NoteWithTrace(track, 1.0f, 1.5f);
    NoteWithTrace(track, 2.0f, 2.5f);
    // Taken before the join, which replaces the first note's trace with a longer one; undo has to
    // bring back a trace of this length.
    const int32_t frames = ContourFrames(g_tracks[track].noteLists[0].notes[0].chord[0].contour);
    SelectNote(0);
    SelectNote(1);
    JoinNotes();
    ASSERT_EQ(1u, g_tracks[track].noteLists[0].count);
    UndoTracks();
    // A failure to read the step back would show as a message.
    EXPECT_TRUE(platform::testing::MessageBoxes().empty());
    ASSERT_EQ(2u, g_trackCount);
    // The list is fetched after the undo, as the tracks have been read back by then.
    const NoteList& list = g_tracks[track].noteLists[0];
    ASSERT_EQ(2u, list.count);
    EXPECT_FLOAT_EQ(1.5f, list.notes[0].end);
    ASSERT_NE(nullptr, list.notes[0].chord[0].contour);
    EXPECT_EQ(frames, ContourFrames(list.notes[0].chord[0].contour));
    ASSERT_NE(nullptr, list.notes[1].chord[0].contour);
}

// Each kind of effect has one entry, and repeating its command adds to the amount: two vibratos of
// 0.15 give 0.3, two changes of 3 dB give 6. In the transcription mode the command leaves the
// trace alone.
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

// The shown notes run from 1.0 to 2.5 s. Cutting both ends moves the first to 0 and leaves 1.5 s
// of track; the tolerances allow for cuts that fall on whole frames.
TEST_F(NoteCommands, StripTrackEndsKeepsTheTimeOfTheShownNotes) {
    const uint32_t track = AddTrack(u"Voice", kTrackAudioNotes | kTrackNoWorkFile);
    AddNote(track, 1.0f, 1.5f);
    AddNote(track, 2.0f, 2.5f);
    // A score of 255 is above the threshold of 100 set below, which hides this note.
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
    // The answer has to be in place before the command runs, because the box opens inside it.
    platform::testing::AnswerMessageBox(IDOK);
    StripTrackEnds();
    ASSERT_EQ(1u, platform::testing::MessageBoxes().size());
    EXPECT_NE(std::u16string::npos,
              platform::testing::MessageBoxes()[0].text.find(u"At least one note"));
}

// The whole selection may be deleted in one go, but the track list does not become empty.
TEST_F(NoteCommands, DeletingEverySelectedTrackLeavesOne) {
    for (int i = 0; i < 3; ++i) g_trackSelected[AddTrack(u"Voice")] = 1;
    EXPECT_TRUE(DeleteSelectedTracks());
    EXPECT_EQ(1u, g_trackCount);
}

TEST_F(NoteCommands, MovingNotesWithThirtyTwoTracksMakesAThirtyThird) {
    const uint32_t track = AddTrack(u"Voice");
    AddNote(track, 1.0f, 1.5f);
    while (g_trackCount < kMaxTracks - 1) AddTrack(u"Flute");
    // The tracks are now one short of kMaxTracks, and the move must still be able to fill the last
    // place.
    SelectNote(0);
    EXPECT_TRUE(MoveNotesToTrack(FALSE, TRUE));
    ASSERT_EQ(static_cast<uint32_t>(kMaxTracks), g_trackCount);
    // The new track goes directly behind the source, ahead of the flutes, and is selected. The
    // source stays, though it is now empty.
    EXPECT_EQ(1u, g_tracks[track + 1].noteLists[0].count);
    EXPECT_EQ(1, g_trackSelected[track + 1]);
    EXPECT_EQ(0u, g_tracks[track].noteLists[0].count);
}

// The first candidate of a note's trace decides which track it goes to. The five notes come out as
// two for instrument 1, two for 2 and one for 3, with instrument 1 staying on the original track.
TEST_F(NoteCommands, TranscribingThreeInstrumentsGivesThreeTracks) {
    const uint32_t track = AddTrack(u"Voice");
    g_tracks[track].instrumentId = 1;
    for (uint16_t instrument : {1, 2, 3, 2}) {
        NoteRecord& note = NoteWithTrace(track, 1.0f + instrument, 1.5f + instrument);
        note.chord[0].contour->candidates[0].instrumentId = instrument;
    }
    AddNote(track, 6.0f, 6.5f);  // no trace: stays
    // With both counters at 0 the command asks first. The tests that set them to 2 queue no
    // answer.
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
        // The id indexes the four counts below, so a larger one has to stop the test here.
        ASSERT_LT(id, 4) << t;
        notes[id] = g_tracks[t].noteLists[0].count;
    }
    EXPECT_EQ(2u, notes[1]);  // its own note and the one without a trace
    EXPECT_EQ(2u, notes[2]);
    EXPECT_EQ(1u, notes[3]);
    // Asked once.
    EXPECT_EQ(2u, platform::testing::MessageBoxes().size());
    // Accepting leaves the counter at 2 or more, the state in which the question is not put again.
    EXPECT_GE(g_barDragCount, 2);
}

// Opened audio: the instruments' tracks hold notes, not the audio, so the
// rhythm and the score take them and the first of them becomes current.
TEST_F(NoteCommands, TranscribingAnAudioTrackGivesNoteTracks) {
    const uint32_t audio = AddTrack(u"Audio");
    g_tracks[audio].flags |= kTrackAudioNotes;
    g_currentTrack = static_cast<int32_t>(audio);
    for (uint16_t instrument : {3, 7}) {
        NoteRecord& note = NoteWithTrace(audio, 1.0f + instrument, 1.5f + instrument);
        note.chord[0].contour->candidates[0].instrumentId = instrument;
    }
    // Goes past the question, for which no answer is queued here.
    g_instrumentAssignCount = 2;
    g_barDragCount = 2;
    TranscribeTracks();
    ASSERT_EQ(3u, g_trackCount);
    uint32_t audioTracks = 0;
    // The tracks are told apart by instrument and not by index. The original keeps its audio flag
    // and loses its notes; the two new ones have one note each and no flag.
    for (uint32_t t = 0; t < g_trackCount; ++t) {
        const bool moved = g_tracks[t].instrumentId == 3 || g_tracks[t].instrumentId == 7;
        EXPECT_EQ(!moved, (g_tracks[t].flags & kTrackAudioNotes) != 0) << t;
        EXPECT_EQ(moved ? 1u : 0u, g_tracks[t].noteLists[0].count) << t;
        audioTracks += moved ? 0 : 1;
    }
    EXPECT_EQ(1u, audioTracks);
    // A negative value would index outside g_tracks on the next line.
    ASSERT_GE(g_currentTrack, 0);
    EXPECT_FALSE(g_tracks[g_currentTrack].flags & kTrackAudioNotes);
}

// Pieces of split notes on the audio track were never notated there (their
// rhythm is "not computed"); dealt out to an instrument track, or moved to a
// track of their own, they must still get voices and values in the one pass
// that follows, wherever they lie against the bar lines.
TEST_F(NoteCommands, NotesNeverNotatedOnTheAudioTrackGetValuesWhereTheyGo) {
    struct Case {
        const char* what;
        float start, end;
    } cases[] = {
        {"ends at the first bar line", 1.0f, 2.5f},
        {"crosses a bar line", 3.5f, 5.0f},
        {"crosses the bar line at the end of the track", 7.5f, 8.75f},
    };
    for (const bool transcribe : {true, false}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (transcribe ? ", transcribed" : ", moved"));
            while (g_trackCount > 0) MVRemoveTrack(0);
            // The tracks have just been removed, so a selection from the previous pass would point
            // at notes that are gone.
            ClearNoteSelection();
            const uint32_t audio = AddTrack(u"Audio");
            TrackRecord& source = g_tracks[audio];
            source.flags |= kTrackAudioNotes;
            source.timeSigNumerator = 4;
            source.timeSigDenominator = 4;
            source.barOrigin = 0.5f;
            source.barCount = 5;
            // Bars end at 2.5, 4.5, 6.5, 8.5 and 10.5 s. The first piece ends on the line at 2.5,
            // the second runs over 4.5 and the third over 8.5.
            for (uint32_t b = 0; b < 5; ++b) source.barEnd[b] = 2.5f + 2.0f * static_cast<float>(b);
            g_currentTrack = static_cast<int32_t>(audio);
            // A quarter before the piece, so that it is not the track's only note.
            NoteRecord& before = NoteWithTrace(audio, c.start - 0.5f, c.start);
            before.chord[0].contour->candidates[0].instrumentId = 3;
            NoteRecord& piece = NoteWithTrace(audio, c.start, c.end);
            piece.chord[0].contour->candidates[0].instrumentId = 3;
            // Only the piece is marked as not computed; the note before it stays as AddNote left
            // it.
            piece.rhythmPartCount = -1;
            piece.notationPartCount = -1;
            if (transcribe) {
                g_instrumentAssignCount = 2;
                g_barDragCount = 2;
                TranscribeTracks();
            } else {
                // Both notes move, so the new track holds two on this path as well as on the
                // transcribing one.
                SelectNote(0);
                SelectNote(1);
                ASSERT_TRUE(MoveNotesToTrack(FALSE, TRUE));
            }
            ASSERT_EQ(2u, g_trackCount);
            // The new track may come before or after the audio track, so it is found by the
            // missing flag.
            const uint32_t made = (g_tracks[0].flags & kTrackAudioNotes) ? 1 : 0;
            const NoteList& list = g_tracks[made].noteLists[0];
            ASSERT_EQ(2u, list.count);
            for (uint32_t n = 0; n < list.count; ++n) {
                // A voice below 4 and at least one rhythm value show that the note was really
                // notated, instead of keeping its -1 or ending up with nothing.
                EXPECT_LT(list.notes[n].voice, 4) << n;
                EXPECT_GT(list.notes[n].rhythmPartCount, 0) << n;
            }
        }
    }
}

// Both cases use the same track. It is empty in the first; in the second its note has no trace and
// so no candidate instrument, which brings the other message.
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
        // Boxes pile up over the cases, so the latest is read, and back() needs a list that is not
        // empty.
        ASSERT_FALSE(platform::testing::MessageBoxes().empty());
        EXPECT_NE(std::u16string::npos, platform::testing::MessageBoxes().back().text.find(c.says));
        EXPECT_EQ(1u, g_trackCount);
    }
}

}  // namespace
}  // namespace trackview_test
