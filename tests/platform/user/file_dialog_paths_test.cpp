// The file dialogs in the user's own paths: what is typed, where a dialog
// opens, and what the program gets back in its own form.
#include "platform/user/internal/file_dialog_paths.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/crt/internal/paths.h"
#include "platform/testing.h"
#include "platform/user/x11/x11_presenter.h"
#include "platform/win32.h"

namespace {

namespace fs = std::filesystem;
namespace t = platform::testing;
using platform::user::FileDialogStartFolder;
using platform::user::TypedHostPath;
using platform::user::x11::FolderOfPathExists;

// Saving into a folder that is not there is refused in the dialog, before the
// program looks for disk space on it or tries to write there.
TEST(FileDialogPaths, OnlyANameInAnExistingFolderPasses) {
    // The folder carries a fixed name in the system's temporary directory, so it is created at the
    // start and removed with all its contents once the table has run.
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / "melvanta-dialog-paths";
    std::filesystem::create_directories(folder / "sub");
    // An ordinary file stands where a folder would have to be. A path through it must fail like a
    // missing folder, so a check that merely asks whether the parent exists is not enough.
    std::FILE* plain = std::fopen((folder / "plain").c_str(), "w");
    ASSERT_NE(plain, nullptr);
    std::fclose(plain);
    const std::u16string shown = platform::crt::FromHostPath(folder.string());
    // The file names themselves do not exist, and that must not matter: what counts is the part
    // before the last backslash. For Z:\top-level.omv that part is the root, which passes too.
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

// A home, a config folder and a current directory of the test's own.
class HostPaths : public ::testing::Test {
protected:
    // Redirects everything that could steer a dialog towards the developer's real folders. The old
    // environment is recorded first, because TearDown restores it from saved_ and later tests run
    // in the same process.
    void SetUp() override {
        root_ = t::TestFolderHost();
        for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) {
            const char* value = std::getenv(name);
            // An unset variable is stored as nullopt, distinct from one set to an empty string, so
            // that TearDown can unset it again instead of leaving it empty.
            saved_.push_back({name, value ? std::optional<std::string>(value) : std::nullopt});
        }
        home_ = root_ + "/home";
        fs::create_directories(home_);
        fs::create_directories(root_ + "/checkout");
        setenv("HOME", home_.c_str(), 1);
        setenv("XDG_CONFIG_HOME", (root_ + "/config").c_str(), 1);
        // The current directory is a folder of its own, apart from home and the config folder. A
        // dialog that fell back to it could then be told from one that fell back to home.
        ASSERT_EQ(chdir((root_ + "/checkout").c_str()), 0);
    }
    void TearDown() override {
        for (auto& [name, value] : saved_) {
            if (value)
                setenv(name.c_str(), value->c_str(), 1);
            else
                unsetenv(name.c_str());
        }
    }
    // Replaces the whole user-dirs.dirs with a comment line and the one given. The temporary
    // stream closes at the end of the statement, so the file is complete before a dialog reads it.
    void WriteUserDirs(const std::string& line) {
        fs::create_directories(root_ + "/config");
        std::ofstream(root_ + "/config/user-dirs.dirs") << "# written by a test\n" << line << "\n";
    }
    // Widens byte by byte without decoding, so it suits ASCII paths alone; a UTF-8 letter of two
    // bytes would become two characters.
    static std::u16string Wide(const std::string& host) {
        return std::u16string(host.begin(), host.end());
    }

    std::string root_, home_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST_F(HostPaths, TypedNamesAreTheUsersOwnPaths) {
    // The test does not create this folder or the files below, so the results have to come from
    // the text of the path. For example, ../old/a.mid drops takes and gives /music/old/a.mid,
    // while four steps up from two levels stop at the root.
    const std::string folder = "/music/takes";
    // A nullopt host means that nothing usable was typed, as with the empty string; it is
    // different from a path that resolves to the folder itself.
    struct Case {
        std::u16string typed;
        std::optional<std::string> host;
    } cases[] = {
        // An absolute path is never joined onto the folder shown.
        {u"/home/u/melody.wav", "/home/u/melody.wav"},
        {u"/", "/"},
        {u"//srv//a/./b/../c.wav", "/srv/a/c.wav"},
        {u"~", home_},
        {u"~/melody.wav", home_ + "/melody.wav"},
        {u"~/../x.wav", root_ + "/x.wav"},
        // Anything else is in the folder shown.
        {u"melody.wav", "/music/takes/melody.wav"},
        {u"sub/melody.wav", "/music/takes/sub/melody.wav"},
        {u"../old/a.mid", "/music/old/a.mid"},
        {u"../../../../a.mid", "/a.mid"},
        {u"~user.wav", "/music/takes/~user.wav"},
        {u"take \u00e9t\u00e9.wav", "/music/takes/take \xC3\xA9t\xC3\xA9.wav"},
        // The program's own form still works.
        {u"Z:\\nowhere\\a.wav", "/nowhere/a.wav"},
        {u"", std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TypedHostPath(c.typed, folder), c.host)
            << std::string(c.typed.begin(), c.typed.end());
}

TEST_F(HostPaths, DialogsOpenInTheGivenFolderElseTheDocumentsFolderNeverTheCurrentOne) {
    fs::create_directories(root_ + "/last");
    fs::create_directories(root_ + "/Papiere");
    // These strings are named locals because the cases keep bare pointers into them; a temporary
    // would be gone before the loop reads it.
    const std::u16string last = platform::crt::FromHostPath(root_ + "/last");
    const std::u16string lastFile = last + u"\\song.omv";
    const std::u16string missing = platform::crt::FromHostPath(root_ + "/gone");
    // The rows follow the order of choice: the folder of the file, then the initial folder, then
    // the documents folder from user-dirs.dirs, then ~/Documents, then home. A candidate that does
    // not exist is passed over, and a null pointer counts the same as an empty string.
    struct Case {
        const char* what;
        const char16_t* file;
        const char16_t* initial;
        const char* userDirs;  // null: no user-dirs.dirs
        bool homeDocuments;    // ~/Documents exists
        std::string expected;
    } cases[] = {
        {"initial folder", u"", last.c_str(), nullptr, true, root_ + "/last"},
        {"file's folder first", lastFile.c_str(), missing.c_str(), nullptr, true, root_ + "/last"},
        {"bare name: initial folder", u"song.omv", last.c_str(), nullptr, false, root_ + "/last"},
        {"missing folder: user-dirs", u"", missing.c_str(),
         "XDG_DOCUMENTS_DIR=\"$HOME/../Papiere\"", true, root_ + "/Papiere"},
        {"no folder: ~/Documents", nullptr, nullptr, nullptr, true, home_ + "/Documents"},
        {"no documents: home", u"", nullptr, nullptr, false, home_},
        {"user-dirs names a missing folder: home", u"", missing.c_str(),
         "XDG_DOCUMENTS_DIR=\"$HOME/Nowhere\"", false, home_},
    };
    for (const Case& c : cases) {
        // Each round sets up its own configuration, so what the previous one left goes first.
        // Removing something absent is no error, and the Documents folder can go with a plain
        // remove because it stays empty.
        fs::remove(root_ + "/config/user-dirs.dirs");
        if (c.userDirs) WriteUserDirs(c.userDirs);
        fs::remove(home_ + "/Documents");
        if (c.homeDocuments) fs::create_directories(home_ + "/Documents");
        WCHAR file[MAX_PATH] = {};
        // At most MAX_PATH - 1 characters are copied into a zeroed buffer, which keeps the
        // terminating zero in place.
        if (c.file) std::u16string(c.file).copy(file, MAX_PATH - 1);
        OPENFILENAMEW ofn{};
        ofn.lStructSize = 88;
        ofn.lpstrFile = c.file ? file : nullptr;
        ofn.nMaxFile = MAX_PATH;
        ofn.lpstrInitialDir = c.initial;
        const std::string start = FileDialogStartFolder(ofn);
        // Both sides are made canonical because a correct answer may be spelled differently:
        // $HOME/../Papiere and root_ + "/Papiere" are the same folder. The call also throws if the
        // start folder does not exist.
        EXPECT_EQ(fs::canonical(start), fs::canonical(c.expected)) << c.what;
        EXPECT_NE(fs::canonical(start), fs::canonical(root_ + "/checkout")) << c.what;
    }
}

// The program hands its folder in its own form and gets its own form back;
// the user sees and types host paths.
TEST_F(HostPaths, OpenDialogShowsAndTakesHostPaths) {
    // The folder and melody.wav really exist, while take.wav in the home folder does not. The
    // flags do not include OFN_FILEMUSTEXIST, so the dialog must return that name all the same.
    fs::create_directories(root_ + "/music");
    std::ofstream(root_ + "/music/melody.wav") << "RIFF";
    const std::u16string music = platform::crt::FromHostPath(root_ + "/music");
    struct Case {
        std::u16string typed;
        std::u16string returned;
    } cases[] = {
        {Wide(root_ + "/music/melody.wav"), music + u"\\melody.wav"},
        {u"melody.wav", music + u"\\melody.wav"},
        {u"~/take.wav", platform::crt::FromHostPath(home_ + "/take.wav")},
    };
    for (const Case& c : cases) {
        WCHAR buffer[MAX_PATH] = {};
        OPENFILENAMEW ofn{};
        ofn.lStructSize = 88;
        ofn.lpstrFile = buffer;
        ofn.nMaxFile = MAX_PATH;
        ofn.lpstrInitialDir = music.c_str();
        ofn.Flags = OFN_EXPLORER;
        // The answer has to be queued before the call, since GetOpenFileNameW returns only when
        // the dialog is finished.
        t::FileDialogScript script;
        script.typed = c.typed;
        t::AnswerFileDialog(script);
        ASSERT_TRUE(GetOpenFileNameW(&ofn));
        EXPECT_EQ(std::u16string(buffer), c.returned);
        ASSERT_FALSE(t::FileDialogs().empty());
        // The last recorded dialog shows the folder as a host path, although lpstrInitialDir was
        // given in the program's form.
        EXPECT_EQ(t::FileDialogs().back().shownFolder, Wide(root_ + "/music"));
    }
}

TEST_F(HostPaths, MessageBoxesShowHostPaths) {
    // The answer is prepared before the box is opened, because MessageBoxW waits for one. Only the
    // path inside the text may change: the line break and the sentence after it come through as
    // they were.
    t::AnswerMessageBox(IDOK);
    MessageBoxW(nullptr, u"Z:\\home\\u\\melody.wav\nFile not found.", u"Open", MB_OK);
    ASSERT_FALSE(t::MessageBoxes().empty());
    EXPECT_EQ(t::MessageBoxes().back().text, u"/home/u/melody.wav\nFile not found.");
}

}  // namespace
