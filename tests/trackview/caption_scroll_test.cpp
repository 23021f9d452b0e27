// The track window's caption and the animated scroll to a time and a lane.
#include <gtest/gtest.h>

#include <string>

#include "app/globals.h"
#include "app/program_entry.h"
#include "app/track_part.h"
#include "devices/audio_state.h"
#include "engine/analysis_setup.h"
#include "model/globals.h"
#include "platform/win32.h"
#include "trackview/lane_geometry.h"
#include "trackview/trackview_fixture.h"
#include "trackview/trackview_state.h"
#include "trackview/view_scrolling.h"
#include "unicode/utils/str.h"

namespace trackview_test {
namespace {

// Gives the caption and scroll code two real windows, a frame 800 px wide and a view, and puts the
// globals it reads into a known state. The base SetUp runs first and the base TearDown last, so
// the windows live inside the base fixture's lifetime.
class CaptionAndScroll : public TrackViewTest {
protected:
    void SetUp() override {
        TrackViewTest::SetUp();
        g_viewPixelsPerSecond = 32.0f;
        g_midiDeviceMode = 0;
        g_projectSaved = 1;
        g_trackSaveFilter = 1;
        g_trackSaveTiming = 0;
        g_hwndWaveFrame = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 800, 600, nullptr,
                                          nullptr, nullptr, nullptr);
        g_hwndWaveview = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 26, 800, 574, nullptr,
                                         nullptr, nullptr, nullptr);
        ASSERT_TRUE(IsRealHandle(g_hwndWaveFrame) && IsRealHandle(g_hwndWaveview));
    }
    void TearDown() override {
        DestroyWindow(g_hwndWaveview);
        DestroyWindow(g_hwndWaveFrame);
        // The handles would otherwise still name destroyed windows; 3 is the value these tests use
        // for a window that is not there.
        g_hwndWaveview = g_hwndWaveFrame = reinterpret_cast<HWND>(3);
        g_midiDeviceMode = 0;
        g_trackSaveFilter = 1;
        g_trackSaveTiming = 0;
        TrackViewTest::TearDown();
    }
    static std::u16string Caption() {
        WCHAR text[300] = {};
        GetWindowTextW(g_hwndWaveFrame, text, 300);
        return text;
    }
};

TEST_F(CaptionAndScroll, TheCaptionNamesTheSavedFileTheZoomAndUnsavedChanges) {
    // A full path is stored so that the cases also show that only its last component reaches the
    // caption.
    Text_Copy(g_documentTitle, MAX_PATH, u"Z:\\home\\user\\Songs\\Project");
    const char16_t* titles[] = {u"ScoreTitle", u"PerformanceTitle", u"SonivellTitle",
                                u"Folder\\XmlTitle"};
    for (int i = 0; i < kSourceTitleCount; ++i) Text_Copy(g_sourceTitles[i], MAX_PATH, titles[i]);
    // Filter 1 shows the document's title whatever the timing. Filter 2 picks a source title by
    // timing, and the out-of-range timing 7 falls back to the second title. Filter 3 shows the
    // fourth title without its folder, and the unknown filter 5 the document's title again. The
    // percentage is the zoom times 25 with the fraction dropped: 2.5 gives 62.5, shown as 62.
    struct Case {
        uint8_t filter, timing;
        float zoom;
        uint8_t saved;
        const char16_t* caption;
    } cases[] = {
        {1, 0, 4.0f, 1, u"Project - at 100%"},
        {1, 2, 4.0f, 0, u"Project - at 100% *"},
        {2, 0, 4.0f, 1, u"ScoreTitle - at 100%"},
        {2, 1, 4.0f, 1, u"PerformanceTitle - at 100%"},
        {2, 2, 4.0f, 1, u"SonivellTitle - at 100%"},
        {2, 7, 4.0f, 1, u"PerformanceTitle - at 100%"},
        {3, 0, 4.0f, 1, u"XmlTitle - at 100%"},
        {5, 0, 4.0f, 1, u"Project - at 100%"},
        {1, 0, 2.5f, 1, u"Project - at 62%"},
        {1, 0, 40.0f, 1, u"Project - at 1000%"},
    };
    for (const Case& c : cases) {
        g_trackSaveFilter = c.filter;
        g_trackSaveTiming = c.timing;
        g_trackViewZoom = c.zoom;
        g_projectSaved = c.saved;
        UpdateWaveviewCaption();
        EXPECT_EQ(std::u16string(c.caption), Caption()) << int(c.filter) << "/" << int(c.timing);
    }
}

TEST_F(CaptionAndScroll, TheCaptionIsLeftAloneInLiveMidiModeOrWithoutTheView) {
    Text_Copy(g_documentTitle, MAX_PATH, u"Project");
    SetWindowTextW(g_hwndWaveFrame, u"before");
    g_midiDeviceMode = 1;
    UpdateWaveviewCaption();
    EXPECT_EQ(u"before", Caption());
    g_midiDeviceMode = 0;
    // The real handle is kept so that the last step can put it back. The caption changing then
    // shows that the missing view alone had held it.
    const HWND view = g_hwndWaveview;
    g_hwndWaveview = reinterpret_cast<HWND>(3);
    UpdateWaveviewCaption();
    EXPECT_EQ(u"before", Caption());
    g_hwndWaveview = view;
    UpdateWaveviewCaption();
    EXPECT_EQ(u"Project - at 100%", Caption());
}

TEST_F(CaptionAndScroll, ScrollingToATimeAnimatesToTheClampedOffset) {
    AddTrack(u"Piano");
    g_currentTrack = 0;
    // The target is time x 32 x zoom - 64, held between 0 and maxScroll. At zoom 4, 10 s gives
    // 1280 - 64 = 1216; at zoom 1, 100 s gives 3136, which is cut to 1000.
    struct Case {
        float zoom, time;
        BOOL alignRight;
        int32_t maxScroll;
        int32_t target;
    } cases[] = {
        {1.0f, 10.0f, FALSE, 2480, 256},  // 320 - 64
        {1.0f, 1.0f, FALSE, 2480, 0},     // 32 - 64 < 0
        {1.0f, 100.0f, FALSE, 1000, 1000},
        {4.0f, 10.0f, FALSE, 2480, 1216},
        // 1280 + 2 x (12 + 4) + 4 - 800 + 134 with the frame 800 wide.
        {1.0f, 40.0f, TRUE, 2480, 650},
    };
    for (const Case& c : cases) {
        g_trackViewZoom = c.zoom;
        g_trackViewMaxScrollX = c.maxScroll;
        // An odd starting offset that is no case's target, so g_hScrollFrom can only match if it
        // was taken from here.
        g_trackViewScrollX = 77.0f;
        g_gridTransitionStep = 0;
        g_previousTrack = -1;
        ScrollToTime(-1, c.alignRight, c.time);
        EXPECT_EQ(77, g_hScrollFrom) << c.time;
        EXPECT_EQ(c.target, g_hScrollTarget) << c.time;
        // The scroll already stands at its target when the call returns, with the step counter at
        // its last value.
        EXPECT_EQ(static_cast<float>(c.target), g_trackViewScrollX) << c.time;
        EXPECT_EQ(kTrackChangeSteps, g_gridTransitionStep) << c.time;
        EXPECT_EQ(g_currentTrack, g_previousTrack) << "no grid easing starts";
        EXPECT_EQ(g_currentTrack, g_scrollAnimTrack);
    }
}

TEST_F(CaptionAndScroll, ScrollingToALaneMovesOnlyWhenItIsNotWhollyShown) {
    // Lanes of 180 px at 0, 180 and 360; a tall one of 420 px at 540.
    for (int i = 0; i < 3; ++i) AddTrack(u"Staff");
    AddTrack(u"Tall", 0, 3);
    g_currentTrack = 0;
    // The expected targets below are worked out with a view height of 384, so a different height
    // must stop the test here.
    ASSERT_EQ(384, g_lanePaneHeight);
    // Lane 1 spans 180 to 360 and fits the view. Lane 2 ends at 540, so the scroll goes to 540 -
    // 384 + 9 = 165. The tall lane is centred at 540 + 18 = 558. Lanes -1 and 9 name no track and
    // leave the scroll where it is.
    struct Case {
        const char* why;
        int32_t lane;
        int32_t scroll;
        int32_t target;
        bool animates;
    } cases[] = {
        {"visible and fits", 1, 0, 0, false},
        {"bottom below the view", 2, 0, 540 - 384 + 9, true},
        {"top above the view", 0, 200, 0, true},
        {"taller than the view: centred", 3, 0, 540 + (420 - 384) / 2, true},
        {"no lane", -1, 100, 100, false},
        {"no such track", 9, 100, 100, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        g_trackViewScrollY = c.scroll;
        g_gridTransitionStep = 0;
        g_trackViewScrollX = 40.0f;
        ScrollToTime(c.lane, FALSE, -1.0f);
        // Start and target are written even when nothing moves; they are then equal and the step
        // counter stays 0.
        EXPECT_EQ(c.scroll, g_vScrollFrom);
        EXPECT_EQ(c.target, g_vScrollTarget);
        EXPECT_EQ(c.animates ? kTrackChangeSteps : 0, g_gridTransitionStep);
        EXPECT_EQ(40.0f, g_trackViewScrollX) << "a negative time leaves the horizontal scroll";
        EXPECT_EQ(40, g_hScrollFrom);
        EXPECT_EQ(40, g_hScrollTarget) << "the painter's horizontal ease stays in place";
    }
}

}  // namespace
}  // namespace trackview_test
