// A headless program run for the shell's tests: the user's folders inside the
// test's private folder, an in-memory registry, a roomy disk and the
// program's resources registered.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "app/frame_setup.h"
#include "app/globals.h"
#include "app/program_entry.h"
#include "app/shell_settings.h"
#include "platform/testing.h"
#include "render/render.h"
#include "score/score_session.h"
#include "unicode/utils/internal/testing.h"

namespace shell_test {

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        home_ = platform::testing::TestFolderHost();
        // A second SetUp within one test keeps the first one's saved values.
        if (saved_.empty())
            for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
                const char* old = getenv(name);
                saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
            }
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_DATA_HOME", (home_ + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (home_ + "/config").c_str(), 1);
        std::filesystem::create_directories(home_ + "/Documents");
        utils_internal::ForgetNotationProgram();
        platform::testing::SetDiskFreeSpace(uint64_t(1) << 30);
        RegisterProgramResources();
        // The program installs its music font once per run, into the Windows
        // folder every test has afresh.
        g_musicFontFound = g_fontInstallTried = 0;
        g_recentFileCount = 0;
        g_mainWindowPlacement = {};
        g_quit = 0;
    }
    void TearDown() override {
        utils_internal::ForgetNotationProgram();
        for (const auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
        saved_.clear();
    }

    // Linux path of a file in the shared work folder.
    std::string Shared(const std::string& name) const {
        return home_ + "/data/Orlevant/Orlevant Shared/" + name;
    }
    void MakeSharedFile(const std::string& name) {
        std::filesystem::create_directories(Shared(""));
        std::ofstream(Shared(name)) << "x";
    }
    bool SharedExists(const std::string& name) const {
        return std::filesystem::exists(Shared(name));
    }
    // The whole program with a quit message (wParam code) waiting after
    // start-up; -1 when start-up ended it at once.
    int Run(const char* commandLine, WPARAM code = 7) {
        if (!StartUp(nullptr, commandLine, false)) return -1;
        PostQuitMessage(static_cast<int>(code));
        const int result = static_cast<int>(RunMessageLoop());
        ShutDown();
        return result;
    }
    std::vector<std::u16string> BoxTexts() const {
        std::vector<std::u16string> texts;
        for (const auto& box : platform::testing::MessageBoxes()) texts.push_back(box.text);
        return texts;
    }

    std::string home_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace shell_test
