// A tool's run cut short by a signal leaves none of the paths it registered;
// a run that ends by itself keeps its outputs and gives its exit status.
#include "platform/tool_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;

class ToolRun : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tool-run-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }

    // Runs RunTool in a child process of the test; the work registers a
    // private folder with a file in it and a half-written output, and then
    // does what `then` says.  Returns the child's status and, when signal is
    // not 0, sends it to the child once the work is under way.
    int RunCutShort(int signal, const std::function<int()>& then) {
        const std::string ready = root_ + "/ready";
        const pid_t child = fork();
        if (child == 0) {
            setenv("TMPDIR", root_.c_str(), 1);
            _exit(platform::RunTool([&] {
                const std::string folder = platform::MakeToolTemporaryFolder("work");
                std::ofstream(folder + "/inside.dat") << "work";
                platform::RemoveIfCutShort(root_ + "/out.txt~new");
                std::ofstream(root_ + "/out.txt~new") << "half";
                std::ofstream(ready) << "";
                return then();
            }));
        }
        while (signal && !fs::exists(ready))
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        if (signal) kill(child, signal);
        int status = 0;
        waitpid(child, &status, 0);
        return status;
    }
    bool LeftBehind() const {
        std::error_code ignored;
        for (const auto& entry : fs::directory_iterator(root_, ignored)) {
            const std::string name = entry.path().filename().string();
            if (name.rfind("work.", 0) == 0 || name == "out.txt~new") return true;
        }
        return false;
    }

    std::string root_;
};

TEST_F(ToolRun, EachStopSignalRemovesWhatTheWorkRegistered) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const int status = RunCutShort(signal, [] {
            pause();
            return 0;
        });
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << "ends by the signal";
        EXPECT_FALSE(LeftBehind());
    }
}

TEST_F(ToolRun, WorkKilledOutrightIsCleanedUpAfter) {
    const int status = RunCutShort(0, [] {
        raise(SIGKILL);
        return 0;
    });
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_FALSE(LeftBehind());
}

TEST_F(ToolRun, AFileAnotherWriterHoldsIsLeftToIt) {
    // Another save of the same output, under way when the run is killed.
    const std::string held = root_ + "/out.txt~new2";
    std::ofstream(held) << "theirs";
    const int descriptor = open(held.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(descriptor, 0);
    ASSERT_EQ(flock(descriptor, LOCK_EX), 0);
    RunCutShort(0, [&] {
        platform::RemoveIfCutShort(held);
        raise(SIGKILL);
        return 0;
    });
    EXPECT_TRUE(fs::exists(held));
    EXPECT_FALSE(LeftBehind());
    close(descriptor);
}

TEST_F(ToolRun, AFinishedRunKeepsItsFilesAndExitStatus) {
    const int status = RunCutShort(0, [] { return 3; });
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 3);
    EXPECT_TRUE(fs::exists(root_ + "/out.txt~new"));
}

}  // namespace
