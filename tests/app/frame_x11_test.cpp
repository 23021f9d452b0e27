// The whole program on an Xvfb display of its own: a toolbar button clicked
// through XTest shows its pressed face on the screen and reaches its handler,
// and File > "E&xit" closes the program.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "app/interim_calls.h"
#include "app/shell_fixture.h"
#include "app/toolbars.h"
#include "platform/testing.h"
#include "support/xvfb_server.h"
#include "support/hang_guard.h"

// Xlib after the platform's headers: its macros would break them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <X11/extensions/XTest.h>

namespace {

namespace t = platform::testing;

bool PumpUntil(const std::function<bool()>& done) {
    // A hang guard only: a busy machine may take long, a lost event never comes.
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(test_wait::kHangGuardMs);
    while (std::chrono::steady_clock::now() < until) {
        t::PumpMessages();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    t::PumpMessages();
    return done();
}

class FrameOnX11 : public shell_test::ShellTest {
protected:
    static test_support::XvfbServer server_;

    static void SetUpTestSuite() {
        std::string error;
        ASSERT_TRUE(server_.Start(&error, "1024x768x24")) << error;
    }
    static void TearDownTestSuite() { server_.Stop(); }

    void SetUp() override {
        ASSERT_FALSE(server_.name().empty());
        std::string error;
        bool opened = false;
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(test_wait::kHangGuardMs);
        while (!opened && std::chrono::steady_clock::now() < until) {
            opened = t::UseX11Display(server_.name(), &error);
            if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(opened) << error;
        probe_ = XOpenDisplay(server_.name().c_str());
        ASSERT_NE(nullptr, probe_);
        ShellTest::SetUp();
    }
    void TearDown() override {
        ShellTest::TearDown();
        t::UseHeadlessDisplay();
        if (probe_) XCloseDisplay(probe_);
    }

    uint32_t ScreenPixel(int x, int y) {
        XImage* image =
            XGetImage(probe_, DefaultRootWindow(probe_), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0xFFFFFFFF;
        const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }
    void Button(bool down, POINT at) {
        XTestFakeMotionEvent(probe_, -1, at.x, at.y, CurrentTime);
        XTestFakeButtonEvent(probe_, 1, down ? True : False, CurrentTime);
        XFlush(probe_);
    }

    void Key(KeySym symbol, bool down) {
        XTestFakeKeyEvent(probe_, XKeysymToKeycode(probe_, symbol), down ? True : False,
                          CurrentTime);
        XFlush(probe_);
    }

    Display* probe_ = nullptr;
};

test_support::XvfbServer FrameOnX11::server_;

TEST_F(FrameOnX11, ToolbarClickShowsThePressedFaceAndExitClosesTheProgram) {
    ASSERT_TRUE(StartUp(nullptr, "", false));
    HWND frame = g_hwndFrame;
    ASSERT_TRUE(PumpUntil([&] {
        XWindowAttributes attributes{};
        const Window window = static_cast<Window>(t::X11WindowOf(frame));
        return window && XGetWindowAttributes(probe_, window, &attributes) &&
               attributes.map_state == IsViewable;
    }));
    InterimCalls().clear();
    const ToolbarButton& open = g_frameToolbarButtons[0];
    ASSERT_EQ(40017, open.command);
    POINT at{open.x + open.width - 3, open.y + 2};
    ClientToScreen(g_hwndFrameToolbar, &at);
    Button(true, at);
    ASSERT_TRUE(PumpUntil([&] { return open.state == kButtonPressed; }));
    // The pressed face's top rows are its darker blue, the flat strip's grey
    // is not.
    uint32_t pixel = 0;
    const bool sunk = PumpUntil([&] {
        pixel = ScreenPixel(at.x, at.y);
        const int r = (pixel >> 16) & 255, g = (pixel >> 8) & 255, b = pixel & 255;
        return b > r + 15 && b > g + 5 && r < 200;
    });
    EXPECT_TRUE(sunk) << std::hex << pixel;
    // The command opens the Open dialog, modal on this thread: a second
    // thread finds it (shown and owned by the frame: earlier tests of the
    // same process may have left other windows of that name) and cancels it
    // as the user would, again until it has gone, as a dialog still being
    // made may not take the first cancel.
    std::atomic<bool> dialogShown{false};
    std::thread answer([&] {
        struct Search {
            HWND owner;
            HWND found;
        };
        const auto findOpen = [](HWND window, LPARAM param) -> BOOL {
            auto* search = reinterpret_cast<Search*>(param);
            WCHAR text[16] = {};
            GetWindowTextW(window, text, 16);
            if (std::u16string(text) != u"Open" || !IsWindowVisible(window) ||
                GetWindow(window, GW_OWNER) != search->owner)
                return TRUE;
            search->found = window;
            return FALSE;
        };
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(test_wait::kHangGuardMs);
        while (std::chrono::steady_clock::now() < until) {
            Search search{frame, nullptr};
            EnumWindows(findOpen, reinterpret_cast<LPARAM>(&search));
            if (search.found) {
                dialogShown = true;
                PostMessageW(search.found, WM_COMMAND, IDCANCEL, 0);
            } else if (dialogShown) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    Button(false, at);
    EXPECT_TRUE(PumpUntil([&] { return dialogShown.load(); }))
        << "the button's command reaches the Open dialog";
    answer.join();
    EXPECT_EQ(kButtonNormal, open.state);

    // File > "E&xit" from the keyboard: Alt+F opens the menu, X chooses.  The
    // keys queue in the server; the menu loop reads them in order.
    Key(XK_Alt_L, true);
    Key(XK_f, true);
    Key(XK_f, false);
    Key(XK_Alt_L, false);
    Key(XK_x, true);
    Key(XK_x, false);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(frame); })) << "File > Exit closes the frame";
    MSG message;
    EXPECT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) ||
                g_hwndFrame == nullptr || !IsWindow(g_hwndFrame));
    ShutDown();
}

}  // namespace
