// A shell test on an Xvfb display of its own: the suite starts the server,
// each test opens the program's display on it and a probe connection of the
// test's own for XTest input and screen pixels.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>

#include "app/shell_fixture.h"
#include "platform/testing.h"
#include "support/hang_guard.h"
#include "support/xvfb_server.h"

// Xlib after the platform's headers: its macros would break them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace shell_test {

// Pumps the calling thread's messages until done() holds; a hang guard only:
// a busy machine may take long, a lost event never comes.
inline bool PumpUntil(const std::function<bool()>& done) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(test_wait::kHangGuardMs);
    while (std::chrono::steady_clock::now() < until) {
        platform::testing::PumpMessages();
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    platform::testing::PumpMessages();
    return done();
}

// Input from a thread of the test's own while the program's real main loop
// (accelerators included) runs on the test's main thread.  Its own display
// connection: Xlib connections are not shared between threads here.
class Operator {
public:
    explicit Operator(const std::string& display) : display_(XOpenDisplay(display.c_str())) {}
    ~Operator() {
        if (display_) XCloseDisplay(display_);
    }
    Operator(const Operator&) = delete;
    Operator& operator=(const Operator&) = delete;
    bool ok() const { return display_ != nullptr; }
    void Click(POINT at) {
        XTestFakeMotionEvent(display_, -1, at.x, at.y, CurrentTime);
        XTestFakeButtonEvent(display_, 1, True, CurrentTime);
        XTestFakeButtonEvent(display_, 1, False, CurrentTime);
        XFlush(display_);
    }
    void MoveTo(POINT at) {
        XTestFakeMotionEvent(display_, -1, at.x, at.y, CurrentTime);
        XFlush(display_);
    }
    // The keys pressed in order and released in reverse: a chord.
    void Chord(std::initializer_list<KeySym> keys) {
        for (KeySym key : keys)
            XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, key), True, CurrentTime);
        for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
            XTestFakeKeyEvent(display_, XKeysymToKeycode(display_, *key), False, CurrentTime);
        XFlush(display_);
    }

private:
    Display* display_;
};

inline POINT CentreOnScreen(HWND window) {
    RECT r{};
    GetWindowRect(window, &r);
    return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
}

// Polls off the main thread; a hang guard only.
inline bool WaitUntil(const std::function<bool()>& done) {
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(test_wait::kHangGuardMs);
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
}

// A shown top-level window of that title owned by owner (earlier tests of the
// same process may have left other windows of that name); null none.
inline HWND FindShownOwnedWindow(HWND owner, const std::u16string& title) {
    struct Search {
        HWND owner;
        const std::u16string* title;
        HWND found;
    } search{owner, &title, nullptr};
    EnumWindows(
        [](HWND window, LPARAM param) -> BOOL {
            auto* s = reinterpret_cast<Search*>(param);
            WCHAR text[128] = {};
            GetWindowTextW(window, text, 128);
            if (std::u16string(text) != *s->title || !IsWindowVisible(window) ||
                GetWindow(window, GW_OWNER) != s->owner)
                return TRUE;
            s->found = window;
            return FALSE;
        },
        reinterpret_cast<LPARAM>(&search));
    return search.found;
}

class X11ShellTest : public ShellTest {
protected:
    static inline test_support::XvfbServer server_;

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
            opened = platform::testing::UseX11Display(server_.name(), &error);
            if (!opened) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(opened) << error;
        probe_ = XOpenDisplay(server_.name().c_str());
        ASSERT_NE(nullptr, probe_);
        ShellTest::SetUp();
    }
    void TearDown() override {
        ShellTest::TearDown();
        platform::testing::UseHeadlessDisplay();
        if (probe_) XCloseDisplay(probe_);
    }

    // The screen's pixel as 0xRRGGBB.
    uint32_t ScreenPixel(int x, int y) {
        XImage* image =
            XGetImage(probe_, DefaultRootWindow(probe_), x, y, 1, 1, AllPlanes, ZPixmap);
        if (!image) return 0xFFFFFFFF;
        const uint32_t pixel = static_cast<uint32_t>(XGetPixel(image, 0, 0)) & 0xFFFFFF;
        XDestroyImage(image);
        return pixel;
    }
    // Whether the program's window is mapped and viewable on the server.
    bool Viewable(HWND window) {
        XWindowAttributes attributes{};
        const Window x11 = static_cast<Window>(platform::testing::X11WindowOf(window));
        return x11 && XGetWindowAttributes(probe_, x11, &attributes) &&
               attributes.map_state == IsViewable;
    }

    Display* probe_ = nullptr;
};

}  // namespace shell_test
