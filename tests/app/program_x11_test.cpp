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

}  // namespace
