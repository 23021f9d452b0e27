// Shared paths and tree deletion, on a temporary folder tree.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testing.h"
#include "platform/win32.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/str.h"

namespace {

namespace fs = std::filesystem;

// Gives the temporary folder as a host path, for the std::filesystem calls that build and inspect
// the tree. Wide() names the same folder in the Windows form that the functions under test take,
// so a test creates files through one spelling and deletes them through the other.
fs::path Host() {
    return fs::path(platform::testing::TestFolderHost());
}
std::u16string Wide() {
    return platform::testing::TestFolder();
}

// Missing parent folders are created first because an output stream cannot create them. The
// temporary stream closes at the end of its statement, so the file is complete before the code
// under test runs.
void Touch(const fs::path& path) {
    fs::create_directories(path.parent_path());
    std::ofstream(path) << "x";
}

// Several tests overwrite the global g_appDataPath. TearDown puts it back even when a failed
// ASSERT ends a test early.
class Folders : public ::testing::Test {
protected:
    void SetUp() override { Text_Copy(saved_, MAX_PATH, g_appDataPath); }
    void TearDown() override { Text_Copy(g_appDataPath, MAX_PATH, saved_); }
    WCHAR saved_[MAX_PATH];
};

TEST_F(Folders, SharedPathAndResourcePath) {
    Text_Copy(g_appDataPath, MAX_PATH, u"Z:\\home\\u\\.local\\share\\Orlevant");
    WCHAR out[MAX_PATH];
    EXPECT_TRUE(SharedPath(out, u"Transfer.opt"));
    EXPECT_EQ(
        std::u16string(u"Z:\\home\\u\\.local\\share\\Orlevant\\Orlevant Shared\\Transfer.opt"),
        std::u16string(out));
    // An empty name yields the shared folder itself, with its closing backslash.
    EXPECT_TRUE(SharedPath(out, u""));
    EXPECT_EQ(std::u16string(u"Z:\\home\\u\\.local\\share\\Orlevant\\Orlevant Shared\\"),
              std::u16string(out));

    // The fixture does not cover g_startFolder, so it is saved and restored by hand. Just EXPECT
    // checks stand in between, so a failed one still reaches the restore.
    WCHAR startSaved[MAX_PATH];
    Text_Copy(startSaved, MAX_PATH, g_startFolder);
    Text_Copy(g_startFolder, MAX_PATH, u"Z:\\opt\\melvanta\\");
    EXPECT_TRUE(ResourceFilePath(out, u"idat"));
    EXPECT_EQ(std::u16string(u"Z:\\opt\\melvanta\\Resources\\idat"), std::u16string(out));
    Text_Copy(g_startFolder, MAX_PATH, startSaved);
}

TEST_F(Folders, SharedPathRefusesWhatWouldNotFit) {
    Text_Copy(g_appDataPath, MAX_PATH, u"Z:\\data\\Orlevant");
    const std::u16string longName(240, u'n');  // 17 + 17 + 240 characters > 259
    WCHAR out[MAX_PATH + 8];
    // This mark sits right behind the MAX_PATH characters that SharedPath may fill, so a write
    // past them would change it.
    out[MAX_PATH] = u'#';
    EXPECT_FALSE(SharedPath(out, longName.c_str()));
    EXPECT_EQ(u'\0', out[0]);
    EXPECT_EQ(u'#', out[MAX_PATH]);
    // The data folder takes 16 characters and "\Orlevant Shared\" takes 17, which leaves 259 - 33
    // = 226 for the longest name that still fits in MAX_PATH with its terminator.
    const std::u16string fits(259 - (Text_Length(g_appDataPath) + 17), u'n');
    EXPECT_TRUE(SharedPath(out, fits.c_str()));
    EXPECT_EQ(259, Text_Length(out));
}

// Folder_DeleteTree returns 0 after a successful deletion too, so the result alone cannot show a
// refusal. The surviving a.txt is the real evidence.
TEST_F(Folders, DeleteTreeRefusesDangerousPatterns) {
    Touch(Host() / "keep" / "a.txt");
    const std::u16string tooLong = Wide() + u"\\keep\\" + std::u16string(520, u'x') + u"*";
    // The cast gives the list one element type; a bare nullptr beside string literals would not
    // let the compiler deduce it.
    for (const WCHAR* pattern :
         {static_cast<const WCHAR*>(nullptr), u"", u"*", u"*\\keep\\whatever\\*", u"Z:\\*",
          u"Z:\\tmp\\a\\*", tooLong.c_str()})
        EXPECT_EQ(0, Folder_DeleteTree(pattern));
    EXPECT_TRUE(fs::exists(Host() / "keep" / "a.txt"));
}

TEST_F(Folders, DeleteTreeEmptiesTwoLevelsAndLeavesDotNamesAndTheFolder) {
    const fs::path root = Host() / "TDir0001";
    Touch(root / "a.dat");
    Touch(root / "Data0001" / "b.dat");
    // A folder can be removed only once it is empty, so Data0001 can vanish only if Deep and its
    // file went first.
    Touch(root / "Data0001" / "Deep" / "c.dat");
    Touch(root / "Data0002" / "d.dat");
    Touch(root / ".hidden");
    EXPECT_EQ(0, Folder_DeleteTree((Wide() + u"\\TDir0001\\*").c_str()));
    EXPECT_TRUE(fs::exists(root));
    EXPECT_TRUE(fs::exists(root / ".hidden"));
    EXPECT_FALSE(fs::exists(root / "a.dat"));
    EXPECT_FALSE(fs::exists(root / "Data0001"));
    EXPECT_FALSE(fs::exists(root / "Data0002"));
}

TEST_F(Folders, DeleteTreeByFilePatternTouchesOnlyMatches) {
    Touch(Host() / "TDir0001" / "x.dat");
    Touch(Host() / "TDir0002" / "y.dat");
    Touch(Host() / "Keep0001" / "z.dat");
    Touch(Host() / "TDirFile");
    EXPECT_EQ(0, Folder_DeleteTree((Wide() + u"\\tdir*").c_str()));  // case-insensitive
    EXPECT_FALSE(fs::exists(Host() / "TDir0001"));
    EXPECT_FALSE(fs::exists(Host() / "TDir0002"));
    EXPECT_FALSE(fs::exists(Host() / "TDirFile"));
    EXPECT_TRUE(fs::exists(Host() / "Keep0001" / "z.dat"));
}

TEST_F(Folders, DeleteTreeNeverFollowsASymbolicLink) {
    const fs::path outside = Host() / "outside";
    Touch(outside / "precious.dat");
    Touch(outside / "sub" / "also.dat");
    const fs::path root = Host() / "Undo";
    Touch(root / "step.dat");
    fs::create_directory_symlink(outside, root / "linkdir");
    fs::create_symlink(outside / "precious.dat", root / "linkfile");
    EXPECT_EQ(0, Folder_DeleteTree((Wide() + u"\\Undo\\*").c_str()));
    EXPECT_TRUE(fs::exists(outside / "precious.dat"));
    EXPECT_TRUE(fs::exists(outside / "sub" / "also.dat"));
    // symlink_status looks at the link itself. Plain exists() on the path would follow the link,
    // and would answer false for one that was left dangling.
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "linkdir")));
    EXPECT_FALSE(fs::exists(fs::symlink_status(root / "linkfile")));
    EXPECT_FALSE(fs::exists(root / "step.dat"));
}

TEST_F(Folders, DeleteTreeSkipsNamesThatWouldLeaveTheFolder) {
    // A Linux name may hold a backslash, which the Windows form reads as a
    // separator: "a\..\..\victim" joined to the folder would point elsewhere.
    Touch(Host() / "victim" / "file.dat");
    const fs::path root = Host() / "Scratch";
    // On the host this is one file name with backslashes in it. Read as a Windows path under
    // Scratch, "a\.." cancels out, the next ".." climbs to the test folder, and the result is the
    // victim folder.
    Touch(root / "a\\..\\..\\victim");
    Touch(root / "plain.dat");
    EXPECT_EQ(0, Folder_DeleteTree((Wide() + u"\\Scratch\\*").c_str()));
    EXPECT_TRUE(fs::exists(Host() / "victim" / "file.dat"));
    EXPECT_FALSE(fs::exists(root / "plain.dat"));
}

}  // namespace

namespace {

TEST_F(Folders, CreateSharedMakesTheTreeUnderTheApplicationDataFolder) {
    const char* saved = std::getenv("XDG_DATA_HOME");
    // The value is copied because the pointer from getenv may no longer be valid after setenv.
    const std::string savedValue = saved ? saved : "";
    setenv("XDG_DATA_HOME", platform::testing::TestFolderHost().c_str(), 1);
    Folder_CreateShared();
    Folder_CreateShared();  // a second run finds everything in place
    // The environment is restored before the checks, since the ASSERT below can leave the function
    // early.
    if (saved)
        setenv("XDG_DATA_HOME", savedValue.c_str(), 1);
    else
        unsetenv("XDG_DATA_HOME");

    EXPECT_EQ(Wide() + u"\\Orlevant", std::u16string(g_appDataPath));
    const fs::path shared = Host() / "Orlevant" / "Orlevant Shared";
    for (const char* folder : {"Saved", "PDF", "Transfers", "Working Documents", "VST"})
        EXPECT_TRUE(fs::is_directory(shared / folder)) << folder;
    WCHAR path[MAX_PATH];
    ASSERT_TRUE(SharedPath(path, u"Transfer.opt"));
    EXPECT_EQ(Wide() + u"\\Orlevant\\Orlevant Shared\\Transfer.opt", std::u16string(path));
}

TEST_F(Folders, OpenDocumentGoesToTheShell) {
    EXPECT_TRUE(OpenDocument(u"Z:\\opt\\melvanta\\Resources\\OMV Help.pdf"));
    const auto calls = platform::testing::ShellExecuteCalls();
    // The count must be an ASSERT: calls[0] below would be out of range on an empty list.
    ASSERT_EQ(1u, calls.size());
    EXPECT_EQ(u"open", calls[0].verb);
    EXPECT_EQ(u"Z:\\opt\\melvanta\\Resources\\OMV Help.pdf", calls[0].file);
    EXPECT_EQ(SW_SHOWDEFAULT, calls[0].show);
}

}  // namespace
