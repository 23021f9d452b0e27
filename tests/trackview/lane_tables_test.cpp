/*
 * Checks two values used for drawing lanes. The strip table's capacity follows the single note
 * list with the most rhythm parts. The reference track's length comes from its bars when it has
 * some and otherwise from its frame count.
 */
#include <gtest/gtest.h>

#include <memory>

#include "model/globals.h"
#include "trackview/lane_drawing.h"
#include "trackview/time_grid.h"
#include "trackview/trackview_fixture.h"
#include "trackview/trackview_state.h"

namespace trackview_test {
namespace {

using LaneTables = TrackViewTest;

TEST_F(LaneTables, StripTableHoldsTheLargestListsRhythmParts) {
    uint32_t capacity = 0;
    // The caller owns the returned array, hence the array form of unique_ptr.
    std::unique_ptr<StripEntry[]> empty(BuildLaneNoteTable(&capacity));
    EXPECT_EQ(1u, capacity);  // no tracks at all

    AddTrack(u"Piano", 0, 2);
    AddTrack(u"Organ");
    struct Part {
        uint32_t track;
        uint8_t list;
        int32_t notation, rhythm;
    } notes[] = {
        {0, 0, 2, 3},  {0, 0, 1, 4},   // list 0 of the piano: 7
        {0, 1, 1, 5},  {0, 1, -1, 9},  // list 1: 5 (no notation parts: not counted)
        {1, 0, 1, 6},  {1, 0, 1, -1},  // the organ: 6
        {1, 1, 1, 50},                 // a list the organ does not have
    };
    for (const Part& p : notes) {
        NoteRecord& note = AddNote(p.track, 1.0f, 2.0f);
        note.listIndex = p.list;
        note.notationPartCount = p.notation;
        note.rhythmPartCount = p.rhythm;
    }
    std::unique_ptr<StripEntry[]> table(BuildLaneNoteTable(&capacity));
    // The largest list decides, not the total of 7 + 5 + 6 = 18. Counting the part without
    // notation would give 5 + 9 = 14, and the list beyond the organ's count would give 50.
    EXPECT_EQ(7u, capacity);
}

TEST_F(LaneTables, ReferenceTrackLength) {
    EXPECT_EQ(0.0f, ReferenceTrackDisplayLength());
    const uint32_t track = AddTrack(u"Voice");
    g_tracks[track].frameCount = 0;
    g_noteMode = kNoteModeSonivell;
    EXPECT_EQ(0.0f, ReferenceTrackDisplayLength());  // no frames outside note mode 4
    g_tracks[track].frameCount = 100;
    EXPECT_FLOAT_EQ(static_cast<float>(100 * kFrameSeconds), ReferenceTrackDisplayLength());
    g_noteMode = kNoteModeTranscription;
    EXPECT_FLOAT_EQ(static_cast<float>(100 * kFrameSeconds), ReferenceTrackDisplayLength());
    SetBars(track, 0.0f, {2.0f, 4.5f});
    // The end of the last bar wins over the 100 frames, which last only about 1.16 s.
    EXPECT_FLOAT_EQ(4.5f, ReferenceTrackDisplayLength());
}

}  // namespace
}  // namespace trackview_test
