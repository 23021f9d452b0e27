// A private shared work folder for a test: a fresh temporary folder becomes
// the application-data folder (so SharedPath points into it), removed again
// afterwards.  Header-only.
#pragma once

#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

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

}  // namespace test_signals
