#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "platform/crt/internal/paths.h"
#include "platform/user/x11/x11_presenter.h"

namespace {

using platform::user::x11::FolderOfPathExists;

// Saving into a folder that is not there is refused in the dialog, before the
// program looks for disk space on it or tries to write there.
TEST(FileDialogPaths, OnlyANameInAnExistingFolderPasses) {
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "melvanta-dialog-paths";
    std::filesystem::create_directories(folder / "sub");
    std::FILE* plain = std::fopen((folder / "plain").c_str(), "w");
    ASSERT_NE(plain, nullptr);
    std::fclose(plain);
    const std::u16string shown = platform::crt::FromHostPath(folder.string());
    struct Case {
        std::u16string path;
        bool passes;
    } cases[] = {
        {shown + u"\\new.omv", true},           {shown + u"\\sub\\new.omv", true},
        {shown + u"\\missing\\new.omv", false}, {shown + u"\\sub\\missing\\new.omv", false},
        {shown + u"\\plain\\new.omv", false},   {u"Z:\\top-level.omv", true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(FolderOfPathExists(c.path), c.passes)
            << std::string(c.path.begin(), c.path.end());
    std::filesystem::remove_all(folder);
}

}  // namespace
