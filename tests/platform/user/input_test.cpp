// Injected input: keys to the focus window, characters, key state, the mouse
// with hit testing, capture, double clicks and coalesced moves.
#include <gtest/gtest.h>

#include "platform/testing.h"
#include "platform/user/internal/input_sink.h"
#include "platform/win32.h"
#include "recorder.h"

using namespace user_test;
namespace t = platform::testing;

namespace {
struct InputFrame {
    HWND top;
    HWND view;
};
// A visible, active frame at (100, 100) with a 200 x 200 child view at client (0, 0).
InputFrame MakeInputFrame(const char16_t* viewClass = nullptr) {
    // A popup without border or caption has its client area at its window corner, so screen
    // coordinates in these tests become client coordinates by subtracting 100.
    HWND top = MakeWindow(WS_POPUP | WS_VISIBLE, nullptr, 0, 0, RECT{100, 100, 500, 500});
    HWND view =
        CreateWindowExW(0, viewClass ? viewClass : RecorderClass(), u"", WS_CHILD | WS_VISIBLE, 0,
                        0, 200, 200, top, (HMENU)1, nullptr, nullptr);
    SetFocus(view);
    // Creating, showing and focusing the windows sends messages of its own. They are pumped and
    // cleared away so that a test's log starts with its own input.
    Pump();
    Clear();
    return {top, view};
}
}  // namespace

TEST(UserInput, KeysGoToTheFocusWindowAndTranslateToCharacters) {
    InputFrame f = MakeInputFrame();
    EXPECT_EQ(GetFocus(), f.view);
    // Both keys are given by virtual-key code, which is the capital letter in either case. The
    // held Shift is what makes the characters differ: 'A' with it, 'b' without.
    t::PressKey('A', {VK_SHIFT});
    t::PressKey('B');
    Pump();
    std::vector<WPARAM> chars;
    for (auto& s : Log())
        if (s.message == WM_CHAR) chars.push_back(s.wParam);
    EXPECT_EQ(chars, (std::vector<WPARAM>{'A', 'b'}));
    for (auto& s : Log())
        if (s.message == WM_KEYDOWN) {
            EXPECT_EQ(s.hwnd, f.view);
        }
}

// A display's keys typed faster than they are read keep their own texts,
// however many wait in the queue, and follow the focus the earlier ones move.
TEST(UserInput, QueuedDisplayKeysKeepTheirTextAndFollowTheFocus) {
    InputFrame f = MakeInputFrame();
    HWND other = CreateWindowExW(0, RecorderClass(), u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10,
                                 f.top, (HMENU)2, nullptr, nullptr);
    const std::u16string typed = u"a quarter note = 96";
    for (char16_t c : typed) {
        // Finds a plausible key for each character. Letters have the code of their capital, so 'q'
        // becomes 'Q'; digits are their own code; the equals sign is on VK_OEM_PLUS.
        const int vk = c == u' ' ? VK_SPACE
                                 : (c >= u'a'   ? c - u'a' + 'A'
                                    : c == u'=' ? VK_OEM_PLUS
                                                : c);
        // The text travels with the press, and the release carries none. All 19 presses are queued
        // before Pump, so a text kept in one shared place would be overwritten by the time the
        // first is read.
        platform::user::DeliverKeyText(vk, true, std::u16string(1, c));
        platform::user::DeliverKeyText(vk, false, u"");
    }
    Pump();
    std::u16string seen;
    for (auto& s : Log())
        if (s.message == WM_CHAR && s.hwnd == f.view) seen.push_back((char16_t)s.wParam);
    EXPECT_EQ(seen, typed);

    // The focus moves while keys wait: each goes where the focus is when read.
    Clear();
    platform::user::DeliverKeyText('X', true, u"x");
    platform::user::DeliverKeyText('X', false, u"");
    MSG msg;
    // The peek looks at the waiting key while the view still has the focus, but leaves it in the
    // queue. That look must not tie the key to the view, since the focus moves before it is really
    // taken out.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    SetFocus(other);
    Pump();
    EXPECT_EQ(MessagesOf(other, {WM_KEYDOWN, WM_CHAR}), (std::vector<UINT>{WM_KEYDOWN, WM_CHAR}));
    EXPECT_TRUE(MessagesOf(f.view, {WM_KEYDOWN, WM_CHAR}).empty());
    DestroyWindow(f.top);
}

TEST(UserInput, KeyStateFollowsTheQueueNotTheKeyboard) {
    MakeInputFrame();
    t::KeyDown(VK_CONTROL);
    // A pressed key sets the top bit of the 16-bit result, which makes it negative.
    // GetAsyncKeyState shows the press at once, whereas GetKeyState changes when the thread
    // retrieves the message, so no Pump may come before the next line.
    EXPECT_LT(GetAsyncKeyState(VK_CONTROL), 0);
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);  // not yet retrieved
    Pump();
    EXPECT_LT(GetKeyState(VK_CONTROL), 0);
    t::KeyUp(VK_CONTROL);
    Pump();
    EXPECT_GE(GetKeyState(VK_CONTROL), 0);
}

TEST(UserInput, AltKeysAreSystemKeys) {
    InputFrame f = MakeInputFrame();
    t::PressKey('1', {VK_MENU});
    Pump();
    // The first WM_SYSKEYDOWN is Alt itself, the second is the 1 key. WM_KEYDOWN is in the filter
    // to show that neither arrives as an ordinary key.
    EXPECT_EQ(MessagesOf(f.view, {WM_SYSKEYDOWN, WM_SYSCHAR, WM_KEYDOWN}),
              (std::vector<UINT>{WM_SYSKEYDOWN, WM_SYSKEYDOWN, WM_SYSCHAR}));
}

TEST(UserInput, MouseMessagesCarryClientCoordinatesAndMovesCoalesce) {
    InputFrame f = MakeInputFrame();
    t::MoveMouse(POINT{110, 120});
    // The second move comes before the first is read, so one WM_MOUSEMOVE remains, with the later
    // position: (130, 140) on the screen, (30, 40) in the view.
    t::MoveMouse(POINT{130, 140});
    t::MouseDown(VK_LBUTTON, POINT{130, 140});
    t::MouseUp(VK_LBUTTON, POINT{130, 140});
    Pump();
    std::vector<std::pair<UINT, LPARAM>> seen;
    for (auto& s : Log())
        if (s.hwnd == f.view &&
            (s.message == WM_MOUSEMOVE || s.message == WM_LBUTTONDOWN || s.message == WM_LBUTTONUP))
            seen.emplace_back(s.message, s.lParam);
    EXPECT_EQ(seen, (std::vector<std::pair<UINT, LPARAM>>{{WM_MOUSEMOVE, MAKELPARAM(30, 40)},
                                                          {WM_LBUTTONDOWN, MAKELPARAM(30, 40)},
                                                          {WM_LBUTTONUP, MAKELPARAM(30, 40)}}));
    POINT p;
    GetCursorPos(&p);
    // GetCursorPos answers in screen coordinates, unlike the messages above.
    EXPECT_EQ(p.x, 130);
    // Three mouse messages reach the view, but the expected number of WM_SETCURSOR is two.
    EXPECT_EQ(MessagesOf(f.view, {WM_SETCURSOR}).size(), 2u);
}

TEST(UserInput, DoubleClicksOnlyForClassesThatAskForThem) {
    for (bool wants : {false, true}) {
        InputFrame f = MakeInputFrame(RecorderClass(wants ? CS_DBLCLKS : 0));
        t::Click(VK_LBUTTON, POINT{150, 150});
        // One pixel away from the first click, which is still near enough to form a double click.
        t::Click(VK_LBUTTON, POINT{151, 150});
        Pump();
        auto clicks = MessagesOf(f.view, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK});
        // WM_LBUTTONDBLCLK takes the place of the second button-down rather than following it, and
        // both releases arrive either way.
        if (wants)
            EXPECT_EQ(clicks, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK,
                                                 WM_LBUTTONUP}));
        else
            EXPECT_EQ(clicks, (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDOWN,
                                                 WM_LBUTTONUP}));
        // The next round puts its frame in the same place, so this one is removed first.
        DestroyWindow(f.top);
    }
}

TEST(UserInput, CaptureRoutesTheMouseAndReleaseNotifies) {
    InputFrame f = MakeInputFrame();
    HWND other = MakeWindow(WS_POPUP | WS_VISIBLE, nullptr, 0, 0, RECT{800, 800, 900, 900});
    SetCapture(f.view);
    EXPECT_EQ(GetCapture(), f.view);
    // The point lies inside the other window, which would get the move if the view did not hold
    // the capture.
    t::MoveMouse(POINT{850, 850});
    Pump();
    auto moves = MessagesOf(f.view, {WM_MOUSEMOVE});
    EXPECT_EQ(moves.size(), 1u);
    EXPECT_TRUE(MessagesOf(other, {WM_MOUSEMOVE}).empty());
    ReleaseCapture();
    // There is no Pump after ReleaseCapture, so the notice has to be sent during the call, not
    // queued.
    EXPECT_EQ(MessagesOf(f.view, {WM_CAPTURECHANGED}).size(), 1u);
    EXPECT_EQ(GetCapture(), nullptr);
}

TEST(UserInput, NonClientClicksCarryTheHitCode) {
    HWND pane = CreateWindowExW(WS_EX_TOOLWINDOW, RecorderClass(), u"Keypad",
                                WS_POPUP | WS_CAPTION | WS_VISIBLE, 300, 300, 200, 150, nullptr,
                                nullptr, nullptr, nullptr);
    Pump();
    Clear();
    // The pane's top edge is at 300, so y = 305 is five pixels down, within its caption.
    t::MouseDown(VK_LBUTTON, POINT{350, 305});  // inside the small caption
    Pump();
    bool sawCaption = false;
    for (auto& s : Log())
        if (s.hwnd == pane && s.message == WM_NCLBUTTONDOWN) sawCaption = s.wParam == HTCAPTION;
    EXPECT_TRUE(sawCaption);
}

TEST(UserInput, SwappedButtonsSwapMessagesNotTheAsyncState) {
    InputFrame f = MakeInputFrame();
    SwapMouseButton(TRUE);
    EXPECT_EQ(GetSystemMetrics(SM_SWAPBUTTON), 1);
    t::MouseDown(VK_LBUTTON, POINT{150, 150});
    EXPECT_LT(GetAsyncKeyState(VK_LBUTTON), 0);  // the physical button
    Pump();
    // The left button was pressed, yet the view sees a right-button message and no left one.
    EXPECT_EQ(MessagesOf(f.view, {WM_LBUTTONDOWN, WM_RBUTTONDOWN}),
              (std::vector<UINT>{WM_RBUTTONDOWN}));
    // Releases the button, so that it is not left held for the tests that follow.
    t::MouseUp(VK_LBUTTON, POINT{150, 150});
    Pump();
}

TEST(UserInput, WheelGoesToTheFocusWindowWithScreenCoordinates) {
    InputFrame f = MakeInputFrame();
    // One wheel notch is 120, so -240 is two notches towards the user.
    t::Wheel(POINT{160, 170}, -240);
    Pump();
    bool seen = false;
    for (auto& s : Log())
        if (s.message == WM_MOUSEWHEEL && s.hwnd == f.view) {
            seen = true;
            EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(s.wParam), -240);
            // Wheel messages keep screen coordinates: 160 is expected here, where a client
            // coordinate would be 60.
            EXPECT_EQ(GET_X_LPARAM(s.lParam), 160);
        }
    EXPECT_TRUE(seen);
}

TEST(UserInput, FocusIsPerThread) {
    InputFrame f = MakeInputFrame();
    // Starts as a non-null dummy, so the null found afterwards shows that the worker really stored
    // its own result. The join makes the value ready to read.
    HWND seenFromWorker = (HWND)1;
    std::thread([&] { seenFromWorker = GetFocus(); }).join();
    EXPECT_EQ(seenFromWorker, nullptr);
    EXPECT_EQ(GetFocus(), f.view);
    Clear();
    SetFocus(f.top);
    // The old window loses the focus before the new one gains it, and both messages are there
    // without a Pump because SetFocus sends them directly.
    EXPECT_EQ(Only({WM_KILLFOCUS, WM_SETFOCUS}),
              (std::vector<std::pair<HWND, UINT>>{{f.view, WM_KILLFOCUS}, {f.top, WM_SETFOCUS}}));
}

TEST(UserInput, ShowCursorIsACounter) {
    // Each call returns the new count, starting from 0. Two hides need two shows, and the test
    // ends at 0 again, so the cursor is not left hidden.
    EXPECT_EQ(ShowCursor(FALSE), -1);
    EXPECT_EQ(ShowCursor(FALSE), -2);
    EXPECT_EQ(ShowCursor(TRUE), -1);
    EXPECT_EQ(ShowCursor(TRUE), 0);
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    EXPECT_NE(arrow, nullptr);
    EXPECT_NE(arrow, wait);
    // Loading the same system cursor again yields the same handle, which is what makes the handle
    // comparisons below meaningful.
    EXPECT_EQ(LoadCursorW(nullptr, IDC_ARROW), arrow);
    SetCursor(arrow);
    // SetCursor returns the cursor it replaces, here the arrow set one line before.
    EXPECT_EQ(SetCursor(wait), arrow);
    EXPECT_EQ(GetCursor(), wait);
}

// The display's news that the owner took the focus can arrive after a modal
// dialog disabled it; clicks on the dialog must still reach the dialog, and an
// owned window stays in front of its owner when the owner is activated.
TEST(UserInput, OwnedWindowsStayInFrontAndADisabledOwnerCannotTakeTheActivation) {
    HWND owner = MakeWindow(WS_OVERLAPPED | WS_VISIBLE, nullptr, 0, 0, RECT{100, 100, 500, 500});
    HWND dialog = CreateWindowExW(0, RecorderClass(), u"Dialog", WS_POPUP | WS_VISIBLE, 200, 200,
                                  100, 100, owner, nullptr, nullptr, nullptr);
    SetActiveWindow(dialog);
    Pump();
    // This point is inside both windows, so WindowFromPoint tells which one is in front.
    const POINT inDialog{250, 250};

    SetActiveWindow(owner);
    EXPECT_EQ(WindowFromPoint(inDialog), dialog);

    SetActiveWindow(dialog);
    EnableWindow(owner, FALSE);
    // Plays the late report from the display after the owner has been disabled. The active and
    // foreground windows must both remain the dialog, and the order of the windows must not
    // change.
    platform::user::DeliverWindowActivated(owner);
    Pump();
    EXPECT_EQ(GetActiveWindow(), dialog);
    EXPECT_EQ(GetForegroundWindow(), dialog);
    EXPECT_EQ(WindowFromPoint(inDialog), dialog);
    DestroyWindow(dialog);
    DestroyWindow(owner);
}
