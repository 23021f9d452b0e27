// The Z: drive mapping, the current directory and path splitting.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>

#include "crt_test_text.h"
#include "platform/crt/internal/paths.h"
#include "platform/testing.h"
#include "platform/win32.h"

namespace {

using platform::crt::FromHostPath;
using platform::crt::ToHostPath;

using crt_test::LastError;

// Checks how Windows paths become host paths and back, with drive Z: standing for the host's root.
// The fixture keeps one test folder in both spellings, and tests create real entries in it because
// case is resolved against what is on the disk. ToHostPath gives an empty optional for a refused
// path and leaves the reason in LastError and errno. Further tests cover the current directory,
// the length limit, full and split paths, and the reset that undoes a test's changes.
class CrtPaths : public ::testing::Test {
protected:
    void SetUp() override {
        host_ = platform::testing::TestFolderHost();
        root_ = platform::testing::TestFolder();
    }
    void MakeFolder(const std::string& relative) {
        ASSERT_EQ(mkdir((host_ + "/" + relative).c_str(), 0777), 0);
    }
    void MakeFile(const std::string& relative, const std::string& content = "x") {
        std::ofstream(host_ + "/" + relative, std::ios::binary) << content;
    }
    std::string host_;
    std::u16string root_;
};

TEST_F(CrtPaths, HostPathsAreDriveZWithBackslashes) {
    EXPECT_EQ(FromHostPath("/home/u/a.wav"), u"Z:\\home\\u\\a.wav");
    // The root keeps its backslash, since "Z:" alone would mean something else, while /home/u/
    // below loses its trailing one.
    EXPECT_EQ(FromHostPath("/"), u"Z:\\");
    EXPECT_EQ(FromHostPath("/home/u/"), u"Z:\\home\\u");
    EXPECT_EQ(FromHostPath("/tmp/\xC3\xA9t\xC3\xA9"), u"Z:\\tmp\\\u00E9t\u00E9");

    // Dots are resolved in the text alone, without the folders having to exist. In
    // Z:\nowhere\.\x\..\y\\z the "." drops out, ".." takes x away and the doubled backslash counts
    // as one, which leaves /nowhere/y/z.
    struct Case {
        const char16_t* windows;
        const char* host;
    };
    // Paths that do not exist keep the case they were given.
    const Case cases[] = {
        {u"Z:\\home\\u\\a.wav", "/home/u/a.wav"},
        {u"z:\\Nowhere\\A.WAV", "/Nowhere/A.WAV"},
        {u"Z:/nowhere/mixed\\slashes", "/nowhere/mixed/slashes"},
        {u"Z:\\", "/"},
        {u"Z:\\nowhere\\.\\x\\..\\y\\\\z", "/nowhere/y/z"},
        {u"Z:\\..\\..\\nowhere", "/nowhere"},     // ".." stops at the root
        {u"\\nowhere\\Maker", "/nowhere/Maker"},  // root of the current drive, Z:
        {u"Z:\\nowhere\\\u00E9\U0001F3B5", "/nowhere/\xC3\xA9\xF0\x9F\x8E\xB5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        // value_or turns a refusal into a visible mismatch instead of an exception or an
        // unreadable failure.
        EXPECT_EQ(ToHostPath(c.windows).value_or("<refused>"), c.host);
    }
}

// What the user reads: paths of the system's form in host form, nothing else
// touched.
TEST(CrtShownPaths, MessagesAndPathsShowTheHostForm) {
    // Swapping all backslashes would be wrong, as a\b and C:\x must keep theirs. Yet one text may
    // hold several paths, and each of them has to change.
    struct Case {
        const char16_t* text;
        const char16_t* shown;
    } cases[] = {
        {u"Z:\\home\\u\\melody.wav", u"/home/u/melody.wav"},
        {u"Z:\\", u"/"},
        {u"z:\\tmp\\a b.wav", u"/tmp/a b.wav"},
        {u"Could not open Z:\\home\\u\\take one.wav\r\nCheck it.",
         u"Could not open /home/u/take one.wav\r\nCheck it."},
        {u"\"Z:\\a\\b.omv\" and \"Z:\\c\\d.opt\"", u"\"/a/b.omv\" and \"/c/d.opt\""},
        {u"Z:\\one\nZ:\\two", u"/one\n/two"},
        // Not a path of the system's form: inside a word, another drive, no backslash.
        {u"XYZ:\\abc", u"XYZ:\\abc"},
        {u"C:\\x", u"C:\\x"},
        {u"Z: is the drive", u"Z: is the drive"},
        {u"a\\b", u"a\\b"},
        {u"", u""},
    };
    for (const Case& c : cases) EXPECT_EQ(platform::crt::ShownText(c.text), c.shown);
    // ShownPath is given a path and not a message; a bare name without the drive passes through
    // unchanged.
    EXPECT_EQ(platform::crt::ShownPath(u"Z:\\home\\u"), u"/home/u");
    EXPECT_EQ(platform::crt::ShownPath(u"melody.wav"), u"melody.wav");
}

TEST_F(CrtPaths, RelativePathsFollowTheCurrentDirectory) {
    MakeFolder("Work");
    ASSERT_TRUE(SetCurrentDirectoryW((root_ + u"\\work").c_str()));  // found ignoring case
    char16_t current[MAX_PATH];
    // The five extra characters are the backslash and "Work". The directory was set as "work" but
    // is reported in the case found on disk.
    ASSERT_EQ(GetCurrentDirectoryW(MAX_PATH, current), root_.size() + 5);
    EXPECT_EQ(std::u16string(current), root_ + u"\\Work");

    EXPECT_EQ(ToHostPath(u"a.wav").value_or(""), host_ + "/Work/a.wav");
    EXPECT_EQ(ToHostPath(u"..\\b.wav").value_or(""), host_ + "/b.wav");
    EXPECT_EQ(ToHostPath(u"Z:c.wav").value_or(""), host_ + "/Work/c.wav");  // drive-relative

    // The buffer protocol: too small gives the size needed with the terminator.
    char16_t small[4];
    // On success the length leaves out the terminator, but the size asked for includes it, hence 6
    // here against 5 above.
    EXPECT_EQ(GetCurrentDirectoryW(4, small), root_.size() + 6);
    EXPECT_EQ(GetCurrentDirectoryW(0, nullptr), root_.size() + 6);

    EXPECT_FALSE(SetCurrentDirectoryW((root_ + u"\\missing").c_str()));
    EXPECT_EQ(LastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
    MakeFile("plain");
    // The entry exists but is a file, so the error differs from that of a missing name.
    EXPECT_FALSE(SetCurrentDirectoryW((root_ + u"\\plain").c_str()));
    EXPECT_EQ(LastError(), static_cast<DWORD>(ERROR_DIRECTORY));
}

TEST_F(CrtPaths, MissingComponentsAreFoundIgnoringCase) {
    MakeFolder("Data");
    MakeFolder("Data/Sub");
    MakeFile("Data/Sub/File.TXT", "content");
    MakeFile("Data/\xC3\x89t\xC3\xA9.wav");  // Été.wav

    // Each component is matched on its own, so DATA finds Data and sub finds Sub. The next check
    // shows that accented letters ignore case as well.
    EXPECT_EQ(ToHostPath(root_ + u"\\DATA\\sub\\file.txt").value_or(""),
              host_ + "/Data/Sub/File.TXT");
    EXPECT_EQ(ToHostPath(root_ + u"\\data\\\u00E9T\u00C9.WAV").value_or(""),
              host_ + "/Data/\xC3\x89t\xC3\xA9.wav");
    // A new name lands in the existing folder, under the case it was given.
    EXPECT_EQ(ToHostPath(root_ + u"\\data\\SUB\\New.txt").value_or(""),
              host_ + "/Data/Sub/New.txt");
    // From the first missing component on, the rest is taken as given, while "data" before it
    // still becomes Data.
    EXPECT_EQ(ToHostPath(root_ + u"\\data\\Gone\\New.txt").value_or(""),
              host_ + "/Data/Gone/New.txt");

    // The exact case wins when both exist.
    MakeFile("Data/sub");
    EXPECT_EQ(ToHostPath(root_ + u"\\Data\\sub").value_or(""), host_ + "/Data/sub");
    // SUB matches neither entry exactly, so both are candidates. Capital S sorts before small s in
    // byte order, which picks Sub and makes the choice independent of the order in which the host
    // lists the folder.
    EXPECT_EQ(ToHostPath(root_ + u"\\Data\\SUB").value_or(""),
              host_ + "/Data/Sub");  // smallest name

    // Opens only because SUB resolves to the folder Sub; the plain file "sub" could not contain
    // FILE.txt.
    FILE* stream = _wfopen((root_ + u"\\data\\SUB\\FILE.txt").c_str(), u"rb");
    ASSERT_NE(stream, nullptr);
    char text[16] = {};
    // Sixteen bytes are asked for and seven arrive, so "content" is the whole file, and the zeroed
    // rest of the array ends the string.
    EXPECT_EQ(fread(text, 1, sizeof text, stream), 7u);
    EXPECT_STREQ(text, "content");
    fclose(stream);
}

TEST_F(CrtPaths, RefusedPaths) {
    struct Case {
        std::u16string path;
        DWORD error;
        int errnoValue;
    };
    const std::u16string longName(300, u'a');
    // A colon is accepted only after the drive letter, so a:b is a bad name. D800 is half of a
    // surrogate pair and cannot be written as UTF-8. The last path has 303 characters, well over
    // the limit.
    const Case cases[] = {
        {u"C:\\Windows\\win.ini", ERROR_PATH_NOT_FOUND, ENOENT},  // only Z: exists
        {u"\\\\server\\share\\a", ERROR_BAD_PATHNAME, EINVAL},
        {u"\\\\.\\D:", ERROR_BAD_PATHNAME, EINVAL},  // devices are not files
        {u"Z:\\a<b", ERROR_INVALID_NAME, EINVAL},
        {u"Z:\\a|b\\c", ERROR_INVALID_NAME, EINVAL},
        {u"Z:\\a*", ERROR_INVALID_NAME, EINVAL},
        {u"Z:\\a:b", ERROR_INVALID_NAME, EINVAL},
        {u"Z:\\a\tb", ERROR_INVALID_NAME, EINVAL},
        {u"Z:\\a\\\xD800", ERROR_INVALID_NAME, EINVAL},  // no host form
        {u"", ERROR_PATH_NOT_FOUND, ENOENT},
        {u"Z:\\" + longName, ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.error);
        // Several rows in a row expect EINVAL, so a leftover value could hide a call that sets
        // nothing.
        errno = 0;
        EXPECT_FALSE(ToHostPath(c.path).has_value());
        EXPECT_EQ(LastError(), c.error);
        EXPECT_EQ(errno, c.errnoValue);
    }
    // A null pointer is refused with an empty optional, as an empty path is.
    EXPECT_FALSE(ToHostPath(static_cast<const char16_t*>(nullptr)).has_value());
}

TEST_F(CrtPaths, MaxPathIsRefusedNeverCut) {
    // 259 characters is the longest full path; 260 is refused.
    const std::u16string prefix = root_ + u"\\";
    // The prefix counts towards the limit, so the padding brings the whole path to exactly 259 and
    // 260. The prefix must be shorter than 259 characters, or the unsigned subtraction would wrap.
    const std::u16string fits = prefix + std::u16string(259 - prefix.size(), u'f');
    const std::u16string tooLong = prefix + std::u16string(260 - prefix.size(), u'f');
    ASSERT_EQ(fits.size(), 259u);
    EXPECT_TRUE(ToHostPath(fits).has_value());
    EXPECT_FALSE(ToHostPath(tooLong).has_value());
    EXPECT_EQ(LastError(), static_cast<DWORD>(ERROR_FILENAME_EXCED_RANGE));

    // A short relative path that becomes too long against the current directory.
    ASSERT_TRUE(SetCurrentDirectoryW(root_.c_str()));
    // On its own this name is short enough; joined to the prefix it reaches 260. The limit must
    // therefore be tested after the current directory has been added.
    const std::u16string relative(260 - prefix.size(), u'r');
    EXPECT_LT(relative.size(), 260u);
    EXPECT_FALSE(ToHostPath(relative).has_value());
    EXPECT_EQ(errno, ENAMETOOLONG);

    // Creating through a refused path makes nothing, under no cut name.
    errno = 0;
    EXPECT_EQ(_wfopen(tooLong.c_str(), u"wb"), nullptr);
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_EQ(_wmkdir(tooLong.c_str()), -1);
    // Had the path been cut to 259 characters, a file or folder named with a run of f would now be
    // here.
    EXPECT_TRUE(std::filesystem::is_empty(host_));
}

TEST_F(CrtPaths, FullPathName) {
    ASSERT_TRUE(SetCurrentDirectoryW(root_.c_str()));
    char16_t buffer[MAX_PATH];
    char16_t* filePart = nullptr;
    const std::u16string expected = root_ + u"\\b.txt";
    // "a" does not exist, yet a\.. cancels out, as this works on text alone. On success the result
    // leaves out the terminator, and filePart points into the buffer.
    EXPECT_EQ(GetFullPathNameW(u"a\\..\\b.txt", MAX_PATH, buffer, &filePart), expected.size());
    EXPECT_EQ(std::u16string(buffer), expected);
    ASSERT_NE(filePart, nullptr);
    EXPECT_EQ(std::u16string(filePart), u"b.txt");

    EXPECT_EQ(GetFullPathNameW(u"/x/y/", MAX_PATH, buffer, &filePart), 7u);
    EXPECT_EQ(std::u16string(buffer), u"Z:\\x\\y\\");
    // A path that ends in a backslash has no file part. The pointer still held a value from the
    // call above, so it must be actively set to null.
    EXPECT_EQ(filePart, nullptr);
    // Z:\abc has six characters and needs seven with its terminator; the buffer is offered as only
    // three.
    EXPECT_EQ(GetFullPathNameW(u"Z:\\abc", 3, buffer, nullptr), 7u);  // needed, with the terminator
    EXPECT_EQ(GetFullPathNameW(u"Q:\\abc", MAX_PATH, buffer, nullptr), 0u);

    char16_t temp[MAX_PATH];
    const DWORD length = GetTempPathW(MAX_PATH, temp);
    // Guards the index length - 1 below. The trailing backslash checked there lets a caller append
    // a file name directly.
    ASSERT_GT(length, 3u);
    EXPECT_EQ(std::u16string(temp).substr(0, 3), u"Z:\\");
    EXPECT_EQ(temp[length - 1], u'\\');
}

TEST(CrtSplitPath, Parts) {
    struct Case {
        const char16_t* path;
        const char16_t* drive;
        const char16_t* folder;
        const char16_t* name;
        const char16_t* extension;
    };
    // The folder keeps its last separator and the extension keeps its dot, so the four parts join
    // back into the path. The extension starts at the last dot after the last separator:
    // dir.x\name has none, a.b.cda gives .cda, and .hidden is all extension.
    const Case cases[] = {
        {u"Z:\\home\\u\\a.wav", u"Z:", u"\\home\\u\\", u"a", u".wav"},
        {u"Z:\\dir.x\\name", u"Z:", u"\\dir.x\\", u"name", u""},
        {u"a.b.cda", u"", u"", u"a.b", u".cda"},
        {u"Z:track01.cda", u"Z:", u"", u"track01", u".cda"},
        {u"folder/sub/", u"", u"folder/sub/", u"", u""},
        {u".hidden", u"", u"", u"", u".hidden"},
        {u"", u"", u"", u"", u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(crt_test::Utf8(c.path));
        char16_t drive[_MAX_DRIVE], folder[_MAX_DIR], name[_MAX_FNAME], extension[_MAX_EXT];
        _wsplitpath(c.path, drive, folder, name, extension);
        EXPECT_EQ(std::u16string(drive), c.drive);
        EXPECT_EQ(std::u16string(folder), c.folder);
        EXPECT_EQ(std::u16string(name), c.name);
        EXPECT_EQ(std::u16string(extension), c.extension);
    }
    char16_t name[_MAX_FNAME];
    // Parts that the caller does not want may be passed as null.
    _wsplitpath(u"Z:\\x\\only.name", nullptr, nullptr, name, nullptr);
    EXPECT_EQ(std::u16string(name), u"only");
}

}  // namespace

namespace {

TEST(CrtTestControls, ResetRemovesTheFolderAndRestoresTheCurrentDirectory) {
    char16_t start[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, start), 0u);
    const std::string host = platform::testing::TestFolderHost();
    EXPECT_EQ(platform::testing::TestFolderHost(), host);  // one folder per test
    // Leaves the folder with something in it, so the reset has to delete its content as well.
    std::ofstream(host + "/file") << "x";
    // Makes the folder about to be deleted the current directory, so the reset must also move back
    // to the starting one.
    ASSERT_TRUE(SetCurrentDirectoryW(platform::testing::TestFolder().c_str()));

    platform::testing::ResetAll();
    EXPECT_FALSE(std::filesystem::exists(host));
    char16_t now[MAX_PATH];
    ASSERT_GT(GetCurrentDirectoryW(MAX_PATH, now), 0u);
    EXPECT_EQ(std::u16string(now), std::u16string(start));
    // Asking again after the reset gives a folder under another name, so nothing carries over from
    // the old one.
    EXPECT_NE(platform::testing::TestFolderHost(), host);
}

}  // namespace
