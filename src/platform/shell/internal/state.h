// Recorded state of the shell module, read by its test controls.
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/testing/shell.h"
#include "platform/win32/shell.h"

namespace platform::shell::internal {

struct ShellState {
    std::mutex mutex;
    bool runForReal = true;  // tests turn it off at reset
    std::vector<testing::ShellExecuteCall> executeCalls;

    bool trayAvailable = true;
    std::vector<testing::TrayIcon> trayIcons;
    std::vector<testing::TrayBalloon> balloons;

    std::map<uintptr_t, std::vector<std::u16string>> drops;
    uintptr_t nextDrop = 0xD000;

    std::map<std::u16string, VS_FIXEDFILEINFO> versions;  // by VersionKey
};

// The one shell state of the process (owner: testing/shell.cpp); guarded by
// its mutex; any thread.
ShellState& GlobalShellState();

// Key of a path (Windows or host form) in the version table: the full
// Windows form in upper case.
std::u16string VersionKey(const std::u16string& path);

}  // namespace platform::shell::internal
