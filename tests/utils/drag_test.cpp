/*
 * Simulates mouse input on a manual clock and checks when a press becomes a drag, what the start
 * event carries, how a running drag keeps calling its move callback, and whether it ends through
 * its end callback or is dropped. The fixture lets the press be dispatched first and then
 * registers two counting callbacks, so the counters tell which path was taken. The last test
 * reuses the fixture for pointer hover and the timer claim tied to it. The state under test is
 * global, and the tests pump messages after simulated input before they look at the result.
 */
#include "unicode/utils/drag.h"

#include <gtest/gtest.h>

#include <thread>

#include "app/globals.h"
#include "app/toolbars.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "render/render.h"
#include "score/score_view.h"
#include "score/view/score_mouse.h"
#include "score/view/score_view_state.h"
#include "trackview/mouse_press.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/message.h"
#include "unicode/utils/timers.h"
#include "utils/ui_fixtures.h"

namespace {

using platform::testing::AdvanceClock;
using platform::testing::MouseDown;
using platform::testing::MouseUp;
using platform::testing::MoveMouse;
using platform::testing::PumpMessages;

int g_moves = 0;
int g_ends = 0;
HDC g_dcSeen = nullptr;
bool g_paintMutexHeld = false;
// Keeps the g_hdcCurrent seen during the call: the running-drag test expects it set here and null
// again once the drag is over.
void CountMove() {
    ++g_moves;
    g_dcSeen = g_hdcCurrent;
}
void CountEnd() {
    ++g_ends;
    // The callback runs under the paint mutex: another thread cannot take it.
    bool taken = true;
    // A Windows mutex lets its owner take it again, so a wait on this thread would succeed even
    // while it is held. Only a second thread can tell.
    std::thread probe([&] {
        // The zero timeout makes the probe return at once. With a longer wait, this thread would
        // sit in join while still holding the mutex the probe waits for.
        taken = WaitForSingleObject(g_paintMutex, 0) == WAIT_OBJECT_0;
        if (taken) ReleaseMutex(g_paintMutex);
    });
    probe.join();
    g_paintMutexHeld = !taken;
}

class Drags : public ::testing::Test {
protected:
    void SetUp() override {
        // Time now passes only through AdvanceClock, which makes the 190 ms and 200 ms cases
        // exact.
        platform::testing::UseManualClock(5000);
        Render_CreatePaintMutex();
        g_moves = g_ends = 0;
        g_dcSeen = nullptr;
        g_paintMutexHeld = false;
        view = utils_test::CreateViewWindow(0, 0, 200, 200);
        ASSERT_NE(nullptr, view);
        // A drag start goes through the shell's dispatch to the track view.
        g_hwndWaveview = view;
        // Parks the pointer where most tests press, and uses up that move before any counting
        // starts.
        MoveMouse({50, 50});
        PumpMessages();
    }
    // Registers the callbacks after the press has been dispatched, so they are in place before the
    // first move that could start a drag.
    void Press(POINT at) {
        MouseDown(VK_LBUTTON, at);
        PumpMessages();
        Drag_SetCallbacks(CountMove, CountEnd);
    }
    void Move(POINT at) {
        MoveMouse(at);
        PumpMessages();
    }
    HWND view = nullptr;
};

// The pointer ends 3 pixels off on both axes after 190 ms, just under both thresholds, so even the
// pending state must be gone after the release.
TEST_F(Drags, QuickClickWithoutMovingNeverStartsADrag) {
    Press({50, 50});
    AdvanceClock(190);
    Move({53, 47});
    MouseUp(VK_LBUTTON, {53, 47});
    PumpMessages();
    EXPECT_EQ(0, g_waveviewClickCount);
    EXPECT_EQ(0, g_dragActive.load());
    EXPECT_EQ(0, g_dragPending.load());
    EXPECT_EQ(0, g_moves + g_ends);
}

// Each axis is measured on its own: (3, 3) is about 4.2 pixels away in a straight line and still
// starts nothing, while (4, 0) does. Without movement, 190 ms is too short and 200 ms is enough.
TEST_F(Drags, ThresholdOfFourPixelsOrTwentyCentiseconds) {
    struct Case {
        int dx, dy, waitMs;
        bool starts;
    } cases[] = {
        {3, 3, 0, false}, {-3, -3, 0, false}, {4, 0, 0, true},    {0, 4, 0, true},
        {-4, 0, 0, true}, {0, -4, 0, true},   {0, 0, 190, false}, {0, 0, 200, true},
    };
    for (const Case& c : cases) {
        Press({50, 50});
        AdvanceClock(c.waitMs);
        // The click count keeps growing over the cases, so each one compares with the value just
        // before its own poll.
        const int before = g_waveviewClickCount;
        EXPECT_EQ(c.starts ? 1 : 0, Drag_Poll(view, 50 + c.dx, 50 + c.dy));
        EXPECT_EQ(c.starts, g_dragActive.load() == 1) << c.dx << "," << c.dy << " " << c.waitMs;
        EXPECT_EQ(c.starts ? before + 1 : before, g_waveviewClickCount);
        MouseUp(VK_LBUTTON, {50, 50});
        PumpMessages();
        Move({50, 50});
    }
}

TEST_F(Drags, HoldingStillStartsOnTheNextMove) {
    Press({50, 50});
    AdvanceClock(200);
    EXPECT_EQ(1, Drag_Poll(view, 50, 50));
    EXPECT_EQ(1, g_dragActive.load());
    EXPECT_EQ(view, GetCapture());
}

// The press is at (40, 30) and the drag starts at (48, 30), yet the event must carry the press
// point, with y negated to -30. The buttons value is 64 for left, 16 for left with Alt and 0 for
// right.
TEST_F(Drags, StartEventCarriesPressPositionYUpAndButtons) {
    struct Case {
        bool alt;
        int button;
        int32_t buttons;
    } cases[] = {{false, VK_LBUTTON, 64}, {true, VK_LBUTTON, 16}, {false, VK_RBUTTON, 0}};
    for (const Case& c : cases) {
        if (c.alt) platform::testing::KeyDown(VK_MENU);
        PumpMessages();
        MouseDown(c.button, {40, 30});
        PumpMessages();
        Move({48, 30});
        EXPECT_EQ(c.buttons, g_lastWaveviewClick.buttons) << c.button << c.alt;
        EXPECT_EQ(40, g_lastWaveviewClick.x);
        EXPECT_EQ(-30, g_lastWaveviewClick.y);
        EXPECT_EQ(view, g_lastWaveviewClick.window);
        MouseUp(c.button, {48, 30});
        if (c.alt) platform::testing::KeyUp(VK_MENU);
        PumpMessages();
    }
}

TEST_F(Drags, RunningDragMovesOnTimerAndMouseThenEndsOnce) {
    Press({50, 50});
    Move({60, 50});  // starts: no move callback yet
    ASSERT_EQ(1, g_dragActive.load());
    EXPECT_EQ(0, g_moves);
    Move({70, 50});
    EXPECT_EQ(1, g_moves);
    EXPECT_NE(nullptr, g_dcSeen);
    // The 5 ms drag timer keeps the callback running while the mouse rests
    // (scrolling at the window's edge).
    for (int i = 0; i < 4; ++i) {
        // Each 10 ms step spans two timer periods but adds one call per pump, so four steps take
        // the count from 1 to 5.
        AdvanceClock(10);
        PumpMessages();
    }
    EXPECT_EQ(5, g_moves);
    // Captured: a move outside the window still reaches it.
    Move({250, 50});
    EXPECT_EQ(6, g_moves);
    MouseUp(VK_LBUTTON, {250, 50});
    PumpMessages();
    EXPECT_EQ(1, g_ends);
    EXPECT_TRUE(g_paintMutexHeld);
    EXPECT_EQ(nullptr, GetCapture());
    EXPECT_EQ(0, g_dragActive.load());
    EXPECT_EQ(nullptr, g_drag.move);
    AdvanceClock(20);
    PumpMessages();
    EXPECT_EQ(6, g_moves);  // the drag timer was killed
    EXPECT_EQ(nullptr, g_hdcCurrent);
}

// Timer claims serve as the witness here. With no drag running, Drag_End goes on to EndScoreDrag,
// which frees the claim; after a real drag it calls that drag's end callback instead, and the
// second claim stays.
TEST_F(Drags, EndResetsViewDragStatesAndEndsAScoreDragWhenNoneRan) {
    g_hwndScoreView = view;
    g_scoreDragFlag = g_scoreSelDragFlag = g_pageHoverFlag = 1;
    g_dragMode = 5;
    // The object drag's timer claim tells whether EndScoreDrag ran.
    ASSERT_EQ(1, Timer_Claim(view, TrackObjectDrag));
    Drag_End(view);
    EXPECT_EQ(0, g_scoreDragFlag + g_scoreSelDragFlag + g_pageHoverFlag + g_dragMode);
    EXPECT_EQ(0, g_timerEventCount) << "EndScoreDrag released the object drag's claim";
    ASSERT_EQ(1, Timer_Claim(view, TrackObjectDrag));
    Press({50, 50});
    Move({60, 50});
    Drag_End(view);
    EXPECT_EQ(1, g_timerEventCount) << "a running drag ends through its own end callback";
    EXPECT_EQ(1, g_ends);
    // The claim that survived is released by hand, or it would still be counted in later tests.
    Timer_Release(view, g_eventKey, TrackObjectDrag);
}

// Polling with a window other than the one being dragged in returns 0 and clears the active flag,
// but the end callback is not called.
TEST_F(Drags, MoveOverAnotherWindowDropsTheDragWithoutItsEnd) {
    HWND other = utils_test::CreateViewWindow(300, 0, 50, 50);
    Press({50, 50});
    Move({60, 50});
    ASSERT_EQ(1, g_dragActive.load());
    EXPECT_EQ(0, Drag_Poll(other, 1, 1));
    EXPECT_EQ(0, g_dragActive.load());
    EXPECT_EQ(0, g_ends);
}

// A box shown by a worker thread belongs to that thread: it must leave the
// user-interface thread's drag and capture alone.
TEST_F(Drags, WorkerMessageBoxLeavesTheDragAndCaptureAlone) {
    Press({50, 50});
    Move({60, 50});
    ASSERT_EQ(1, g_dragActive.load());
    std::thread worker([] { ShowError(u"Analysis failed"); });
    worker.join();
    EXPECT_EQ(1, g_dragActive.load());
    EXPECT_EQ(view, GetCapture());
    // The same call on the thread that owns the drag does clear it and release the capture, so the
    // calling thread makes the difference and not the box.
    ShowError(u"On the user-interface thread");
    EXPECT_EQ(0, g_dragActive.load());
    EXPECT_EQ(nullptr, GetCapture());
    EXPECT_EQ(0, g_ends);  // dropped, not ended
}

class Hover : public Drags {};

TEST_F(Hover, ScoreChildrenDoNotCountAsLeavingAndPageViewHoldsOneClaim) {
    HWND score = utils_test::CreateViewWindow(0, 300, 100, 100);
    HWND scoreChild = utils_test::CreateViewWindow(10, 10, 20, 20, score);
    HWND page = utils_test::CreateViewWindow(300, 300, 100, 100);
    HWND track = utils_test::CreateViewWindow(500, 300, 100, 100);
    g_hwndScoreView = score;
    g_hwndScannedView = page;
    g_hwndWaveview = track;
    // The detail window is repainted when the pointer leaves the score view.
    HWND detail = utils_test::CreateViewWindow(700, 300, 50, 50);
    g_hwndDetail = detail;
    // Entering the score view is expected to set g_scoreHoverEntered while that view has the
    // focus.
    SetFocus(score);
    g_scoreHoverEntered = 0;
    Pointer_Enter(score);
    EXPECT_EQ(1, g_scoreHoverEntered) << "entering the focused score view tracks it";
    PumpMessages();
    // Empties the detail window's update region, so that the next GetUpdateRect reports only what
    // Pointer_Enter invalidates.
    ValidateRect(detail, nullptr);
    Pointer_Enter(scoreChild);
    EXPECT_FALSE(GetUpdateRect(detail, nullptr, FALSE));
    EXPECT_EQ(score, g_hoverWindow);
    Pointer_Enter(page);
    EXPECT_TRUE(GetUpdateRect(detail, nullptr, FALSE));
    g_hwndDetail = nullptr;
    // Entering the same page view twice must not add a second claim; the count stays 1.
    Pointer_Enter(page);
    ASSERT_EQ(1, g_timerEventCount);
    EXPECT_EQ(page, g_timerEvents[0].window);
    EXPECT_EQ(-1, g_pageHoverState);
    AdvanceClock(10);
    PumpMessages();
    EXPECT_EQ(1, g_timerEventCount) << "the page view's tick keeps its claim";
    // A value other than -1 makes the reset on leaving the page view visible.
    g_pageHoverState = 3;
    Pointer_Enter(track);
    EXPECT_EQ(0, g_timerEventCount);
    EXPECT_EQ(-1, g_pageHoverState);
    // Leaving a view ends a toolbar button's highlight.
    g_hwndScoreToolbar = utils_test::CreateViewWindow(0, 500, 300, 24);
    AddToolbarButton(g_scoreToolbarButtons, &g_scoreToolbarCount, 0, 20, 0x15, 1, 1);
    // Raises the button first, so its return to normal can be put down to Pointer_LeaveCurrent.
    TrackToolbarHover(g_hwndScoreToolbar, 5, 5, 1);
    ASSERT_EQ(kButtonRaised, g_scoreToolbarButtons[0].state);
    Pointer_LeaveCurrent();
    EXPECT_EQ(nullptr, g_hoverWindow);
    EXPECT_EQ(kButtonNormal, g_scoreToolbarButtons[0].state);
}

}  // namespace
