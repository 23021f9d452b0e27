// The pointer's time and the bar-grid routines the drags and keys use.
#include "trackview/pointer_grid.h"

#include <gtest/gtest.h>

#include <cmath>

#include "engine/analysis_setup.h"
#include "model/globals.h"
#include "trackview/trackview_fixture.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"

namespace trackview_test {
namespace {

// Gives the tests one current track with four bars ending at 2, 4, 6 and 8 s. With 32 pixels per
// second and zoom 4, one second is 128 pixels wide.
class PointerGrid : public TrackViewTest {
protected:
    void SetUp() override {
        TrackViewTest::SetUp();
        g_viewPixelsPerSecond = 32.0f;
        g_trackViewZoom = 4.0f;
        g_songTempo = 120;
        track_ = AddTrack(u"Piano");
        g_currentTrack = static_cast<int32_t>(track_);
        // 2-second bars of 4/4 at 120.
        SetBars(track_, 0.0f, {2.0f, 4.0f, 6.0f, 8.0f});
    }
    // The drag test leaves both globals set, and they outlive the fixture, so they are cleared
    // here.
    void TearDown() override {
        g_dragMode = 0;
        g_barDragKeepNext = 0;
        TrackViewTest::TearDown();
    }
    TrackRecord& Track() { return g_tracks[track_]; }
    uint32_t track_ = 0;
};

// Time is (clientX - (TimeOriginX() - 1) + scroll) / 128. An offset of 0 yields -1, meaning no
// time, while a scroll of 256 at the same x yields 2 s. An x 100 seconds to the right is held at
// the track's duration.
TEST_F(PointerGrid, ThePointersTimeStartsAtTheOriginAndStopsAtTheTracksEnd) {
    const double duration = Track().frameCount * kFrameSeconds;
    struct Case {
        float scroll;
        int32_t clientX;
        double seconds;
    } cases[] = {
        {0, TimeOriginX() - 1, -1.0},
        {0, TimeOriginX() - 1 + 128, 1.0},
        {256, TimeOriginX() - 1, 2.0},  // scrolled by two seconds
        {0, TimeOriginX() - 1 + 128 * 100, duration},
    };
    for (const Case& c : cases) {
        g_trackViewScrollX = c.scroll;
        EXPECT_DOUBLE_EQ(c.seconds, WaveviewXToTime(c.clientX)) << c.clientX;
    }
    g_trackViewZoom = 0.0f;
    EXPECT_EQ(-1.0, WaveviewXToTime(TimeOriginX() + 50)) << "a zero zoom gives no time";
}

// An edge that falls inside a note moves out to that note's far end: 1.0 to 2.5 cuts the first two
// notes and becomes 0.5 to 3.0. A range within a single note grows to the whole note, and edges
// that merely touch a note stay.
TEST_F(PointerGrid, RangesWidenToTheNotesTheyCut) {
    AddNote(track_, 0.5f, 1.5f);
    AddNote(track_, 2.0f, 3.0f);
    AddNote(track_, 5.0f, 5.5f);
    struct Case {
        float start, end, widenedStart, widenedEnd;
    } cases[] = {
        {1.0f, 2.5f, 0.5f, 3.0f},
        {1.5f, 2.0f, 1.5f, 2.0f},  // touching ends cut nothing
        {0.0f, 4.0f, 0.0f, 4.0f},
        {2.5f, 2.6f, 2.0f, 3.0f},
    };
    for (const Case& c : cases) {
        // The call changes its arguments in place, so it works on copies and the case keeps its
        // input for the messages.
        float start = c.start, end = c.end;
        WidenRangeToWholeNotes(&start, &end);
        EXPECT_EQ(c.widenedStart, start) << c.start;
        EXPECT_EQ(c.widenedEnd, end) << c.start;
    }
}

// The note from 1.5 to 2.5 s counts in both bar 0 and bar 1. Bar numbers at or past the bar count,
// such as 4 and 9999, give 0.
TEST_F(PointerGrid, BarsCountTheNotesThatSoundInThem) {
    AddNote(track_, 0.5f, 1.0f);
    AddNote(track_, 1.5f, 2.5f);  // across the first bar line
    AddNote(track_, 3.0f, 3.5f);
    AddNote(track_, 5.0f, 5.5f);
    struct Case {
        uint32_t bar, notes;
    } cases[] = {{0, 2}, {1, 2}, {2, 1}, {3, 0}, {4, 0}, {9999, 0}};
    for (const Case& c : cases) EXPECT_EQ(c.notes, CountNotesInBar(c.bar)) << c.bar;
}

// The count is numerator * 32 / denominator: 6/8 gives 6 * 32 / 8 = 24. A zero denominator and a
// missing current track both give 0.
TEST_F(PointerGrid, ThirtySecondsFollowTheTimeSignature) {
    struct Case {
        uint16_t numerator, denominator;
        uint32_t thirtySeconds;
    } cases[] = {{4, 4, 32}, {6, 8, 24}, {3, 2, 48}, {5, 16, 10}, {4, 0, 0}};
    for (const Case& c : cases) {
        Track().timeSigNumerator = c.numerator;
        Track().timeSigDenominator = c.denominator;
        EXPECT_EQ(c.thirtySeconds, ThirtySecondsPerBar()) << c.numerator << "/" << c.denominator;
    }
    g_currentTrack = -1;
    EXPECT_EQ(0u, ThirtySecondsPerBar());
}

// A dragged line keeps 0.3 s from the line before it, or from the origin for bar 0, and at least
// 0.05 s from time 0. With origin -1 the first rule would allow -0.7, so the second decides. The
// next line, at 6.0 s, limits the drag to 5.7 s just when the later lines stay in place. The
// expected values leave one frame of slack on either side.
TEST_F(PointerGrid, ADraggedBarLineStaysInBounds) {
    const double duration = Track().frameCount * kFrameSeconds;
    struct Case {
        const char* why;
        float origin;
        int32_t bar;
        float draggedTo;
        bool keepNext;
        double atLeast, atMost;
    } cases[] = {
        {"onto the previous bar line", 0.0f, 1, 2.0f, false, 2.3 - kFrameSeconds,
         2.3 + kFrameSeconds},
        {"before the origin", 0.0f, 0, -1.0f, false, 0.3 - kFrameSeconds, 0.3 + kFrameSeconds},
        {"below 0 with an early origin", -1.0f, 0, -3.0f, false, 0.05 - kFrameSeconds,
         0.05 + kFrameSeconds},
        {"onto the next while the later lines stay", 0.0f, 1, 5.9f, true, 5.7 - kFrameSeconds,
         5.7 + kFrameSeconds},
        {"onto the next while the later lines move", 0.0f, 1, 5.9f, false, 5.9, 5.9},
        {"past the end", 0.0f, 3, 500.0f, false, duration, duration},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        // The clamp writes to the bar grid, so the case starts from a fresh one.
        SetBars(track_, c.origin, {2.0f, 4.0f, 6.0f, 8.0f});
        // g_hoverBar says which line is being dragged; its new position is already in barEnd when
        // the clamp runs.
        g_hoverBar = c.bar;
        Track().barEnd[c.bar] = c.draggedTo;
        g_dragMode = 4;
        g_barDragKeepNext = c.keepNext;
        EXPECT_TRUE(ClampDraggedBarLine(duration));
        // The bar ends are single precision.
        EXPECT_GE(Track().barEnd[c.bar], c.atLeast - 1e-4);
        EXPECT_LE(Track().barEnd[c.bar], c.atMost + 1e-4);
        EXPECT_GE(Track().barEnd[c.bar], 0.0f);
    }
}

// At 4.0 s the line is 0.02 s from the note's start and takes that time exactly. At 4.2 s it is
// 0.22 s away and keeps its place.
TEST_F(PointerGrid, ADraggedBarLineSnapsToANoteStartItAlmostReaches) {
    const double duration = Track().frameCount * kFrameSeconds;
    AddNote(track_, 3.98f, 4.5f);
    g_hoverBar = 1;
    Track().barEnd[1] = 4.0f;  // 20 ms after the note's start
    ClampDraggedBarLine(duration);
    EXPECT_FLOAT_EQ(3.98f, Track().barEnd[1]);
    Track().barEnd[1] = 4.2f;  // too far: stays
    ClampDraggedBarLine(duration);
    EXPECT_FLOAT_EQ(4.2f, Track().barEnd[1]);
}

// An edge moves when a grid position is close: 1.49 goes to 1.5, while 1.2 is 0.2 s from the
// nearest beat and stays, which still counts as accepted. Refusal does not mean untouched: with
// the end edge alone, 1.47 to 1.53 returns false yet ends at 1.5. With both edges the same note
// collapses onto 1.5 and is accepted.
TEST_F(PointerGrid, NoteEdgesSnapToTheNearestGridPosition) {
    // At zoom 4 in 4/4 the grid is the beats: every 0.5 s.
    struct Case {
        const char* why;
        float start, end;
        int32_t which;
        bool accepted;
        double snappedStart, snappedEnd;
    } cases[] = {
        {"end onto a beat", 1.02f, 1.49f, kSnapEndEdge, true, 1.02, 1.5},
        {"start onto a beat", 1.02f, 1.49f, kSnapStartEdge, true, 1.0, 1.49},
        {"both onto beats", 1.02f, 1.49f, kSnapBothEdges, true, 1.0, 1.5},
        {"start onto a bar line", 3.97f, 4.3f, kSnapStartEdge, true, 4.0, 4.3},
        {"nothing near", 1.2f, 1.3f, kSnapBothEdges, true, 1.2, 1.3},
        {"a 20 s note", 10.0f, 30.0f, kSnapBothEdges, false, 10.0, 30.0},
        {"too short with one edge", 1.47f, 1.53f, kSnapEndEdge, false, 1.47, 1.5},
        {"short with both edges", 1.47f, 1.53f, kSnapBothEdges, true, 1.5, 1.5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        TrackRecord& record = Track();
        // Emptying the list makes the new note number 0 in each case, the index passed to the
        // snap.
        record.noteLists[0].count = 0;
        AddNote(track_, c.start, c.end);
        EXPECT_EQ(c.accepted, SnapNoteEdgesToGrid(0, c.which));
        const NoteRecord& note = record.noteLists[0].notes[0];
        // Grid positions are rounded to whole frames.
        EXPECT_NEAR(c.snappedStart, note.start, kFrameSeconds / 2 + 1e-6);
        EXPECT_NEAR(c.snappedEnd, note.end, kFrameSeconds / 2 + 1e-6);
    }
    EXPECT_FALSE(SnapNoteEdgesToGrid(5, kSnapBothEdges)) << "no such note";
}

// A frame period of 0 cannot be divided by, so the time comes back unchanged. Otherwise the result
// is the nearest whole frame, at most half a frame away, and negative times become 0.
TEST_F(PointerGrid, WithoutAFramePeriodTheGridLeavesTimesAsTheyAre) {
    Track().secondsPerFrame = 0;
    EXPECT_EQ(1.2345, RoundToTrackFrames(1.2345));
    Track().secondsPerFrame = kFrameSeconds;
    EXPECT_NEAR(1.2345, RoundToTrackFrames(1.2345), kFrameSeconds / 2);
    EXPECT_EQ(0.0, RoundToTrackFrames(-3.0));
}

}  // namespace
}  // namespace trackview_test
