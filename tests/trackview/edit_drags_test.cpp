// Edit drags through the real drag loop: the direction locks of a note drag,
// its semitone and fine steps, a note edge that cannot pass the far end, the
// lane re-order with its cancel, and the note edits they build on.
#include "trackview/edit_drags.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "app/dialogs.h"
#include "devices/audio_state.h"
#include "engine/analysis_setup.h"
#include "model/contour.h"
#include "model/contour_edits.h"
#include "model/globals.h"
#include "model/selection.h"
#include "model/timebase.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "trackview/lane_geometry.h"
#include "trackview/mouse_test_view.h"
#include "trackview/note_edits.h"
#include "trackview/onset_cache.h"
#include "trackview/track_commands.h"
#include "trackview/track_undo.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/drag.h"

namespace trackview_test {
namespace {

// The tests of this fixture press, move and release a simulated mouse, then read the outcome from
// the track globals the drag has written.
class EditDrag : public MouseTest {};

// Semitones between two frequencies.
double Semitones(double from, double to) {
    // Twelve semitones make a factor of two, so 440 to 880 gives 12 and 440 to 220 gives -12; the
    // sign tells the direction. Both frequencies have to be above zero.
    return 12.0 * std::log2(to / from);
}

// The cases bracket the lock distance without fixing it: 10 px sideways with 12 px down leaves the
// note alone, while 17 px along one axis moves it on that axis only. With Alt held, 3 px is
// already enough.
TEST_F(EditDrag, NoteDragFollowsTimeOrPitchOnlyPastItsThreshold) {
    struct Case {
        const char* why;
        int32_t dx, dy;
        bool alt;
        bool timeMoves;
        bool pitchMoves;
        bool wholeSemitones;
    } cases[] = {
        {"10 px sideways, 12 px down: no lock", 10, 12, false, false, false, true},
        {"17 px sideways: time", 17, 0, false, true, false, true},
        {"17 px down: pitch in semitones", 0, 17, false, false, true, true},
        {"17 px up: pitch in semitones", 0, -17, false, false, true, true},
        {"Alt from the start: fine pitch at once", 0, 3, true, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        const uint32_t track = AddTrack(u"Piano");
        ASSERT_TRUE(SelectTrack(static_cast<int32_t>(track), FALSE));
        // This is a copy, because the drag rewrites the stored note and the comparisons below need
        // the values from before it.
        const NoteRecord before = AddNote(track, 1.0f, 1.5f, 69);
        const POINT press = {XAt(1.25), YOn(before)};
        std::vector<int> keys;
        if (c.alt) keys.push_back(VK_MENU);
        Drag(press, {{press.x + c.dx, press.y + c.dy}}, keys);
        const NoteRecord& after = g_tracks[track].noteLists[0].notes[0];
        // Comparing the two flags catches a note that moved when it should have stayed as well as
        // one that stayed when it should have moved.
        EXPECT_EQ(c.timeMoves, std::fabs(after.start - before.start) > 1e-4);
        if (c.timeMoves) {
            EXPECT_NEAR(before.start + c.dx / Scale(), after.start, kFrameSeconds);
            // A time drag carries both ends, so the length of 0.5 s has to survive it to within
            // one frame.
            EXPECT_NEAR(before.end - before.start, after.end - after.start, kFrameSeconds);
        }
        const double semitones = Semitones(before.chord[0].frequency, after.chord[0].frequency);
        EXPECT_EQ(c.pitchMoves, std::fabs(semitones) > 1e-3) << semitones;
        if (c.pitchMoves && c.wholeSemitones) {
            // The interval must sit on a whole number and the stored MIDI pitch must follow it: a
            // drop of 2 semitones, say, takes 69 to 67. Client y grows downwards, hence the
            // opposite signs of dy and the interval.
            EXPECT_NEAR(std::round(semitones), semitones, 1e-3);
            EXPECT_EQ(c.dy > 0, semitones < 0);  // down is lower
            EXPECT_EQ(before.chord[0].midiPitch + std::lround(semitones), after.chord[0].midiPitch);
        }
        if (c.pitchMoves && !c.wholeSemitones) {
            // Fine pitch has to end more than a twentieth of a semitone away from a whole step, or
            // a drag that still rounds to semitones could pass here.
            EXPECT_GT(std::fabs(semitones - std::round(semitones)), 0.05);
        }
        EXPECT_EQ(0, g_dragMode);
        // The cases share one test body, so the fixture is rebuilt by hand to give the next one a
        // view without this track. Ending on SetUp keeps the pairs balanced, as the framework
        // calls TearDown once more after the body.
        TearDown();
        SetUp();
    }
}

// In this mode a drag writes the pointer's pitch into the note's contour, frame by frame. The test
// needs the contour to exist before the press, and checks the frames passed over as well as those
// outside the stroke.
TEST_F(EditDrag, ASonivellDragDrawsTheTraceUnderThePointer) {
    g_noteMode = kNoteModeSonivell;
    const uint32_t track = AddTrack(u"Voice");
    AddNote(track, 1.0f, 2.0f, 69);
    NoteRecord& note = g_tracks[track].noteLists[0].notes[0];
    note.chord[0].level = 4096;
    ASSERT_TRUE(CreateNoteContour(&note, 0, nullptr));
    const POINT press = {XAt(1.3), YOn(note)};
    const int32_t up = 25;  // a few semitones higher
    DragWithoutRelease(press, {{XAt(1.6), press.y - up}});
    // The button is still down here, so the mode is still set; after a release it reads 0.
    EXPECT_EQ(6, g_dragMode);
    const NoteContour* contour = note.chord[0].contour;
    auto frameAt = [](double seconds) {
        // Contour frames are counted from the note's start at 1.0 s, and the cast drops the
        // fraction: 1.6 s is 0.6 s into the note, which falls in frame 51.
        return static_cast<int32_t>((seconds - 1.0) / kFrameSeconds);
    };
    const float drawn = ContourFundamentalAt(contour, frameAt(1.6));
    EXPECT_GT(Semitones(440.0, drawn), 1.0);
    // A fast move on fills the frames it skipped.
    platform::testing::AdvanceClock(10);
    // One move jumps from 1.6 s to 1.8 s, so no mouse position is reported for the frames between;
    // the drag has to fill them itself.
    Move(XAt(1.8), press.y - up);
    Up(XAt(1.8), press.y - up);
    // The pointer stayed at one height over the jump, so the frames from one end to the other
    // should hold the pitch drawn at 1.6 s.
    for (int32_t frame = frameAt(1.6); frame <= frameAt(1.8); ++frame)
        EXPECT_NEAR(drawn, ContourFundamentalAt(contour, frame), 0.5) << frame;
    // Frames the pointer did not cross keep the original pitch: 1.9 s lies after the stroke, and
    // frame 2 lies before the press at 1.3 s.
    EXPECT_FLOAT_EQ(440.0f, ContourFundamentalAt(contour, frameAt(1.9)));
    EXPECT_FLOAT_EQ(440.0f, ContourFundamentalAt(contour, 2));
}

TEST_F(EditDrag, ADragIsOneUndoStep) {
    const uint32_t track = AddTrack(u"Piano");
    const NoteRecord note = AddNote(track, 1.0f, 1.5f, 69);
    const int32_t steps = g_undoCount;
    const POINT press = {XAt(1.25), YOn(note)};
    // Three separate moves each change the note, yet the undo count may rise by one only.
    Drag(press, {{press.x + 20, press.y}, {press.x + 40, press.y}, {press.x + 60, press.y}});
    EXPECT_TRUE(platform::testing::MessageBoxes().empty());
    EXPECT_EQ(steps + 1, g_undoCount);
    // Every step moved it (the last onto the bar grid near 60 px).
    EXPECT_GT(g_tracks[track].noteLists[0].notes[0].start, 1.0 + 45 / Scale());
    UndoTracks();
    // A single undo has to return to 1.0 s, not to the place reached by the first or second move.
    EXPECT_FLOAT_EQ(1.0f, g_tracks[track].noteLists[0].notes[0].start);
}

TEST_F(EditDrag, AStartEdgeDraggedPastTheEndDoesNothing) {
    const uint32_t track = AddTrack(u"Piano");
    const NoteRecord before = AddNote(track, 1.0f, 1.5f, 69);
    // One pixel inside the start puts the press on the note's start edge, which mode 2 below
    // confirms.
    const POINT press = {XAt(1.0) + 1, YOn(before)};
    DragWithoutRelease(press, {{XAt(1.25), press.y}});
    EXPECT_EQ(2, g_dragMode);
    // A reference, so the same name shows the stored note again after the next move.
    const NoteRecord& note = g_tracks[track].noteLists[0].notes[0];
    EXPECT_NEAR(1.25, note.start, kFrameSeconds);  // the edge follows...
    platform::testing::AdvanceClock(10);
    // A start at 1.8 s would lie behind the end at 1.5 s. The edge keeps its last valid place at
    // 1.25 s; it is not pulled along to the end.
    Move(XAt(1.8), press.y);
    EXPECT_NEAR(1.25, note.start, kFrameSeconds);  // ...but never past the end
    EXPECT_NEAR(1.5, note.end, kFrameSeconds);
    Up(XAt(1.8), press.y);
}

TEST_F(EditDrag, ABarLineFollowsThePointerWithOneUndoStepAndItsOnsetCurveFreed) {
    // With Ctrl the later bar lines stay; without, they are laid out anew.
    for (bool ctrl : {true, false}) {
        SCOPED_TRACE(ctrl);
        const uint32_t track = AddTrack(u"Piano");
        SetBars(track, 0.0f, {2.0f, 4.0f, 6.0f});
        const int32_t steps = g_undoCount;
        // Bar lines are hit in the top rows of the chromatic pane.
        const POINT press = {XAt(2.0), 10};
        std::vector<int> keys;
        if (ctrl) keys.push_back(VK_CONTROL);
        DragWithoutRelease(press, {{press.x + 26, press.y}}, keys);
        EXPECT_EQ(4, g_dragMode);
        // The onset curve lives as long as the drag: it is there while the button is held and null
        // again after the release.
        EXPECT_NE(nullptr, g_onsetStrength);
        Up(press.x + 26, press.y);
        EXPECT_NEAR(2.0 + 26 / Scale(), g_tracks[track].barEnd[0], kFrameSeconds);
        if (ctrl) {
            // Only the Ctrl case fixes the second bar's end at 4.0 s; without Ctrl the later lines
            // may move, so their places are not checked.
            EXPECT_FLOAT_EQ(4.0f, g_tracks[track].barEnd[1]);
        }
        EXPECT_EQ(steps + 1, g_undoCount);
        EXPECT_EQ(nullptr, g_onsetStrength);
        EXPECT_EQ(0, g_dragMode);
        TearDown();
        SetUp();
    }
}

TEST_F(EditDrag, LaneReorderKeepsTheOrderOnItselfBelowItselfOrWhenCancelled) {
    struct Case {
        const char* why;
        int32_t toLane;  // the lane whose top the pointer lands near
        bool cancel;
        // The dragged lane is put before the target lane. A dropped on lane 1 goes before B, where
        // it already stands; dropped on lane 2 it goes before C, which gives B, A, C.
        std::vector<std::u16string> order;
    } cases[] = {
        {"onto itself", 0, false, {u"A", u"B", u"C"}},
        {"onto the lane below", 1, false, {u"A", u"B", u"C"}},
        {"before the last lane", 2, false, {u"B", u"A", u"C"}},
        {"cancelled", 2, true, {u"A", u"B", u"C"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        for (const char16_t* name : {u"A", u"B", u"C"}) AddTrack(name);
        g_lanePaneHeight = 600;
        g_labelColumnRight = 100;
        const int32_t top = LanesTop();
        // The press takes hold of the first lane, A, at half its height and at x 40, inside the
        // label column that ends at 100.
        const POINT press = {40, top + LaneHeight(0) / 2};
        // The lane lands before the lane whose top lies less than 90 px
        // above the pointer.
        DragWithoutRelease(press, {{40, top + LaneTop(c.toLane) + 10}});
        EXPECT_EQ(kDragTrackOrder, g_dragMode);
        if (c.cancel) {
            // As the Escape key does.
            g_dragCancelled = 1;
            EditDragEnd();
        }
        Up(press.x, top + LaneTop(c.toLane) + 10);
        std::vector<std::u16string> order;
        for (uint32_t t = 0; t < g_trackCount; ++t) order.emplace_back(g_tracks[t].name);
        EXPECT_EQ(c.order, order);
        EXPECT_EQ(0, g_dragMode);
        TearDown();
        SetUp();
    }
}

// ---- Note edits

class NoteEdits : public TrackViewTest {};

TEST_F(NoteEdits, TransposeNoteMovesTheFrequencyAndChecksTheRoundedRange) {
    // The range is a global, so the old limit is kept here and put back at the end of the test.
    const int32_t high = g_pitchEditHighHz;
    g_pitchEditHighHz = 440;  // MIDI 69 is the top of the range
    const uint32_t track = AddTrack(u"Piano");
    AddNote(track, 1.0f, 1.5f, 69);
    struct Case {
        float semitones;
        // A ratio of exactly 1.0 also marks the cases that must leave the note untouched. The 0.4
        // case ends near 450.3 Hz, above the 440 Hz limit, and is still accepted because the check
        // uses the rounded step of 0.
        double ratio;
    } cases[] = {
        {0.005f, 1.0},                        // below a hundredth: nothing
        {0.4f, std::pow(2.0, 0.4 / 12.0)},    // rounds to 0 semitones: in range
        {0.6f, 1.0},                          // rounds to 1: past the top
        {-1.0f, std::pow(2.0, -1.0 / 12.0)},  // down is always in range here
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.semitones);
        NoteRecord& note = g_tracks[track].noteLists[0].notes[0];
        // The note is set back for each case, since otherwise the shifts would add up.
        note.chord[0].frequency = 440.0f;
        note.chord[0].midiPitch = 69;
        TransposeNote(0, c.semitones);
        EXPECT_NEAR(440.0 * c.ratio, note.chord[0].frequency, 1e-3);
        EXPECT_EQ(c.ratio < 1 ? 68 : 69, note.chord[0].midiPitch);
        // The backup is checked only where the note changed; it must then hold the frequency from
        // before the change.
        if (c.ratio != 1.0) {
            EXPECT_FLOAT_EQ(440.0f, g_noteBackup.chord[0].frequency);
        }
    }
    g_pitchEditHighHz = high;
}

TEST_F(NoteEdits, VolumeHalvedFromFullLevelScalesTheHarmonicsByATenth) {
    const uint32_t track = AddTrack(u"Piano");
    AddNote(track, 1.0f, 1.5f, 69);
    NoteRecord& note = g_tracks[track].noteLists[0].notes[0];
    // The contour is built at level 4096 and the note is raised to full level afterwards, so the
    // amplitudes stay small while the volume change starts from 262144.
    note.chord[0].level = 262144 / 64;  // the contour's amplitudes stay 16-bit
    ASSERT_TRUE(CreateNoteContour(&note, 0, nullptr));
    note.chord[0].level = 262144;
    const NoteContour* contour = note.chord[0].contour;
    const int32_t frame = contour->firstFrame + 3;
    const double before = ContourHarmonicAmplitude(contour, 0, frame, 0);
    // With less than this, a tenth of the amplitude would be hard to tell from other results
    // within the tolerance of 1.0.
    ASSERT_GT(before, 100.0);
    SetNoteVolumePercent(0, 50.0f);
    EXPECT_NEAR(before * 0.1, ContourHarmonicAmplitude(contour, 0, frame, 0), 1.0);
    // Half volume is a tenth of the level: 262144 * 0.1 = 26214.4, stored as 26214.
    EXPECT_EQ(26214u, note.chord[0].level);
    // Refused while recording.
    g_isRecording = 1;
    SetNoteVolumePercent(0, 100.0f);
    EXPECT_EQ(26214u, note.chord[0].level);
    g_isRecording = 0;
}

TEST_F(NoteEdits, BeginNoteBatchStoresOneStepTakesTheLockAndShowsProgressForMany) {
    const uint32_t track = AddTrack(u"Piano");
    AddNote(track, 1.0f, 1.5f, 69);
    AddNote(track, 2.0f, 2.5f, 69);
    ResetUndoRing();
    // A mutex can be taken again by the thread that owns it, so the probe needs a thread of its
    // own. It waits 0 ms and releases on that same thread, as only the owner may release.
    auto lockedElsewhere = [] {
        bool taken = false;
        std::thread probe([&] {
            taken = WaitForSingleObject(g_modelMutex, 0) == WAIT_OBJECT_0;
            if (taken) ReleaseMutex(g_modelMutex);
        });
        probe.join();
        return !taken;
    };
    EXPECT_FALSE(BeginNoteBatch(0));  // nothing selected

    // The selection grows with each call: the first batch covers one note and shows no progress,
    // the second covers two and does.
    SelectNote(0);
    const uint32_t shown = g_progressShown;
    ASSERT_TRUE(BeginNoteBatch(10297));
    EXPECT_TRUE(lockedElsewhere());
    EXPECT_EQ(1, g_undoCount);
    EXPECT_EQ(shown, g_progressShown);
    EndNoteBatch();
    EXPECT_FALSE(lockedElsewhere());

    SelectNote(1);
    ASSERT_TRUE(BeginNoteBatch(10297));
    EXPECT_EQ(shown + 1, g_progressShown);
    EndNoteBatch();

    // A refused batch is not followed by EndNoteBatch, as there is nothing to close.
    g_midiRecording = 1;
    EXPECT_FALSE(BeginNoteBatch(10297));
    g_midiRecording = 0;
}

TEST_F(NoteEdits, SnapshotForDragDuringADragKeepsTheSnapshot) {
    const uint32_t track = AddTrack(u"Piano");
    AddNote(track, 1.0f, 1.5f, 69);
    AddNote(track, 2.0f, 2.5f, 72);
    // Selecting note 1 before note 0 makes the order of the selection differ from that of the note
    // list, which shows that the snapshot runs parallel to the selection.
    SelectNote(1);
    SelectNote(0);
    ASSERT_TRUE(SnapshotForDrag());
    ASSERT_EQ(2u, g_dragNoteCount);
    // The address is kept as well as the count, so a snapshot that was freed and taken anew would
    // be noticed.
    const NoteRecord* kept = g_dragNoteStates;
    for (uint32_t i = 0; i < 2; ++i)
        EXPECT_EQ(g_tracks[track].noteLists[0].notes[g_selectedNotes[i]].start,
                  g_dragNoteStates[i].start);
    g_dragMode = 1;
    EXPECT_FALSE(SnapshotForDrag());
    EXPECT_EQ(kept, g_dragNoteStates);
    EXPECT_EQ(2u, g_dragNoteCount);
    g_dragMode = 0;
    // No drag runs to its end in this test, so the snapshot is freed by hand.
    FreeDragSnapshot();
}

}  // namespace
}  // namespace trackview_test
