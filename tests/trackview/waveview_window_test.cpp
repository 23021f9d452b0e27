// The track window set over the headless program: what it builds, its
// picture, sizing, wheel, scroll bars, keys, closing and the paint's locks.
#include "trackview/waveview_window.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <string>
#include <thread>

#include "app/globals.h"
#include "app/program_entry.h"
#include "app/toolbars.h"
#include "devices/audio_state.h"
#include "devices/playback.h"
#include "engine/analysis_pool.h"
#include "model/globals.h"
#include "platform/testing.h"
#include "render/render.h"
#include "support/hang_guard.h"
#include "support/picture.h"
#include "trackview/track_window_fixture.h"
#include "trackview/trackview_state.h"
#include "trackview/view_keys.h"
#include "trackview/view_layout.h"
#include "unicode/utils/str.h"

namespace trackview_test {
namespace window_set_cases {

namespace testing_user = platform::testing;
namespace gdi = platform::testing::gdi;

// Every case starts from the same project: a flute track without audio notes, which is current,
// and a voice track flagged kTrackAudioNotes. The tracks exist before the window is built, so the
// set is made for a project that is already loaded.
class WindowSet : public TrackWindowTest {
protected:
    void SetUp() override {
        TrackWindowTest::SetUp();
        flute_ = AddTrackWithNotes(u"Flute", 0, {72, 74, 76, 77});
        voice_ = AddTrackWithNotes(u"Voice", kTrackAudioNotes, {67, 69});
        // Chosen before CreateWaveviewWindow because a new strip takes the shading of its buttons
        // from the current track while it is being built.
        g_currentTrack = static_cast<int32_t>(flute_);
        CreateWaveviewWindow();
        testing_user::PumpMessages();
        // A fatal failure in SetUp keeps the test body from running, so the cases can use the
        // handles without checking them again.
        ASSERT_TRUE(IsRealHandle(g_hwndWaveview));
    }

    // The buffer starts zeroed, so a window whose class cannot be read gives an empty string, not
    // garbage.
    static std::u16string ClassOf(HWND window) {
        WCHAR name[64] = {};
        GetClassNameW(window, name, 64);
        return name;
    }
    // Left, top, right and bottom in the parent's client coordinates.
    static std::vector<LONG> ChildRect(HWND child) {
        RECT rect{};
        GetWindowRect(child, &rect);
        // A count of 2 makes the call treat the RECT as two points, its top left and bottom right
        // corners. The null source window means the input is in screen coordinates, which is what
        // GetWindowRect returns.
        MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&rect), 2);
        return {rect.left, rect.top, rect.right, rect.bottom};
    }
    // An lParam of 0 marks the message as coming from the window's own horizontal bar. The pane
    // bars are controls and pass their handle there instead.
    static LRESULT Scroll(int code) {
        return SendMessageW(g_hwndWaveview, WM_HSCROLL, static_cast<WPARAM>(code), 0);
    }

    // Indices into g_tracks. They are unsigned, while g_currentTrack is an int32_t, hence the
    // casts where one is assigned to the other.
    uint32_t flute_ = 0, voice_ = 0;
};

TEST_F(WindowSet, BuildsTheFrameStripViewScrollBarsAndAHiddenMeter) {
    EXPECT_EQ(u"WaveviewM", ClassOf(g_hwndWaveFrame));
    EXPECT_EQ(g_hwndMdiClient, GetParent(g_hwndWaveFrame));
    EXPECT_TRUE(IsZoomed(g_hwndWaveFrame));
    EXPECT_EQ(u"Waveview", ClassOf(g_hwndWaveview));

    RECT client{};
    GetClientRect(g_hwndWaveFrame, &client);
    EXPECT_EQ((std::vector<LONG>{0, 0, client.right, 26}), ChildRect(g_hwndWaveToolbar));
    // The view starts where the 26-pixel strip ends and fills the rest of the frame. Its left edge
    // lies one pixel outside the frame's client area.
    EXPECT_EQ((std::vector<LONG>{-1, 26, client.right, client.bottom}), ChildRect(g_hwndWaveview));
    EXPECT_TRUE(GetWindowLongW(g_hwndWaveview, GWL_STYLE) & WS_HSCROLL);
    for (HWND bar : {g_hwndPitchScrollBar, g_hwndLaneScrollBar}) {
        // Compared without regard to case, because the system may spell its own class name
        // differently, for example "ScrollBar".
        EXPECT_EQ(0, _wcsicmp(u"SCROLLBAR", ClassOf(bar).c_str()));
        EXPECT_EQ(g_hwndWaveview, GetParent(bar));
    }
    EXPECT_TRUE(g_waveToolbarTips && g_waveviewTips);

    ASSERT_TRUE(IsRealHandle(g_hwndMeter));
    EXPECT_EQ(u"MVMeter", ClassOf(g_hwndMeter));
    EXPECT_FALSE(IsWindowVisible(g_hwndMeter));
    WCHAR caption[64] = {};
    GetWindowTextW(g_hwndMeter, caption, 64);
    EXPECT_EQ(std::u16string(u"Recording Level"), caption);

    // No notation program in the test's registry: no send button.  Three
    // separators between four groups of buttons.
    std::vector<int> keys;
    for (int i = 0; i < g_waveToolbarCount; ++i) keys.push_back(g_waveToolbarButtons[i].key);
    int separators = 0;
    // A button of width 0 is a separator, and each true comparison adds 1 to the count.
    for (int i = 0; i < g_waveToolbarCount; ++i) separators += g_waveToolbarButtons[i].width == 0;
    EXPECT_EQ(3, separators);
    EXPECT_EQ(std::count(keys.begin(), keys.end(), 0x101d), 0);
    // The count must be exactly 1, so a button added twice fails just as a missing one does.
    for (int key : {0x1029, 0x1028, 0x1010, 0x1017, 0x1018, 0x1019, 0x101a, 0x1d})
        EXPECT_EQ(1, std::count(keys.begin(), keys.end(), key)) << std::hex << key;
    EXPECT_EQ(6, g_waveviewButtonCount);
}

// CreateWaveviewWindow has two paths: with the frame visible it keeps the existing windows, and
// with the frame hidden it destroys them and builds new ones. The old handles are saved first
// because the globals are overwritten by the rebuild.
TEST_F(WindowSet, ASecondCallReshowsTheSameSetAndAHiddenOneIsRebuilt) {
    const HWND frame = g_hwndWaveFrame, view = g_hwndWaveview, meter = g_hwndMeter;
    CreateWaveviewWindow();
    EXPECT_EQ(frame, g_hwndWaveFrame);
    EXPECT_EQ(view, g_hwndWaveview);

    ShowWindow(g_hwndWaveFrame, SW_HIDE);
    CreateWaveviewWindow();
    EXPECT_FALSE(IsWindow(frame));
    ASSERT_TRUE(IsRealHandle(g_hwndWaveFrame) && IsWindow(g_hwndWaveFrame));
    EXPECT_NE(frame, g_hwndWaveFrame);
    EXPECT_TRUE(IsWindowVisible(g_hwndWaveview));
    // The meter belongs to the old track window and went with it; the
    // rebuilt set makes a new one.
    EXPECT_TRUE(IsRealHandle(g_hwndMeter) && IsWindow(g_hwndMeter));
    // The system may give a new window the value of a destroyed one. The old meter handle can be
    // tested as dead only when the new value differs from it.
    if (g_hwndMeter != meter) {
        EXPECT_FALSE(IsWindow(meter));
    }
}

// A project is read (and its current track chosen) before the window exists:
// the strip built afterwards must grey "2. Transcribe & Edit" as the menu
// does for a track without audio notes.
TEST_F(WindowSet, ANewStripGreysTranscribeForTheCurrentTrack) {
    struct Case {
        uint32_t track;
        bool shaded;
    };
    for (const Case& c : {Case{flute_, true}, Case{voice_, false}}) {
        g_currentTrack = static_cast<int32_t>(c.track);
        ShowWindow(g_hwndWaveFrame, SW_HIDE);
        CreateWaveviewWindow();  // a hidden set is rebuilt with a new strip
        // 0xFFFF stands for "button not found", so the assertion below separates a missing button
        // from one that has the wrong state.
        uint16_t state = 0xFFFF;
        for (int i = 0; i < g_waveToolbarCount; ++i)
            if (g_waveToolbarButtons[i].key == 0x1028) state = g_waveToolbarButtons[i].state;
        ASSERT_NE(0xFFFF, state) << c.track;
        // Any nonzero state counts as shaded; the exact bits are not checked.
        EXPECT_EQ(c.shaded, state != 0) << c.track;
    }
}

TEST_F(WindowSet, PaintsBothTracksAsTheReferencePicture) {
    g_lanePaneHeight = 384;  // both lanes in view
    // Writing g_lanePaneHeight alone moves nothing on screen, so the bars are brought into line
    // with the new split before the redraw.
    UpdateWaveviewScrollBars(FALSE);
    // RDW_UPDATENOW paints the frame and all its children before the call returns, so the checks
    // below see a finished paint.
    RedrawWindow(g_hwndFrame, nullptr, nullptr, RDW_INVALIDATE | RDW_ALLCHILDREN | RDW_UPDATENOW);
    testing_user::PumpMessages();
    EXPECT_FALSE(GetUpdateRect(g_hwndWaveview, nullptr, FALSE));
    EXPECT_FALSE(gdi::LastPaint(g_hwndWaveview).empty());
    // The snapshot covers the whole top-level frame, so a change to the strip or to the frame
    // around the view also alters the picture.
    test_support::ExpectPictureMatchesGolden(
        test_support::GoldenPictureBeside(__FILE__, "track_window_set"), "track_window_set",
        [](const std::string& path) { return testing_user::SnapshotTopLevel(g_hwndFrame, path); });
}

// The lane pane is limited to the view height less 28 and then raised to at least 5. In a view 200
// high, 384 becomes 172. In one 30 high the limit would be 2, so the result is 5. A height of 100
// in a view of 500 is inside the range and stays.
TEST_F(WindowSet, SizingKeepsTheLanePaneWithinFiveAndTheViewLessTwentyEight) {
    const struct {
        int32_t lanePane;
        int viewHeight;
        int32_t expected;
    } cases[] = {{384, 30, 5}, {384, 200, 172}, {100, 500, 100}, {3, 480, 5}};
    for (const auto& c : cases) {
        // Set before the resize, because it is the sizing of the view that corrects the stored
        // height.
        g_lanePaneHeight = c.lanePane;
        SetViewClientHeight(c.viewHeight);
        // The expected heights hold only for the exact client height asked for, so a resize that
        // was not met in full stops the case here.
        ASSERT_EQ(c.viewHeight, ViewClientHeight());
        EXPECT_EQ(c.expected, g_lanePaneHeight) << c.lanePane << " in " << c.viewHeight;
    }
}

// After the window grows, the newly exposed area is often painted on its own
// (an expose of just that area).  Each part of the view must come out as the
// same area of a whole paint: nothing left black or kept from before.
TEST_F(WindowSet, AfterGrowingAnyPartPaintedAloneMatchesAWholePaint) {
    g_lanePaneHeight = 200;
    // The frame starts maximized in the MDI client. It is restored first so that SetWindowPos can
    // give it widths of its own.
    SendMessageW(g_hwndMdiClient, WM_MDIRESTORE, reinterpret_cast<WPARAM>(g_hwndWaveFrame), 0);
    const auto resize = [](int width) {
        SetWindowPos(g_hwndWaveFrame, nullptr, 0, 0, width, 600,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
        testing_user::PumpMessages();
    };
    resize(500);
    RECT before{};
    GetClientRect(g_hwndWaveview, &before);
    resize(900);
    RECT client{};
    GetClientRect(g_hwndWaveview, &client);
    // The strip that growing exposes must be wide enough to be worth comparing, so the view has to
    // gain more than 200 pixels.
    ASSERT_GT(client.right, before.right + 200);
    // The bands compared below stop above the status strip.
    const int paneBottom = client.bottom - kStatusStripHeight;

    // What the view shows of the band between `top` and `bottom`.
    const auto picture = [&](int top, int bottom) {
        // Pixels are stored row by row over the full client width. The comparison further down
        // relies on this order to turn an index back into a position.
        std::vector<COLORREF> pixels;
        HDC dc = GetDC(g_hwndWaveview);
        for (int y = top; y < bottom; ++y)
            for (int x = 0; x < client.right; ++x) pixels.push_back(GetPixel(dc, x, y));
        ReleaseDC(g_hwndWaveview, dc);
        return pixels;
    };
    // The whole view is blacked out first, so any pixel the paint misses shows up as black. Only
    // `area` is then invalidated, and UpdateWindow paints it before returning, so the pixels can
    // be read straight away.
    const auto paint = [&](const RECT& area) {
        HDC dc = GetDC(g_hwndWaveview);
        HBRUSH black = CreateSolidBrush(RGB(0, 0, 0));
        FillRect(dc, &client, black);
        DeleteObject(black);
        ReleaseDC(g_hwndWaveview, dc);
        InvalidateRect(g_hwndWaveview, &area, FALSE);
        UpdateWindow(g_hwndWaveview);
    };
    const int laneTop = paneBottom - LanePaneHeightInUse();
    // The lane pane has to start below row 40, or the "top rows" case would reach into it and stop
    // testing the upper part alone.
    ASSERT_GT(laneTop, 40);

    const struct {
        const char* name;
        RECT area;
    } cases[] = {
        {"the grown strip", {before.right, 0, client.right, paneBottom}},
        {"a middle strip", {client.right / 3, 0, 2 * client.right / 3, paneBottom}},
        {"the lane pane's grown corner", {before.right, laneTop, client.right, paneBottom}},
        {"the top rows", {0, 0, client.right, 40}},
    };
    for (const auto& c : cases) {
        const RECT& a = c.area;
        // The reference comes from a full paint that also starts from black. Both pictures
        // therefore differ only in how much was invalidated.
        paint(client);
        const std::vector<COLORREF> whole = picture(a.top, a.bottom);
        paint(a);
        const std::vector<COLORREF> part = picture(a.top, a.bottom);
        ASSERT_EQ(whole.size(), part.size());
        int differing = 0, firstX = -1, firstY = -1;
        for (size_t i = 0; i < whole.size(); ++i) {
            // The index is split by the client width: at a width of 800, index 1610 is x = 10, two
            // rows below a.top.
            const int x = static_cast<int>(i % client.right);
            // Columns outside the area are skipped, since the partial paint leaves them black
            // while the full paint draws them.
            if (x < a.left || x >= a.right || whole[i] == part[i]) continue;
            // The count is tested before it goes up, so only the first differing pixel is recorded
            // for the message.
            if (differing++ == 0) {
                firstX = x;
                firstY = a.top + static_cast<int>(i / client.right);
            }
        }
        EXPECT_EQ(0, differing) << c.name << ": first at (" << firstX << ", " << firstY << ")";
    }
}

// A line is 16 pixels and a page is the width right of the time origin. From 100, a line left
// gives 84; from 5 it would give -11 and stops at 0. A line right from 999.5 would pass the
// maximum of 1000, and the position is expected to stay at 999.5. SB_ENDSCROLL moves nothing.
TEST_F(WindowSet, HorizontalScrollCodes) {
    RECT client{};
    GetClientRect(g_hwndWaveview, &client);
    const int page = client.right - TimeOriginX();
    ASSERT_GT(page, 16);
    const struct {
        int code;
        float from;
        int barPosition;  // the bar's own position (for code 0x8000)
        float expected;
    } cases[] = {
        {SB_LINELEFT, 100, 0, 84},
        {SB_LINERIGHT, 100, 0, 116},
        {SB_LINELEFT, 5, 0, 0},
        {SB_PAGERIGHT, 100, 0, 100.0f + page},
        {SB_PAGELEFT, 900, 0, 900.0f - page},
        {SB_LEFT, 300, 0, 0},
        {SB_RIGHT, 300, 0, 1000},
        {0x8000, 100, 420, 420},
        {SB_ENDSCROLL, 250, 0, 250},
        {SB_LINERIGHT, 999.5f, 0, 999.5f},
    };
    for (const auto& c : cases) {
        SCROLLINFO info{};
        info.cbSize = sizeof info;
        info.fMask = SIF_RANGE | SIF_PAGE | SIF_POS;
        // A bar's last reachable position is nMax - nPage + 1, here 1001, so neither the 420 set
        // below nor the end at 1000 is cut short by the bar itself.
        info.nMax = 1000 + client.right;
        info.nPage = static_cast<UINT>(client.right);
        info.nPos = c.barPosition;
        SetScrollInfo(g_hwndWaveview, SB_HORZ, &info, FALSE);
        g_trackViewMaxScrollX = 1000;
        g_trackViewScrollX = c.from;
        EXPECT_EQ(0, Scroll(c.code));
        EXPECT_FLOAT_EQ(c.expected, g_trackViewScrollX) << "code " << c.code << " from " << c.from;
        // The bar was just set to barPosition, so it can be expected to match the view only where
        // the code moved the view.
        if (c.expected != c.from) {
            // The view scrolls in fractions but the bar holds whole pixels, so the position is
            // rounded to the nearest one.
            EXPECT_EQ(static_cast<int>(c.expected + 0.5f), GetScrollPos(g_hwndWaveview, SB_HORZ));
        }
    }
}

TEST_F(WindowSet, AScrollBarThatCannotBeReadAnswersOneAndScrollsNothing) {
    const HWND bar = g_hwndPitchScrollBar;
    // The global keeps the dead handle, and the message below names it too, so the view is asked
    // to scroll by a bar that no longer exists.
    DestroyWindow(bar);
    // Starting away from 0 makes both a line step and a reset to the top visible.
    g_pitchScrollY = 40;
    EXPECT_EQ(1,
              SendMessageW(g_hwndWaveview, WM_VSCROLL, SB_LINEDOWN, reinterpret_cast<LPARAM>(bar)));
    EXPECT_EQ(40, g_pitchScrollY);
}

TEST_F(WindowSet, PaneScrollBarsMoveTheirPaneByLinesAndToTheEnds) {
    SetViewClientHeight(300);
    UpdateWaveviewScrollBars(FALSE);
    const HWND bar = g_hwndPitchScrollBar;
    RECT rect{};
    GetClientRect(bar, &rect);
    // The furthest position is the content height less the visible height, which is read from the
    // bar's own client height.
    const int32_t top = g_pitchScrollMax - rect.bottom;
    // There must be room for more than two 16-pixel lines, so that the first step is not shortened
    // by the end of the range.
    ASSERT_GT(top, 32);
    g_pitchScrollY = 0;
    const LPARAM from = reinterpret_cast<LPARAM>(bar);
    SendMessageW(g_hwndWaveview, WM_VSCROLL, SB_LINEDOWN, from);
    EXPECT_EQ(16, g_pitchScrollY);
    EXPECT_EQ(16, GetScrollPos(bar, SB_CTL));
    SendMessageW(g_hwndWaveview, WM_VSCROLL, SB_BOTTOM, from);
    EXPECT_EQ(top, g_pitchScrollY);
    // Already at the end, so one more line down must leave the position as it is.
    SendMessageW(g_hwndWaveview, WM_VSCROLL, SB_LINEDOWN, from);
    EXPECT_EQ(top, g_pitchScrollY);
    SendMessageW(g_hwndWaveview, WM_VSCROLL, SB_TOP, from);
    EXPECT_EQ(0, g_pitchScrollY);
}

TEST_F(WindowSet, AWheelNotchScrollsFortyEightPixelsOfTheAxisOrThePaneUnderThePointer) {
    SetViewClientHeight(300);
    RECT client{};
    GetClientRect(g_hwndWaveview, &client);
    const WaveviewLayout layout =
        LayoutWaveview(client.right, client.bottom, GetSystemMetrics(SM_CXVSCROLL));
    g_trackViewMaxScrollX = 1000;
    UpdateWaveviewScrollBars(FALSE);
    // If the content fitted inside the pane there would be nothing to scroll, and the pitch part
    // of this test could not show a move.
    ASSERT_GT(g_pitchScrollMax, layout.pitchHeight);

    // Over the status strip: the time axis; a notch back scrolls right.
    g_trackViewScrollX = 100;
    const int stripY = client.bottom - 10;
    // The wheel message carries screen coordinates, hence ViewScreenPoint. The cast to WORD keeps
    // the sign of the delta in the high word: -120 is stored as 0xFF88.
    SendMessageW(g_hwndWaveview, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)),
                 MAKELPARAM(ViewScreenPoint(200, stripY).x, ViewScreenPoint(200, stripY).y));
    EXPECT_FLOAT_EQ(148, g_trackViewScrollX);
    // Forward scrolls left.
    SendMessageW(g_hwndWaveview, WM_MOUSEWHEEL, MAKEWPARAM(0, 120),
                 MAKELPARAM(ViewScreenPoint(200, stripY).x, ViewScreenPoint(200, stripY).y));
    EXPECT_FLOAT_EQ(100, g_trackViewScrollX);

    // Over the pitch pane: the pitch pane, through the presenter's wheel.
    g_pitchScrollY = 0;
    SetFocus(g_hwndWaveview);
    // This notch goes in as simulated input instead of a direct SendMessageW, so the view needs
    // the focus and the queue has to be pumped before the result is there.
    testing_user::Wheel(ViewScreenPoint(200, 40), -120);
    testing_user::PumpMessages();
    EXPECT_EQ(48, g_pitchScrollY);
    EXPECT_FLOAT_EQ(100, g_trackViewScrollX);
}

TEST_F(WindowSet, ASingleAudioTrackHidesTheLanePaneForTheWheel) {
    RECT client{};
    GetClientRect(g_hwndWaveview, &client);
    // Forty pixels above the status strip is well inside a lane pane of 200. The same screen point
    // is used for both halves of the test, so only the track count changes what lies under the
    // pointer.
    const int laneY = client.bottom - kStatusStripHeight - 40;
    const POINT laneAt = ViewScreenPoint(200, laneY);
    g_lanePaneHeight = 200;
    g_trackViewScrollX = 100;
    g_trackViewMaxScrollX = 1000;
    g_trackViewScrollY = 0;
    // Runs before the lane range is written by hand, so that the update cannot replace the test's
    // value.
    UpdateWaveviewScrollBars(FALSE);
    // Ten lanes' worth of content below a 200-pixel pane: the lanes scroll.
    g_laneScrollMax = 2000;
    SendMessageW(g_hwndWaveview, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)),
                 MAKELPARAM(laneAt.x, laneAt.y));
    EXPECT_EQ(48, g_trackViewScrollY);
    EXPECT_FLOAT_EQ(100, g_trackViewScrollX);

    // One audio track only: no lane pane, so the same place scrolls the axis.
    ASSERT_TRUE(DeleteTrack(static_cast<int32_t>(flute_), FALSE));
    ASSERT_EQ(1u, g_trackCount);
    ASSERT_EQ(0, LanePaneHeightInUse());
    // The positions and the range are set afresh so that the expected 148 (100 + 48) does not
    // depend on what deleting the track left in them.
    g_trackViewScrollX = 100;
    g_trackViewMaxScrollX = 1000;
    g_trackViewScrollY = 0;
    SendMessageW(g_hwndWaveview, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<WORD>(-120)),
                 MAKELPARAM(laneAt.x, laneAt.y));
    EXPECT_EQ(0, g_trackViewScrollY);
    EXPECT_FLOAT_EQ(148, g_trackViewScrollX);
}

// A step that would leave the range is dropped, not cut to the limit: from 39 the result would be
// 58.5, so the zoom stays at 39 and fit mode stays on. A step that is taken clears fit mode. Only
// the sign of the delta counts, so 60 zooms as far as 120.
TEST_F(WindowSet, CtrlWheelZoomsOnlyWithinItsRangeAndEndsFitMode) {
    const struct {
        float zoom;
        int delta;
        float expected;
        uint8_t fitAfter;
    } cases[] = {
        {39.0f, 120, 39.0f, 1},  // 58.5 is past 40
        {2.0f, -120, 2.0f, 1},   // 1.33 is below the smallest zoom
        {4.0f, 120, 6.0f, 0},    // forward zooms in by 1.5
        {6.0f, -120, 4.0f, 0},   // back by 2/3
        {4.0f, 60, 6.0f, 0},     // half a notch still steps
    };
    // Control is held down as a key as well as flagged in wParam, so the result does not depend on
    // which of the two the handler reads.
    testing_user::KeyDown(VK_CONTROL);
    for (const auto& c : cases) {
        g_trackViewZoom = c.zoom;
        // Fit mode is switched on again for each case; otherwise a 0 left by an earlier case would
        // pass as this one's result.
        g_waveviewFitZoom = 1;
        SendMessageW(g_hwndWaveview, WM_MOUSEWHEEL,
                     MAKEWPARAM(MK_CONTROL, static_cast<WORD>(c.delta)),
                     MAKELPARAM(ViewScreenPoint(300, 60).x, ViewScreenPoint(300, 60).y));
        // Compared with a tolerance because the factor 2/3 has no exact float value.
        EXPECT_NEAR(c.expected, g_trackViewZoom, 1e-4) << c.zoom << " by " << c.delta;
        EXPECT_EQ(c.fitAfter, g_waveviewFitZoom) << c.zoom << " by " << c.delta;
    }
    testing_user::KeyUp(VK_CONTROL);
}

TEST_F(WindowSet, KeysReachTheViewsKeyHandlerTranslated) {
    SetFocus(g_hwndWaveview);
    g_waveviewKeyCount = 0;
    testing_user::PressKey(VK_RIGHT);
    testing_user::PressKey(VK_END, {VK_SHIFT});
    testing_user::PumpMessages();
    // Right; Shift on its own; End with Shift.
    EXPECT_EQ(3, g_waveviewKeyCount);
    // Only the latest key is kept, so this checks End with Shift; the two keys before it are
    // covered by the count.
    EXPECT_EQ(395 + 16, g_lastWaveviewKey);
}

TEST_F(WindowSet, KeysInTheTrackWindowSelectTransposeDeleteAndUndo) {
    SetFocus(g_hwndWaveview);
    // A pressed key takes effect once its messages are handled, so each press pumps the queue
    // before the next check.
    auto press = [](int key, std::vector<int> modifiers = {}) {
        testing_user::PressKey(key, std::move(modifiers));
        testing_user::PumpMessages();
    };
    auto selection = [] {
        return std::vector<uint32_t>(g_selectedNotes, g_selectedNotes + g_selectedNoteCount);
    };
    // Used only up to the undo. That step brings the tracks back, so the checks after it look them
    // up through g_tracks again.
    const NoteList& flute = g_tracks[flute_].noteLists[0];
    press(VK_HOME);
    EXPECT_EQ(std::vector<uint32_t>{0}, selection());
    press(VK_RIGHT);
    EXPECT_EQ(std::vector<uint32_t>{1}, selection());
    press(VK_UP);
    // One semitone up from the 74 that the fixture gave the second note.
    EXPECT_EQ(75, flute.notes[1].chord[0].midiPitch);
    StopMidiPlayback();  // the audition
    StopAudioPlayback(FALSE);
    press(VK_DELETE);
    ASSERT_EQ(3u, flute.count);
    // With the second note gone, the former third one (76) has moved down to index 1.
    EXPECT_EQ(76, flute.notes[1].chord[0].midiPitch);
    // Both tracks come back from the undo step.
    press('Z', {VK_CONTROL});
    EXPECT_TRUE(testing_user::MessageBoxes().empty());
    ASSERT_EQ(2u, g_trackCount);
    ASSERT_EQ(4u, g_tracks[flute_].noteLists[0].count);
    // The pitch is 75, not the original 74: the undo takes back the deletion and leaves the
    // earlier transposition in place.
    EXPECT_EQ(75, g_tracks[flute_].noteLists[0].notes[1].chord[0].midiPitch);
    EXPECT_EQ(2u, g_tracks[voice_].noteLists[0].count);
    // Set again so that Alt+Down starts from the flute whatever track the undo left current.
    g_currentTrack = static_cast<int32_t>(flute_);
    press(VK_DOWN, {VK_MENU});
    EXPECT_EQ(static_cast<int32_t>(voice_), g_currentTrack);
}

// ---------------------------------------------------------------------------
// Closing.

class Closing : public WindowSet {
protected:
    // Scripts a file dialog that the user leaves without choosing a file.
    static testing_user::FileDialogScript Cancelled() {
        testing_user::FileDialogScript script;
        script.accept = false;
        return script;
    }
    // After a close the global holds a pseudo handle, not null, so it must be a real handle before
    // IsWindow means anything.
    bool Open() const { return IsRealHandle(g_hwndWaveFrame) && IsWindow(g_hwndWaveFrame); }
};

TEST_F(Closing, RefusedWhileRecordingOrOpeningWithoutTheSaveQuestion) {
    // The project is marked unsaved so that the save question would appear if the refusal did not
    // come first.
    g_projectSaved = 0;
    // Pointers to the flags let one loop raise and clear each state in turn, so that just one of
    // them is set at a time.
    const struct {
        std::atomic<uint8_t>* state;
        const char16_t* text;
    } cases[] = {{&g_isRecording, u"whilst recording audio"},
                 {&g_midiRecording, u"whilst recording audio"},
                 {&g_isOpeningAudio, u"whilst opening audio"}};
    for (const auto& c : cases) {
        *c.state = 1;
        const size_t before = testing_user::MessageBoxes().size();
        // A refused WM_CLOSE answers as a cancelled one, so that a caller
        // asking before a reset does not reset under a recording.
        EXPECT_EQ(0x1000, SendMessageW(g_hwndWaveFrame, WM_CLOSE, 0, 0));
        EXPECT_EQ(0, SendMessageW(g_hwndWaveview, WM_QUERYENDSESSION, 0, 0));
        *c.state = 0;
        const auto boxes = testing_user::MessageBoxes();
        // Two boxes, one for the WM_CLOSE to the frame and one for the WM_QUERYENDSESSION to the
        // view. The list keeps growing over the loop, so only the entries after `before` belong to
        // this case.
        ASSERT_EQ(before + 2, boxes.size());
        for (size_t i = before; i < boxes.size(); ++i) {
            EXPECT_NE(std::u16string::npos, boxes[i].text.find(c.text));
            EXPECT_EQ(std::u16string::npos, boxes[i].text.find(u"save"));
        }
        EXPECT_TRUE(Open());
    }
    EXPECT_EQ(2u, g_trackCount);
}

TEST_F(Closing, CancelKeepsEverythingWithTheResultOfItsMessage) {
    g_projectSaved = 0;
    testing_user::AnswerMessageBox(IDCANCEL);
    // The same Cancel gives a different result for each message: 0 refuses the end of the session,
    // while WM_CLOSE answers 0x1000. Frame and view both accept these messages, so one goes to
    // each.
    EXPECT_EQ(0, SendMessageW(g_hwndWaveFrame, WM_QUERYENDSESSION, 0, 0));
    testing_user::AnswerMessageBox(IDCANCEL);
    EXPECT_EQ(0x1000, SendMessageW(g_hwndWaveview, WM_CLOSE, 0, 0));
    const auto boxes = testing_user::MessageBoxes();
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(u"Would you like to save your Melvanta document?", boxes.back().text);
    EXPECT_TRUE(Open());
    EXPECT_EQ(2u, g_trackCount);
    EXPECT_EQ(0, g_projectSaved);
}

TEST_F(Closing, TheQuestionIsTheCallersTextWhenLParamNamesOne) {
    g_projectSaved = 0;
    testing_user::AnswerMessageBox(IDCANCEL);
    // A nonzero lParam selects the wording of the question; with 0 it is the "your Melvanta
    // document" text.
    EXPECT_EQ(0x1000, SendMessageW(g_hwndWaveFrame, WM_CLOSE, 0, 10485));
    EXPECT_EQ(u"Would you like to save the current Melvanta document first?",
              testing_user::MessageBoxes().back().text);
}

TEST_F(Closing, YesWithACancelledSaveDialogKeepsTheWindowAndTracks) {
    g_projectSaved = 0;
    testing_user::AnswerMessageBox(IDYES);
    testing_user::AnswerFileDialog(Cancelled());
    EXPECT_EQ(0x1000, SendMessageW(g_hwndWaveFrame, WM_CLOSE, 0, 0));
    EXPECT_TRUE(Open());
    EXPECT_EQ(2u, g_trackCount);
    EXPECT_EQ(0, g_projectSaved);
    // The answers are queued again because the second message asks the question and opens the
    // dialog anew.
    testing_user::AnswerMessageBox(IDYES);
    testing_user::AnswerFileDialog(Cancelled());
    EXPECT_EQ(0, SendMessageW(g_hwndWaveFrame, WM_QUERYENDSESSION, 0, 0));
    EXPECT_TRUE(Open());
}

TEST_F(Closing, YesWithASuccessfulSaveClosesAndTheFileHoldsTheTracks) {
    g_projectSaved = 0;
    const std::string path = home_ + "/Documents/kept.omv";
    std::u16string programPath = u"Z:";
    // The dialog hands the program a path in its own form, so /a/b becomes Z:\a\b. Characters are
    // widened one by one, which is right for ASCII paths only. The check at the end uses the host
    // form of the same file.
    for (char c : path) programPath += c == '/' ? u'\\' : static_cast<char16_t>(c);
    testing_user::AnswerMessageBox(IDYES);
    testing_user::FileDialogScript script;
    script.paths = {programPath};
    testing_user::AnswerFileDialog(script);
    SendMessageW(g_hwndWaveFrame, WM_CLOSE, 0, 0);
    testing_user::PumpMessages();
    EXPECT_FALSE(Open());
    EXPECT_TRUE(std::filesystem::exists(path));
}

TEST_F(Closing, NoClosesResetsAndLeavesThePseudoHandles) {
    g_projectSaved = 0;
    const HWND frame = g_hwndWaveFrame, meter = g_hwndMeter;
    testing_user::AnswerMessageBox(IDNO);
    EXPECT_EQ(1, SendMessageW(g_hwndWaveview, WM_QUERYENDSESSION, 0, 0));
    // Answering No also marks the project as saved, so the discarded changes do not raise the
    // question a second time.
    EXPECT_EQ(1, g_projectSaved);
    // A closed set leaves pseudo handle 3 in the frame and view globals but null in the strip and
    // meter ones, so code that tests for an open window must not compare the first two with null.
    EXPECT_EQ(PseudoHandle(3), g_hwndWaveFrame);
    EXPECT_EQ(PseudoHandle(3), g_hwndWaveview);
    EXPECT_EQ(nullptr, g_hwndWaveToolbar);
    EXPECT_EQ(nullptr, g_hwndMeter);
    EXPECT_FALSE(IsWindow(meter));
    EXPECT_EQ(0u, g_trackCount);
    // The caller of WM_QUERYENDSESSION destroys the child itself.
    EXPECT_TRUE(IsWindow(frame));
    // The test takes the caller's part here and destroys the frame through the MDI client.
    SendMessageW(g_hwndMdiClient, WM_MDIDESTROY, reinterpret_cast<WPARAM>(frame), 0);
}

TEST_F(Closing, ASavedProjectClosesWithoutAQuestion) {
    const size_t before = testing_user::MessageBoxes().size();
    // Kept locally because closing replaces the global with a pseudo handle.
    const HWND frame = g_hwndWaveFrame;
    SendMessageW(frame, WM_CLOSE, 0, 0);
    testing_user::PumpMessages();
    EXPECT_EQ(before, testing_user::MessageBoxes().size());
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_EQ(PseudoHandle(3), g_hwndWaveFrame);
}

// ---------------------------------------------------------------------------
// The paint's try-locks.

// Holds a mutex on its own thread until released.
class Holder {
public:
    // A Windows mutex can be taken again by the thread that owns it, so locking it on the test's
    // own thread would not hold up the paint. The wait and the release both run on the worker,
    // since only the owning thread may release a mutex.
    explicit Holder(HANDLE mutex)
        : thread_([this, mutex] {
              WaitForSingleObject(mutex, INFINITE);
              held_ = true;
              test_wait::WaitFor([this] { return release_.load(); }, "the test releases the lock");
              ReleaseMutex(mutex);
          }) {
        // The constructor returns only once the lock is held, so the first paint after it is
        // certain to meet a busy lock.
        test_wait::WaitFor([this] { return held_.load(); }, "the worker holds the lock");
    }
    ~Holder() {
        // The flag has to be set before the join, or the worker would still be waiting for it.
        // After the join the mutex is free again.
        release_ = true;
        thread_.join();
    }

private:
    // Declared before thread_ because members are initialised in this order, and the thread uses
    // both flags as soon as it starts.
    std::atomic<bool> held_{false}, release_{false};
    std::thread thread_;
};

TEST_F(WindowSet, ALockHeldElsewhereSkipsThePaintAndLeavesNothingPending) {
    for (HANDLE* mutex : {&g_waveviewPaintMutex, &g_sliceMutex, &g_paintMutex}) {
        ASSERT_TRUE(*mutex);
        {
            Holder worker(*mutex);
            InvalidateRect(g_hwndWaveview, nullptr, FALSE);
            UpdateWindow(g_hwndWaveview);
            // The skipped paint still validates the area; left invalid, it would bring WM_PAINT
            // again and again.
            EXPECT_FALSE(GetUpdateRect(g_hwndWaveview, nullptr, FALSE));
            EXPECT_TRUE(gdi::LastPaint(g_hwndWaveview).empty());
        }
        // Every lock was given back: the next paint draws.
        InvalidateRect(g_hwndWaveview, nullptr, FALSE);
        UpdateWindow(g_hwndWaveview);
        EXPECT_FALSE(gdi::LastPaint(g_hwndWaveview).empty());
    }
}

// A skipped paint is not lost: once the lock is free the view draws without
// anyone invalidating it again, and while the lock stays held it keeps
// retrying on a timer rather than spinning on WM_PAINT.
TEST_F(WindowSet, APaintSkippedForABusyLockIsDrawnOnceTheLockIsFree) {
    for (HANDLE* mutex : {&g_waveviewPaintMutex, &g_sliceMutex, &g_paintMutex}) {
        // With a manual clock the retry timer comes due only when AdvanceClock is called, so the
        // test decides whether the lock is held at that moment.
        testing_user::UseManualClock(200000);
        // Messages left from the previous round are handled before the lock is taken, so they
        // cannot paint or retry in the middle of the check.
        testing_user::PumpMessages();
        {
            Holder worker(*mutex);
            InvalidateRect(g_hwndWaveview, nullptr, FALSE);
            UpdateWindow(g_hwndWaveview);
            ASSERT_TRUE(gdi::LastPaint(g_hwndWaveview).empty());
            // Still held when the retry comes: skipped again, nothing drawn,
            // and the queue empties (no WM_PAINT loop).
            testing_user::AdvanceClock(1000);
            testing_user::PumpMessages();
            EXPECT_TRUE(gdi::LastPaint(g_hwndWaveview).empty());
            EXPECT_FALSE(GetUpdateRect(g_hwndWaveview, nullptr, FALSE));
        }
        // The worker has ended with its block, so this retry finds the lock free. Nothing has
        // invalidated the view since, so the picture can only come from the retry.
        testing_user::AdvanceClock(1000);
        testing_user::PumpMessages();
        EXPECT_FALSE(gdi::LastPaint(g_hwndWaveview).empty());
        EXPECT_FALSE(GetUpdateRect(g_hwndWaveview, nullptr, FALSE));
        testing_user::UseRealClock();
    }
}

}  // namespace window_set_cases
}  // namespace trackview_test
