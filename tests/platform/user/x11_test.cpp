// The X11 presenter on an Xvfb display the test starts itself: what the
// screen shows, input typed and clicked through XTest, a worker's message box,
// the display's window manager moving and closing windows, and dropped files.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "platform/crt/internal/paths.h"
#include "platform/testing.h"
#include "platform/user_resources.h"
#include "platform/win32.h"
#include "recorder.h"
#include "support/hang_guard.h"
#include "support/xvfb_server.h"

// Xlib after the platform's headers: its macros would break them.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

using namespace user_test;
using namespace platform::user;
namespace t = platform::testing;

// Named: the fixture is a base of the test classes, which the batch compiles
// outside this file.
namespace x11_display_test {

// Pumps the calling thread's messages until `done` holds (a loaded machine
// runs many test processes, each with its own server).
bool WaitFor(const std::function<bool()>& done,
             const char* what = "the display shows what the test waits for") {
    // Pump() runs before done(), so the condition sees the effects of the messages just handled.
    // This suits the thread that owns the windows. The helper threads further down call
    // test_wait::WaitFor directly, because the windows they watch belong to the test thread, which
    // is then inside a modal call.
    return test_wait::WaitFor(
        [&] {
            Pump();
            return done();
        },
        what, std::chrono::milliseconds(5));
}

// Fixture with two views of one X server: the presenter connects through t::UseX11Display, while
// probe_ is a second, independent client that reads the screen and fakes input. What a test sees
// through probe_ has therefore really reached the server.
class X11Display : public ::testing::Test {
protected:
    // Shared by the whole suite, so state left in the server, such as pointer position, Num Lock
    // or changed key mappings, carries over from one test to the next.
    static test_support::XvfbServer server_;
    static std::string name_;
    Display* probe_ = nullptr;

    // A failed start leaves this function at the ASSERT, before name_ is set. The empty name_ is
    // what SetUp checks.
    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(server_.Start(&error)) << error;
        name_ = server_.name();
    }

    static void TearDownTestSuite() {
        server_.Stop();
        name_.clear();
    }

    void SetUp() override {
        ASSERT_FALSE(name_.empty());
        std::string error;
        // A busy server may turn a connection away for a moment.
        const bool opened =
            test_wait::WaitFor([&] { return t::UseX11Display(name_, &error); },
                               "the display takes a connection", std::chrono::milliseconds(50));
        ASSERT_TRUE(opened) << error;
        // Opened after the presenter's connection succeeded. Requests on the two connections are
        // not ordered against each other, which is why the tests poll for results instead of
        // reading them once.
        probe_ = XOpenDisplay(name_.c_str());
        ASSERT_NE(probe_, nullptr);
    }

    // GoogleTest runs TearDown even after SetUp failed, so probe_ can still be null here. The
    // presenter is switched off the X display before the probe connection closes.
    void TearDown() override {
        t::UseHeadlessDisplay();
        if (probe_) XCloseDisplay(probe_);
    }

    // The window's X window once the server shows it to other clients too
    // (requests of two connections have no order between them).
    Window XOf(HWND hwnd) {
        Window window = 0;
        WaitFor([&] {
            window = (Window)t::X11WindowOf(hwnd);
            XWindowAttributes attributes{};
            // IsViewable means that the window and its ancestors are mapped. A mapped window under
            // an unmapped parent would not count.
            return window && XGetWindowAttributes(probe_, window, &attributes) &&
                   attributes.map_state == IsViewable;
        });
        return window;
    }

    // The screen's pixels where the window is, as 0x00RRGGBB.
    std::vector<uint32_t> ScreenPixels(const RECT& r) {
        // Reads from the root window, so the result is what the screen shows there, including
        // anything lying over the window. The rectangle has to lie inside the root, since
        // XGetImage answers a larger one with an error. Rows go top to bottom, in the order
        // Composed uses, so the two vectors compare directly. An empty vector means that no image
        // was obtained.
        std::vector<uint32_t> out;
        XImage* image = XGetImage(probe_, DefaultRootWindow(probe_), r.left, r.top,
                                  r.right - r.left, r.bottom - r.top, AllPlanes, ZPixmap);
        if (!image) return out;
        for (int y = 0; y < image->height; ++y)
            for (int x = 0; x < image->width; ++x)
                out.push_back((uint32_t)XGetPixel(image, x, y) & 0xFFFFFF);
        XDestroyImage(image);
        return out;
    }

    std::vector<uint32_t> Composed(HWND hwnd) {
        // Walks the bitmap's memory as width times height 32-bit pixels, which needs a top-down
        // section; at 32 bits a pixel there is no padding between rows. The top byte is masked off
        // to match ScreenPixels. No picture gives an empty vector, so callers check for that
        // before comparing, as two empty vectors would be equal.
        std::vector<uint32_t> out;
        HBITMAP picture = t::ComposeTopLevel(hwnd);
        DIBSECTION dib{};
        if (!picture || !GetObjectW(picture, sizeof dib, &dib)) return out;
        auto* bits = (const uint32_t*)dib.dsBm.bmBits;
        for (int i = 0; i < dib.dsBm.bmWidth * dib.dsBm.bmHeight; ++i)
            out.push_back(bits[i] & 0xFFFFFF);
        // The caller of ComposeTopLevel deletes the bitmap, and the pixels have been copied out by
        // now.
        DeleteObject(picture);
        return out;
    }

    void MoveTo(POINT p) {
        // Takes root window coordinates; screen -1 means the screen the pointer is already on.
        // Xlib buffers requests, so without the flush the event could stay in this process while
        // the test waits for its effect.
        XTestFakeMotionEvent(probe_, -1, p.x, p.y, 0);
        XFlush(probe_);
    }
    void Button(int button, bool down) {
        // Buttons use X numbering: 1 is the left button, and 4 is a wheel step up, which X reports
        // as a press and release.
        XTestFakeButtonEvent(probe_, button, down, 0);
        XFlush(probe_);
    }
    void Key(KeySym symbol, bool down) {
        // Sends the key that carries the symbol without adding modifiers, so the symbol has to be
        // one the key gives unshifted. A caller wanting Control holds that key down itself around
        // the tap.
        XTestFakeKeyEvent(probe_, XKeysymToKeycode(probe_, symbol), down, 0);
        XFlush(probe_);
    }
    void Tap(KeySym symbol) {
        Key(symbol, true);
        Key(symbol, false);
    }
    // Puts `symbol` on a key with nothing on it and taps that key.
    void TypeSymbol(KeySym symbol) {
        int low, high;
        XDisplayKeycodes(probe_, &low, &high);
        int per = 0;
        // The map holds `per` symbols for each key code, starting at `low`. With low 8 and per 7,
        // code 10 owns entries 14 to 20.
        KeySym* map = XGetKeyboardMapping(probe_, (KeyCode)low, high - low + 1, &per);
        int spare = 0;
        // Searches downwards and stops at the first key without symbols. Zero can stand for "none
        // found" because X key codes start at 8. The mapping is not restored afterwards, so a
        // later call skips this key and takes another one.
        for (int code = high; code >= low && !spare; --code) {
            bool empty = true;
            for (int i = 0; i < per; ++i)
                if (map[(code - low) * per + i] != NoSymbol) empty = false;
            if (empty) spare = code;
        }
        // Freed before the assertion, which returns from this function when it fails.
        XFree(map);
        ASSERT_NE(spare, 0);
        // The symbol fills both the plain and the shifted position, so the state of Shift does not
        // change what the key types.
        KeySym symbols[2] = {symbol, symbol};
        XChangeKeyboardMapping(probe_, spare, 2, symbols, 1);
        // The sync makes sure that the server has the new mapping before the key is pressed. Other
        // clients learn of it through a MappingNotify event, and the pause leaves time for that.
        XSync(probe_, False);
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        XTestFakeKeyEvent(probe_, spare, True, 0);
        XTestFakeKeyEvent(probe_, spare, False, 0);
        XFlush(probe_);
    }
};

test_support::XvfbServer X11Display::server_;
std::string X11Display::name_;

// Builds the window most tests start from: a frame over x 40 to 360 and y 50 to 270 with a menu
// and a child button. The menu must be registered before LoadMenuW asks for it. CS_DBLCLKS is
// needed for WM_LBUTTONDBLCLK to be sent at all, and the accented title gives the UTF-8 check
// something to convert.
HWND MakeX11Frame() {
    RegisterMenu(107, {MenuPopup(u"&File", {MenuItem(40001, u"&Open...")}),
                       MenuPopup(u"&Edit", {MenuItem(57644, u"&Redo")})});
    HWND frame = CreateWindowExW(0, RecorderClass(CS_DBLCLKS), u"Melvanta \u00e9t\u00e9",
                                 WS_OVERLAPPEDWINDOW | WS_VISIBLE, 40, 50, 320, 220, nullptr,
                                 LoadMenuW(nullptr, MAKEINTRESOURCEW(107)), nullptr, nullptr);
    CreateWindowExW(0, u"Button", u"Play", WS_CHILD | WS_VISIBLE, 20, 20, 80, 24, frame, (HMENU)7,
                    nullptr, nullptr);
    // Focus goes to the frame itself and not to the Play button, so typed keys end up in the
    // frame's recorded messages.
    SetFocus(frame);
    return frame;
}

}  // namespace x11_display_test

using namespace x11_display_test;

// Compares the picture the window manager composes with the pixels read back from the server, then
// checks the title and the removal of a hidden window.
TEST_F(X11Display, ScreenShowsTheComposedPicture) {
    HWND frame = MakeX11Frame();
    ASSERT_NE(XOf(frame), 0u);
    RECT r;
    GetWindowRect(frame, &r);
    std::vector<uint32_t> expected;
    EXPECT_TRUE(WaitFor([&] {
        // Composed anew on each poll, because messages pumped in between may repaint the frame.
        // The comparison ends once both sides agree.
        expected = Composed(frame);
        return !expected.empty() && ScreenPixels(r) == expected;
    }));
    // The title reaches the display as UTF-8.
    XTextProperty title{};
    ASSERT_TRUE(XGetWMName(probe_, XOf(frame), &title));
    // The title property is counted by nitems, so the string is built from pointer and length. In
    // the literal, the escape \xa9 ends at the t, which is not a hex digit.
    EXPECT_EQ(std::string((const char*)title.value, title.nitems), "Melvanta \xc3\xa9t\xc3\xa9");
    XFree(title.value);
    // Hidden windows leave the screen.
    ShowWindow(frame, SW_HIDE);
    // The test hook reports 0 for a window without an X window on the display, so this waits for
    // the hide to be carried through.
    EXPECT_TRUE(WaitFor([&] { return t::X11WindowOf(frame) == 0; }));
}

TEST_F(X11Display, InputBecomesMessages) {
    HWND frame = MakeX11Frame();
    ASSERT_NE(XOf(frame), 0u);
    POINT client{10, 10};
    ClientToScreen(frame, &client);
    // Input starts once the frame is fully drawn. A window which the server has not yet put up
    // would miss the first click.
    ASSERT_TRUE(WaitFor([&] {
        RECT r;
        GetWindowRect(frame, &r);
        return !ScreenPixels(r).empty() && ScreenPixels(r) == Composed(frame);
    }));
    // Drops what creating and showing the frame recorded, so the exact message lists below hold
    // input alone.
    Clear();
    MoveTo(client);
    Button(1, true);
    Button(1, false);
    Button(1, true);
    Button(1, false);
    // The wheel step is sent last on the same connection, so once WM_MOUSEWHEEL is recorded the
    // two clicks before it have been handled too.
    Button(4, true);
    Button(4, false);
    EXPECT_TRUE(WaitFor([&] { return !MessagesOf(frame, {WM_MOUSEWHEEL}).empty(); }));
    // Two quick presses at one point: the second press arrives as WM_LBUTTONDBLCLK in place of a
    // second WM_LBUTTONDOWN, and both releases stay WM_LBUTTONUP.
    EXPECT_EQ(MessagesOf(frame, {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK}),
              (std::vector<UINT>{WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_LBUTTONUP}));
    for (auto& s : Log()) {
        if (s.message == WM_LBUTTONDOWN) {
            // The pointer was sent to the screen position of client point 10,10, so the message
            // must carry the client coordinates again.
            EXPECT_EQ(s.lParam, MAKELPARAM(10, 10));
        } else if (s.message == WM_MOUSEWHEEL) {
            // The wheel distance is signed, hence the cast to short. One step up is +120, a step
            // down would be negative.
            EXPECT_EQ((short)HIWORD(s.wParam), 120);
        }
    }
    // Keys: the virtual key, then what the layout makes of it.
    Clear();
    Tap(XK_a);
    TypeSymbol(XK_eacute);
    // Keysyms for Unicode characters are 0x1000000 plus the code point. U+1F3B5 needs two UTF-16
    // units: less 0x10000 it is 0xF3B5, whose top bits 0x3C give 0xD83C and whose low ten bits
    // 0x3B5 give 0xDFB5. It therefore arrives as two WM_CHAR messages.
    TypeSymbol(0x1000000 + 0x1F3B5);  // a character outside the BMP
    Tap(XK_Return);
    std::vector<WPARAM> chars;
    auto collect = [&] {
        chars.clear();
        for (auto& s : Log())
            if (s.hwnd == frame && s.message == WM_CHAR) chars.push_back(s.wParam);
        // Four symbols make five characters: a, é, the two halves of the surrogate pair and the
        // carriage return. The list is rebuilt on each poll, so nothing is counted twice.
        return chars.size() >= 5;
    };
    EXPECT_TRUE(WaitFor(collect));
    EXPECT_EQ(chars, (std::vector<WPARAM>{u'a', 0xE9, 0xD83C, 0xDFB5, u'\r'}));
    bool sawA = false;
    // WM_KEYDOWN carries the virtual key, which is 'A' for this key even though the character
    // typed is a small a.
    for (auto& s : Log())
        if (s.message == WM_KEYDOWN && s.wParam == 'A') sawA = true;
    EXPECT_TRUE(sawA);
}

// A window that had the display's focus goes away while the pointer rests
// on the bare screen: the keys typed next still reach the window activated
// in its place.
TEST_F(X11Display, KeysFollowTheActivationWhenTheFocusedWindowGoes) {
    HWND frame = MakeX11Frame();
    ASSERT_NE(XOf(frame), 0u);
    // Starts at x 420, clear of the frame's right edge at 360, so its centre at 520,125 can be
    // clicked without touching the frame.
    HWND other = CreateWindowExW(0, RecorderClass(), u"Other", WS_OVERLAPPED | WS_VISIBLE, 420, 50,
                                 200, 150, nullptr, nullptr, nullptr, nullptr);
    // Kept in a variable because the later check compares the server's focus with this exact X
    // window.
    const Window gone = XOf(other);
    ASSERT_NE(gone, 0u);
    // Asks the server who has the keyboard focus. GetActiveWindow answers from the window
    // manager's own state, and the two can differ for a while.
    const auto displayFocus = [&] {
        Window focus = 0;
        int revert = 0;
        XGetInputFocus(probe_, &focus, &revert);
        return focus;
    };
    RECT r;
    GetWindowRect(other, &r);
    MoveTo(POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2});
    Button(1, true);
    Button(1, false);
    // The click is handled (and its focus request made) before the window
    // goes: creating the window already activated it.
    ASSERT_TRUE(WaitFor([&] {
        return !MessagesOf(other, {WM_LBUTTONUP}).empty() && GetActiveWindow() == other &&
               displayFocus() == gone;
    }));
    MoveTo(POINT{700, 550});  // nothing of ours under it
    Clear();
    DestroyWindow(other);
    // Checked without pumping: the activation has to pass to the frame within DestroyWindow
    // itself. The focus on the display may follow later and is waited for separately.
    EXPECT_EQ(GetActiveWindow(), frame);
    // Typed once the server has given the focus on: between the window's end
    // and the activation's request it may rest on the bare screen for a moment.
    ASSERT_TRUE(WaitFor([&] { return displayFocus() == XOf(frame); }));
    Tap(XK_c);
    EXPECT_TRUE(WaitFor([&] { return !MessagesOf(frame, {WM_CHAR}).empty(); }));
}

// Replaces the procedure of one window and passes everything on to its class procedure.
// GCLP_WNDPROC still names the recorder, since SetWindowLongPtrW changes the window and not the
// class, so the messages continue to be logged.
LRESULT CALLBACK CapturingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_LBUTTONDOWN) SetCapture(hwnd);
    if (message == WM_LBUTTONUP) ReleaseCapture();
    return CallWindowProcW((WNDPROC)GetClassLongPtrW(hwnd, GCLP_WNDPROC), hwnd, message, wParam,
                           lParam);
}

TEST_F(X11Display, CaptureDragLeavingTheWindowAndTheKeypad) {
    HWND frame = MakeX11Frame();
    ASSERT_NE(XOf(frame), 0u);
    SetWindowLongPtrW(frame, GWLP_WNDPROC, (LONG_PTR)CapturingProc);
    // `inside` is a client point and gets converted below; `outside` is already a screen point,
    // beyond the frame's right edge at 360 and bottom edge at 270.
    POINT inside{10, 10}, outside{400, 300};
    ClientToScreen(frame, &inside);
    ASSERT_TRUE(WaitFor([&] {
        RECT r;
        GetWindowRect(frame, &r);
        return ScreenPixels(r) == Composed(frame);
    }));
    Clear();
    MoveTo(inside);
    Button(1, true);
    // Capture must be in place before the pointer leaves the frame, otherwise the moves outside
    // would not be the frame's.
    EXPECT_TRUE(WaitFor([&] { return GetCapture() == frame; }));
    MoveTo(outside);
    // The button is released only after the cursor has arrived, so the move to `outside` is the
    // last one made while the capture holds.
    EXPECT_TRUE(WaitFor([&] {
        POINT p;
        GetCursorPos(&p);
        return p.x == outside.x && p.y == outside.y;
    }));
    Button(1, false);
    EXPECT_TRUE(WaitFor([&] { return !MessagesOf(frame, {WM_LBUTTONUP}).empty(); }));
    // Keeps the latest recorded move. GET_X_LPARAM and GET_Y_LPARAM read signed values, which
    // matters for positions left of or above the client area.
    POINT last{};
    for (auto& s : Log())
        if (s.hwnd == frame && s.message == WM_MOUSEMOVE)
            last = POINT{GET_X_LPARAM(s.lParam), GET_Y_LPARAM(s.lParam)};
    POINT expected = outside;
    ScreenToClient(frame, &expected);
    EXPECT_EQ(last.x, expected.x);  // outside the window, still ours
    EXPECT_EQ(last.y, expected.y);
    // The keypad's 5 is a digit with Num Lock and the middle key without.
    struct Case {
        bool numLock;
        WPARAM key;
    };
    for (Case c : {Case{false, 0x0C}, Case{true, 0x65}}) {
        // The cases run in this order because Num Lock is a toggle in the server: off for the
        // first, tapped on for the second.
        if (c.numLock) Tap(XK_Num_Lock);
        Clear();
        Tap(XK_KP_5);
        std::vector<WPARAM> downs;
        // Num Lock's own key may come first; the keypad's is the one that ends the wait.
        EXPECT_TRUE(WaitFor([&] {
            // 0x90 is the virtual key of Num Lock. Leaving it out makes the list hold just the
            // keypad key, and the wait goes on until that one is there.
            downs.clear();
            for (auto& s : Log())
                if (s.hwnd == frame && s.message == WM_KEYDOWN && s.wParam != 0x90)
                    downs.push_back(s.wParam);
            return !downs.empty();
        }));
        EXPECT_EQ(downs, std::vector<WPARAM>{c.key}) << c.numLock;
    }
    // Switches Num Lock off again, since the server and its lock state outlive this test.
    Tap(XK_Num_Lock);
}

TEST_F(X11Display, WorkersMessageBoxIsAnsweredByEnter) {
    HWND frame = MakeX11Frame();
    ASSERT_NE(XOf(frame), 0u);
    int answer = 0;
    // MessageBoxW blocks the worker in its own message loop, while the test thread keeps pumping
    // through WaitFor. The box has no owner, so it depends on neither the frame nor the test
    // thread.
    std::thread worker(
        [&] { answer = MessageBoxW(nullptr, u"Keep the recording?", u"Question", MB_YESNO); });
    HWND box = nullptr;
    EXPECT_TRUE(WaitFor([&] {
        // Looked up by caption because the worker cannot hand out the handle while it is blocked.
        // The box counts as found once it also has an X window.
        box = FindWindowW(nullptr, u"Question");
        return box && t::X11WindowOf(box) != 0;
    }));
    // The box on the screen is the box the window manager composed.
    EXPECT_TRUE(WaitFor([&] {
        RECT r;
        GetWindowRect(box, &r);
        std::vector<uint32_t> expected = Composed(box);
        return !expected.empty() && ScreenPixels(r) == expected;
    }));
    // Return presses the default button, which for MB_YESNO is the first one, Yes.
    Tap(XK_Return);
    // The worker writes `answer`, so it is read after the join.
    worker.join();
    EXPECT_EQ(answer, IDYES);
}

TEST_F(X11Display, PopUpMenuIsShownAndTakesKeys) {
    HWND frame = MakeX11Frame();
    ASSERT_NE(XOf(frame), 0u);
    HMENU menu = CreatePopupMenu();
    AppendMenuW(menu, MF_STRING, 1, u"&Cut");
    AppendMenuW(menu, MF_STRING | MF_GRAYED, 2, u"&Paste");
    AppendMenuW(menu, MF_STRING, 3, u"&Delete");
    bool shown = false;
    // TrackPopupMenu keeps the test thread busy until an item is chosen, so a second thread plays
    // the user. probe_ is used by that thread alone in the meantime.
    std::thread user([&] {
        test_wait::WaitFor(
            [&] {
                // #32768 is the window class Windows reserves for menus; a pop-up has no caption
                // to search for.
                HWND popup = FindWindowW(u"#32768", nullptr);
                if (popup && t::X11WindowOf(popup)) {
                    RECT r;
                    GetWindowRect(popup, &r);
                    std::vector<uint32_t> expected = Composed(popup);
                    shown = !expected.empty() && ScreenPixels(r) == expected;
                }
                return shown;
            },
            "the pop-up menu on the screen", std::chrono::milliseconds(10));
        // The first Down selects Cut and the second steps over the greyed Paste to Delete, so
        // Return yields 3. Had the grey item been selectable, Return would have landed on item 2.
        Tap(XK_Down);
        Tap(XK_Down);
        Tap(XK_Return);
    });
    // With TPM_RETURNCMD the chosen item's id is the return value instead of a WM_COMMAND to the
    // frame.
    UINT chosen = TrackPopupMenu(menu, TPM_RETURNCMD, 100, 100, 0, frame, nullptr);
    user.join();
    EXPECT_TRUE(shown);
    EXPECT_EQ(chosen, 3u);  // the grey item was skipped
    DestroyMenu(menu);
}

TEST_F(X11Display, DisplaysWindowManagerMovesAndCloses) {
    HWND frame = MakeX11Frame();
    Window window = XOf(frame);
    ASSERT_NE(window, 0u);
    // A move made by another client, as a window manager would do it. Position 100,120 with size
    // 300 by 200 must come back as the rectangle 100,120,400,320.
    XMoveResizeWindow(probe_, window, 100, 120, 300, 200);
    XFlush(probe_);
    RECT r{};
    EXPECT_TRUE(WaitFor([&] {
        GetWindowRect(frame, &r);
        return r.left == 100 && r.top == 120 && r.right == 400 && r.bottom == 320;
    })) << r.left
        << "," << r.top << "," << r.right << "," << r.bottom;
    Clear();
    // The ICCCM request to close: a WM_PROTOCOLS client message with WM_DELETE_WINDOW in the first
    // of its 32-bit items, which Xlib holds as longs.
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(probe_, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = (long)XInternAtom(probe_, "WM_DELETE_WINDOW", False);
    // With an empty event mask the server delivers the event to the client that created the
    // window, here the presenter.
    XSendEvent(probe_, window, False, NoEventMask, &e);
    XFlush(probe_);
    EXPECT_TRUE(WaitFor([&] { return !IsWindow(frame); }));
    // The log outlives the window, so the message can still be looked up by the old handle. The
    // request must become WM_CLOSE exactly once.
    EXPECT_EQ(MessagesOf(frame, {WM_CLOSE}).size(), 1u);
}

TEST_F(X11Display, DroppedFilesArriveAsSystemPaths) {
    HWND frame = MakeX11Frame();
    DragAcceptFiles(frame, TRUE);
    Window target = XOf(frame);
    ASSERT_NE(target, 0u);
    // A drag source of our own speaking XDND 5.
    Window root = DefaultRootWindow(probe_);
    // Never mapped; it serves as an address. As probe_ created it, the target's selection request
    // and its XdndFinished arrive in probe_'s event queue.
    Window source = XCreateSimpleWindow(probe_, root, 0, 0, 1, 1, 0, 0, 0);
    Atom selection = XInternAtom(probe_, "XdndSelection", False);
    Atom uriList = XInternAtom(probe_, "text/uri-list", False);
    // Ownership is taken before the first XDND message, because the target fetches the dropped
    // data from whoever owns this selection.
    XSetSelectionOwner(probe_, selection, source, CurrentTime);
    // Sends one step of the protocol to the frame's X window. The first item of these messages is
    // the source window, and the other four depend on the message type.
    auto send = [&](const char* type, long l1, long l2, long l3, long l4) {
        XEvent e{};
        e.xclient.type = ClientMessage;
        e.xclient.window = target;
        e.xclient.message_type = XInternAtom(probe_, type, False);
        e.xclient.format = 32;
        e.xclient.data.l[0] = (long)source;
        e.xclient.data.l[1] = l1;
        e.xclient.data.l[2] = l2;
        e.xclient.data.l[3] = l3;
        e.xclient.data.l[4] = l4;
        XSendEvent(probe_, target, False, NoEventMask, &e);
        XFlush(probe_);
    };
    POINT at{60, 20};
    ClientToScreen(frame, &at);
    // The top byte of the second item is the protocol version. Its lowest bit is clear, which says
    // that the types offered are those listed in the message itself, here text/uri-list alone.
    send("XdndEnter", 5L << 24, (long)uriList, 0, 0);
    // The position is in root coordinates packed into one item, x in the upper 16 bits and y in
    // the lower, hence the ClientToScreen before it.
    send("XdndPosition", 0, (at.x << 16) | at.y, CurrentTime,
         (long)XInternAtom(probe_, "XdndActionCopy", False));
    send("XdndDrop", 0, CurrentTime, 0, 0);
    // One local file with an encoded space and encoded UTF-8 letters, and one web address which
    // must not turn into a path.
    const std::string list =
        "file:///tmp/take%20one/%C3%A9t%C3%A9.wav\r\nhttp://example.com/x.wav\r\n";
    bool answered = false, finished = false;
    // Messages are not pumped between sending the drop and this point, so clearing the log here
    // loses nothing of it.
    Clear();
    EXPECT_TRUE(WaitFor([&] {
        // XPending is asked first because XNextEvent blocks on an empty queue, and a blocked test
        // thread could no longer pump the frame's messages.
        while (XPending(probe_)) {
            XEvent e;
            XNextEvent(probe_, &e);
            if (e.type == SelectionRequest) {
                XSelectionRequestEvent& request = e.xselectionrequest;
                // The data is written to the property the requestor named before the
                // SelectionNotify goes out, since that event tells the requestor to read it.
                XChangeProperty(probe_, request.requestor, request.property, uriList, 8,
                                PropModeReplace, (const unsigned char*)list.data(),
                                (int)list.size());
                // Echoes the request's fields, so the requestor can match the answer to its
                // question.
                XEvent reply{};
                reply.xselection.type = SelectionNotify;
                reply.xselection.requestor = request.requestor;
                reply.xselection.selection = request.selection;
                reply.xselection.target = request.target;
                reply.xselection.property = request.property;
                reply.xselection.time = request.time;
                XSendEvent(probe_, request.requestor, False, NoEventMask, &reply);
                XFlush(probe_);
                answered = true;
            } else if (e.type == ClientMessage &&
                       e.xclient.message_type == XInternAtom(probe_, "XdndFinished", False)) {
                // The lowest bit of the second item says whether the target accepted the drop; a
                // refused drop leaves `finished` false.
                finished = e.xclient.data.l[1] & 1;
            }
        }
        // Needs the data handed over, the drop acknowledged and the message delivered, since these
        // can become true in different polls.
        return answered && finished && !MessagesOf(frame, {WM_DROPFILES}).empty();
    }));
    HDROP drop = nullptr;
    // WM_DROPFILES carries the drop handle in wParam.
    for (auto& s : Log())
        if (s.message == WM_DROPFILES) drop = (HDROP)s.wParam;
    ASSERT_NE(drop, nullptr);
    // Index 0xFFFFFFFF asks for the number of files. Two lines were offered and one is left, as
    // the http address names no local file.
    EXPECT_EQ(DragQueryFileW(drop, 0xFFFFFFFF, nullptr, 0), 1u);
    WCHAR path[MAX_PATH];
    DragQueryFileW(drop, 0, path, MAX_PATH);
    EXPECT_EQ(std::u16string(path), u"Z:\\tmp\\take one\\\u00e9t\u00e9.wav");
    XDestroyWindow(probe_, source);
}

TEST_F(X11Display, FileDialogTakesTwoFilesByControlClick) {
    // mkdtemp writes the final name into this buffer, so it has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/melvanta-open-XXXXXX";
    std::string folder = mkdtemp(pattern);
    // c.mid is there to be filtered out: the first filter, *.wav, is the active one.
    for (const char* name : {"a.wav", "b.wav", "c.mid"})
        fclose(fopen((folder + "/" + name).c_str(), "w"));
    HWND frame = MakeX11Frame();
    ASSERT_NE(XOf(frame), 0u);
    // Copied character by character, which is right for the plain ASCII folder name. The dialog
    // gets it with drive Z: and backslashes.
    std::u16string initial = u"Z:" + std::u16string(folder.begin(), folder.end());
    for (auto& c : initial)
        if (c == u'/') c = u'\\';
    WCHAR file[1024] = {};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = 88;
    ofn.hwndOwner = frame;
    // Pairs of label and pattern separated by null characters. The literal's own terminator adds
    // the second null that ends the list.
    ofn.lpstrFilter = u"Wave files\0*.wav\0All files\0*.*\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = 1024;
    ofn.lpstrInitialDir = initial.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    int listed = -1;
    // GetOpenFileNameW runs the dialog on the test thread and returns when it closes, so this
    // thread does the clicking. `listed` is read after the join.
    std::thread user([&] {
        HWND dialog = nullptr;
        auto viewable = [&] {
            dialog = FindWindowW(nullptr, u"Open");
            Window window = dialog ? (Window)t::X11WindowOf(dialog) : 0;
            XWindowAttributes attributes{};
            return window && XGetWindowAttributes(probe_, window, &attributes) &&
                   attributes.map_state == IsViewable;
        };
        test_wait::WaitFor(viewable, "the Open dialog on the screen",
                           std::chrono::milliseconds(10));
        HWND list = GetDlgItem(dialog, 1120);
        listed = (int)SendMessageW(list, LB_GETCOUNT, 0, 0);  // "..", a.wav, b.wav
        // Finds the row by its text, asks the list for that row's rectangle and clicks its centre.
        // The rectangle is in the list's client coordinates and has to be converted for XTest.
        auto click = [&](const char16_t* row, bool control) {
            int index = (int)SendMessageW(list, LB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)row);
            RECT r{};
            SendMessageW(list, LB_GETITEMRECT, (WPARAM)index, (LPARAM)&r);
            POINT at{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
            ClientToScreen(list, &at);
            // Control is held from before the move until after the release, so the button press is
            // seen with it down.
            if (control) Key(XK_Control_L, true);
            MoveTo(at);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));  // as a hand would
            Button(1, true);
            Button(1, false);
            if (control) Key(XK_Control_L, false);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        };
        // Each click is checked on the list before the next.  The first one may
        // race the dialog's appearance on the server, so it is repeated until
        // it takes (a plain click again changes nothing); a control click
        // would toggle, so it is repeated only when it was surely lost.
        auto clickUntilSelected = [&](const char16_t* row, bool control,
                                      std::chrono::seconds lostAfter, const char* what) {
            int index = (int)SendMessageW(list, LB_FINDSTRINGEXACT, (WPARAM)-1, (LPARAM)row);
            // Set back by the full interval, so the first poll clicks at once. With an interval of
            // 2 seconds, the next click comes 2 seconds after the previous one if the row is still
            // not selected.
            auto clicked = std::chrono::steady_clock::now() - lostAfter;
            return test_wait::WaitFor(
                [&] {
                    // The selection is tested before any click, so a row that is already selected
                    // is not clicked again, which would deselect it under Control.
                    if (SendMessageW(list, LB_GETSEL, (WPARAM)index, 0) > 0) return true;
                    if (std::chrono::steady_clock::now() - clicked >= lostAfter) {
                        click(row, control);
                        clicked = std::chrono::steady_clock::now();
                    }
                    return false;
                },
                what, std::chrono::milliseconds(10));
        };
        // The plain click comes first because it replaces the selection; the control click then
        // adds b.wav to it.
        clickUntilSelected(u"a.wav", false, std::chrono::seconds(2), "a click selects a.wav");
        clickUntilSelected(u"b.wav", true, std::chrono::seconds(60), "a control click adds b.wav");
        Tap(XK_Return);
        // A dialog still open after that fails the test rather than hanging it.
        if (!test_wait::WaitFor([&] { return !IsWindow(dialog); }, "Return closes the dialog",
                                std::chrono::milliseconds(10)))
            PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
    });
    BOOL ok = GetOpenFileNameW(&ofn);
    user.join();
    // The parent folder row and the two wave files, with c.mid filtered out.
    EXPECT_EQ(listed, 3);
    ASSERT_TRUE(ok);
    // With several files the buffer holds the folder, then the names, each ended by a null
    // character, and one more null at the end. The nulls are added as counted strings because
    // appending a literal would stop at them.
    std::u16string expected = initial + std::u16string(1, 0) + u"a.wav" + std::u16string(1, 0) +
                              u"b.wav" + std::u16string(2, 0);
    // Built with an explicit length, since reading the buffer as an ordinary string would end
    // after the folder.
    EXPECT_EQ(std::u16string(file, expected.size()), expected);
    std::filesystem::remove_all(folder);
}

// The user's side of a common dialog on the display: waits for it on the
// screen, then clicks and types into its controls through XTest.
class DialogUser {
public:
    // Keeps the caption pointer and not a copy, so the text has to outlive the object; the tests
    // pass literals.
    DialogUser(Display* probe, const char16_t* caption) : probe_(probe), caption_(caption) {}

    // Has to be called first, because the other methods work on the dialog_ it finds. It does not
    // pump: the dialog's messages are handled by the modal loop of the thread that opened it.
    HWND WaitForDialog() {
        auto viewable = [&] {
            dialog_ = FindWindowW(nullptr, caption_);
            Window window = dialog_ ? (Window)t::X11WindowOf(dialog_) : 0;
            XWindowAttributes attributes{};
            return window && XGetWindowAttributes(probe_, window, &attributes) &&
                   attributes.map_state == IsViewable;
        };
        test_wait::WaitFor(viewable, "the dialog on the screen", std::chrono::milliseconds(10));
        return dialog_;
    }
    // Clicks the control's middle until `done` holds (the first click may race
    // the dialog's appearance on the server; these clicks repeat harmlessly).
    void ClickUntil(int id, const std::function<bool()>& done, const char* what,
                    const std::function<void()>& afterClick = nullptr) {
        // Checks `done` before clicking, clicks, runs afterClick, and tries again after 2 seconds.
        // The start time is set back by those 2 seconds so the first poll clicks straight away.
        HWND control = GetDlgItem(dialog_, id);
        auto clicked = std::chrono::steady_clock::now() - std::chrono::seconds(2);
        test_wait::WaitFor(
            [&] {
                if (done()) return true;
                if (std::chrono::steady_clock::now() - clicked >= std::chrono::seconds(2)) {
                    // The position is read again for each click, so a dialog that moved since the
                    // last try is still hit.
                    RECT r{};
                    GetWindowRect(control, &r);
                    XTestFakeMotionEvent(probe_, -1, (r.left + r.right) / 2, (r.top + r.bottom) / 2,
                                         0);
                    XFlush(probe_);
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    XTestFakeButtonEvent(probe_, 1, True, 0);
                    XTestFakeButtonEvent(probe_, 1, False, 0);
                    XFlush(probe_);
                    std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    if (afterClick) afterClick();
                    // Taken after afterClick, so time spent typing there does not count towards
                    // the next retry.
                    clicked = std::chrono::steady_clock::now();
                }
                return false;
            },
            what, std::chrono::milliseconds(10));
    }
    // Focuses the field by a click and replaces its text by typing; again
    // while the field does not show the digits (a click lost to the server).
    void TypeInto(int id, const std::string& digits) {
        const std::u16string wanted(digits.begin(), digits.end());
        ClickUntil(
            id, [&] { return Text(id) == wanted; }, "the typed digits in the field",
            [&] {
                // The click leaves the caret somewhere in the text, so End moves it behind the
                // last character. Six BackSpaces then clear a field of up to six characters, and
                // more of them than needed do no harm.
                Tap(XK_End);
                for (int i = 0; i < 6; ++i) Tap(XK_BackSpace);
                // The digit keysyms are consecutive, so '7' becomes XK_0 + 7. Other characters are
                // not supported here.
                for (char c : digits) Tap(XK_0 + (c - '0'));
            });
    }
    // Returns at most 63 characters. A test waiting for a longer text in a field would never see
    // it complete.
    std::u16string Text(int id) {
        WCHAR text[64] = {};
        GetDlgItemTextW(dialog_, id, text, 64);
        return text;
    }
    // The pause keeps taps apart, so the keys of a typed text do not arrive in one burst.
    void Tap(KeySym symbol) {
        XTestFakeKeyEvent(probe_, XKeysymToKeycode(probe_, symbol), True, 0);
        XTestFakeKeyEvent(probe_, XKeysymToKeycode(probe_, symbol), False, 0);
        XFlush(probe_);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // Return on the dialog; a dialog still open afterwards is cancelled, so a
    // failing test never hangs.
    void Finish(const std::function<bool()>& closed) {
        Tap(XK_Return);
        if (!test_wait::WaitFor(closed, "Return closes the dialog", std::chrono::milliseconds(10)))
            PostMessageW(dialog_, WM_COMMAND, IDCANCEL, 0);
    }

private:
    Display* probe_;
    const char16_t* caption_;
    HWND dialog_ = nullptr;
};

// File > Open for one wave file, starting in start, the answer in file
// (1024 characters).
OPENFILENAMEW OpenWaveRequest(HWND owner, const std::u16string& start, WCHAR* file) {
    // The structure points into `start` and `file` without copying them, so both must live until
    // the dialog has returned. A temporary string for `start` would leave lpstrInitialDir
    // dangling.
    OPENFILENAMEW ofn{};
    ofn.lStructSize = 88;
    ofn.hwndOwner = owner;
    ofn.lpstrFilter = u"Wave files\0*.wav\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = 1024;
    ofn.lpstrInitialDir = start.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_FILEMUSTEXIST | OFN_HIDEREADONLY;
    return ofn;
}

// The user's own path typed over the name field's text (selected with Ctrl+A)
// opens that file, not one joined onto the folder shown; the folder shows as
// the host's path.
TEST_F(X11Display, FileDialogTakesATypedHostPath) {
    // The process id keeps test processes running at the same time out of each other's folders.
    const std::string root = "/tmp/melvanta-typed-" + std::to_string(getpid());
    std::filesystem::create_directories(root + "/start");
    // The file to open lies in music while the dialog starts in start, so a path joined onto the
    // folder shown would not exist.
    std::filesystem::create_directories(root + "/music");
    fclose(fopen((root + "/music/melody.wav").c_str(), "w"));
    HWND frame = MakeX11Frame();
    ASSERT_NE(XOf(frame), 0u);
    const std::u16string start = platform::crt::FromHostPath(root + "/start");
    WCHAR file[1024] = {};
    OPENFILENAMEW ofn = OpenWaveRequest(frame, start, file);
    const std::string typed = root + "/music/melody.wav";
    std::u16string lookIn, nameField;
    std::thread user([&] {
        DialogUser dialog(probe_, u"Open");
        HWND box = dialog.WaitForDialog();
        lookIn = dialog.Text(1001);
        // Works for characters typed without Shift. The keysyms of small letters and digits equal
        // their character codes, so the cast is enough for them.
        auto type = [&](const std::string& text) {
            for (char c : text)
                dialog.Tap(c == '/'   ? XK_slash
                           : c == '.' ? XK_period
                           : c == '-' ? XK_minus
                                      : (KeySym)c);
        };
        // Proves that the field has the focus and leaves text in it to be replaced. "old" is typed
        // only into an empty field, so a repeated click does not add it twice.
        dialog.ClickUntil(
            1152, [&] { return dialog.Text(1152) == u"old"; }, "the name field takes typing",
            [&] {
                if (dialog.Text(1152).empty()) type("old");
            });
        // Control stays down across the tap of A, which selects the field's text, and is released
        // before typing so that the letters are not taken as shortcuts.
        XTestFakeKeyEvent(probe_, XKeysymToKeycode(probe_, XK_Control_L), True, 0);
        dialog.Tap(XK_a);
        XTestFakeKeyEvent(probe_, XKeysymToKeycode(probe_, XK_Control_L), False, 0);
        XFlush(probe_);
        type(typed);
        const std::u16string wanted(typed.begin(), typed.end());
        // Waits for the length and not for equality, so wrong text of full length ends the wait as
        // well and shows up in the comparison of nameField.
        test_wait::WaitFor([&] { return dialog.Text(1152).size() >= wanted.size(); },
                           "the typed path in the field", std::chrono::milliseconds(10));
        nameField = dialog.Text(1152);
        // A refusal ("File not found") shows a box of the same caption: it is
        // closed and the dialog cancelled, so the test fails without hanging.
        auto refused = [&] {
            HWND other = nullptr;
            for (HWND w = FindWindowW(nullptr, u"Open"); w; w = GetWindow(w, GW_HWNDNEXT)) {
                WCHAR caption[16] = {};
                GetWindowTextW(w, caption, 16);
                if (w != box && IsWindowVisible(w) && std::u16string(caption) == u"Open") other = w;
            }
            return other != nullptr;
        };
        // Return is pressed only when the field holds the right text. Otherwise the dialog is
        // cancelled below, and the test ends with a failed check.
        if (nameField == wanted) {
            dialog.Tap(XK_Return);
            test_wait::WaitFor([&] { return !IsWindow(box) || refused(); },
                               "the dialog closes or refuses", std::chrono::milliseconds(10));
        }
        if (IsWindow(box)) {
            // Return dismisses the refusal box first, then the cancel command goes to the dialog
            // underneath it.
            if (refused()) dialog.Tap(XK_Return);
            PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
        }
    });
    const BOOL ok = GetOpenFileNameW(&ofn);
    user.join();
    const std::string startHost = root + "/start";
    EXPECT_EQ(lookIn, std::u16string(startHost.begin(), startHost.end()));
    EXPECT_EQ(nameField, std::u16string(typed.begin(), typed.end()));
    ASSERT_TRUE(ok);
    // The host path typed by the user comes back in the form the program works with.
    EXPECT_EQ(std::u16string(file), platform::crt::FromHostPath(typed));
    std::filesystem::remove_all(root);
}

// Keys typed as soon as the dialog shows land in the name field, not in the
// list's type-ahead.
TEST_F(X11Display, FileDialogTakesTypingInTheNameFieldAtOnce) {
    const std::string root = "/tmp/melvanta-focus-" + std::to_string(getpid());
    std::filesystem::create_directories(root);
    fclose(fopen((root + "/melody.wav").c_str(), "w"));
    HWND frame = MakeX11Frame();
    ASSERT_NE(XOf(frame), 0u);
    const std::u16string start = platform::crt::FromHostPath(root);
    WCHAR file[1024] = {};
    OPENFILENAMEW ofn = OpenWaveRequest(frame, start, file);
    std::u16string nameField;
    std::thread user([&] {
        DialogUser dialog(probe_, u"Open");
        HWND box = dialog.WaitForDialog();
        // No click comes before these taps: the point is where the focus is when the dialog
        // appears.
        for (KeySym key : {XK_m, XK_e, XK_l})
            dialog.Tap(key);
        test_wait::WaitFor([&] { return dialog.Text(1152).size() >= 3; },
                           "the typed letters in the name field", std::chrono::milliseconds(10));
        nameField = dialog.Text(1152);
        PostMessageW(box, WM_COMMAND, IDCANCEL, 0);
    });
    // The helper cancels the dialog after reading the field, so the call returns FALSE; the test
    // is about the typing and not about a chosen file.
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
    user.join();
    EXPECT_EQ(nameField, u"mel");
    std::filesystem::remove_all(root);
}

TEST_F(X11Display, ColorDialogTakesASwatchAndTypedValues) {
    HWND frame = MakeX11Frame();
    ASSERT_NE(XOf(frame), 0u);
    struct Case {
        const char* title;
        COLORREF start;
        COLORREF expected;
    };
    // The first case changes the whole colour by a swatch. The second changes green alone, so red
    // 10 and blue 30 must survive from the starting colour.
    for (const Case& c : {Case{"a swatch", RGB(10, 20, 30), RGB(0, 0, 255)},
                          Case{"typed green", RGB(10, 20, 30), RGB(10, 77, 30)}}) {
        SCOPED_TRACE(c.title);
        CHOOSECOLORW choose{};
        choose.lStructSize = sizeof choose;
        choose.hwndOwner = frame;
        choose.rgbResult = c.start;
        std::u16string shownRed;
        std::thread user([&] {
            DialogUser dialog(probe_, u"Color");
            HWND box = dialog.WaitForDialog();
            // Read before anything is clicked, so it shows that the field starts from rgbResult.
            shownRed = dialog.Text(706);
            // Tells the two cases apart by their expected colour. Swatch ids start at 720 with
            // eight to a row, so row 1, column 5, both counted from 0, is 720 + 8 + 5 = 733.
            if (c.expected == RGB(0, 0, 255)) {
                // Row 1, column 5 of the swatches: full blue.
                dialog.ClickUntil(
                    720 + 13, [&] { return dialog.Text(708) == u"255"; },
                    "the swatch sets the fields");
            } else {
                dialog.TypeInto(707, "77");
            }
            dialog.Finish([&] { return !IsWindow(box); });
        });
        const BOOL ok = ChooseColorW(&choose);
        // Joined within the loop, because the thread refers to this round's local variables.
        user.join();
        EXPECT_EQ(u"10", shownRed);
        ASSERT_TRUE(ok);
        EXPECT_EQ(c.expected, choose.rgbResult);
    }
}

TEST_F(X11Display, PrintDialogTakesAPageRangeAndRefusesOneOutsideTheDocument) {
    HWND frame = MakeX11Frame();
    ASSERT_NE(XOf(frame), 0u);
    PRINTDLGW print{};
    print.lStructSize = sizeof print;
    print.hwndOwner = frame;
    // Pages 1 to 9 are both the range allowed and the range first shown, so 12 lies outside and 3
    // to 5 inside.
    print.nFromPage = 1;
    print.nToPage = 9;
    print.nMinPage = 1;
    print.nMaxPage = 9;
    bool noteShown = false;
    std::u16string folderShown;
    // The dialog says where the document will be written.
    const char* documents = getenv("XDG_DOCUMENTS_DIR");
    // Copied before setenv, which may invalidate the pointer getenv returned. After that,
    // `documents` merely tells whether the variable was set at all.
    const std::string before = documents ? documents : "";
    // The environment belongs to the whole process, so it is changed before the helper thread
    // starts and put back after the join.
    setenv("XDG_DOCUMENTS_DIR", "/tmp/melvanta-printed", 1);
    std::thread user([&] {
        DialogUser dialog(probe_, u"Print");
        HWND box = dialog.WaitForDialog();
        folderShown = dialog.Text(1161);
        HWND pages = GetDlgItem(box, 1058);
        dialog.ClickUntil(
            1058, [&] { return SendMessageW(pages, BM_GETCHECK, 0, 0) == BST_CHECKED; },
            "Pages chosen");
        // 1152 is the first page and 1153 the last. 12 exceeds nMaxPage 9, so Return must leave
        // the dialog open and show the note in control 1160.
        dialog.TypeInto(1152, "3");
        dialog.TypeInto(1153, "12");
        dialog.Tap(XK_Return);
        noteShown =
            test_wait::WaitFor([&] { return IsWindowVisible(GetDlgItem(box, 1160)) != 0; },
                               "the note on a page past the end", std::chrono::milliseconds(10));
        // TypeInto clears the 12 before typing, and Return now finds the valid range 3 to 5.
        dialog.TypeInto(1153, "5");
        dialog.Finish([&] { return !IsWindow(box); });
    });
    const BOOL ok = PrintDlgW(&print);
    user.join();
    // Restored before the checks, as a failing ASSERT returns from the test and would otherwise
    // leave the changed value to later tests.
    if (documents)
        setenv("XDG_DOCUMENTS_DIR", before.c_str(), 1);
    else
        unsetenv("XDG_DOCUMENTS_DIR");
    EXPECT_EQ(u"Z:\\tmp\\melvanta-printed", folderShown);
    EXPECT_TRUE(noteShown);
    ASSERT_TRUE(ok);
    // PD_PAGENUMS marks a page range as the user's choice; it was not set on the way in, so the
    // dialog must have added it.
    EXPECT_TRUE(print.Flags & PD_PAGENUMS);
    EXPECT_EQ(3, print.nFromPage);
    EXPECT_EQ(5, print.nToPage);
}

// What the file dialog's template hook saw.
HWND g_templateHook = nullptr;
// Both are globals because the hook is a plain callback function. The test resets them before
// opening the dialog.
std::u16string g_hookAskedPath;

// The hook receives the messages of the template's own child dialog, so the file dialog it sends
// CDM messages to is its parent. It asks for the path before setting the name, so the first click
// records the name the dialog opened with. Returning 0 leaves the messages to normal handling.
UINT_PTR CALLBACK TemplateHook(HWND hook, UINT message, WPARAM wParam, LPARAM) {
    if (message == WM_INITDIALOG) g_templateHook = hook;
    if (message == WM_COMMAND && LOWORD(wParam) == 1144) {
        WCHAR path[512] = {};
        SendMessageW(GetParent(hook), CDM_GETFILEPATH, 512, (LPARAM)path);
        g_hookAskedPath = path;
        SendMessageW(GetParent(hook), CDM_SETCONTROLTEXT, 1152, (LPARAM)u"chosen.wav");
    }
    return 0;
}

TEST_F(X11Display, FileDialogShowsItsTemplateWhoseHookAsksAndSets) {
    char pattern[] = "/tmp/melvanta-save-XXXXXX";
    std::string folder = mkdtemp(pattern);
    // Describes a dialog with one check box. It is registered under 344, the number lpTemplateName
    // refers to, and the box's id 1144 is the one the hook waits for.
    DialogResource part;
    part.cx = 200;
    part.cy = 24;
    DialogControlResource check;
    check.className = u"Button";
    check.text = u"&Optimize for playback";
    check.id = 1144;
    check.x = 7;
    check.y = 4;
    check.cx = 150;
    check.cy = 10;
    check.style = BS_AUTOCHECKBOX | WS_TABSTOP;
    part.controls.push_back(check);
    RegisterDialog(344, part);
    HWND frame = MakeX11Frame();
    ASSERT_NE(XOf(frame), 0u);
    std::u16string initial = u"Z:" + std::u16string(folder.begin(), folder.end());
    for (auto& c : initial)
        if (c == u'/') c = u'\\';
    // The name in the buffer is what the dialog starts with, and what the hook should be told on
    // the first click.
    WCHAR file[1024] = u"first.wav";
    OPENFILENAMEW ofn{};
    ofn.lStructSize = 88;
    ofn.hwndOwner = frame;
    ofn.lpstrFilter = u"Wave files\0*.wav\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = 1024;
    ofn.lpstrInitialDir = initial.c_str();
    ofn.Flags = OFN_EXPLORER | OFN_ENABLEHOOK | OFN_ENABLETEMPLATE | OFN_HIDEREADONLY;
    ofn.lpfnHook = TemplateHook;
    ofn.lpTemplateName = MAKEINTRESOURCEW(344);
    g_templateHook = nullptr;
    g_hookAskedPath.clear();
    bool shownInside = false;
    std::u16string nameAfter;
    std::thread user([&] {
        DialogUser dialog(probe_, u"Save As");
        HWND box = dialog.WaitForDialog();
        // Set by WM_INITDIALOG before the dialog is on the screen. A null handle means the hook
        // never ran, and shownInside then stays false.
        HWND checkBox = g_templateHook ? GetDlgItem(g_templateHook, 1144) : nullptr;
        RECT inner{}, outer{}, list{};
        GetWindowRect(checkBox, &inner);
        GetWindowRect(box, &outer);
        GetWindowRect(GetDlgItem(box, 1120), &list);
        // The template's part must be a child of the dialog, below the file list and within the
        // dialog's outer edges, which shows that the dialog made room for it.
        shownInside = checkBox && IsWindowVisible(checkBox) && GetParent(g_templateHook) == box &&
                      inner.top >= list.bottom && inner.bottom <= outer.bottom &&
                      inner.left >= outer.left && inner.right <= outer.right;
        // The template's control is the window manager's: a click reaches the hook.
        auto clickCheck = [&] {
            RECT r{};
            GetWindowRect(checkBox, &r);
            XTestFakeMotionEvent(probe_, -1, r.left + 5, (r.top + r.bottom) / 2, 0);
            XFlush(probe_);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            XTestFakeButtonEvent(probe_, 1, True, 0);
            XTestFakeButtonEvent(probe_, 1, False, 0);
            XFlush(probe_);
        };
        // The same retry scheme as ClickUntil. That method looks controls up in the file dialog
        // itself, whereas the check box belongs to the template's child dialog.
        auto clicked = std::chrono::steady_clock::now() - std::chrono::seconds(2);
        test_wait::WaitFor(
            [&] {
                if (dialog.Text(1152) == u"chosen.wav") return true;
                if (std::chrono::steady_clock::now() - clicked >= std::chrono::seconds(2)) {
                    clickCheck();
                    clicked = std::chrono::steady_clock::now();
                }
                return false;
            },
            "the hook sets the name field", std::chrono::milliseconds(10));
        nameAfter = dialog.Text(1152);
        dialog.Finish([&] { return !IsWindow(box); });
    });
    const BOOL ok = GetSaveFileNameW(&ofn);
    user.join();
    EXPECT_TRUE(shownInside);
    // The path asked for joins the folder shown with the name in the field at that moment.
    EXPECT_EQ(initial + u"\\first.wav", g_hookAskedPath);
    EXPECT_EQ(u"chosen.wav", nameAfter);
    ASSERT_TRUE(ok);
    // The name set by the hook, and not the one passed in, is what the dialog returns.
    EXPECT_EQ(initial + u"\\chosen.wav", std::u16string(file));
    std::filesystem::remove_all(folder);
}

// Limits the frame to between 250 by 180 and 600 by 450; other messages get the default handling.
// The starting size of 320 by 220 lies within these limits.
LRESULT CALLBACK LimitedFrameProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_GETMINMAXINFO) {
        auto* info = (MINMAXINFO*)lParam;
        info->ptMinTrackSize = POINT{250, 180};
        info->ptMaxTrackSize = POINT{600, 450};
        return 0;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

TEST_F(X11Display, FrameLimitsBecomeSizeHints) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = LimitedFrameProc;
    windowClass.lpszClassName = u"LimitedFrame";
    RegisterClassExW(&windowClass);
    HWND frame = CreateWindowExW(0, u"LimitedFrame", u"Limited", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                 40, 50, 320, 220, nullptr, nullptr, nullptr, nullptr);
    const Window window = XOf(frame);
    ASSERT_NE(window, 0u);
    XSizeHints hints{};
    // The hints may reach the server after the window is shown, so this waits for the maximum size
    // flag before reading the numbers.
    EXPECT_TRUE(WaitFor([&] {
        long supplied = 0;
        return XGetWMNormalHints(probe_, window, &hints, &supplied) && (hints.flags & PMaxSize);
    }));
    EXPECT_EQ(250, hints.min_width);
    EXPECT_EQ(180, hints.min_height);
    EXPECT_EQ(600, hints.max_width);
    EXPECT_EQ(450, hints.max_height);
    DestroyWindow(frame);
}

// A 32 x 32 cursor file: the left half black, the right half masked out.
std::vector<uint8_t> HalfBlackCursorFile(POINT hotspot) {
    // Builds the file by hand: a 6-byte header, one 16-byte directory entry, a 40-byte bitmap
    // header, the colours and then the mask. Numbers are little-endian, which put16 and put32 take
    // care of.
    std::vector<uint8_t> out;
    auto put16 = [&](uint32_t v) {
        out.push_back((uint8_t)v);
        out.push_back((uint8_t)(v >> 8));
    };
    auto put32 = [&](uint32_t v) {
        put16(v & 0xFFFF);
        put16(v >> 16);
    };
    constexpr int kSize = 32;
    // 32 x 32 x 3 gives 3072 colour bytes, and 32 mask rows of 4 bytes give 128. Rows of 96 and 4
    // bytes are already multiples of four, so they need no padding. With the 40-byte header the
    // entry is 3240 bytes.
    const uint32_t colourBytes = kSize * kSize * 3, maskBytes = kSize * 4;
    const uint32_t entryBytes = 40 + colourBytes + maskBytes;
    put16(0);
    put16(2);  // cursor
    put16(1);
    out.push_back(kSize);
    out.push_back(kSize);
    out.push_back(0);
    out.push_back(0);
    // In a cursor file these two fields of the entry hold the hot spot.
    put16((uint32_t)hotspot.x);
    put16((uint32_t)hotspot.y);
    put32(entryBytes);
    // The picture starts behind the header and the single entry, at byte 22.
    put32(6 + 16);
    put32(40);
    put32(kSize);
    // The height in the header covers colours and mask together, so it is 64 for a picture of 32
    // rows.
    put32(kSize * 2);
    put16(1);
    put16(24);
    // The remaining six fields of the bitmap header stay zero: 16 bytes are written so far, and 24
    // more make up the 40.
    for (int i = 0; i < 6; ++i) put32(0);
    out.insert(out.end(), colourBytes, 0);  // black everywhere; the mask hides the right
    for (int y = 0; y < kSize; ++y) {
        // A clear mask bit shows the pixel and a set one hides it. Two bytes of zeros and two of
        // ones split the 32 columns in half. The rows are all alike, so the bottom-up order of the
        // format makes no difference.
        out.insert(out.end(), {0x00, 0x00, 0xFF, 0xFF});
    }
    return out;
}

// The display's current cursor picture through XFixes, loaded at run time
// (the test binaries do not link it).
struct CursorPicture {
    int width = 0, height = 0, xhot = 0, yhot = 0;
    std::vector<unsigned long> pixels;  // ARGB
};
std::optional<CursorPicture> DisplayCursor(Display* display) {
    // Mirrors the start of the structure XFixes returns, so the order and types of the fields must
    // not change. The fields behind `pixels` are not read and left out.
    struct FixesImage {
        short x, y;
        unsigned short width, height, xhot, yhot;
        unsigned long serial;
        unsigned long* pixels;
    };
    // Loaded on the first call and kept for the life of the process. A missing library, function
    // or image gives an empty result, which callers have to check.
    static void* library = dlopen("libXfixes.so.3", RTLD_NOW);
    if (!library) return std::nullopt;
    using Get = FixesImage* (*)(Display*);
    auto get = (Get)dlsym(library, "XFixesGetCursorImage");
    if (!get) return std::nullopt;
    FixesImage* image = get(display);
    if (!image) return std::nullopt;
    CursorPicture picture{image->width, image->height, image->xhot, image->yhot, {}};
    // Copied out before the image is freed. The pixels are 32-bit values stored in unsigned longs,
    // which are wider on 64-bit Linux.
    picture.pixels.assign(image->pixels, image->pixels + image->width * image->height);
    XFree(image);
    return picture;
}

TEST_F(X11Display, ProgramsOwnCursorIsShownByTheDisplay) {
    char pattern[] = "/tmp/melvanta-cursor-XXXXXX";
    std::string folder = mkdtemp(pattern);
    {
        // The block ends with the file closed, so its contents are on disk before the cursor is
        // registered and loaded.
        const auto bytes = HalfBlackCursorFile(POINT{5, 7});
        FILE* file = fopen((folder + "/pen.cur").c_str(), "wb");
        ASSERT_NE(file, nullptr);
        fwrite(bytes.data(), 1, bytes.size(), file);
        fclose(file);
    }
    RegisterCursor(149, ImageResource{folder + "/pen.cur", 32, 32, POINT{5, 7}});
    HWND frame = MakeX11Frame();
    ASSERT_NE(XOf(frame), 0u);
    RECT r;
    GetWindowRect(frame, &r);
    // A point inside the frame near its lower edge, away from the Play button, because the display
    // shows the cursor of the window under the pointer.
    MoveTo(POINT{(r.left + r.right) / 2, r.bottom - 20});
    // A module handle other than null asks for the program's own cursor; null would mean one of
    // the system's.
    HCURSOR pen = LoadCursorW((HINSTANCE)1, MAKEINTRESOURCEW(149));
    ASSERT_NE(pen, nullptr);
    std::optional<CursorPicture> shown;
    EXPECT_TRUE(WaitFor([&] {
        // Set again on each poll, since mouse messages handled by the pump can put the window's
        // usual cursor back.
        SetCursor(pen);
        shown = DisplayCursor(probe_);
        return shown && shown->width == 32 && shown->xhot == 5;
    }));
    ASSERT_TRUE(shown);
    if (!shown->pixels.empty()) {
        EXPECT_EQ(7, shown->yhot);
        // Row 10, column 3 lies in the left half and must be opaque black; column 28 lies in the
        // masked half and must have zero alpha. The mask to 32 bits ignores the upper part of the
        // unsigned long.
        EXPECT_EQ(0xFF000000ul, shown->pixels[10 * 32 + 3] & 0xFFFFFFFFul);  // black, shown
        EXPECT_EQ(0ul, shown->pixels[10 * 32 + 28] >> 24);                   // masked out
    }
    std::filesystem::remove_all(folder);
}

TEST_F(X11Display, TrayIconDocksWhenATrayManagerAppearsAndTakesADoubleClick) {
    HWND frame = MakeX11Frame();
    ASSERT_NE(XOf(frame), 0u);
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = frame;
    data.uID = 21;
    data.uFlags = NIF_MESSAGE | NIF_TIP;
    data.uCallbackMessage = WM_APP + 10;
    std::u16string tip = u"Melvanta";
    // The structure was zeroed, so the copied tip is already followed by its terminator.
    std::copy(tip.begin(), tip.end(), data.szTip);
    // No tray yet: the shell records the icon, which waits.
    ASSERT_TRUE(Shell_NotifyIconW(NIM_ADD, &data));
    Clear();
    // A tray manager of our own appears: it owns the tray selection, says so on
    // the root window and docks what asks.
    Window root = DefaultRootWindow(probe_);
    Window panel = XCreateSimpleWindow(probe_, root, 700, 0, 100, 24, 0, 0, 0);
    XMapWindow(probe_, panel);
    Atom selection = XInternAtom(probe_, "_NET_SYSTEM_TRAY_S0", False);
    // The selection is taken before the announcement, so a client that reacts to the message finds
    // the owner in place. The S0 in its name stands for screen 0.
    XSetSelectionOwner(probe_, selection, panel, CurrentTime);
    XEvent announce{};
    announce.xclient.type = ClientMessage;
    announce.xclient.window = root;
    announce.xclient.message_type = XInternAtom(probe_, "MANAGER", False);
    announce.xclient.format = 32;
    announce.xclient.data.l[0] = CurrentTime;
    announce.xclient.data.l[1] = (long)selection;
    announce.xclient.data.l[2] = (long)panel;
    // Sent to the root with StructureNotifyMask, the way selection managers announce themselves:
    // clients that selected these events on the root receive it.
    XSendEvent(probe_, root, False, StructureNotifyMask, &announce);
    XSync(probe_, False);
    Atom opcode = XInternAtom(probe_, "_NET_SYSTEM_TRAY_OPCODE", False);
    Window icon = 0;
    EXPECT_TRUE(WaitFor([&] {
        while (XPending(probe_)) {
            XEvent e;
            XNextEvent(probe_, &e);
            // Opcode 0 in the second item asks for docking, and the third item is the icon's
            // window. The request goes to the panel, which probe_ created, so it shows up in this
            // queue.
            if (e.type == ClientMessage && e.xclient.message_type == opcode &&
                e.xclient.data.l[1] == 0)
                icon = (Window)e.xclient.data.l[2];
        }
        return icon != 0;
    }));
    ASSERT_NE(icon, 0u);
    // Registering the same name again gives the same number in the whole session, so this is the
    // message the frame gets when a taskbar appears.
    UINT taskbarCreated = RegisterWindowMessageW(u"TaskbarCreated");
    EXPECT_TRUE(WaitFor([&] { return !MessagesOf(frame, {taskbarCreated}).empty(); }));
    // The manager's part of docking: the icon becomes a child of the panel at 2,1. The panel is at
    // 700,0, so the icon starts at 702,1 and the pointer goes to 713,12.
    XReparentWindow(probe_, icon, panel, 2, 1);
    XMapWindow(probe_, icon);
    XSync(probe_, False);
    MoveTo(POINT{700 + 2 + 11, 1 + 11});
    for (int i = 0; i < 2; ++i) {
        Button(1, true);
        Button(1, false);
    }
    // The callback message carries the icon's id in wParam and the mouse message in lParam.
    auto seen = [&](LPARAM mouse) {
        for (auto& s : Log())
            if (s.hwnd == frame && s.message == WM_APP + 10 && s.wParam == 21 && s.lParam == mouse)
                return true;
        return false;
    };
    EXPECT_TRUE(WaitFor([&] { return seen(WM_LBUTTONDBLCLK); }));
    // No wait is needed: the first press comes before the double click that has just been seen.
    EXPECT_TRUE(seen(WM_LBUTTONDOWN));

    // A note window of ours on the screen, found by the text it shows.
    auto noteShown = [&](const char* text) {
        Window rootOut = 0, parentOut = 0, *children = nullptr;
        unsigned count = 0;
        bool found = false;
        // Lists the root's direct children, which is where top-level windows are as long as
        // nothing has reparented them.
        if (!XQueryTree(probe_, root, &rootOut, &parentOut, &children, &count)) return false;
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            XWindowAttributes attributes{};
            if (XFetchName(probe_, children[i], &name) && name) {
                // The window must carry exactly this name, be visible and be override-redirect,
                // that is, placed by its creator without a window manager.
                found = std::strcmp(name, text) == 0 &&
                        XGetWindowAttributes(probe_, children[i], &attributes) &&
                        attributes.map_state == IsViewable && attributes.override_redirect;
                XFree(name);
            }
        }
        if (children) XFree(children);
        return found;
    };
    // The tip while the pointer rests on the icon, gone when it leaves.
    MoveTo(POINT{700 + 2 + 5, 1 + 5});
    MoveTo(POINT{700 + 2 + 11, 1 + 11});
    EXPECT_TRUE(WaitFor([&] { return noteShown("Melvanta"); }, "the tip beside the icon"));
    // A point outside both the panel and the frame, so the pointer has left the icon.
    MoveTo(POINT{300, 500});
    EXPECT_TRUE(WaitFor([&] { return !noteShown("Melvanta"); }, "the tip gone"));
    // A balloon shows its text until its time is up.
    data.uFlags = NIF_INFO;
    const std::u16string text = u"Recording stopped", title = u"Melvanta";
    // The flags now name the balloon alone, so this change does not touch the tip or the callback
    // message.
    std::copy(text.begin(), text.end(), data.szInfo);
    std::copy(title.begin(), title.end(), data.szInfoTitle);
    // In milliseconds, so the balloon has to vanish by itself after about 2 seconds, with no input
    // from the test.
    data.uTimeout = 2000;
    data.dwInfoFlags = NIIF_ERROR;
    ASSERT_TRUE(Shell_NotifyIconW(NIM_MODIFY, &data));
    EXPECT_TRUE(WaitFor([&] { return noteShown("Recording stopped"); }, "the balloon shown"));
    EXPECT_TRUE(WaitFor([&] { return !noteShown("Recording stopped"); }, "the balloon's time up"));
    EXPECT_TRUE(Shell_NotifyIconW(NIM_DELETE, &data));
    XDestroyWindow(probe_, panel);
}

TEST(UriLists, OnlyLocalFilesBecomePaths) {
    struct Case {
        const char* list;
        std::vector<std::u16string> paths;
    };
    // A path of 300 letters exceeds MAX_PATH, which is 260, and must be dropped. The string is a
    // local of its own because the case keeps just a pointer to its characters.
    std::string tooLong = "file:///" + std::string(300, 'a') + "\r\n";
    // Accepted are file addresses with no host or with localhost, ended by CR LF, by LF or by the
    // end of the text, with comment lines skipped. Left out are other schemes, other hosts, a
    // percent sign without two hex digits, an encoded null and the path that is too long.
    for (const Case& c : {
             Case{"file:///tmp/a%20b/%C3%A9.wav\r\n", {u"Z:\\tmp\\a b\\\u00e9.wav"}},
             Case{"file://localhost/tmp/x.mid\n# comment\nfile:///tmp/y.mid",
                  {u"Z:\\tmp\\x.mid", u"Z:\\tmp\\y.mid"}},
             Case{"http://example.com/x.wav\r\nftp://h/y\r\n", {}},
             Case{"file://other-host/tmp/x.wav\r\n", {}},
             Case{"file:///tmp/bad%zz.wav\r\nfile:///tmp/nul%00.wav\r\n", {}},
             Case{tooLong.c_str(), {}},
         })
        EXPECT_EQ(t::PathsFromUriList(c.list), c.paths) << c.list;
}
