/*
 * Checks the track view's horizontal zoom and its two vertical scroll positions against pixel
 * figures worked out by hand. The fixture makes an 800 x 700 view and its pitch and lane scroll
 * bars, which the functions under test reach through global handles. The tests set up tracks and
 * the scroll or zoom globals, call an update, and read back the globals it wrote; for the scroll
 * bars they also read the range, page and position that Windows holds. The pitch-centring test has
 * to update the scroll bars first, because centring is clamped to the range which that update
 * stores.
 */
#include "trackview/view_scrolling.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "app/globals.h"
#include "engine/analysis_setup.h"
#include "model/globals.h"
#include "model/timebase.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "trackview/pitch_mapping.h"
#include "trackview/time_grid.h"
#include "trackview/trackview_fixture.h"
#include "trackview/trackview_state.h"
#include "trackview/view_layout.h"

namespace trackview_test {
namespace {

constexpr int kViewWidth = 800;
constexpr int kViewHeight = 700;
// Columns the extent adds beside the tracks: 2 x margin 12 + label 0 + 110.
constexpr int kFixedColumns = 134;

// A headless window stands for the view, with the two pane scroll bars.
class ViewScrolling : public TrackViewTest {
protected:
    void SetUp() override {
        TrackViewTest::SetUp();
        // The scale at zoom 1. At the zoom of 4 that the tests start from, one second is 4 x 32 =
        // 128 pixels.
        g_viewPixelsPerSecond = 32.0f;
        g_hwndWaveview = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, kViewWidth,
                                         kViewHeight, nullptr, nullptr, nullptr, nullptr);
        // A failed assertion here ends SetUp, and googletest then skips the test body, so no test
        // runs against a null view.
        ASSERT_NE(nullptr, g_hwndWaveview);
        g_hwndPitchScrollBar = CreateWindowExW(0, u"SCROLLBAR", u"", WS_CHILD | SBS_VERT, 0, 0,
                                               16, 100, g_hwndWaveview, nullptr, nullptr, nullptr);
        g_hwndLaneScrollBar = CreateWindowExW(0, u"SCROLLBAR", u"", WS_CHILD | SBS_VERT, 0, 0, 16,
                                              100, g_hwndWaveview, nullptr, nullptr, nullptr);
        ASSERT_NE(nullptr, g_hwndPitchScrollBar);
        ASSERT_NE(nullptr, g_hwndLaneScrollBar);
    }
    void TearDown() override {
        // Destroying the view destroys its child scroll bars with it, so their handles need only
        // be cleared.
        DestroyWindow(g_hwndWaveview);
        g_hwndWaveview = reinterpret_cast<HWND>(3);
        g_hwndPitchScrollBar = g_hwndLaneScrollBar = nullptr;
        TrackViewTest::TearDown();
    }
    // Reads range, page and position in one call. GetScrollInfo needs cbSize and fMask filled in
    // beforehand, and SB_CTL because the bars are controls of their own and not part of a window's
    // frame.
    static SCROLLINFO Bar(HWND bar) {
        SCROLLINFO info = {};
        info.cbSize = sizeof info;
        info.fMask = SIF_ALL;
        EXPECT_TRUE(GetScrollInfo(bar, SB_CTL, &info));
        return info;
    }
    // The content width in pixels: the time at 32 pixels per second and unit of zoom, then the
    // vertical scroll bar and the fixed columns. A length of 0 still leaves the last two.
    static int ExtentFor(double seconds, double zoom) {
        return static_cast<int>(std::lround(seconds * zoom * 32.0)) +
               GetSystemMetrics(SM_CXVSCROLL) + kFixedColumns;
    }
};

TEST_F(ViewScrolling, ZoomKeepsTheTimeUnderTheMiddleThenClampsToTheExtent) {
    AddTrack(u"Piano");  // 86 x 60 frames, about 59.9 s
    const double seconds = GetTrackDuration(0);
    // The middle of the view lies 400 - 106 px right of the time origin.
    const double u = kViewWidth / 2 - (2 * 12 + 82);
    // With u = 294 and 128 pixels per second, the middle shows (294 + 1000) / 128 = 10.11 s. At
    // zoom 8 the same time needs a scroll of about 2294.
    g_trackViewScrollX = 1000.0f;
    UpdateWaveviewExtent();
    const double before = (u + g_trackViewScrollX) / (4.0 * 32);

    SetWaveviewZoom(TRUE, 8.0);
    EXPECT_FLOAT_EQ(8.0f, g_trackViewZoom);
    // The tolerance is one pixel at the new zoom, which has 8 x 32 = 256 pixels per second.
    EXPECT_NEAR(before, (u + g_trackViewScrollX) / (8.0 * 32), 1.0 / 256);
    EXPECT_EQ(ExtentFor(seconds, 8.0), g_trackViewExtent.right);
    EXPECT_EQ(0, g_trackViewExtent.bottom);

    // Near the end, zooming out would leave the scroll past the content.
    g_trackViewScrollX = static_cast<float>(ExtentFor(seconds, 8.0) - kViewWidth);
    SetWaveviewZoom(TRUE, 2.0);
    // 59.907 s at 64 pixels per second is 3834 pixels, so the limit is 3834 - 800 + 134 = 3168,
    // while keeping the middle time would ask for roughly 3450. The scroll bar's width counts in
    // the extent but not in this limit.
    const double maxScroll = std::round(seconds * 2.0 * 32) - kViewWidth + kFixedColumns;
    EXPECT_FLOAT_EQ(static_cast<float>(maxScroll), g_trackViewScrollX);
    EXPECT_EQ(ExtentFor(seconds, 2.0), g_trackViewExtent.right);

    // Zooming in from the start stays at the start (the scroll is not negative).
    g_trackViewScrollX = 0.0f;
    // At zoom 2 the middle shows 294 / 64 = 4.59 s. Holding that time there at zoom 40, with 1280
    // pixels per second, takes a scroll of about 5586.
    SetWaveviewZoom(TRUE, 40.0);
    EXPECT_GE(g_trackViewScrollX, 0.0f);
    EXPECT_NEAR(u / (2.0 * 32), (u + g_trackViewScrollX) / (40.0 * 32), 1.0 / 1280);
}

TEST_F(ViewScrolling, ATrackWithoutFramesHasNoLengthAndKeepsTheFitZoom) {
    const uint32_t track = AddTrack(u"Piano");
    // Without frames there is no length to divide the width by, so the fit gives 4, the zoom
    // already in use.
    g_tracks[track].frameCount = 0;
    UpdateWaveviewExtent();
    EXPECT_EQ(ExtentFor(0, 4.0), g_trackViewExtent.right);
    EXPECT_DOUBLE_EQ(4.0, WaveviewFitZoom());
    // While this flag is set, a refresh applies the fit zoom to g_trackViewZoom.
    g_waveviewFitZoom = 1;
    RefreshWaveview();
    EXPECT_FLOAT_EQ(4.0f, g_trackViewZoom);
}

TEST_F(ViewScrolling, TheFitZoomFillsTheClientWidthWithinItsLimits) {
    // The fit is measured against the MDI client's width, 1000 here, and not the view's 800. The
    // handle is a global shared with other tests, so it is put back at the end.
    const HWND savedClient = g_hwndMdiClient;
    g_hwndMdiClient = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 1000, 600, nullptr,
                                      nullptr, nullptr, nullptr);
    const uint32_t track = AddTrack(u"Piano");
    struct Case {
        uint32_t frames;
        double zoom;
    };
    // This leaves 866 pixels. 431 frames last 5.004 s and give 866 / (5.004 x 32) = 5.41. 5160
    // frames would give 0.45 and 20 frames about 117, so those two land on the lower and upper
    // limits.
    const double available = 1000 - kFixedColumns;
    for (const Case& c : {Case{431, available / (431 * kFrameSeconds * 32)},
                          Case{86 * 60, kMinTrackViewZoom}, Case{20, kMaxTrackViewZoom}}) {
        g_tracks[track].frameCount = c.frames;
        EXPECT_NEAR(c.zoom, WaveviewFitZoom(), 1e-6) << c.frames;
    }
    g_tracks[track].frameCount = 431;
    g_waveviewFitZoom = 1;
    RefreshWaveview();
    EXPECT_NEAR(available / (431 * kFrameSeconds * 32), g_trackViewZoom, 1e-5);
    DestroyWindow(g_hwndMdiClient);
    g_hwndMdiClient = savedClient;
}

TEST_F(ViewScrolling, ScrollBarsTakeTheirRangesPagesAndClampedPositions) {
    AddTrack(u"Piano");
    AddTrack(u"Voice", kTrackAudioNotes);
    const WaveviewLayout layout =
        LayoutWaveview(kViewWidth, kViewHeight, GetSystemMetrics(SM_CXVSCROLL));
    const int32_t pitchContent = MeasurePitchPaneGeometry(kViewHeight).height;
    // Both positions start beyond their limits, so the checks below see the clamp at work and not
    // a value left alone.
    g_pitchScrollY = 99999;
    g_trackViewScrollY = 500;
    EXPECT_TRUE(UpdateWaveviewScrollBars(FALSE));

    // Two tracks of one lane unit each: 60 x 2 + 120 x 2.
    EXPECT_EQ(360, g_laneScrollMax);
    EXPECT_EQ(0, g_trackViewScrollY);  // the page (384 - 9) holds every lane
    const SCROLLINFO lanes = Bar(g_hwndLaneScrollBar);
    EXPECT_EQ(360, lanes.nMax);
    EXPECT_EQ(0, lanes.nPos);
    RECT place = {};
    // The bar was created 100 pixels high; finding 375 here shows that the update also resizes it
    // to the lane page.
    GetClientRect(g_hwndLaneScrollBar, &place);
    EXPECT_EQ(384 - 9, place.bottom);

    EXPECT_EQ(pitchContent, g_pitchScrollMax);
    EXPECT_EQ(pitchContent - layout.pitchHeight, g_pitchScrollY);
    const SCROLLINFO pitch = Bar(g_hwndPitchScrollBar);
    EXPECT_EQ(pitchContent, pitch.nMax);
    EXPECT_EQ(static_cast<UINT>(layout.pitchHeight), pitch.nPage);
    EXPECT_EQ(g_pitchScrollY, pitch.nPos);

    // Unchanged lanes: nothing to do.
    EXPECT_FALSE(UpdateWaveviewScrollBars(TRUE));
    // Now there are 5 tracks with 1 + 1 + 3 x 2 = 8 lane units, so the content is 300 + 960 =
    // 1260. That exceeds the page of 375, and the scroll of 5000 is cut to 1260 - 375 = 885.
    for (int i = 0; i < 3; ++i) AddTrack(u"Strings", 0, 2);
    g_trackViewScrollY = 5000;
    EXPECT_TRUE(UpdateWaveviewScrollBars(TRUE));
    EXPECT_EQ(60 * 5 + 120 * 8, g_laneScrollMax);
    EXPECT_EQ(g_laneScrollMax - (384 - 9), g_trackViewScrollY);
    const SCROLLINFO more = Bar(g_hwndLaneScrollBar);
    EXPECT_EQ(g_laneScrollMax, more.nMax);
    EXPECT_EQ(384u - 9, more.nPage);
    EXPECT_EQ(g_trackViewScrollY, more.nPos);
}

TEST_F(ViewScrolling, ThePitchPaneCentresOnTheNoteNearATime) {
    const uint32_t track = AddTrack(u"Piano");
    // Sets g_pitchScrollMax, which bounds the centring below.
    UpdateWaveviewScrollBars(FALSE);
    const int32_t originX = TimeOriginX() - 1;  // the staff rule takes 81, not 82
    const double scale = 4.0 * 32;
    // The nearer note wins when the time falls between two. 5.5 s is 1.5 s before the second note
    // but 3.5 s after the first, so 48 is centred; 3.0 s is 1 s after the first, so 72. 20 s lies
    // past both and takes the last.
    struct Case {
        bool notes;
        double seconds;
        int32_t pitch;
    };
    // Notes 1..2 s at 72 and 7..8 s at 48; without notes the treble staff's
    // middle ((64 + 1 + 77) / 2).
    for (const Case& c : {Case{true, 1.5, 72}, Case{true, 5.5, 48}, Case{true, 3.0, 72},
                          Case{true, 20.0, 48}, Case{false, 3.0, 71}}) {
        // The cases with notes share one pair, added on the first pass. The case without notes has
        // to come last because it frees them.
        if (c.notes && g_tracks[track].noteLists[0].count == 0) {
            AddNote(track, 1.0f, 2.0f, 72);
            AddNote(track, 7.0f, 8.0f, 48);
        }
        if (!c.notes) {
            FreeTrackNotes(&g_tracks[track], FALSE);
            g_tracks[track].noteListCount = 1;
            // A name the instrument table does not hold reads as treble.
            std::u16string name = u"Qqqq";
            std::copy(name.begin(), name.end() + 1, g_tracks[track].name);
        }
        // Starting from 0 and asking for a non-zero result shows that the call itself moved the
        // pane.
        g_pitchScrollY = 0;
        ScrollLanesToStaff(static_cast<int32_t>(originX + c.seconds * scale), FALSE);
        const PitchPaneGeometry geometry = MeasurePitchPaneGeometry(kViewHeight);
        int32_t lower = 0, upper = 0;
        PitchBand(c.pitch, geometry, &lower, &upper);
        const WaveviewLayout layout =
            LayoutWaveview(kViewWidth, kViewHeight, GetSystemMetrics(SM_CXVSCROLL));
        EXPECT_EQ(PitchScrollToCentre(upper, lower, layout.pitchHeight, g_pitchScrollMax),
                  g_pitchScrollY)
            << c.seconds << " " << c.notes;
        EXPECT_NE(0, g_pitchScrollY);
    }
}

TEST_F(ViewScrolling, MarkedNotesOnAudioAndFilteredTracksOnly) {
    struct Case {
        uint8_t flags;
        uint8_t velocity;
        uint8_t filterScore;
        uint8_t marked;
    };
    // The audio flag makes the velocity byte count and the filter flag makes the score count. With
    // neither flag set, a note that has both values is still not marked.
    for (const Case& c : {Case{kTrackAudioNotes, 0, 0, 0}, Case{kTrackAudioNotes, 9, 0, 1},
                          Case{kTrackFiltered, 0, 40, 1}, Case{0, 9, 40, 0}}) {
        Model_ResetGlobals();
        const uint32_t track = AddTrack(u"Voice", c.flags);
        g_currentTrack = static_cast<int32_t>(track);
        AddNote(track, 0.0f, 1.0f);
        NoteRecord& note = AddNote(track, 1.0f, 2.0f);
        note.spareBytes[1] = c.velocity;
        note.filterScore = c.filterScore;
        // Starts at the opposite of the expected value, so a check that writes nothing fails.
        g_markedNotes = 1 - c.marked;
        CheckTrackMarkedNotes();
        EXPECT_EQ(c.marked, g_markedNotes) << int(c.flags);
        FreeTrackNotes(&g_tracks[track], FALSE);
    }
}

}  // namespace
}  // namespace trackview_test
