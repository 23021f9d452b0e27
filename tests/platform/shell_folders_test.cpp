// Special folders from the XDG settings.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "platform/crt/internal/paths.h"
#include "platform/testing.h"
#include "platform/win32.h"

namespace {

namespace fs = std::filesystem;

class ShellFoldersTest : public ::testing::Test {
protected:
    // Environment variables belong to the whole process, so the three are saved here before being
    // changed and TearDown puts them back for the tests that follow.
    void SetUp() override {
        root_ = platform::testing::TestFolderHost();
        for (const char* name : {"HOME", "XDG_DATA_HOME", "XDG_CONFIG_HOME"}) {
            const char* value = std::getenv(name);
            // nullopt marks a variable that was not set at all, so TearDown can unset it again
            // instead of leaving it as an empty string.
            saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        }
        setenv("HOME", (root_ + "/home").c_str(), 1);
        unsetenv("XDG_DATA_HOME");
        setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
        fs::create_directories(root_ + "/home");
    }
    void TearDown() override {
        for (auto& [name, value] : saved_) {
            if (value) {
                setenv(name.c_str(), value->c_str(), 1);
            } else {
                unsetenv(name.c_str());
            }
        }
    }

    // Expected paths are written as host paths and passed through FromHostPath, so they can be
    // compared with the drive-letter form that the folder calls return.
    static std::u16string Shown(const std::string& host) {
        return platform::crt::FromHostPath(host);
    }

    // Opening the stream truncates the file, so each call replaces the previous setting. The
    // leading # line also makes the reader skip a comment before it reaches the entry.
    void WriteUserDirs(const std::string& line) {
        fs::create_directories(root_ + "/config");
        std::ofstream(root_ + "/config/user-dirs.dirs") << "# written by a test\n" << line << "\n";
    }

    std::string root_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(ShellFoldersTest, AppDataIsTheXdgDataFolder) {
    struct Case {
        const char* variable;  // null: unset
        std::string expected;
    };
    fs::create_directories(root_ + "/data");
    // "DATA" is a marker swapped for the test's own folder in the loop. The null and relative
    // cases both expect the fallback under HOME.
    const Case cases[] = {{"DATA", root_ + "/data"},
                          {nullptr, root_ + "/home/.local/share"},
                          {"relative/ignored", root_ + "/home/.local/share"}};
    for (const Case& c : cases) {
        if (!c.variable) {
            unsetenv("XDG_DATA_HOME");
        } else {
            // The temporary string lives until the end of this full expression, and setenv copies
            // the value, so passing its c_str() is valid.
            setenv("XDG_DATA_HOME",
                   std::string(c.variable) == "DATA" ? (root_ + "/data").c_str() : c.variable, 1);
        }
        // The junk text makes sure that a match below comes from the call and not from an earlier
        // round.
        char16_t path[MAX_PATH] = u"junk";
        EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, path),
                  S_OK);
        EXPECT_EQ(std::u16string(path), Shown(c.expected));
    }
    // A missing data folder is made private to the user, parents included.
    struct stat info {};
    // SetUp creates only /home, so this folder can exist only because the fallback cases above
    // made it.
    ASSERT_EQ(stat((root_ + "/home/.local/share").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(ShellFoldersTest, DocumentsFollowUserDirsAndReportAMissingFolderWithSFalse) {
    char16_t path[MAX_PATH];
    // No user-dirs.dirs: ~/Documents, which does not exist yet.
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path),
              S_FALSE);
    EXPECT_EQ(std::u16string(path), Shown(root_ + "/home/Documents"));
    // With FALSE the missing folder counts as failure; with TRUE it is created, which is why the
    // same query returns S_OK a few lines later instead of S_FALSE.
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_PERSONAL, FALSE));
    EXPECT_TRUE(SHGetSpecialFolderPathW(nullptr, path, CSIDL_PERSONAL, TRUE));
    EXPECT_TRUE(fs::is_directory(root_ + "/home/Documents"));
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path), S_OK);

    WriteUserDirs("XDG_DOCUMENTS_DIR=\"$HOME/Papiere\"");
    // Papiere does not exist beforehand either. The create flag is what turns the S_FALSE of a
    // missing folder into S_OK.
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL | CSIDL_FLAG_CREATE, nullptr, 0, path),
              S_OK);
    EXPECT_EQ(std::u16string(path), Shown(root_ + "/home/Papiere"));

    WriteUserDirs("XDG_DOCUMENTS_DIR=\"" + root_ + "/elsewhere\"");
    // S_FALSE still delivers the path: the buffer must hold the configured folder although nothing
    // exists there.
    EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_PERSONAL, nullptr, 0, path), S_FALSE);
    EXPECT_EQ(std::u16string(path), Shown(root_ + "/elsewhere"));
}

TEST_F(ShellFoldersTest, NarrowFormUsesTheAnsiCodePage) {
    // The name is UTF-8 on the host. The literal is split because "e" is a hex digit and would
    // otherwise be read as part of the \xA9 escape.
    fs::create_directories(root_ +
                           "/Donn\xC3\xA9"
                           "es");
    setenv("XDG_DATA_HOME",
           (root_ + "/Donn\xC3\xA9"
                    "es")
               .c_str(),
           1);
    char path[MAX_PATH];
    ASSERT_EQ(SHGetFolderPathA(nullptr, CSIDL_APPDATA, nullptr, 0, path), S_OK);
    const std::string text = path;
    // In the ANSI form the accented letter is one byte, so the name has 4 + 1 + 2 = 7 bytes,
    // against 8 in UTF-8.
    EXPECT_EQ(text.substr(text.size() - 7),
              "Donn\xE9"
              "es");
    EXPECT_EQ(text.substr(0, 3), "Z:\\");
}

TEST_F(ShellFoldersTest, UnknownFolderIsRefused) {
    char16_t path[MAX_PATH] = u"junk";
    EXPECT_EQ(SHGetFolderPathW(nullptr, 0x0026 /* program files */, nullptr, 0, path),
              E_INVALIDARG);
    // A refused call must also empty the buffer, so a caller that ignores the result does not go
    // on with old text.
    EXPECT_EQ(path[0], u'\0');
    EXPECT_FALSE(SHGetSpecialFolderPathW(nullptr, path, 0x0026, TRUE));
}

}  // namespace
