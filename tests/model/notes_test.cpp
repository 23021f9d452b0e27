/*
 * Checks the storage behind a track's note lists: how the block grows and shrinks, what a new note
 * contains, and which contours and notation blocks are released with the notes. MVAddNote and
 * MVRemoveNote work at the end of a list, and numbering the notes by their start shows whether
 * they survive a new allocation. Allocations are also made to fail, after which the list must
 * still be usable.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>

#include "model/contour.h"
#include "model/globals.h"
#include "model/internal/alloc.h"
#include "model/model_fixture.h"
#include "model/tracks.h"

namespace model_test {
namespace {

class Notes : public ModelTest {
protected:
    void SetUp() override {
        ModelTest::SetUp();
        AddTrack(u"T");
    }
    NoteList& List(int l = 0) { return g_tracks[0].noteLists[l]; }

    // Adds n notes whose start is their index.
    void AddNumbered(uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            // The start comes from the position in the list, so a second call goes on counting. A
            // failed ASSERT_TRUE leaves only this helper, not the test that called it.
            ASSERT_TRUE(MVAddNote(0, 0));
            List().notes[List().count - 1].start = static_cast<float>(List().count - 1);
        }
    }
};

TEST_F(Notes, ListsGrowAndShrinkInSteps) {
    AddNumbered(1);
    EXPECT_EQ(128u, List().capacity);
    AddNumbered(127);
    EXPECT_EQ(128u, List().capacity);
    AddNumbered(1);  // the 129th
    EXPECT_EQ(256u, List().capacity);
    AddNumbered(32);
    ASSERT_EQ(161u, List().count);

    struct Boundary {
        uint32_t count;
        uint32_t capacity;
    };
    // 256 shrinks to 128 once 160 or more slots are spare: at 96 notes.
    for (const Boundary& b : {Boundary{160, 256}, Boundary{97, 256}, Boundary{96, 128},
                              Boundary{1, 128}, Boundary{0, 0}}) {
        while (List().count > b.count) ASSERT_TRUE(MVRemoveNote(0, 0));
        EXPECT_EQ(b.capacity, List().capacity) << "at " << b.count << " notes";
    }
    // A block of 128 can never have 160 spare slots, so it stays until the last note is gone and
    // is then released.
    EXPECT_EQ(nullptr, List().notes);
}

TEST_F(Notes, AddedNotesAreZeroedAndRememberTheirList) {
    g_tracks[0].noteListCount = 2;
    ASSERT_TRUE(MVAddNote(0, 1));
    EXPECT_EQ(1u, List(1).count);
    EXPECT_EQ(1, List(1).notes[0].listIndex);
    EXPECT_EQ(0.0f, List(1).notes[0].chordLink);

    // From here a call for list 1 works on list 0, but the new note still remembers list 1. The
    // removal is redirected in the same way, so the note added to list 1 before stays there.
    g_singleNoteList = 1;
    ASSERT_TRUE(MVAddNote(0, 1));
    EXPECT_EQ(1u, List(0).count);
    EXPECT_EQ(1, List(0).notes[0].listIndex);
    ASSERT_TRUE(MVRemoveNote(0, 1));
    EXPECT_EQ(0u, List(0).count);
    EXPECT_EQ(1u, List(1).count);
}

TEST_F(Notes, FailedAllocationKeepsTheNotes) {
    ASSERT_FALSE([] {
        // This makes the next allocation fail. Later ones work again, which the AddNumbered calls
        // below rely on.
        model_testing::FailAllocations(0);
        return MVAddNote(0, 0);
    }());
    EXPECT_EQ(0u, List().capacity);
    EXPECT_EQ(nullptr, List().notes);

    AddNumbered(128);
    model_testing::FailAllocations(0);
    EXPECT_FALSE(MVAddNote(0, 0));  // growing to 256 fails
    ASSERT_EQ(128u, List().count);
    EXPECT_EQ(128u, List().capacity);
    for (uint32_t i = 0; i < 128; ++i) ASSERT_EQ(static_cast<float>(i), List().notes[i].start);

    AddNumbered(40);  // 168 notes in 256 slots
    while (List().count > 97) ASSERT_TRUE(MVRemoveNote(0, 0));
    // The next removal leaves 96 notes and 160 spare slots, so it tries to shrink. The note is
    // gone although the call returns FALSE, which here reports the failed shrink. The block stays
    // at 256 until the removal after it tries again.
    model_testing::FailAllocations(0);
    EXPECT_FALSE(MVRemoveNote(0, 0));  // the shrink to 128 fails
    EXPECT_EQ(96u, List().count);
    EXPECT_EQ(256u, List().capacity);
    for (uint32_t i = 0; i < 96; ++i) ASSERT_EQ(static_cast<float>(i), List().notes[i].start);
    EXPECT_TRUE(MVRemoveNote(0, 0));  // the next removal shrinks
    EXPECT_EQ(128u, List().capacity);
}

TEST_F(Notes, InitNoteRecordGivesInitialValues) {
    NoteRecord note;
    // The pattern reveals which fields the call leaves alone. It also puts garbage into the
    // pointers, so InitNoteRecord has to overwrite them without releasing anything.
    std::memset(&note, 0xAB, sizeof note);
    InitNoteRecord(&note, 3);
    EXPECT_EQ(100.0f, note.chordLink);
    EXPECT_EQ(3, note.chordCount);
    EXPECT_EQ(nullptr, note.chord[2].contour);
    EXPECT_EQ(0.0f, note.chord[0].frequency);
    EXPECT_EQ(0, note.rhythmPartCount);
    EXPECT_EQ(0, note.notationPartCount);
    EXPECT_EQ(nullptr, std::as_const(note).rhythmParts[63].extraBytes);
    EXPECT_EQ(0u, note.rhythmState);
    EXPECT_EQ(0, note.voice);
    EXPECT_EQ(0, note.filterScore);
    // Flags and entries past n are left as they were.
    uint8_t untouched;
    std::memset(&untouched, 0xAB, 1);
    EXPECT_EQ(untouched, note.flags);
    EXPECT_EQ(untouched, note.chord[3].midiPitch);

    InitNoteRecord(&note, 0);
    // An n of 0 does not reset the count, which stays at 3.
    EXPECT_EQ(3, note.chordCount);
}

TEST_F(Notes, FreeingReleasesContoursAndNotationBlocks) {
    // The sanitizer build checks that every block below is released once.
    for (int n = 0; n < 3; ++n) {
        NoteRecord& note = AddNote(0, n, n + 1.0f);
        note.chordCount = 2;
        note.chord[0].contour = MakeContour(0, 10, 4, 220.0f);
        note.chord[1].contour = MakeContour(0, 5, 2, 330.0f);
        note.rhythmPartCount = 2;
        for (int p = 0; p < 2; ++p) {
            // The blocks allocated here belong to the note from now on, and the test does not free
            // them itself.
            note.rhythmParts[p].extraBytes = static_cast<uint8_t*>(std::malloc(8));
            note.rhythmParts[p].extraByteCount = 8;
            note.rhythmParts[p].extraRecords =
                static_cast<NotationExtraRecord*>(std::malloc(sizeof(NotationExtraRecord)));
            note.rhythmParts[p].extraRecordCount = 1;
        }
        note.notationPartCount = 1;
        note.notationParts[0].extraBytes = static_cast<uint8_t*>(std::malloc(4));
        note.notationParts[0].extraByteCount = 4;
    }
    NoteRecord& first = List().notes[0];
    // Frees the contours from entry 1 on and keeps entry 0. The freed pointer is cleared, so
    // removing the track afterwards does not release that contour twice.
    FreeChordEntryContours(&first, 1);
    EXPECT_NE(nullptr, first.chord[0].contour);
    EXPECT_EQ(nullptr, first.chord[1].contour);

    MVRemoveTrack(0);
    EXPECT_EQ(0u, g_trackCount);
}

TEST_F(Notes, FreeingReleasesASecondListBeyondTheListCount) {
    g_tracks[0].noteListCount = 2;
    ASSERT_TRUE(MVAddNote(0, 1));
    List(1).notes[0].chordCount = 1;
    List(1).notes[0].chord[0].contour = MakeContour(0, 4, 1, 100.0f);
    // The count drops while list 1 still holds a note, so the release must not stop at
    // noteListCount or the note and its contour would leak.
    g_tracks[0].noteListCount = 1;
    FreeTrackNotes(&g_tracks[0], FALSE);
    EXPECT_EQ(nullptr, List(1).notes);
    EXPECT_EQ(0u, List(1).count);
}

TEST_F(Notes, KeepContoursLeavesThemToTheCaller) {
    NoteRecord& note = AddNote(0, 0, 1);
    // The pointer is kept here because the note that holds it is about to go. Reading the contour
    // afterwards shows that it is still alive, and the test then has to free it.
    NoteContour* contour = MakeContour(0, 4, 1, 100.0f);
    note.chord[0].contour = contour;
    FreeTrackNotes(&g_tracks[0], TRUE);
    EXPECT_EQ(0u, List().capacity);
    EXPECT_EQ(100.0f, ContourFundamentalAt(contour, 0));
    FreeContour(contour);
}

}  // namespace
}  // namespace model_test
