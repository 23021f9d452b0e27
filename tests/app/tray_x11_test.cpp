// The hidden program's tray icon on an Xvfb display with a tray manager of
// the test's own: a right-click on the docked icon opens the tray menu, and
// its "Exit" ends the program.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/globals.h"
#include "app/program_entry.h"
#include "app/x11_shell_fixture.h"
#include "platform/testing.h"
#include "support/hang_guard.h"
#include "unicode/utils/startup.h"

// Xlib after the platform's headers: its macros would break them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

namespace {

using shell_test::PumpUntil;

class TrayOnX11 : public shell_test::X11ShellTest {
protected:
    // Owns the tray selection on a panel of its own and tells the root
    // window, as a desktop's tray does.
    void BecomeTrayManager() {
        const Window root = DefaultRootWindow(probe_);
        panel_ = XCreateSimpleWindow(probe_, root, 600, 0, 100, 24, 0, 0, 0);
        XMapWindow(probe_, panel_);
        const Atom selection = XInternAtom(probe_, "_NET_SYSTEM_TRAY_S0", False);
        XSetSelectionOwner(probe_, selection, panel_, CurrentTime);
        XEvent announce{};
        announce.xclient.type = ClientMessage;
        announce.xclient.window = root;
        announce.xclient.message_type = XInternAtom(probe_, "MANAGER", False);
        announce.xclient.format = 32;
        announce.xclient.data.l[0] = CurrentTime;
        announce.xclient.data.l[1] = static_cast<long>(selection);
        announce.xclient.data.l[2] = static_cast<long>(panel_);
        XSendEvent(probe_, root, False, StructureNotifyMask, &announce);
        XSync(probe_, False);
    }
    // The window a dock request names, once one has come.
    Window DockRequest() {
        const Atom opcode = XInternAtom(probe_, "_NET_SYSTEM_TRAY_OPCODE", False);
        while (XPending(probe_)) {
            XEvent e;
            XNextEvent(probe_, &e);
            if (e.type == ClientMessage && e.xclient.message_type == opcode &&
                e.xclient.data.l[1] == 0)
                icon_ = static_cast<Window>(e.xclient.data.l[2]);
        }
        return icon_;
    }
    void TearDown() override {
        if (panel_) XDestroyWindow(probe_, panel_);
        XSync(probe_, False);
        X11ShellTest::TearDown();
    }

    Window panel_ = 0;
    Window icon_ = 0;
};

TEST_F(TrayOnX11, ARightClickOpensTheMenuAndExitEndsTheProgram) {
    BecomeTrayManager();
    Library_Startup();
    ASSERT_TRUE(StartUp(nullptr, "MIDIDriver", false));
    HWND frame = g_hwndFrame;
    EXPECT_FALSE(IsWindowVisible(frame)) << "a hidden start";
    ASSERT_TRUE(PumpUntil([&] { return DockRequest() != 0; })) << "the icon asks to dock";
    XReparentWindow(probe_, icon_, panel_, 2, 1);
    XMapWindow(probe_, icon_);
    XSync(probe_, False);

    // The user's hand: its own connection, as Xlib connections are not
    // shared between threads here.  It right-clicks the icon, waits for the
    // menu to appear and clicks its last item.
    const std::string display = server_.name();
    std::atomic<bool> menuSeen{false};
    std::thread hand([&] {
        Display* x = XOpenDisplay(display.c_str());
        if (!x) return;
        XTestFakeMotionEvent(x, -1, 600 + 2 + 11, 1 + 11, CurrentTime);
        XTestFakeButtonEvent(x, 3, True, CurrentTime);
        XTestFakeButtonEvent(x, 3, False, CurrentTime);
        XSync(x, False);
        // The pop-up menu window itself: a window another test of the process
        // left behind may also become viewable now.
        HWND menu = nullptr;
        test_wait::WaitFor(
            [&] {
                menu = FindWindowW(u"#32768", nullptr);
                if (!menu || !IsWindowVisible(menu)) return false;
                // A click sent before the server maps the menu goes to what is under it.
                XWindowAttributes attributes{};
                const Window shown = static_cast<Window>(platform::testing::X11WindowOf(menu));
                return shown && XGetWindowAttributes(x, shown, &attributes) &&
                       attributes.map_state == IsViewable;
            },
            "the tray menu appears", std::chrono::milliseconds(20));
        RECT area{};
        if (menu && GetWindowRect(menu, &area)) {
            menuSeen = true;
            XTestFakeMotionEvent(x, -1, (area.left + area.right) / 2, area.bottom - 6,
                                 CurrentTime);
            XTestFakeButtonEvent(x, 1, True, CurrentTime);
            XTestFakeButtonEvent(x, 1, False, CurrentTime);
            XSync(x, False);
        }
        XCloseDisplay(x);
    });
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(frame); })) << "Exit ends the program";
    hand.join();
    EXPECT_TRUE(menuSeen) << "the right-click opened the menu";
    ShutDown();
    Library_Shutdown();
}

}  // namespace
