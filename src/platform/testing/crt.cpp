#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <stdexcept>
#include <system_error>

#include "platform/crt/internal/paths.h"
#include "platform/testing.h"

namespace platform::testing {

namespace {

// The folder of the running test; empty when none was made since the last
// reset.  Guarded by FolderMutex (tests may make files from worker threads).
std::mutex& FolderMutex() {
    static std::mutex mutex;
    return mutex;
}
std::string& Folder() {
    static std::string folder;
    return folder;
}

void RemoveFolder() {
    std::lock_guard<std::mutex> lock(FolderMutex());
    if (Folder().empty()) return;
    std::error_code ignored;
    std::filesystem::remove_all(Folder(), ignored);  // removes links, never follows them
    Folder().clear();
}

struct FolderReset {
    FolderReset() { RegisterReset(RemoveFolder); }
} g_folderReset;

}  // namespace

std::string TestFolderHost() {
    std::lock_guard<std::mutex> lock(FolderMutex());
    if (Folder().empty()) {
        // The last test's folder goes at exit; registered after the statics it
        // uses, so it runs before they are destroyed.
        static const bool removedAtExit = std::atexit(RemoveFolder) == 0;
        (void)removedAtExit;
        const char* variable = std::getenv("TMPDIR");
        std::string pattern = std::string(variable && variable[0] == '/' ? variable : "/tmp") +
                              "/melvanta-test-XXXXXX";
        if (!mkdtemp(pattern.data()))
            throw std::runtime_error("cannot make a test folder in " + pattern);
        // The host temp folder may itself be reached through a link.
        Folder() = std::filesystem::canonical(pattern).string();
    }
    return Folder();
}

std::u16string TestFolder() {
    return platform::crt::FromHostPath(TestFolderHost());
}

}  // namespace platform::testing
