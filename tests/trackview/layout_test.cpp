/*
 * Checks how a time becomes an x and how the window is divided into the pitch pane, the lane pane
 * below it and the overview strip. All of it is computed from globals and the client size, so no
 * window is created here.
 */
#include <gtest/gtest.h>

#include "devices/audio_state.h"
#include "devices/wave_overview.h"
#include "model/globals.h"
#include "trackview/trackview_fixture.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"

namespace trackview_test {
namespace {

using Layout = TrackViewTest;

TEST_F(Layout, StartValuesPutTimeZeroAndOneSecondAfterTheLabelColumn) {
    for (int32_t width : {0, 57, 300}) {
        g_trackLabelWidth = width;
        EXPECT_DOUBLE_EQ(width + 106, TimeToContentX(0.0)) << width;
        // One second is 234 - 106 = 128 px at the start scale.
        EXPECT_DOUBLE_EQ(width + 234, TimeToContentX(1.0)) << width;
    }
    g_trackLabelWidth = 0;
    g_trackViewScrollX = 40.0f;
    // Window x is content x less the horizontal scroll.
    EXPECT_DOUBLE_EQ(106 - 40, TimeToWindowX(0.0));
}

TEST_F(Layout, OneAudioTrackAloneGivesTheLanePaneNoHeight) {
    AddTrack(u"Audio", kTrackAudioNotes);
    const WaveviewLayout alone = LayoutWaveview(800, 600, 16);
    EXPECT_EQ(0, alone.lanePane);
    EXPECT_EQ(600 - 28, alone.pitchPaneBottom);
    EXPECT_EQ(600 - 32, alone.pitchHeight);

    AddTrack(u"Piano");
    const WaveviewLayout two = LayoutWaveview(800, 600, 16);
    EXPECT_EQ(384, two.lanePane);
    // With a client height of 600 the pitch pane ends at 188 and the lane pane runs from 189 to
    // 572.
    EXPECT_EQ(600 - 384 - 28, two.pitchPaneBottom);
    EXPECT_EQ(600 - 384 - 32, two.pitchHeight);
    EXPECT_EQ(600 - 384 - 27, two.lanePaneTop);
    EXPECT_EQ(600 - 28, two.lanePaneBottom);
    EXPECT_EQ(800 - 4 - 16, two.pitchScrollBar.left);
    EXPECT_EQ(600 - 384 - 23 + 375, two.laneScrollBar.bottom);
}

TEST_F(Layout, OverviewStripOnlyForAnAudioTrackWhileAudioIsIdle) {
    uint8_t levels[8] = {};
    AddTrack(u"Audio", kTrackAudioNotes);
    EXPECT_EQ(0, WaveOverviewStripHeight());  // no overview yet
    g_waveOverview = levels;
    g_waveOverviewCount = 8;
    EXPECT_EQ(32, WaveOverviewStripHeight());
    // The strip's 32 px push the pitch scroll bar down.
    EXPECT_EQ(4 + 32, LayoutWaveview(800, 600, 16).pitchScrollBar.top);
    g_isRecording = 1;
    EXPECT_EQ(0, WaveOverviewStripHeight());
    g_isRecording = 0;
    // Without its flags the track is no audio track, so the strip goes although the overview data
    // is still set.
    g_tracks[0].flags = 0;
    EXPECT_EQ(0, WaveOverviewStripHeight());
    // The global points into this test's local array and must not outlive it.
    g_waveOverview = nullptr;
    g_waveOverviewCount = 0;
}

}  // namespace
}  // namespace trackview_test
