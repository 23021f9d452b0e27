// A private shared work folder for a test: a fresh temporary folder becomes
// the application-data folder (so SharedPath points into it), removed again
// afterwards.  Header-only.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "platform/testing.h"
#include "platform/win32.h"
#include "support/signals.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/str.h"

namespace test_signals {

class TempSharedFolder {
public:
    TempSharedFolder() {
        char pattern[] = "/tmp/melvanta-test-XXXXXX";
        root_ = mkdtemp(pattern);
        std::filesystem::create_directories(shared());
        Text_Copy(g_appDataPath, MAX_PATH, SystemPath(root_ + "/Orlevant").c_str());
    }
    ~TempSharedFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    TempSharedFolder(const TempSharedFolder&) = delete;
    TempSharedFolder& operator=(const TempSharedFolder&) = delete;

    // Linux path of the shared folder and of a file in it.
    std::string shared() const { return root_ + "/Orlevant/Orlevant Shared"; }
    std::string file(const std::string& name) const { return shared() + "/" + name; }
    std::string root() const { return root_; }

private:
    std::string root_;
};

// The platform's per-test folder as the application-data folder, with its
// shared work folder made (removed with the test folder).
inline void UseTestFolderAsAppData() {
    const std::u16string appData = platform::testing::TestFolder() + u"\\Orlevant";
    _wmkdir(appData.c_str());
    _wmkdir((appData + u"\\Orlevant Shared").c_str());
    Text_Copy(g_appDataPath, MAX_PATH, appData.c_str());
}

}  // namespace test_signals
