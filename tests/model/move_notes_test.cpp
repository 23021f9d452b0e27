// The track view's move, delete and select commands as the model uses them.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "model/contour.h"
#include "model/globals.h"
#include "model/model_fixture.h"
#include "model/selection.h"
#include "model/tracks.h"
#include "trackview/trackview_state.h"

namespace model_test {
namespace {

// Starts from one track with four notes at 0, 1, 2 and 3 seconds, each half a second long, so a
// note's start time tells which original it was after indexes shift.
class MoveNotes : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        AddTrack(u"Source");
        g_currentTrack = 0;
        g_tracks[0].secondsPerFrame = 0.01;
        g_tracks[0].frameCount = 500;
        g_tracks[0].barOrigin = 0.5f;
        g_tracks[0].barEnd[0] = 2.5f;
        g_tracks[0].barCount = 1;
        for (int i = 0; i < 4; ++i) {
            NoteRecord& note = AddNote(0, static_cast<float>(i), i + 0.5f);
            note.chord[0].contour = MakeContour(0, 20, 3, 220.0f);
        }
        // Note 2 gets a heap block of its own, which lets the copy test compare notation pointers
        // as well as contours.
        NotationPart& part = g_tracks[0].noteLists[0].notes[2].notationParts[0];
        part.extraByteCount = 3;
        part.extraBytes = static_cast<uint8_t*>(malloc(3));
        g_tracks[0].noteLists[0].notes[2].notationPartCount = 1;
    }
};

TEST_F(MoveNotes, CopyIntoANewTrackAfterTheCurrentOne) {
    // Selected in descending order on purpose: the copies and the remaining selection are expected
    // in ascending order, 1 then 2.
    SelectNote(2);
    SelectNote(1);
    EXPECT_TRUE(MoveNotesToTrack(TRUE, FALSE));
    ASSERT_EQ(2u, g_trackCount);
    const TrackRecord& made = g_tracks[1];
    EXPECT_EQ(u"Source", std::u16string(made.name));
    EXPECT_EQ(0, made.sourceTrack);
    EXPECT_EQ(1, g_trackSelected[1]);
    EXPECT_EQ(1u, made.barCount);
    EXPECT_FLOAT_EQ(0.5f, made.barOrigin);
    ASSERT_EQ(2u, made.noteLists[0].count);
    // The copies own contours and notation blocks of their own (a shared one
    // would be freed twice when both tracks go).
    const NoteRecord& copy = made.noteLists[0].notes[1];
    // Index 1 in the new track is the second copied note, which was note 2 in the source.
    const NoteRecord& original = g_tracks[0].noteLists[0].notes[2];
    EXPECT_FLOAT_EQ(2.0f, copy.start);
    EXPECT_NE(original.chord[0].contour, copy.chord[0].contour);
    EXPECT_NE(original.notationParts[0].extraBytes, copy.notationParts[0].extraBytes);
    EXPECT_EQ(4u, g_tracks[0].noteLists[0].count);
    EXPECT_EQ((std::vector<uint32_t>{1, 2}),
              std::vector<uint32_t>(g_selectedNotes, g_selectedNotes + g_selectedNoteCount));
}

TEST_F(MoveNotes, MoveDeletesFromTheSourceAndRenumbersTheCurrentNote) {
    AddTrack(u"Target");
    // With another track selected, the notes go there and no new track is made.
    g_trackSelected[1] = 1;
    g_currentNote = 3;
    SelectNote(1);
    SelectNote(2);
    EXPECT_TRUE(MoveNotesToTrack(FALSE, FALSE));
    EXPECT_EQ(2u, g_tracks[0].noteLists[0].count);
    EXPECT_EQ(2u, g_tracks[1].noteLists[0].count);
    EXPECT_FLOAT_EQ(3.0f, g_tracks[0].noteLists[0].notes[1].start);
    // Notes 1 and 2 lay before the current note, so its index falls from 3 to 1.
    EXPECT_EQ(1, g_currentNote);
    EXPECT_EQ(0u, g_selectedNoteCount);
}

TEST_F(MoveNotes, RefusedWhenNoTrackSlotIsLeft) {
    while (g_trackCount < kMaxTracks) AddTrack(u"Full");
    SelectNote(0);
    EXPECT_FALSE(MoveNotesToTrack(FALSE, FALSE));
    EXPECT_EQ(std::vector<std::u16string>{u"Sorry, the maximum number of tracks supported by "
                                          u"this version of Melvanta has been reached."},
              ErrorTexts());
    // A refused move leaves both the notes and the selection as they were.
    EXPECT_EQ(4u, g_tracks[0].noteLists[0].count);
    EXPECT_EQ(1u, g_selectedNoteCount);

    // An empty selection succeeds even with the track table full, so it must be dealt with before
    // a free slot is looked for.
    g_selectedNoteCount = 0;
    EXPECT_TRUE(MoveNotesToTrack(FALSE, FALSE));  // nothing to move
}

TEST_F(MoveNotes, DeleteTrackMakesThePreviousTrackCurrent) {
    EXPECT_FALSE(DeleteTrack(0, FALSE));  // the last track stays
    AddTrack(u"Second");
    AddTrack(u"Third");
    EXPECT_FALSE(DeleteTrack(3, FALSE));
    EXPECT_TRUE(DeleteTrack(2, FALSE));
    EXPECT_EQ(1, g_currentTrack);
    // Removing track 0 slides "Second" from index 1 to 0, and the current index follows it down.
    EXPECT_TRUE(DeleteTrack(0, FALSE));
    EXPECT_EQ(0, g_currentTrack);
    EXPECT_EQ(u"Second", std::u16string(g_tracks[0].name));
}

}  // namespace
}  // namespace model_test
