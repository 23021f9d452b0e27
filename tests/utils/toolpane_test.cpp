/*
 * Checks how a tool pane is created, dragged and placed against the MDI client, and how status bar
 * text is stored and shown. The Panes fixture builds a frame with an MDI client, takes the
 * client's screen rectangle and fills a ToolPane, which the tests then pass through
 * ToolPane_Create, ToolPane_Drag and ToolPane_Place. A drag leaves its result in the pane's corner
 * and offsets, and a later placement works from those fields. The window globals are shared by the
 * tests, so a test that needs a different value sets it itself.
 */
#include "unicode/utils/toolpane.h"

#include <gtest/gtest.h>

#include "app/globals.h"
#include "devices/audio_state.h"
#include "app/resources/strings.h"
#include "platform/testing.h"
#include "platform/user_resources.h"
#include "platform/win32.h"
#include "utils/ui_fixtures.h"

namespace {

// Forwards to the real call with the signature that g_pSetLayeredWindowAttributes needs. With a
// non-null pointer the pane can become layered, and the alpha it passes can be read back from the
// window.
BOOL WINAPI RecordLayered(HWND window, COLORREF key, BYTE alpha, DWORD flags) {
    return SetLayeredWindowAttributes(window, key, alpha, flags);
}

class Panes : public ::testing::Test {
protected:
    void SetUp() override {
        platform::testing::SetScreenSize(1024, 768);
        // Has to come before the client rectangle is read and before pane.parent is set, because
        // this call creates both windows and fills g_hwndMdiClient and g_hwndFrame.
        utils_test::CreateMdiClient();
        GetWindowRect(g_hwndMdiClient, &client);
        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = DefWindowProcW;
        windowClass.lpszClassName = u"UtilsPane";
        RegisterClassExW(&windowClass);
        pane.width = 170;
        pane.height = 220;
        pane.alpha = 200;
        pane.parent = g_hwndFrame;
    }
    RECT Rect() {
        RECT r{};
        GetWindowRect(pane.window, &r);
        return r;
    }
    // Drags the pane by (dx, dy) from where it is.
    void DragBy(int dx, int dy) {
        const RECT r = Rect();
        // The start state of a drag is the pane's top-left corner and the cursor position at that
        // time. With the cursor then moved from (500, 400) to (500 + dx, 400 + dy), the difference
        // is exactly the wanted shift.
        pane.dragLeft = r.left;
        pane.dragTop = r.top;
        pane.dragCursor = POINT{500, 400};
        platform::testing::MoveMouse({500 + dx, 400 + dy});
        ToolPane_Drag(&pane);
    }
    ToolPane pane{};
    RECT client{};
};

TEST_F(Panes, OpaqueToolWindowWithoutLayeredSupport) {
    ASSERT_NE(nullptr, ToolPane_Create(&pane, u"UtilsPane", u"Detail"));
    // Compares the whole extended style, so an added WS_EX_LAYERED bit would fail here too.
    EXPECT_EQ(static_cast<LONG>(WS_EX_TOOLWINDOW), GetWindowLongW(pane.window, GWL_EXSTYLE));
    EXPECT_EQ(client.left, Rect().left);
    EXPECT_EQ(client.top, Rect().top);
}

TEST_F(Panes, LayeredWhenWantedAndAvailable) {
    g_layeredPanes = 1;
    g_pSetLayeredWindowAttributes = RecordLayered;
    ASSERT_NE(nullptr, ToolPane_Create(&pane, u"UtilsPane", u"Detail"));
    EXPECT_TRUE(GetWindowLongW(pane.window, GWL_EXSTYLE) & WS_EX_LAYERED);
    BYTE alpha = 0;
    DWORD flags = 0;
    ASSERT_TRUE(GetLayeredWindowAttributes(pane.window, nullptr, &alpha, &flags));
    EXPECT_EQ(200, alpha);
    EXPECT_EQ(static_cast<DWORD>(LWA_ALPHA), flags);
}

TEST_F(Panes, DraggedToLowerRightKeepsItsDistanceToThatCorner) {
    ToolPane_Create(&pane, u"UtilsPane", u"Detail");
    // From the client's top-left corner the pane goes 600 right and 300 down in a client of 900 by
    // 600. Its right and lower edges are then nearer to the client's than its left and upper ones,
    // which gives corner 3 and negative offsets.
    DragBy(600, 300);
    EXPECT_EQ(3, pane.corner);
    EXPECT_LT(pane.xOffset, 0);
    EXPECT_LT(pane.yOffset, 0);
    const RECT before = Rect();
    EXPECT_EQ(before.right - client.right, pane.xOffset);
    EXPECT_EQ(before.bottom - client.bottom, pane.yOffset);
    // Placed again after the client changes size, the pane keeps its
    // distance to the lower-right corner.
    ToolPane_Place(&pane);
    // The reference distances come from a placement, not from the drag, so both sides of the
    // comparison went through ToolPane_Place.
    const RECT placed = Rect();
    const int right = client.right - placed.right, bottom = client.bottom - placed.bottom;
    MoveWindow(g_hwndMdiClient, 0, 0, 800, 500, TRUE);
    GetWindowRect(g_hwndMdiClient, &client);
    ToolPane_Place(&pane);
    EXPECT_EQ(right, client.right - Rect().right);
    EXPECT_EQ(bottom, client.bottom - Rect().bottom);
}

TEST_F(Panes, LeftEdgeSnapsWithinSixteenPixels) {
    // Distances are from the client's left edge. From -16 to 15 the pane snaps to 2 pixels inside;
    // 16 and -17 are just outside that range and stay as they are.
    struct Case {
        int leftFromClient, expected;
    } cases[] = {{10, 2}, {15, 2}, {-16, 2}, {16, 16}, {-17, -17}};
    ToolPane_Create(&pane, u"UtilsPane", u"Detail");
    for (const Case& c : cases) {
        // Every case starts 100 pixels inside the client, so a drag by leftFromClient - 100 ends
        // at the wanted distance: 10 needs a drag by -90.
        SetWindowPos(pane.window, nullptr, client.left + 100, client.top + 100, 0, 0, SWP_NOSIZE);
        DragBy(c.leftFromClient - 100, 0);
        EXPECT_EQ(client.left + c.expected, Rect().left) << c.leftFromClient;
        EXPECT_EQ(0, pane.corner);
    }
    // In a plug-in session the same drag to 10 does not snap.
    g_pluginSession = 1;
    SetWindowPos(pane.window, nullptr, client.left + 100, client.top + 100, 0, 0, SWP_NOSIZE);
    DragBy(-90, 0);
    EXPECT_EQ(client.left + 10, Rect().left);
}

TEST_F(Panes, PlacementIsClampedToTheWorkAreaLessSix) {
    platform::testing::SetScreenSize(640, 480);
    pane.corner = 0;
    pane.xOffset = 900;
    pane.yOffset = 900;
    ToolPane_Create(&pane, u"UtilsPane", u"Detail");
    // The clamp measures the pane by its client size plus the small caption;
    // the window's own 6-pixel border then fits in what was pulled in.
    const int c = GetSystemMetrics(SM_CYSMCAPTION);
    const RECT r = Rect();
    EXPECT_EQ(640 - 6 - 170, r.left);
    EXPECT_EQ(480 - 6 - (220 + c), r.top);
    EXPECT_LE(r.right, 640);
    EXPECT_LE(r.bottom, 480);
    pane.xOffset = -2000;
    pane.yOffset = -2000;
    ToolPane_Place(&pane);
    EXPECT_EQ(0, Rect().left);
    EXPECT_EQ(0, Rect().top);
}

TEST(StatusBar, TextIsKeptBeforeTheWindowExistsAndShownAfter) {
    platform::user::RegisterStrings({{30001, u"Updating undo buffer..."}});
    // The result is a size in bytes: 23 characters and the terminator make 24 units of 2 bytes, so
    // 48.
    EXPECT_EQ(24 * 2, StatusBar_SetTextId(30001));
    EXPECT_EQ(std::u16string(u"Updating undo buffer..."), std::u16string(g_statusText));
    g_hwndStatus = utils_test::CreateViewWindow(0, 0, 100, 20);
    StatusBar_SetTextId(30001);
    WCHAR shown[64] = {};
    GetWindowTextW(g_hwndStatus, shown, 64);
    EXPECT_EQ(std::u16string(u"Updating undo buffer..."), std::u16string(shown));
}

}  // namespace
