#include "trackview/time_grid.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "model/globals.h"
#include "trackview/trackview_fixture.h"
#include "trackview/trackview_state.h"

namespace trackview_test {
namespace {

class TimeGrid : public TrackViewTest {
protected:
    void SetUp() override {
        TrackViewTest::SetUp();
        AddTrack(u"Target");
        AddTrack(u"Source");
        g_currentTrack = 0;
        g_songTempo = 120;
        SetBars(0, 0.0f, {2.0f, 4.0f, 6.0f});
        SetBars(1, 0.5f, {1.5f, 2.5f, 3.5f, 4.5f, 5.5f, 6.5f});
    }
};

TEST_F(TimeGrid, BarsPastTheTargetsEndFollowAtTheProjectTempo) {
    // Bar 5 of the source (4.5 .. 5.5) lands on 6 + 1 x 2 s.
    EXPECT_DOUBLE_EQ(8.0, MapTimeToTrackGrid(0, 1, 4.5));
    EXPECT_DOUBLE_EQ(9.0, MapTimeToTrackGrid(0, 1, 5.0));
    // Inside the target's bars: bar 2 of the source onto 2 .. 4.
    EXPECT_DOUBLE_EQ(3.0, MapTimeToTrackGrid(0, 1, 2.0));
    // Past the source's last bar: its last bar goes on.
    EXPECT_DOUBLE_EQ(10.0 + 2.0 * 2, MapTimeToTrackGrid(0, 1, 7.5));
}

TEST_F(TimeGrid, DegenerateGridsAndTempos) {
    // A target without bars is laid from time 0; 3/4 at 60 gives 3-second bars.
    SetBars(0, 0.0f, {});
    g_tracks[0].timeSigNumerator = 3;
    g_songTempo = 60;
    EXPECT_DOUBLE_EQ(3.0 * 4 + 1.5, MapTimeToTrackGrid(0, 1, 5.0));
    // A tempo of 0 or less counts as 120.
    for (const int32_t tempo : {0, -5}) {
        g_songTempo = tempo;
        EXPECT_DOUBLE_EQ(1.5 * 4 + 0.75, MapTimeToTrackGrid(0, 1, 5.0)) << tempo;
    }
    // A time signature of 0/0 counts as 4/4.
    g_tracks[0].timeSigNumerator = 0;
    g_tracks[0].timeSigDenominator = 0;
    g_songTempo = 120;
    EXPECT_DOUBLE_EQ(2.0 * 4 + 1.0, MapTimeToTrackGrid(0, 1, 5.0));
    // A source bar of zero length maps to the target bar's start.
    SetBars(0, 0.0f, {2.0f, 4.0f, 6.0f});
    SetBars(1, 1.0f, {1.0f, 3.0f, 3.0f});
    EXPECT_DOUBLE_EQ(0.0, MapTimeToTrackGrid(0, 1, 0.5));
    EXPECT_DOUBLE_EQ(4.0, MapTimeToTrackGrid(0, 1, 5.0));
}

TEST_F(TimeGrid, SonivellModeAndBarlessSourcesKeepTheTime) {
    g_noteMode = kNoteModeSonivell;
    EXPECT_DOUBLE_EQ(4.75, MapTimeToTrackGrid(0, 1, 4.75));
    g_noteMode = kNoteModeTranscription;
    SetBars(1, 0.0f, {});
    EXPECT_DOUBLE_EQ(4.75, MapTimeToTrackGrid(0, 1, 4.75));
    EXPECT_DOUBLE_EQ(4.75, MapTimeToCurrentGrid(0, 4.75));
}

TEST_F(TimeGrid, TheCurrentGridEasesFromThePreviousTrackAfterASwitch) {
    const double onTarget = MapTimeToTrackGrid(0, 1, 2.0);
    EXPECT_DOUBLE_EQ(onTarget, MapTimeToCurrentGrid(1, 2.0));
    EXPECT_DOUBLE_EQ(2.0, MapTimeToCurrentGrid(0, 2.0));
    // Track 1 was current before track 0: the source's own time at first.
    g_previousTrack = 1;
    std::vector<double> steps;
    for (int32_t k = kTrackChangeSteps; k >= 0; --k) {
        g_gridTransitionStep = k;
        steps.push_back(MapTimeToCurrentGrid(1, 2.0));
    }
    EXPECT_DOUBLE_EQ(onTarget, steps.back());
    for (size_t i = 1; i < steps.size(); ++i) EXPECT_GT(steps[i], steps[i - 1]) << i;
    const double weight = std::sin(8 * 1.5707964 / 9 - 1.5707964) + 1;
    EXPECT_NEAR(onTarget - (onTarget - 2.0) * weight, steps.front(), 1e-12);
}

TEST_F(TimeGrid, BarLinesOfSixEightAtZoomEight) {
    BarGridLine lines[kMaxBarGridLines];
    const int32_t count = BarGridLinesFor(6, 8, 8.0, lines, kMaxBarGridLines);
    ASSERT_EQ(11, count);
    int beats = 0;
    for (int32_t i = 0; i < count; ++i) {
        const double beat = lines[i].position * 6;
        const bool onBeat = std::fabs(beat - std::round(beat)) < 1e-9;
        if (onBeat) {
            ++beats;
            EXPECT_EQ(std::lround(beat) == 3 ? 1 : 2, lines[i].kind) << beat;
        } else {
            EXPECT_NEAR(0.5, beat - std::floor(beat), 1e-9);
            EXPECT_EQ(2, lines[i].kind);
        }
    }
    EXPECT_EQ(5, beats);
    EXPECT_DOUBLE_EQ(1.0, lines[count].position);
    EXPECT_EQ(0, lines[count].kind);
}

TEST_F(TimeGrid, SubdivisionsFollowTheZoom) {
    struct Case {
        int32_t n, d;
        double zoom;
        int32_t lines;
    } cases[] = {
        {4, 4, 4.0, 3},            // z = 1: beats only
        {4, 4, 6.0, 3 + 4 * 2},    // z = 1.5: triplet thirds
        {4, 4, 16.0, 3 + 4 * 7},   // z = 4: eighths of a beat
        {2, 2, 24.0, 1 + 2 * 15},  // z = 6 in 2/2: sixteenths
        {6, 8, 6.0, 5 + 2},        // compound triplet halves after beats 1 and 4
        {0, 4, 40.0, 0},
    };
    BarGridLine lines[kMaxBarGridLines];
    for (const Case& c : cases)
        EXPECT_EQ(c.lines, BarGridLinesFor(c.n, c.d, c.zoom, lines, kMaxBarGridLines))
            << c.n << "/" << c.d << " at " << c.zoom;
    EXPECT_EQ(3, BarGridLinesFor(4, 4, 40.0, lines, 4));  // capacity bounds the list
    EXPECT_EQ(0, lines[3].kind);
}

TEST_F(TimeGrid, ScrollingToATime) {
    // x0 = 106, 128 px a second, 600 px wide, 2480 px of scroll.
    EXPECT_EQ(-1, ScrollOffsetForTime(false, -0.5, 10.0, 600, 0, 2480));
    EXPECT_EQ(-1, ScrollOffsetForTime(false, 2.0, 10.0, 600, 0, 2480));  // already visible
    // Left of the view: the time goes 6 px right of the origin.
    EXPECT_EQ(128 * 3 - 6, ScrollOffsetForTime(false, 3.0, 10.0, 600, 1000, 2480));
    // Right of the view, not centred: just enough to show it.
    EXPECT_EQ(106 + 128 * 6 + 6 - 600, ScrollOffsetForTime(false, 6.0, 30.0, 600, 0, 2480));
    // Centred: an eighth of the visible axis to its left.
    const int32_t a = 600 - 106;
    EXPECT_EQ(128 * 6 - a / 8 - 6, ScrollOffsetForTime(true, 6.0, 30.0, 600, 0, 2480));
    // Never past the largest offset.
    EXPECT_EQ(100, ScrollOffsetForTime(false, 3.0, 10.0, 600, 1000, 100));

    g_trackViewScrollX = 17.0f;
    ScrollWaveviewToTime(false, -1.0, -1.0);
    EXPECT_EQ(17.0f, g_trackViewScrollX);
}

TEST_F(TimeGrid, PitchPaneScrollsCentreOrShowABand) {
    EXPECT_EQ(500 - 100, PitchScrollToCentre(480, 520, 200, 2480));
    EXPECT_EQ(0, PitchScrollToCentre(10, 30, 200, 2480));
    EXPECT_EQ(2480 - 200, PitchScrollToCentre(2400, 2470, 200, 2480));
    // Offset 300, pane bottom at 250 px: 304 .. 550 is visible.
    EXPECT_EQ(-1, PitchScrollToShow(320, 500, 300, 0, 250, 222, 2480));
    EXPECT_EQ(200 - 4, PitchScrollToShow(200, 260, 300, 0, 250, 222, 2480));
    EXPECT_EQ(600 - 250, PitchScrollToShow(560, 600, 300, 0, 250, 222, 2480));
    EXPECT_EQ(200 - 36, PitchScrollToShow(200, 260, 300, 32, 250, 222, 2480));
}

}  // namespace
}  // namespace trackview_test
