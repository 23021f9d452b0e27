// The program itself (the melvanta binary beside the tests) on an Xvfb of
// its own with a private home, driven from outside as a user drives it:
// XTest keys and clicks, top-level windows found by their titles.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "support/hang_guard.h"
#include "support/xvfb_server.h"

// Xlib last: its macros would break other headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

extern char** environ;

namespace program_test {

namespace fs = std::filesystem;

struct TopWindow {
    Window window;
    std::string name;
};

// A window may go between listing it and asking about it; Xlib's default
// handler would end the test process for that.
inline int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

inline std::vector<TopWindow> MappedTopWindows(Display* display) {
    std::vector<TopWindow> found;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return found;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (!XGetWindowAttributes(display, children[i], &attributes) ||
            attributes.map_state != IsViewable)
            continue;
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            found.push_back({children[i], name});
            XFree(name);
        }
    }
    if (children) XFree(children);
    return found;
}

class ProgramOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(server_.Start(&error, "1024x768x24")) << error;
        char pattern[] = "/tmp/melvanta-home-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        home_ = pattern;
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(test_wait::kHangGuardMs);
        while (!(probe_ = XOpenDisplay(server_.name().c_str())) &&
               std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_NE(nullptr, probe_);
        XSetErrorHandler(IgnoreXError);
    }
    void TearDown() override {
        if (program_ > 0) {
            kill(program_, SIGKILL);
            waitpid(program_, nullptr, 0);
        }
        if (probe_) XCloseDisplay(probe_);
        server_.Stop();
        std::error_code ignored;
        fs::remove_all(home_, ignored);
    }

    void StartProgram() {
        const std::string program =
            (fs::read_symlink("/proc/self/exe").parent_path() / "melvanta").string();
        ASSERT_TRUE(fs::exists(program)) << program;
        std::vector<std::string> environment = {
            "DISPLAY=" + server_.name(),
            "HOME=" + home_,
            "XDG_CONFIG_HOME=" + home_ + "/config",
            "XDG_DATA_HOME=" + home_ + "/data",
        };
        for (char** entry = environ; *entry; ++entry)
            for (const char* kept : {"PATH=", "LANG=", "TMPDIR="})
                if (std::strncmp(*entry, kept, std::strlen(kept)) == 0)
                    environment.push_back(*entry);
        std::vector<char*> envp;
        for (std::string& entry : environment) envp.push_back(entry.data());
        envp.push_back(nullptr);
        char* argv[] = {const_cast<char*>(program.c_str()), nullptr};
        ASSERT_EQ(0, posix_spawn(&program_, program.c_str(), nullptr, nullptr, argv, envp.data()));
    }

    // False when the program ended first or the hang guard ran out.
    bool WaitFor(const std::function<bool()>& done) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(test_wait::kHangGuardMs);
        while (std::chrono::steady_clock::now() < until) {
            if (done()) return true;
            if (Exited()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    // Until the program ends, or a box shows (such as a name file that cannot
    // be opened) that would wait for an answer which never comes.
    bool WaitForExitOrBox(std::string* box) {
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(test_wait::kHangGuardMs);
        while (!Exited() && std::chrono::steady_clock::now() < until) {
            *box = BoxShown();
            if (!box->empty()) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return program_ == 0;
    }
    std::string BoxShown() {
        for (const TopWindow& top : MappedTopWindows(probe_))
            if (top.name.find(" from Orlevant Melvanta") != std::string::npos) return top.name;
        return "";
    }
    bool Exited() {
        if (program_ <= 0) return true;
        int status = 0;
        if (waitpid(program_, &status, WNOHANG) != program_) return false;
        program_ = 0;
        status_ = status;
        return true;
    }
    Window Frame() {
        for (const TopWindow& top : MappedTopWindows(probe_))
            if (top.name == "Orlevant Melvanta") return top.window;
        return 0;
    }
    std::string Shared(const std::string& name) const {
        return home_ + "/data/Orlevant/Orlevant Shared/" + name;
    }

    // The keys pressed in order and released in reverse: a chord.
    void Chord(std::initializer_list<KeySym> keys) {
        for (KeySym key : keys)
            XTestFakeKeyEvent(probe_, XKeysymToKeycode(probe_, key), True, CurrentTime);
        for (auto key = std::rbegin(keys); key != std::rend(keys); ++key)
            XTestFakeKeyEvent(probe_, XKeysymToKeycode(probe_, *key), False, CurrentTime);
        XFlush(probe_);
    }
    // Text typed key by key on a US layout (shift for capitals and ':').
    void Type(const std::string& text) {
        for (char c : text) {
            KeySym key = static_cast<unsigned char>(c);
            bool shift = false;
            if (c >= 'A' && c <= 'Z') {
                key = XK_a + (c - 'A');
                shift = true;
            } else if (c == ':') {
                key = XK_colon;
                shift = true;
            } else if (c == '_') {
                key = XK_underscore;
                shift = true;
            } else if (c == '\\') {
                key = XK_backslash;
            }
            if (shift)
                Chord({XK_Shift_L, key});
            else
                Chord({key});
        }
    }
    // Whether a drop-down menu shows (an override-redirect window).
    bool MenuShown() {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        bool shown = false;
        if (!XQueryTree(probe_, DefaultRootWindow(probe_), &root, &parent, &children, &count))
            return false;
        for (unsigned int i = 0; i < count && !shown; ++i) {
            XWindowAttributes attributes{};
            shown = XGetWindowAttributes(probe_, children[i], &attributes) &&
                    attributes.map_state == IsViewable && attributes.override_redirect;
        }
        if (children) XFree(children);
        return shown;
    }
    // A shown top-level window of that title; 0 none.
    Window Shown(const std::string& title) {
        for (const TopWindow& top : MappedTopWindows(probe_))
            if (top.name == title) return top.window;
        return 0;
    }

    test_support::XvfbServer server_;
    Display* probe_ = nullptr;
    std::string home_;
    pid_t program_ = 0;
    int status_ = -1;
};

}  // namespace program_test
