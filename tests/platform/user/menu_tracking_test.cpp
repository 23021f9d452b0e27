// The menu bar and pop-up menus driven by keys and clicks, as a user would.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <thread>

#include "platform/testing.h"
#include "platform/user_resources.h"
#include "platform/win32.h"
#include "recorder.h"
#include "support/hang_guard.h"

using namespace user_test;
using namespace platform::user;
namespace t = platform::testing;

namespace {

// File: Open, Send to > Printer, separator, Exit.  Edit: Undo (grey), Redo.
HWND MakeMenuFrame() {
    // The id 107 ties this registration to the LoadMenuW call below. The command ids are what the
    // tests expect back as results, and the order matters too: tests address Edit as position 1 on
    // the bar, Undo as position 0 and Redo as position 1 inside it.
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
    // Pumping before clearing delivers the messages that creation, SetMenu and SetFocus caused, so
    // a test's log starts with its own input.
    Pump();
    Clear();
    return frame;
}

// Walks the log in arrival order, so a result shows both which items were chosen and in what
// sequence. The low word of a WM_COMMAND wParam is the item's id.
std::vector<WPARAM> TrackedCommands(HWND hwnd) {
    std::vector<WPARAM> out;
    for (auto& s : Log())
        if (s.hwnd == hwnd && s.message == WM_COMMAND) out.push_back(LOWORD(s.wParam));
    return out;
}

struct KeyCase {
    const char* name;
    // A stroke must hold at least the key itself, because the test reads stroke[0] and takes the
    // rest as modifiers: {'F', VK_MENU} is F pressed with Alt held.
    std::vector<std::vector<int>> strokes;  // each: key, then modifiers held around it
    // The exact ids expected, in order; an empty list means the keys must choose nothing.
    std::vector<WPARAM> commands;
};

class MenuBarKeys : public ::testing::TestWithParam<KeyCase> {};

}  // namespace

TEST_P(MenuBarKeys, ChooseTheExpectedCommand) {
    HWND frame = MakeMenuFrame();
    // The whole sequence is sent before Pump. The menu's own loop then runs inside Pump and takes
    // the remaining keys from the input already waiting.
    for (const auto& stroke : GetParam().strokes)
        t::PressKey(stroke[0], std::vector<int>(stroke.begin() + 1, stroke.end()));
    Pump();
    EXPECT_EQ(TrackedCommands(frame), GetParam().commands);
    // Every loop ends and says so; the bar is no longer tracked.
    EXPECT_EQ(MessagesOf(frame, {WM_ENTERMENULOOP}).size(),
              MessagesOf(frame, {WM_EXITMENULOOP}).size());
}

// Opening a menu from the bar highlights its first usable item, and the key counts rest on that.
// In DownSkipsSeparators, F highlights Open, the first Down reaches Send to, and the second passes
// the separator to Exit, 40012. Edit opens on Redo because Undo is grey, so Return alone gives
// 57644, and Up from there passes Undo and wraps round to Redo again. With two Escapes, the first
// closes the pop-up and the second leaves the bar.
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
    HWND frame = MakeMenuFrame();
    t::PressKey(VK_MENU);
    t::PressKey('F');
    t::PressKey(VK_RETURN);
    Pump();
    // MessagesOf keeps just the listed messages, so this equality checks their order and that none
    // repeats. The command has to come after WM_EXITMENULOOP: a handler that opens a dialog must
    // not run while the menu is still tracking.
    EXPECT_EQ(MessagesOf(frame, {WM_INITMENU, WM_INITMENUPOPUP, WM_EXITMENULOOP, WM_COMMAND}),
              (std::vector<UINT>{WM_INITMENU, WM_INITMENUPOPUP, WM_EXITMENULOOP, WM_COMMAND}));
    // The highlighted item was announced with its id.
    bool announced = false;
    // WM_MENUSELECT carries the id in its low word for a plain item, but a position for an item
    // that opens a pop-up. Other selections may be logged as well, so the loop looks for one match
    // instead of comparing the whole list.
    for (auto& s : Log())
        if (s.hwnd == frame && s.message == WM_MENUSELECT && LOWORD(s.wParam) == 40001)
            announced = true;
    EXPECT_TRUE(announced);
}

TEST(UserMenuTracking, ClicksOnTheBarAndOnAnItem) {
    HWND frame = MakeMenuFrame();
    RECT edit;
    ASSERT_TRUE(GetMenuItemRect(frame, GetMenu(frame), 1, &edit));
    int idle = 0;
    // The hook has to be set before the click, because the menu loop runs inside Pump and the test
    // gets no control back until the menu closes. It returns true after supplying more input and
    // false when it has none.
    t::SetMenuIdleHook([&](const std::vector<HWND>& popups) {
        // The count goes up before the other test is evaluated, so Redo is clicked on the first
        // idle call at the latest, and just when a single pop-up is open.
        if (++idle > 1 || popups.size() != 1) return false;
        RECT redo;
        if (!GetMenuItemRect(frame, GetSubMenu(GetMenu(frame), 1), 1, &redo)) return false;
        // GetMenuItemRect gives screen coordinates, which is also what Click takes, so no
        // conversion is needed.
        t::Click(VK_LBUTTON, POINT{redo.left + 10, (redo.top + redo.bottom) / 2});
        return true;
    });
    t::Click(VK_LBUTTON, POINT{(edit.left + edit.right) / 2, (edit.top + edit.bottom) / 2});
    Pump();
    EXPECT_EQ(TrackedCommands(frame), (std::vector<WPARAM>{57644}));
}

TEST(UserMenuTracking, ClickOnAGreyItemKeepsTheMenuAndOutsideDismissesIt) {
    HWND frame = MakeMenuFrame();
    RECT edit;
    ASSERT_TRUE(GetMenuItemRect(frame, GetMenu(frame), 1, &edit));
    int idle = 0;
    // The two idle calls act as steps of a script: the first clicks the grey Undo, and the second
    // can come about only if that click left the menu open.
    t::SetMenuIdleHook([&](const std::vector<HWND>& popups) {
        ++idle;
        RECT undo;
        if (idle == 1 && GetMenuItemRect(frame, GetSubMenu(GetMenu(frame), 1), 0, &undo)) {
            t::Click(VK_LBUTTON, POINT{undo.left + 10, (undo.top + undo.bottom) / 2});
            return true;
        }
        if (idle == 2) {
            EXPECT_EQ(popups.size(), 1u);  // still open
            // The frame starts at (50, 50), so this point lies outside it and its menu bar.
            t::Click(VK_LBUTTON, POINT{5, 5});
            return true;
        }
        return false;
    });
    t::Click(VK_LBUTTON, POINT{(edit.left + edit.right) / 2, (edit.top + edit.bottom) / 2});
    Pump();
    EXPECT_TRUE(TrackedCommands(frame).empty());
    // Exactly two means the grey click did not end tracking and the outside click did, with no
    // third wait for input.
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
    // The keys go in first because TrackPopupMenu does not return until the menu closes. This
    // pop-up starts with nothing highlighted, unlike one opened by key from the bar: the first
    // Down lands on One, the second passes the grey Two and lands on Three, so the call returns 3.
    t::PressKey(VK_DOWN);
    t::PressKey(VK_DOWN);
    t::PressKey(VK_RETURN);
    EXPECT_EQ(TrackPopupMenu(menu, TPM_RETURNCMD, 10, 10, 0, owner, nullptr), 3);
    // A posted command would still be waiting here. Clearing first and pumping afterwards makes
    // such a command show up in the log on its own.
    Clear();
    Pump();
    EXPECT_TRUE(TrackedCommands(owner).empty());
    // Without TPM_RETURNCMD the choice is posted; Escape posts nothing.
    t::PressKey('O');
    EXPECT_TRUE(TrackPopupMenu(menu, 0, 10, 10, 0, owner, nullptr));
    t::PressKey(VK_ESCAPE);
    // Without TPM_RETURNCMD the result is success or failure, not a choice, so it is TRUE even
    // after Escape. Whether something was chosen shows in the posted command alone.
    EXPECT_TRUE(TrackPopupMenu(menu, 0, 10, 10, 0, owner, nullptr));
    Pump();
    EXPECT_EQ(TrackedCommands(owner), (std::vector<WPARAM>{1}));
    // The menu was never attached to a window, so no window destroys it and the test must.
    DestroyMenu(menu);
}

TEST(UserMenuTracking, OwnerDrawnItemsAreMeasuredAndDrawnInThePopUpWindow) {
    HWND owner = MakeWindow(WS_POPUP | WS_VISIBLE);
    HMENU menu = CreatePopupMenu();
    // For an MF_OWNERDRAW item the last argument is a value for the owner, not text. The cast
    // passes the plain number 3, which must not be read as a string pointer.
    AppendMenuW(menu, MF_OWNERDRAW, 54000, (LPCWSTR)(uintptr_t)3);
    AppendMenuW(menu, MF_OWNERDRAW | MF_MENUBREAK, 54001, (LPCWSTR)(uintptr_t)4);
    Pump();
    Clear();
    std::vector<RECT> rows;
    // The rectangles are collected here because the items have a place on screen while the pop-up
    // is open. The later check for two rows also means this hook ran once.
    t::SetMenuIdleHook([&](const std::vector<HWND>& popups) {
        RECT r;
        for (UINT i = 0; i < 2; ++i)
            if (GetMenuItemRect(owner, menu, i, &r)) rows.push_back(r);
        EXPECT_EQ(popups.size(), 1u);
        // No input is supplied, so returning false is what lets TrackPopupMenu finish.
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

// The (code, position) pairs of the scroll messages `hwnd` received.
std::vector<std::pair<WORD, int>> ScrollsSeen(HWND hwnd, UINT message) {
    // The position travels in the high word of wParam as 16 bits; the cast to short keeps a
    // negative one negative. It has a meaning for the thumb codes, while arrow and page codes do
    // not use it.
    std::vector<std::pair<WORD, int>> seen;
    for (auto& s : Log())
        if (s.hwnd == hwnd && s.message == message)
            seen.push_back({LOWORD(s.wParam), (short)HIWORD(s.wParam)});
    return seen;
}

TEST(UserFrameClicks, ScrollBarArrowsAndCaptionButtons) {
    HWND frame = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VSCROLL | WS_VISIBLE);
    // Range 0 to 100 with a page of 10 makes the last reachable position 100 - 10 + 1 = 91, the
    // value expected from the drag below. Position 50 leaves track on both sides of the thumb for
    // the page clicks.
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 10, 50, 0};
    SetScrollInfo(frame, SB_VERT, &info, TRUE);
    Pump();
    Clear();
    POINT bottomRight{0, 0};
    RECT client;
    GetClientRect(frame, &client);
    // The client area excludes the scroll bar, so its right edge is where the bar begins, and
    // adding 8 to x lands inside the bar.
    bottomRight = POINT{client.right, client.bottom};
    ClientToScreen(frame, &bottomRight);
    struct Case {
        int y;  // from the client's bottom
        WORD code;
    };
    // Offsets count up from the client's bottom, so -client.bottom + 8 is 8 pixels below its top,
    // on the upper arrow. The values with 30 fall past the arrows, on the track between arrow and
    // thumb.
    for (Case c : {Case{-8, SB_LINEDOWN}, Case{-(int)client.bottom + 8, SB_LINEUP},
                   Case{-(int)client.bottom + 30, SB_PAGEUP}, Case{-30, SB_PAGEDOWN}}) {
        Clear();
        t::Click(VK_LBUTTON, POINT{bottomRight.x + 8, bottomRight.y + c.y});
        Pump();
        std::vector<WORD> codes;
        for (auto& s : Log())
            if (s.hwnd == frame && s.message == WM_VSCROLL) codes.push_back(LOWORD(s.wParam));
        EXPECT_EQ(codes, (std::vector<WORD>{c.code, SB_ENDSCROLL})) << c.code;
    }
    // The thumb (at the top for position 0) dragged far down ends at the last position.
    SCROLLINFO top{sizeof top, SIF_POS, 0, 0, 0, 0, 0};
    // The mask is SIF_POS alone, so the range and page set earlier stay and 91 remains the last
    // position.
    SetScrollInfo(frame, SB_VERT, &top, TRUE);
    Clear();
    // Measured from the client's top: 17 pixels pass the arrow, and 2 more land inside the thumb,
    // which touches the arrow at position 0.
    POINT grab{bottomRight.x + 8, bottomRight.y - (int)client.bottom + 17 + 2};
    t::MouseDown(VK_LBUTTON, grab);
    // The hand moves on while the window manager follows the thumb, so the
    // later moves reach the captured bar even outside the window.
    std::thread hand([&] {
        // The pause gives the main thread time to enter Pump and begin following the thumb before
        // the first move arrives.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        t::MoveMouse(POINT{grab.x, grab.y + 40});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        t::MoveMouse(POINT{grab.x, grab.y + 1000});
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        t::MouseUp(VK_LBUTTON, POINT{grab.x, grab.y + 1000});
    });
    Pump();
    // The thread uses grab by reference, so it must finish before the test goes on. The second
    // Pump then delivers what is left before the log is read.
    hand.join();
    Pump();
    std::vector<std::pair<WORD, int>> drag = ScrollsSeen(frame, WM_VSCROLL);
    // Stops the test here when the log is too short, since size() - 2 below would otherwise wrap
    // round.
    ASSERT_GE(drag.size(), 3u);
    EXPECT_EQ(drag[0].first, SB_THUMBTRACK);
    EXPECT_EQ(drag[drag.size() - 2], (std::pair<WORD, int>{SB_THUMBPOSITION, 91}));
    EXPECT_EQ(drag.back().first, SB_ENDSCROLL);
    // The maximise button, then the same button restores.
    RECT window;
    GetWindowRect(frame, &window);
    POINT maximise{window.right - 6 - 22 - 10, window.top + 4 + 11};
    t::Click(VK_LBUTTON, maximise);
    Pump();
    EXPECT_TRUE(IsZoomed(frame));
    // Maximising moved the window's edges, so the rectangle is read again before the same offsets
    // are applied.
    GetWindowRect(frame, &window);
    t::Click(VK_LBUTTON, POINT{window.right - 6 - 22 - 10, window.top + 4 + 11});
    Pump();
    EXPECT_FALSE(IsZoomed(frame));
}

TEST(UserEditMouse, ClickPlacesTheCaretAndDragSelects) {
    HWND parent = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND edit = CreateWindowExW(0, u"Edit", u"abcdefgh", WS_CHILD | WS_VISIBLE, 10, 10, 200, 20,
                                parent, (HMENU)5, nullptr, nullptr);
    Pump();
    POINT origin{0, 0};
    ClientToScreen(edit, &origin);
    // Where the 4th character starts, as the field lays the text out.
    HDC dc = GetDC(edit);
    // A fresh DC has the system font selected. Measuring with that one would give a width that
    // does not match the field's text.
    SelectObject(dc, GetStockObject(DEFAULT_GUI_FONT));
    SIZE three{};
    GetTextExtentPoint32W(dc, u"abc", 3, &three);
    ReleaseDC(edit, dc);
    int at3 = origin.x + 2 + three.cx;
    // One pixel past the start of "d" is nearer to its left edge than its right, so the caret goes
    // before it, at index 3.
    t::Click(VK_LBUTTON, POINT{at3 + 1, origin.y + 8});
    Pump();
    DWORD start = 0, end = 0;
    // EM_GETSEL writes both ends through the pointers. Equal values mean a bare caret with no
    // selection, and the end is exclusive, so all of "abcdefgh" reads as 0 to 8.
    SendMessageW(edit, EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
    EXPECT_EQ(start, 3u);
    EXPECT_EQ(end, 3u);
    // Drag from the left margin to past the end selects everything.
    t::MouseDown(VK_LBUTTON, POINT{origin.x, origin.y + 8});
    t::MoveMouse(POINT{origin.x + 190, origin.y + 8});
    t::MouseUp(VK_LBUTTON, POINT{origin.x + 190, origin.y + 8});
    Pump();
    SendMessageW(edit, EM_GETSEL, (WPARAM)&start, (LPARAM)&end);
    EXPECT_EQ(start, 0u);
    EXPECT_EQ(end, 8u);
}

// Pumps until `done` (the tip's delays run on the real clock).
bool PumpUntil(const std::function<bool()>& done, const char* what) {
    // Pump is part of the condition because the tip's timers reach it as messages on this thread;
    // waiting without pumping would never show it.
    return test_wait::WaitFor(
        [&] {
            Pump();
            return done();
        },
        what, std::chrono::milliseconds(5));
}

TEST(UserTooltips, PointerRestingOnAToolShowsTheTipUntilItLeaves) {
    HWND strip = MakeWindow(WS_POPUP | WS_VISIBLE, nullptr, 0, 0, RECT{100, 100, 300, 130});
    HWND tip = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP, 0, 0, 0, 0, strip,
                               nullptr, nullptr, nullptr);
    TOOLINFOW info{};
    info.cbSize = sizeof info;
    // With TTF_SUBCLASS the tip watches the strip's mouse messages itself, so the test need not
    // relay them. The tool is the rectangle below, in the strip's client coordinates: screen 100
    // to 130 both ways, which holds (110, 110) but not (150, 110).
    info.uFlags = TTF_SUBCLASS;
    info.hwnd = strip;
    info.uId = 7;
    info.rect = RECT{0, 0, 30, 30};
    info.lpszText = (LPWSTR)u"Record";
    ASSERT_TRUE(SendMessageW(tip, TTM_ADDTOOLW, 0, (LPARAM)&info));
    SendMessageW(tip, TTM_ACTIVATE, TRUE, 0);
    // Taken before the pointer moves, so the time measured later covers the tip's whole delay and
    // cannot come out shorter than it.
    auto start = std::chrono::steady_clock::now();
    t::MoveMouse(POINT{110, 110});
    Pump();
    // Not at once; a machine too busy to look within the delay cannot tell.
    const bool shownAtOnce = IsWindowVisible(tip) != FALSE;
    // Visibility was sampled before this clock reading. If less than 450 ms have passed now, the
    // sample was early enough to count.
    if (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(450)) {
        EXPECT_FALSE(shownAtOnce);
    }
    EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(tip) != FALSE; }, "the tip shows"));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(450));
    WCHAR text[32] = {};
    GetWindowTextW(tip, text, 32);
    EXPECT_EQ(std::u16string(text), u"Record");
    RECT r;
    GetWindowRect(tip, &r);
    EXPECT_GT(r.top, 110);  // under the pointer
    // Leaving the tool hides it; a click does too.
    t::MoveMouse(POINT{150, 110});
    Pump();
    EXPECT_FALSE(IsWindowVisible(tip));
    t::MoveMouse(POINT{112, 112});
    EXPECT_TRUE(PumpUntil([&] { return IsWindowVisible(tip) != FALSE; }, "the tip shows again"));
    // The pointer stays on the tool, so it is the click and not leaving that hides the tip here.
    t::Click(VK_LBUTTON, POINT{112, 112});
    Pump();
    EXPECT_FALSE(IsWindowVisible(tip));
}

TEST(UserScrollBarControl, DraggingTheThumbTracksThenSetsThePosition) {
    HWND parent = MakeWindow(WS_OVERLAPPEDWINDOW | WS_VISIBLE);
    HWND bar = CreateWindowExW(0, u"ScrollBar", nullptr, WS_CHILD | WS_VISIBLE | SBS_HORZ, 10, 10,
                               200, 17, parent, (HMENU)9, nullptr, nullptr);
    // The same figures as for the frame's bar, so the last position is again 100 - 10 + 1 = 91;
    // position 0 puts the thumb against the left arrow.
    SCROLLINFO info{sizeof info, SIF_RANGE | SIF_PAGE | SIF_POS, 0, 100, 10, 0, 0};
    SetScrollInfo(bar, SB_CTL, &info, TRUE);
    Pump();
    Clear();
    POINT thumb{17 + 5, 8};  // just inside the thumb at the left end
    ClientToScreen(bar, &thumb);
    t::MouseDown(VK_LBUTTON, thumb);
    Pump();
    SCROLLINFO track{sizeof track, SIF_TRACKPOS, 0, 0, 0, 0, 0};
    // Pumping after each move has it handled on its own, giving separate tracking messages to
    // compare. The last offset, 400, is beyond the 200-pixel bar and must be held at its end.
    for (int x : {40, 90, 400}) {
        t::MoveMouse(POINT{thumb.x + x, thumb.y});
        Pump();
    }
    // Read while the button is still down, because the track position belongs to a drag in
    // progress.
    GetScrollInfo(bar, SB_CTL, &track);
    EXPECT_EQ(track.nTrackPos, 91);  // past the end: the last position
    t::MouseUp(VK_LBUTTON, POINT{thumb.x + 400, thumb.y});
    Pump();
    // A scroll bar control reports to its parent, so the log is searched for the parent's handle,
    // not the bar's.
    std::vector<std::pair<WORD, int>> seen = ScrollsSeen(parent, WM_HSCROLL);
    ASSERT_GE(seen.size(), 4u);
    EXPECT_EQ(seen[0].first, SB_THUMBTRACK);
    EXPECT_GT(seen[1].second, seen[0].second);  // following the pointer
    EXPECT_EQ(seen[seen.size() - 2], (std::pair<WORD, int>{SB_THUMBPOSITION, 91}));
    EXPECT_EQ(seen.back().first, SB_ENDSCROLL);
}
