// Moving and sizing a frame without a display that does it: the caption and
// the borders dragged by the mouse, the window menu's Move and Size driven
// by keys, and the window menu opened from the caption's icon.
#include <gtest/gtest.h>

#include "platform/testing.h"
#include "platform/win32.h"
#include "recorder.h"

using namespace user_test;
namespace t = platform::testing;

namespace {

// Drives the move and size loops of a frame with scripted mouse and key input, then compares its
// rectangle before and after, edge by edge. Input is queued first because the loop that handles it
// runs until the button is released or Enter or Esc is read, and control returns to the test only
// then. The last test opens the window menu, whose answer is scripted beforehand in the same way.
constexpr DWORD kFrameStyle = WS_OVERLAPPEDWINDOW | WS_VISIBLE;

// Gives screen coordinates for a top-level window and parent coordinates for a child, so that a
// child's change is measured where its position is kept. The rectangle is mapped as two points.
RECT PlaceOf(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    if (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)
        MapWindowPoints(nullptr, GetParent(hwnd), (POINT*)&r, 2);
    return r;
}

// The whole drag is queued before the window manager sees its first part.
void Drag(POINT from, POINT to) {
    t::MouseDown(VK_LBUTTON, from);
    // A stop halfway gives the loop two moves to follow, and the result must still be the whole
    // distance once. From 150,70 to 180,76 the stop is at 165,73.
    t::MoveMouse(POINT{(from.x + to.x) / 2, (from.y + to.y) / 2});
    t::MoveMouse(to);
    t::MouseUp(VK_LBUTTON, to);
    Pump();
}

TEST(MoveSize, CaptionAndBordersFollowTheMouse) {
    // The frame is 300 wide, and dragging its left border by 250 would leave 50. The border stops
    // where the least width remains, so left changes by 300 minus that width.
    const int minWidth = GetSystemMetrics(SM_CXMINTRACK);
    struct Case {
        const char* what;
        bool child;
        POINT grab;  // from the window's top-left (screen)
        POINT by;
        RECT expected;  // change of left, top, right, bottom
    };
    const Case cases[] = {
        {"caption moves a frame", false, {100, 10}, {30, 6}, {30, 6, 30, 6}},
        {"caption moves a child in its parent", true, {100, 10}, {-20, 5}, {-20, 5, -20, 5}},
        {"bottom-right corner sizes", false, {298, 198}, {-40, -30}, {0, 0, -40, -30}},
        {"left border stops at the least width",
         false,
         {1, 100},
         {250, 0},
         {300 - minWidth, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HWND parent = nullptr;
        if (c.child)
            parent = MakeWindow(WS_POPUP | WS_VISIBLE, nullptr, 0, 0, RECT{0, 0, 700, 500});
        HWND frame = MakeWindow(c.child ? (kFrameStyle | WS_CHILD) & ~WS_POPUP : kFrameStyle,
                                parent, 0, 0, RECT{50, 60, 350, 260});
        Pump();
        const RECT before = PlaceOf(frame);
        RECT screen{};
        // The mouse works in screen coordinates even for a child, so the grab point can't be taken
        // from the parent-relative rectangle.
        GetWindowRect(frame, &screen);
        Clear();
        const POINT from{screen.left + c.grab.x, screen.top + c.grab.y};
        Drag(from, POINT{from.x + c.by.x, from.y + c.by.y});
        const RECT after = PlaceOf(frame);
        EXPECT_EQ(before.left + c.expected.left, after.left);
        EXPECT_EQ(before.top + c.expected.top, after.top);
        EXPECT_EQ(before.right + c.expected.right, after.right);
        EXPECT_EQ(before.bottom + c.expected.bottom, after.bottom);
        // Exactly one pair, in this order, shows that the two moves belonged to a single drag.
        EXPECT_EQ(MessagesOf(frame, {WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE}),
                  (std::vector<UINT>{WM_ENTERSIZEMOVE, WM_EXITSIZEMOVE}));
        EXPECT_EQ(nullptr, GetCapture());
        DestroyWindow(frame);
        if (parent) DestroyWindow(parent);
    }
}

TEST(MoveSize, WindowMenuMoveAndSizeTakeArrowKeys) {
    struct Case {
        const char* what;
        UINT command;
        std::vector<int> keys;
        RECT expected;  // change of left, top, right, bottom
    };
    // Each arrow moves by 8 pixels, so two to the right and one down give 16 and 8. When sizing,
    // Up only picks the top edge; the Down after it moves that edge by 8 while the bottom stays.
    const Case cases[] = {
        {"move", SC_MOVE, {VK_RIGHT, VK_RIGHT, VK_DOWN, VK_RETURN}, {16, 8, 16, 8}},
        {"move put back by Esc", SC_MOVE, {VK_LEFT, VK_UP, VK_ESCAPE}, {0, 0, 0, 0}},
        // The first arrow chooses the edge, the next ones move it.
        {"size the right edge", SC_SIZE, {VK_RIGHT, VK_RIGHT, VK_RIGHT, VK_RETURN}, {0, 0, 16, 0}},
        {"size the top edge", SC_SIZE, {VK_UP, VK_DOWN, VK_RETURN}, {0, 8, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HWND frame = MakeWindow(kFrameStyle, nullptr, 0, 0, RECT{50, 60, 350, 260});
        // The queued keys go to the window with the focus, so the frame needs it before they are
        // pressed.
        SetForegroundWindow(frame);
        SetFocus(frame);
        Pump();
        const RECT before = PlaceOf(frame);
        // The keys must be waiting before the command is sent, because the send returns only after
        // Enter or Esc has ended the loop.
        for (int key : c.keys) t::PressKey(key);
        SendMessageW(frame, WM_SYSCOMMAND, c.command, 0);
        const RECT after = PlaceOf(frame);
        EXPECT_EQ(before.left + c.expected.left, after.left);
        EXPECT_EQ(before.top + c.expected.top, after.top);
        EXPECT_EQ(before.right + c.expected.right, after.right);
        EXPECT_EQ(before.bottom + c.expected.bottom, after.bottom);
        DestroyWindow(frame);
    }
}

TEST(MoveSize, CaptionIconOpensTheWindowMenu) {
    HWND frame = MakeWindow(kFrameStyle, nullptr, 0, 0, RECT{50, 60, 350, 260});
    Pump();
    RECT screen{};
    GetWindowRect(frame, &screen);
    const POINT icon{screen.left + GetSystemMetrics(SM_CXFRAME) + 6,
                     screen.top + GetSystemMetrics(SM_CYFRAME) + 8};
    // Confirms that the chosen point really lies on the icon, so a later failure can't be blamed
    // on a missed click.
    EXPECT_EQ(HTSYSMENU, SendMessageW(frame, WM_NCHITTEST, 0, MAKELPARAM(icon.x, icon.y)));
    t::ChoosePopupCommand(SC_MAXIMIZE);
    t::Click(VK_LBUTTON, icon);
    Pump();
    const auto menus = t::PopupMenus();
    ASSERT_EQ(1u, menus.size());
    EXPECT_EQ(frame, menus[0].owner);
    const std::vector<UINT> expected{SC_RESTORE,  SC_MOVE,     SC_SIZE,
                                     SC_MINIMIZE, SC_MAXIMIZE, SC_CLOSE};
    EXPECT_EQ(expected, menus[0].commands);
    // The scripted choice was carried out as a window command and not merely recorded.
    EXPECT_TRUE(IsZoomed(frame));

    // Alt+Space opens it too; Close ends the window.
    t::ChoosePopupCommand(SC_CLOSE);
    // The space in lParam is the key pressed together with Alt, and it selects the window menu
    // rather than the menu bar.
    SendMessageW(frame, WM_SYSCOMMAND, SC_KEYMENU, u' ');
    Pump();
    // The records add up within the test, so the menu opened by the click is still counted.
    EXPECT_EQ(2u, t::PopupMenus().size());
    EXPECT_FALSE(IsWindow(frame));
}

}  // namespace
