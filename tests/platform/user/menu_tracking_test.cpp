// The menu bar and pop-up menus driven by keys and clicks, as a user would.
#include <gtest/gtest.h>

#include "platform/testing.h"
#include "platform/user_resources.h"
#include "platform/win32.h"
#include "recorder.h"

using namespace user_test;
using namespace platform::user;
namespace t = platform::testing;

namespace {

// File: Open, Send to > Printer, separator, Exit.  Edit: Undo (grey), Redo.
HWND MakeFrame() {
    RegisterMenu(
        107,
        {MenuPopup(u"&File", {MenuItem(40001, u"&Open...\tCtrl+O"),
                              MenuPopup(u"Send &to", {MenuItem(42068, u"&Printer")}),
                              MenuSeparator(), MenuItem(40012, u"E&xit")}),
         MenuPopup(u"&Edit", {MenuItem(57643, u"&Undo", MF_GRAYED), MenuItem(57644, u"&Redo")})});
    HWND frame =
        MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE, nullptr, 0, 0, RECT{50, 50, 450, 350});
    SetMenu(frame, LoadMenuW(nullptr, MAKEINTRESOURCEW(107)));
    SetFocus(frame);
    Pump();
    Clear();
    return frame;
}

std::vector<WPARAM> Commands(HWND hwnd) {
    std::vector<WPARAM> out;
    for (auto& s : Log())
        if (s.hwnd == hwnd && s.message == WM_COMMAND) out.push_back(LOWORD(s.wParam));
    return out;
}

struct KeyCase {
    const char* name;
    std::vector<std::vector<int>> strokes;  // each: key, then modifiers held around it
    std::vector<WPARAM> commands;
};

class MenuBarKeys : public ::testing::TestWithParam<KeyCase> {};

}  // namespace

TEST_P(MenuBarKeys, ChooseTheExpectedCommand) {
    HWND frame = MakeFrame();
    for (const auto& stroke : GetParam().strokes)
        t::PressKey(stroke[0], std::vector<int>(stroke.begin() + 1, stroke.end()));
    Pump();
    EXPECT_EQ(Commands(frame), GetParam().commands);
    // Every loop ends and says so; the bar is no longer tracked.
    EXPECT_EQ(MessagesOf(frame, {WM_ENTERMENULOOP}).size(),
              MessagesOf(frame, {WM_EXITMENULOOP}).size());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, MenuBarKeys,
    ::testing::Values(
        KeyCase{"AltThenMnemonicOpensTheFirstItem", {{VK_MENU}, {'F'}, {VK_RETURN}}, {40001}},
        KeyCase{
            "DownSkipsSeparators", {{VK_MENU}, {'F'}, {VK_DOWN}, {VK_DOWN}, {VK_RETURN}}, {40012}},
        KeyCase{"GreyItemIsSkipped", {{VK_MENU}, {'E'}, {VK_RETURN}}, {57644}},
        KeyCase{"UpWrapsPastGrey", {{VK_MENU}, {'E'}, {VK_UP}, {VK_RETURN}}, {57644}},
        KeyCase{
            "RightOpensASubmenu", {{VK_MENU}, {'F'}, {VK_DOWN}, {VK_RIGHT}, {VK_RETURN}}, {42068}},
        KeyCase{"SubmenuMnemonics", {{VK_MENU}, {'F'}, {'T'}, {'P'}}, {42068}},
        KeyCase{"AltLetterOpensDirectly", {{'F', VK_MENU}, {'X'}}, {40012}},
        KeyCase{"F10ThenRightMovesAlongTheBar",
                {{VK_F10}, {VK_RIGHT}, {VK_DOWN}, {VK_RETURN}},
                {57644}},
        KeyCase{"EscapeTwiceChoosesNothing", {{VK_MENU}, {'F'}, {VK_ESCAPE}, {VK_ESCAPE}}, {}},
        KeyCase{"UnknownMnemonicLeavesTheBar", {{'Q', VK_MENU}}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UserMenuTracking, PopupIsInitialisedBeforeTheCommand) {
    HWND frame = MakeFrame();
    t::PressKey(VK_MENU);
    t::PressKey('F');
    t::PressKey(VK_RETURN);
    Pump();
    EXPECT_EQ(MessagesOf(frame, {WM_INITMENU, WM_INITMENUPOPUP, WM_EXITMENULOOP, WM_COMMAND}),
              (std::vector<UINT>{WM_INITMENU, WM_INITMENUPOPUP, WM_EXITMENULOOP, WM_COMMAND}));
    // The highlighted item was announced with its id.
    bool announced = false;
    for (auto& s : Log())
        if (s.hwnd == frame && s.message == WM_MENUSELECT && LOWORD(s.wParam) == 40001)
            announced = true;
    EXPECT_TRUE(announced);
}

TEST(UserMenuTracking, ClicksOnTheBarAndOnAnItem) {
    HWND frame = MakeFrame();
    RECT edit;
    ASSERT_TRUE(GetMenuItemRect(frame, GetMenu(frame), 1, &edit));
    int idle = 0;
    t::SetMenuIdleHook([&](const std::vector<HWND>& popups) {
        if (++idle > 1 || popups.size() != 1) return false;
        RECT redo;
        if (!GetMenuItemRect(frame, GetSubMenu(GetMenu(frame), 1), 1, &redo)) return false;
        t::Click(VK_LBUTTON, POINT{redo.left + 10, (redo.top + redo.bottom) / 2});
        return true;
    });
    t::Click(VK_LBUTTON, POINT{(edit.left + edit.right) / 2, (edit.top + edit.bottom) / 2});
    Pump();
    EXPECT_EQ(Commands(frame), (std::vector<WPARAM>{57644}));
}

TEST(UserMenuTracking, ClickOnAGreyItemKeepsTheMenuAndOutsideDismissesIt) {
    HWND frame = MakeFrame();
    RECT edit;
    ASSERT_TRUE(GetMenuItemRect(frame, GetMenu(frame), 1, &edit));
    int idle = 0;
    t::SetMenuIdleHook([&](const std::vector<HWND>& popups) {
        ++idle;
        RECT undo;
        if (idle == 1 && GetMenuItemRect(frame, GetSubMenu(GetMenu(frame), 1), 0, &undo)) {
            t::Click(VK_LBUTTON, POINT{undo.left + 10, (undo.top + undo.bottom) / 2});
            return true;
        }
        if (idle == 2) {
            EXPECT_EQ(popups.size(), 1u);  // still open
            t::Click(VK_LBUTTON, POINT{5, 5});
            return true;
        }
        return false;
    });
    t::Click(VK_LBUTTON, POINT{(edit.left + edit.right) / 2, (edit.top + edit.bottom) / 2});
    Pump();
    EXPECT_TRUE(Commands(frame).empty());
    EXPECT_EQ(idle, 2);
}

TEST(UserMenuTracking, TrackPopupMenuReturnsTheCommandAndPostsNothing) {
    HWND owner = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    SetFocus(owner);
    Pump();
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 1, u"&One");
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 2, u"&Two");
    AppendMenuW(menu, MF_STRING, 3, u"T&hree");
    t::PressKey(VK_DOWN);
    t::PressKey(VK_DOWN);
    t::PressKey(VK_RETURN);
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, 0, owner, nullptr), 3);
    Clear();
    Pump();
    EXPECT_TRUE(Commands(owner).empty());
    // Without TPM_RETURNCMD the choice is posted; Escape posts nothing.
    t::PressKey('O');
    EXPECT_TRUE(TrackPopupMenu(menu, 0, 10, 10, 0, owner, nullptr));
    t::PressKey(VK_ESCAPE);
    EXPECT_TRUE(TrackPopupMenu(menu, 0, 10, 10, 0, owner, nullptr));
    Pump();
    EXPECT_EQ(Commands(owner), (std::vector<WPARAM>{1}));
    DestroyMenu(menu);
}

TEST(UserMenuTracking, OwnerDrawnItemsAreMeasuredAndDrawnInThePopUpWindow) {
    HWND owner = MakeWindow(WS_POPUP | WS_VISIBLE);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_OWNERDRAW, 54000, (LPCWSTR)(uintptr_t)3);
    AppendMenuW(menu, MF_OWNERDRAW | MF_MENUBREAK, 54001, (LPCWSTR)(uintptr_t)4);
    Pump();
    Clear();
    std::vector<RECT> rows;
    t::SetMenuIdleHook([&](const std::vector<HWND>& popups) {
        RECT r;
        for (UINT i = 0; i < 2; ++i)
            if (GetMenuItemRect(owner, menu, i, &r)) rows.push_back(r);
        EXPECT_EQ(popups.size(), 1u);
        return false;
    });
    TrackPopupMenu(menu, TPM_RETURNCMD, 0, 0, 0, owner, nullptr);
    EXPECT_EQ(MessagesOf(owner, {WM_MEASUREITEM}).size(), 2u);
    EXPECT_EQ(MessagesOf(owner, {WM_DRAWITEM}).size(), 2u);
    // A column break puts the second item beside the first.
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].top, rows[1].top);
    EXPECT_GE(rows[1].left, rows[0].right);
}
