/*
 * Exercises the time range derived from the current selection, the note filter threshold, the
 * clamp on the rhythm start, the copying of a bar grid to linked tracks and the start of a
 * threshold drag. The routines take most of their input from globals and write results back there,
 * so a test fills the globals, makes one call and inspects them. The fixture adds one track and
 * makes it current, which the selection and rhythm routines work on. Loops reset the globals they
 * touch so that cases stay independent.
 */
#include "trackview/selection_range.h"

#include <gtest/gtest.h>

#include <cmath>

#include "model/globals.h"
#include "model/selection.h"
#include "trackview/edit_drags.h"
#include "trackview/side_panels.h"
#include "trackview/trackview_fixture.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/drag.h"

namespace trackview_test {
namespace {

class SelectionRange : public TrackViewTest {
protected:
    void SetUp() override {
        TrackViewTest::SetUp();
        track_ = AddTrack(u"Piano");
        g_currentTrack = static_cast<int32_t>(track_);
    }
    uint32_t track_ = 0;
};

// Kind 0 means no usable selection, 3 a time range and 4 selected notes. A range in force wins
// over a selected note, but has to be longer than half a frame. A range too short still comes back
// in start and end, while one not in force leaves -1 in both.
TEST_F(SelectionRange, TheKindFollowsWhatIsSelected) {
    AddNote(track_, 1.0f, 2.0f);
    AddNote(track_, 3.0f, 4.0f);
    struct Case {
        const char* name;
        bool noteSelected;
        bool timeActive;
        double start, end;
        int32_t kind;
        double expectStart, expectEnd;
    };
    // A frame period whose half is exact in single precision.
    g_tracks[track_].secondsPerFrame = 1.0 / 64;
    // Half of 1/64 s is 1/128 s, and 5 + 1/128 is exact in a float, so the second case sits
    // precisely on the limit and the third just above it.
    const double half = 1.0 / 128;
    for (const Case& c : {
             Case{"nothing", false, false, -1, -1, 0, -1, -1},
             Case{"half a frame exactly", false, true, 5.0, 5.0 + half, 0, 5.0, 5.0 + half},
             Case{"a little more", false, true, 5.0, 5.0 + half + 1e-4, 3, 5.0, 5.0 + half + 1e-4},
             Case{"a note", true, false, -1, -1, 4, 3.0, 4.0},
             Case{"a note and a time range", true, true, 6.0, 7.0, 3, 6.0, 7.0},
             Case{"a range not in force", false, false, 6.0, 7.0, 0, -1, -1},
         }) {
        ClearNoteSelection();
        if (c.noteSelected) SelectNote(1);
        g_timeSelActive = c.timeActive;
        g_timeSelStart = static_cast<float>(c.start);
        g_timeSelEnd = static_cast<float>(c.end);
        float start = 0, end = 0;
        EXPECT_EQ(c.kind, GetSelectionTimeRange(&start, &end)) << c.name;
        EXPECT_NEAR(c.expectStart, start, 1e-5) << c.name;
        EXPECT_NEAR(c.expectEnd, end, 0.05) << c.name;  // a note's span includes its tail
    }
}

// The threshold is 200 - 2 * percentage, with the percentage first held within 0 to 100: 40 gives
// 120 and -5 gives 200. The return value tells whether the threshold changed.
TEST_F(SelectionRange, ThePercentageSetsTheNoteFilter) {
    struct Case {
        int32_t percentage;
        float threshold;
    };
    for (const Case& c :
         {Case{0, 200.0f}, Case{100, 0.0f}, Case{130, 0.0f}, Case{-5, 200.0f}, Case{40, 120.0f}}) {
        // No case yields 77, so the first call has to report a change and the repeat none.
        g_noteFilterThreshold = 77.0f;
        EXPECT_TRUE(SetNoteFilterThreshold(c.percentage)) << c.percentage;
        EXPECT_FLOAT_EQ(c.threshold, g_noteFilterThreshold) << c.percentage;
        EXPECT_FALSE(SetNoteFilterThreshold(c.percentage)) << "unchanged " << c.percentage;
    }
}

// The origin has to lie 0.3 s before the first bar line and no later than the first note. It goes
// up to 0 from a negative time just when the argument asks for it. The return value says whether
// it moved.
TEST_F(SelectionRange, TheRhythmStartStaysBeforeTheFirstBarLineAndNote) {
    struct Case {
        const char* name;
        float origin;
        bool clamp;
        float noteStart;  // < 0: no note
        bool moved;
        double expected;
    };
    // The limit 2.0 - 0.3 = 1.7 s is rounded to a whole frame; adding 0.5001 before truncating
    // gives the nearest one.
    const double pulled = std::trunc((2.0 - 0.3) / kFrameSeconds + 0.5001) * kFrameSeconds;
    for (const Case& c : {Case{"after the first bar line", 1.9f, false, -1, true, pulled},
                          Case{"well before it", 0.5f, false, -1, false, 0.5},
                          Case{"negative, clamped", -1.0f, true, -1, true, 0.0},
                          Case{"negative, not clamped", -1.0f, false, -1, false, -1.0},
                          Case{"after the first note", 1.0f, false, 0.8f, true, 0.8}}) {
        g_tracks[track_].noteLists[0].count = 0;
        if (c.noteStart >= 0) AddNote(track_, c.noteStart, c.noteStart + 0.5f);
        SetBars(track_, c.origin, {2.0f, 4.0f});
        EXPECT_EQ(c.moved, ClampRhythmStart(c.clamp)) << c.name;
        EXPECT_NEAR(c.expected, g_tracks[track_].barOrigin, 1e-5) << c.name;
    }
}

// With 8 tracks, progress is due for 1 to 4 done, that is while 2 * done <= 8. A first argument of
// 49 instead of 50 suppresses it throughout.
TEST_F(SelectionRange, ProgressShowsOnlyWhileTheFirstHalfOfTheTracksIsDone) {
    for (uint32_t done = 1; done <= 8; ++done) {
        EXPECT_EQ(done <= 4, RhythmProgressDue(50, done, 8)) << done;
        EXPECT_FALSE(RhythmProgressDue(49, done, 8)) << done;
    }
}

// Both tracks carry kTrackViewFlag, which links them. The source's origin and lines at 2 and 4 s
// replace what the other track had up to there, and its own later line at 5.5 s survives. The
// copied bars also lose the old bar mark of 7.
TEST_F(SelectionRange, LinkedTracksTakeTheSourcesBarGrid) {
    const uint32_t other = AddTrack(u"Violin", kTrackViewFlag);
    g_tracks[track_].flags = kTrackViewFlag;
    AddNote(other, 0.5f, 1.0f);
    AddNote(other, 2.5f, 3.0f);
    SetBars(track_, 0.25f, {2.0f, 4.0f});
    SetBars(other, 0.0f, {1.5f, 3.5f, 4.2f, 5.5f});
    g_tracks[other].barMark[0] = 7.0;
    RecalculateRhythmFromBar(static_cast<int32_t>(track_), -1);
    const TrackRecord& linked = g_tracks[other];
    EXPECT_FLOAT_EQ(0.25f, linked.barOrigin);
    // Has to hold before barEnd[2] is read below.
    ASSERT_GE(linked.barCount, 3u);
    EXPECT_FLOAT_EQ(2.0f, linked.barEnd[0]);
    EXPECT_FLOAT_EQ(4.0f, linked.barEnd[1]);
    EXPECT_DOUBLE_EQ(0.0, linked.barMark[0]);
    // 4.2 lay within 0.3 s of the source's last bar line: gone.
    EXPECT_FLOAT_EQ(5.5f, linked.barEnd[2]);
    // The other track was processed too, yet the current track has to be the source again.
    EXPECT_EQ(static_cast<int32_t>(track_), g_currentTrack);
}

// Slider 0 starts drag mode 10 and slider 1 mode 11; other numbers leave both the mode and the
// callbacks alone. The hovered value is kept as the one the drag began with.
TEST_F(SelectionRange, AThresholdDragStartsOnlyFromASlider) {
    struct Case {
        int32_t slider;
        int32_t mode;
    };
    for (const Case& c : {Case{0, 10}, Case{1, 11}, Case{-1, 0}, Case{2, 0}}) {
        g_dragMode = 0;
        g_drag.move = g_drag.end = nullptr;
        g_hoverSlider = c.slider;
        g_hoverSliderValue = 37;
        BeginThresholdDrag();
        EXPECT_EQ(c.mode, g_dragMode) << c.slider;
        EXPECT_EQ(c.mode != 0, g_drag.end == EditDragEnd) << c.slider;
        if (c.mode) {
            EXPECT_EQ(37, g_thresholdItemAtStart);
        }
    }
    // The drag state is global, so the callbacks and the mode are cleared for the tests that
    // follow.
    g_hoverSlider = -1;
    g_dragMode = 0;
    Drag_SetCallbacks(nullptr, nullptr);
}

}  // namespace
}  // namespace trackview_test
