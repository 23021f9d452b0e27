/*
 * Checks the window state calls: reading a view's area and scroll offsets, setting its extent,
 * opening and closing views, redrawing, choosing colours and reading the pointer. Most tests store
 * a view window in one of the global handles, since that handle decides which toolbar strip and
 * scroll variables apply, then compare the filled block or the globals. Blocks and redraw
 * rectangles have y pointing up, while client coordinates and scroll offsets have it pointing
 * down, so signs change between them. The last test runs two threads and needs the window's own
 * thread to keep pumping messages.
 */
#include "unicode/utils/winstate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "app/globals.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "render/render.h"
#include "score/score_view.h"
#include "support/hang_guard.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/drag.h"
#include "utils/ui_fixtures.h"

namespace {

using platform::testing::PumpMessages;

// Reads the range and position of one scroll bar. GetScrollInfo needs cbSize and fMask set
// beforehand; since the structure is zeroed first, fields that are not filled read as 0.
SCROLLINFO Bar(HWND window, int bar) {
    SCROLLINFO info{};
    info.cbSize = sizeof info;
    info.fMask = SIF_ALL;
    GetScrollInfo(window, bar, &info);
    return info;
}

TEST(WindowState, ClosedHandleOnlyClearsTheVisibleBit) {
    WindowStateBlock block;
    // Fills the block with a pattern so that the byte-wise comparison catches a write to any
    // field. Only bit 16, 0x10000, may change, which turns 0xFFFFFFFF into 0xFFFEFFFF.
    std::memset(&block, 0x5A, sizeof block);
    block.flags = 0xFFFFFFFF;
    WindowStateBlock expected = block;
    expected.flags = 0xFFFEFFFF;
    Window_GetState(PseudoHandle(3), &block);
    EXPECT_EQ(0, std::memcmp(&expected, &block, sizeof block));
}

TEST(WindowState, ScoreViewAreaIsRaisedBy27AndShiftedRightByOne) {
    g_hwndScoreView = utils_test::CreateViewWindow(0, 0, 320, 500);
    g_scoreScrollX = 12;
    g_scoreScrollY = 40;
    WindowStateBlock block{};
    // The two low bits are the caller's and must survive both calls. Bit 16 is added while the
    // window is visible, giving 0x10003, and cleared once it is hidden.
    block.flags = 0x3;
    Window_GetState(g_hwndScoreView, &block);
    EXPECT_EQ(1, block.x0);
    EXPECT_EQ(321, block.x1);
    // With a client of 320 by 500, the lower edge is -500 + 27 = -473 and the upper edge 27. The
    // scroll offset of 40 pixels down appears as -40.
    EXPECT_EQ(-500 + 27, block.y0);
    EXPECT_EQ(27, block.y1);
    EXPECT_EQ(12, block.scrollX);
    EXPECT_EQ(-40, block.scrollY);
    EXPECT_EQ(0x10003u, block.flags);
    ShowWindow(g_hwndScoreView, SW_HIDE);
    Window_GetState(g_hwndScoreView, &block);
    EXPECT_EQ(0x3u, block.flags);
}

TEST(WindowState, TrackViewHasItsToolbarStripAndFloatOffset) {
    g_hwndWaveview = utils_test::CreateViewWindow(0, 0, 400, 300);
    g_trackViewScrollX = 17.8f;
    // The arguments are the lowest y and the rightmost x. The extent starts at 0, 0, so the work
    // area becomes x from 0 to 2000 and y from -900 to 0.
    Window_SetExtent(g_hwndWaveview, -900, 2000);
    WindowStateBlock block{};
    // Window_GetInfo takes the window from the block itself, whereas Window_GetState gets it as an
    // argument.
    block.window = g_hwndWaveview;
    Window_GetInfo(&block);
    EXPECT_EQ(1, block.x0);
    EXPECT_EQ(401, block.x1);
    EXPECT_EQ(-300 + 26, block.y0);
    EXPECT_EQ(26, block.y1);
    EXPECT_EQ(18, block.scrollX);  // rounded by the scroll bar update
    EXPECT_EQ(0, block.workX0);
    EXPECT_EQ(-900, block.workY0);
    EXPECT_EQ(2000, block.workX1);
    EXPECT_EQ(0, block.workY1);
    EXPECT_EQ(18.0f, g_trackViewScrollX);
}

TEST(WindowState, ShrinkingTheExtentPullsTheOffsetBackToTheNewMaximum) {
    g_hwndScannedView = utils_test::CreateViewWindow(0, 0, 200, 100);
    Window_SetExtent(g_hwndScannedView, -1000, 1000);
    // Both offsets fit the first extent of 1000 by 1000 but lie beyond the second one of 500 by
    // 300, so the next call has to reduce them.
    g_pageScrollX = 700;
    g_pageScrollY = 800;
    Window_SetExtent(g_hwndScannedView, -300, 500);
    RECT client;
    // Read after the extent is set, because the scroll bars take their room from the client area
    // and the maximum offset is the extent less what remains.
    GetClientRect(g_hwndScannedView, &client);
    EXPECT_EQ(500 - client.right, g_pageScrollX);
    EXPECT_EQ(300 - client.bottom, g_pageScrollY);
    EXPECT_EQ(g_pageScrollX, g_pageMaxScrollX);
    EXPECT_EQ(g_pageScrollY, g_pageMaxScrollY);
    EXPECT_EQ(g_pageScrollX, Bar(g_hwndScannedView, SB_HORZ).nPos);
    EXPECT_EQ(g_pageScrollY, Bar(g_hwndScannedView, SB_VERT).nPos);
    // A larger extent keeps the offsets.
    Window_SetExtent(g_hwndScannedView, -3000, 5000);
    EXPECT_EQ(500 - client.right, g_pageScrollX);
}

TEST(WindowState, ScrollRangesLeaveRoomForTheOtherBar) {
    // Client 200 by 100 before the bars appear.
    struct Case {
        // The client height of 100 decides the last two rows. A depth of 90 needs 90 + 16 = 106,
        // so the horizontal bar forces a vertical one and both ranges grow by 16, to 266 and 106.
        // A depth of 80 needs only 96, so the width stays at 250 and only the vertical range
        // grows.
        int width, depth, horizontalMax, verticalMax;
    } cases[] = {
        {150, 150, 166, 150},                      // fits across, not down: H = W + 16, V = D
        {150, 50, 150, 50},                        // fits both
        {150, 90, 150, 90},                        // fits both, with less than a bar to spare
        {250, 150, 266, 166},                      // fits neither
        {250, 50, 250, 66},                        // too wide, h >= D + 16
        {250, 90, 266, 106},  {250, 80, 250, 96},  // too wide, h >= D + 16
    };
    for (const Case& c : cases) {
        // Each case gets a new window, since bars left over from the case before would already
        // have reduced the client area.
        HWND view = utils_test::CreateViewWindow(0, 0, 200, 100);
        g_hwndScoreView = view;
        Window_SetExtent(view, -c.depth, c.width);
        EXPECT_EQ(c.horizontalMax, Bar(view, SB_HORZ).nMax) << c.width << "x" << c.depth;
        EXPECT_EQ(c.verticalMax, Bar(view, SB_VERT).nMax) << c.width << "x" << c.depth;
        DestroyWindow(view);
    }
}

TEST(WindowState, OpenCreatesClosedViewsAndCloseRestoresPseudoHandles) {
    utils_test::CreateMdiClient();
    WindowStateBlock block{};
    // A pseudo handle asks for the closed view with that number. Window_Open creates the view and
    // replaces the handle in the block with the real one.
    block.window = PseudoHandle(2);
    Window_Open(&block);
    ASSERT_TRUE(IsRealHandle(g_hwndScannedView));
    EXPECT_EQ(g_hwndScannedView, block.window);
    HWND frame = g_hwndScannedFrame;
    EXPECT_TRUE(IsWindow(frame));
    block.window = g_hwndScannedFrame;
    Window_Open(&block);  // already open: the same view
    EXPECT_EQ(frame, g_hwndScannedFrame);
    // Closing by the view's handle destroys the frame as well, and both globals return to the
    // pseudo handle, so the view can be opened again.
    EXPECT_EQ(0, Window_Close(g_hwndScannedView));
    EXPECT_FALSE(IsWindow(frame));
    EXPECT_EQ(PseudoHandle(2), g_hwndScannedFrame);
    EXPECT_EQ(PseudoHandle(2), g_hwndScannedView);
    block.window = PseudoHandle(1);
    Window_Open(&block);
    // The keypad is tied to the score view: closing the score frame must destroy it and set its
    // global to null.
    g_hwndKeypad = utils_test::CreateViewWindow(0, 0, 10, 10);
    HWND keypad = g_hwndKeypad;
    Window_Close(g_hwndScoreFrame);
    EXPECT_FALSE(IsWindow(keypad));
    EXPECT_EQ(nullptr, g_hwndKeypad);
    EXPECT_EQ(PseudoHandle(1), g_hwndScoreView);
    Window_Close(PseudoHandle(1));  // closed: nothing
    HWND stray = utils_test::CreateViewWindow(0, 0, 10, 10);
    Window_Close(stray);  // not a view
    EXPECT_TRUE(IsWindow(stray));
}

// Answers 0 to WM_QUERYENDSESSION, which CloseMdiChildProc must respect by leaving the window
// open. Everything else goes to DefMDIChildProcW, as an MDI child requires.
LRESULT CALLBACK RefusingChild(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_QUERYENDSESSION) return 0;
    return DefMDIChildProcW(window, message, wParam, lParam);
}

TEST(WindowState, CloseAllAsksEachMdiChild) {
    utils_test::CreateMdiClient();
    CreateScoreOutputWindow();
    CreateScannedPageWindow();
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = RefusingChild;
    windowClass.lpszClassName = u"UtilsRefusingChild";
    RegisterClassExW(&windowClass);
    HWND refusing = CreateMDIWindowW(u"UtilsRefusingChild", u"", WS_VISIBLE, 0, 0, 100, 100,
                                     g_hwndMdiClient, nullptr, 0);
    // Copied before the enumeration, because closing a view puts its global back to a pseudo
    // handle and the destroyed windows could no longer be checked.
    HWND score = g_hwndScoreFrame, page = g_hwndScannedFrame;
    EnumChildWindows(g_hwndMdiClient, CloseMdiChildProc, 0);
    EXPECT_FALSE(IsWindow(score));
    EXPECT_FALSE(IsWindow(page));
    EXPECT_TRUE(IsWindow(refusing));
}

TEST(WindowState, ForceRedrawShiftsByTheViewsScroll) {
    g_hwndScannedView = utils_test::CreateViewWindow(0, 0, 300, 300);
    PumpMessages();
    // Empties the update region, so the rectangle read later comes from Window_ForceRedraw alone.
    ValidateRect(g_hwndScannedView, nullptr);
    g_pageScrollX = 10;
    g_pageScrollY = 20;
    // The order is left, bottom, right, top with y pointing up. Turned over and shifted by the
    // scroll of 10 and 20, it becomes 40 to 90 across and 40 to 130 down.
    Window_ForceRedraw(g_hwndScannedView, 50, -150, 100, -60);
    RECT update{};
    ASSERT_TRUE(GetUpdateRect(g_hwndScannedView, &update, FALSE));
    EXPECT_EQ(40, update.left);
    EXPECT_EQ(100 - 10, update.right);
    EXPECT_EQ(60 - 20, update.top);
    EXPECT_EQ(150 - 20, update.bottom);
    Window_ForceRedraw(PseudoHandle(2), 0, -10, 10, 0);  // closed: nothing
}

TEST(WindowState, ColoursSixteenToNineteenAreUsedAsStored) {
    HWND view = utils_test::CreateViewWindow(0, 0, 50, 50);
    g_hdcCurrent = GetDC(view);
    g_colourTable[17] = RGB(1, 2, 3);
    g_colourTable[5] = RGB(200, 100, 50);
    // Set to XOR first, so that the check after Colour_Set shows it puts the drawing mode back to
    // R2_COPYPEN.
    SetROP2(g_hdcCurrent, R2_XORPEN);
    Colour_Set(17);
    EXPECT_EQ(RGB(1, 2, 3), g_drawColour);
    EXPECT_EQ(R2_COPYPEN, GetROP2(g_hdcCurrent));
    Colour_Set(5);
    // Entry 5 lies outside 16 to 19, so the colour used is the nearest one the device offers and
    // not necessarily the stored one.
    EXPECT_EQ(GetNearestColor(g_hdcCurrent, RGB(200, 100, 50)), g_drawColour);
    ReleaseDC(view, g_hdcCurrent);
}

TEST(WindowState, PointerInfoIsYUp) {
    g_pointerX = 12;
    g_pointerY = 34;
    g_pointerWindow = PseudoHandle(77);
    PointerBlock block{};
    Pointer_GetInfo(&block);
    EXPECT_EQ(12, block.x);
    EXPECT_EQ(-34, block.y);
    EXPECT_EQ(PseudoHandle(77), block.window);
}

// A plain int is enough: the callbacks run on the thread that updates the drag, which is also the
// one that reads the count.
int g_dragDraws = 0;
void DrawDrag() {
    ++g_dragDraws;
}

// The wave-data thread repaints a view at once while the user-interface
// thread runs a drag callback that waits for the paint mutex: neither may
// wait for the other.
TEST(WindowState, RedrawNowFromWaveThreadDoesNotDeadlockWithADragCallback) {
    // Must come before the repaints, because the view procedure takes the mutex only if it exists.
    Render_CreatePaintMutex();
    HWND view = utils_test::CreateViewWindow(0, 0, 200, 200);
    g_dragDraws = 0;
    Drag_Prepare(view, 10, 10, WM_LBUTTONDOWN);
    // Moving 20 pixels from the press at (10, 10) turns the prepared drag into an active one,
    // which the result 1 confirms.
    ASSERT_EQ(1, Drag_Poll(view, 30, 10));
    Drag_SetCallbacks(DrawDrag, DrawDrag);
    PumpMessages();
    ValidateRect(view, nullptr);

    // The first flag ends the update loop when the repaints are over; the second tells the
    // watchdog that the repainting thread has been joined too.
    std::atomic<bool> done{false};
    std::atomic<bool> finished{false};
    std::thread watchdog([&] {
        if (!test_wait::WaitFor([&] { return finished.load(); },
                                "the repaints and drag updates finish",
                                std::chrono::milliseconds(10))) {
            std::fputs("deadlock: Window_RedrawNow against a drag callback\n", stderr);
            // Leaves the process at once, since threads that wait for each other could not be
            // joined and a normal exit might hang as well.
            std::_Exit(1);
        }
    });
    std::thread wave([&] {
        for (int i = 0; i < 20; ++i) Window_RedrawNow(view);
        done = true;
    });
    // The user-interface thread: drag updates (under the paint mutex) while
    // the wave thread's repaints wait to be served.
    while (!done) {
        // Alternates the two sides of the possible deadlock. Without the pumping below, a repaint
        // requested by the other thread would never be served and done would stay false.
        Drag_Update(view);
        PumpMessages();
        std::this_thread::yield();
    }
    wave.join();
    finished = true;
    watchdog.join();
    EXPECT_TRUE(done);
    EXPECT_GT(g_dragDraws, 0);
    // The paint mutex is free again.
    EXPECT_EQ(static_cast<DWORD>(WAIT_OBJECT_0), WaitForSingleObject(g_paintMutex, 0));
    ReleaseMutex(g_paintMutex);
    Drag_End(view);
}

}  // namespace
