// The program itself (the melvanta binary beside the tests) on an Xvfb of
// its own with a private home: it starts, loads its resources (a name file it
// cannot load ends it with an error box instead of the frame), shows its
// frame, and the window manager's close request ends it with status 0, its
// settings saved and no backup left behind.  (File > "E&xit" through the
// keyboard is frame_x11_test.cpp's.)
#include "app/program_x11_fixture.h"

namespace {

using program_test::ProgramOnX11;
namespace fs = std::filesystem;

TEST_F(ProgramOnX11, StartsAndEndsCleanlyWithoutBackupOnCloseRequest) {
    {
        StartProgram();
        Window frame = 0;
        ASSERT_TRUE(WaitFor([&] { return (frame = Frame()) != 0; }))
            << "the frame shows (exit status " << status_ << ")";
        {
            XEvent close{};
            close.xclient.type = ClientMessage;
            close.xclient.window = frame;
            close.xclient.message_type = XInternAtom(probe_, "WM_PROTOCOLS", False);
            close.xclient.format = 32;
            close.xclient.data.l[0] =
                static_cast<long>(XInternAtom(probe_, "WM_DELETE_WINDOW", False));
            close.xclient.data.l[1] = CurrentTime;
            XSendEvent(probe_, frame, False, NoEventMask, &close);
            XFlush(probe_);
        }
        std::string box;
        ASSERT_TRUE(WaitForExitOrBox(&box)) << "the program ends without a box: " << box;
        ASSERT_TRUE(WIFEXITED(status_)) << status_;
        EXPECT_EQ(0, WEXITSTATUS(status_));
        EXPECT_FALSE(fs::exists(Shared("_MVBackupFile_")));
        EXPECT_FALSE(fs::exists(Shared("_BackupFile_")));
        EXPECT_TRUE(fs::exists(home_ + "/config/melvanta/registry.txt"))
            << "the settings are saved at the end";
    }
}

// Mapped top-level windows other than the frame, named or not (the About
// box has no caption).
int OtherTopWindows(Display* display, Window frame) {
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return -1;
    int others = 0;
    for (unsigned int i = 0; i < count; ++i) {
        XWindowAttributes attributes{};
        if (children[i] != frame && XGetWindowAttributes(display, children[i], &attributes) &&
            attributes.map_state == IsViewable && !attributes.override_redirect)
            ++others;
    }
    if (children) XFree(children);
    return others;
}

// Help > About opens the box; Escape, typed in the real window, closes it.
TEST_F(ProgramOnX11, AboutBoxClosesWithEscape) {
    StartProgram();
    Window frame = 0;
    ASSERT_TRUE(WaitFor([&] { return (frame = Frame()) != 0; })) << "the frame shows";
    ASSERT_TRUE(WaitFor([&] { return OtherTopWindows(probe_, frame) == 0; }));
    ASSERT_TRUE(WaitFor([&] {
        if (OtherTopWindows(probe_, frame) > 0) return true;
        Chord({XK_Alt_L, XK_h});
        Chord({XK_a});
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        return OtherTopWindows(probe_, frame) > 0;
    })) << "Help > About opens the box";
    Chord({XK_Escape});
    EXPECT_TRUE(WaitFor([&] { return OtherTopWindows(probe_, frame) == 0; }))
        << "Escape closes the About box";
}

}  // namespace
