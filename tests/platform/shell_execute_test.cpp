// ShellExecute: what each request becomes, recorded; and one real start.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/crt/internal/paths.h"
#include "platform/crt/internal/utf.h"
#include "platform/shell/internal/command_line.h"
#include "platform/sound_panel.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/hang_guard.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::ShellExecuteCalls;

// Checks what ShellExecuteW and ShellExecuteA make of a request by reading the recorded action,
// arguments and result. The fixture fills a test folder with documents and a small script posing
// as a program, and Open sends requests for one fixed owner window. Requests are recorded without
// starting anything unless a test calls ShellRunForReal, after which the effects are read from
// files and message boxes. The last test calls the command-line splitter directly.
HWND OwnerFrame() {
    return reinterpret_cast<HWND>(0x5000);
}

class ShellExecuteTest : public ::testing::Test {
protected:
    void SetUp() override {
        host_ = platform::testing::TestFolderHost();
        shown_ = platform::testing::TestFolder();
        std::ofstream(host_ + "/Help.pdf") << "%PDF";
        // This name would run a command if it ever passed through a shell, and the next would look
        // like an option if it were passed on bare.
        std::ofstream(host_ + "/a;b $(touch x).pdf") << "%PDF";
        std::ofstream(host_ + "/-rf.pdf") << "%PDF";
        // The script writes each argument on its own line to started.txt in its current folder, so
        // the file shows both how the arguments were split and where the program ran.
        std::ofstream(host_ + "/Notation.exe")
            << "#!/bin/sh\nprintf '%s\\n' \"$@\" > started.txt\n";
        chmod((host_ + "/Notation.exe").c_str(), 0755);
        fs::create_directories(host_ + "/work");
    }
    // A handler set by a test refers to that test's local variables, so it must not outlive the
    // test.
    void TearDown() override { platform::shell::SetSoundPanelHandler(nullptr); }

    // Empty parameters or folder are passed as null, while an empty file name is passed as it is.
    // The returned handle is really a number: above 32 means success, and lower values are error
    // codes.
    intptr_t Open(const std::u16string& file, const std::u16string& parameters = u"",
                  const std::u16string& folder = u"", const char16_t* verb = u"open") {
        return reinterpret_cast<intptr_t>(ShellExecuteW(
            OwnerFrame(), verb, file.c_str(), parameters.empty() ? nullptr : parameters.c_str(),
            folder.empty() ? nullptr : folder.c_str(), SW_SHOWDEFAULT));
    }

    // One folder in two forms: host_ is the path on the host, shown_ the one that callers of the
    // Windows functions use.
    std::string host_;
    std::u16string shown_;
};

TEST_F(ShellExecuteTest, EachRequestIsRecordedAsWhatItWouldStart) {
    struct Case {
        std::u16string file, parameters, folder;
        const char16_t* verb;
        std::string action;
        std::vector<std::string> arguments;
        intptr_t result;  // 0: any success above 32
    };
    // Addresses keep their spelling. Documents are found without regard to case and passed as full
    // host paths, so -rf.pdf cannot be taken for an option; their parameters are dropped. Program
    // parameters are split: -a "b c" d\\"e becomes -a, b c and d"e. A missing file, a missing
    // folder and an unsupported verb or scheme each have their own error code.
    const Case cases[] = {
        {u"http://example.org/guide?a=1&b=2",
         u"",
         u"",
         u"open",
         "open-address",
         {"xdg-open", "http://example.org/guide?a=1&b=2"},
         0},
        {u"MAILTO:someone@example.org",
         u"",
         u"",
         nullptr,
         "open-address",
         {"xdg-open", "MAILTO:someone@example.org"},
         0},
        {shown_ + u"\\help.PDF",
         u"ignored",
         u"",
         u"Open",
         "open-document",
         {"xdg-open", host_ + "/Help.pdf"},
         0},
        {u"Help.pdf", u"", shown_, u"open", "open-document", {"xdg-open", host_ + "/Help.pdf"}, 0},
        {u"-rf.pdf", u"", shown_, u"open", "open-document", {"xdg-open", host_ + "/-rf.pdf"}, 0},
        {shown_ + u"\\a;b $(touch x).pdf",
         u"",
         u"",
         u"open",
         "open-document",
         {"xdg-open", host_ + "/a;b $(touch x).pdf"},
         0},
        {shown_ + u"\\Notation.exe",
         u"-a \"b c\" d\\\"e",
         shown_ + u"\\work",
         u"open",
         "run-program",
         {host_ + "/Notation.exe", "-a", "b c", "d\"e"},
         0},
        {shown_ + u"\\Missing.pdf", u"", u"", u"open", "refused", {}, SE_ERR_FNF},
        {shown_ + u"\\Notation.exe",
         u"",
         shown_ + u"\\nowhere",
         u"open",
         "refused",
         {},
         SE_ERR_PNF},
        {shown_ + u"\\Help.pdf", u"", u"", u"print", "refused", {}, SE_ERR_NOASSOC},
        {u"javascript:alert(1)", u"", u"", u"open", "refused", {}, SE_ERR_NOASSOC},
        {u"file:///etc/passwd", u"", u"", u"open", "refused", {}, SE_ERR_NOASSOC},
        {u"", u"", u"", u"open", "refused", {}, SE_ERR_FNF},
    };
    for (const Case& c : cases) {
        const size_t before = ShellExecuteCalls().size();
        const intptr_t result = Open(c.file, c.parameters, c.folder, c.verb);
        const auto calls = ShellExecuteCalls();
        // Refused requests are recorded too, so each one adds exactly one entry.
        ASSERT_EQ(calls.size(), before + 1);
        const auto& call = calls.back();
        // Copies unit by unit, which suits the plain ASCII names here; it serves only to label
        // failures.
        const std::string name(call.file.begin(), call.file.end());
        EXPECT_EQ(call.action, c.action) << name;
        EXPECT_EQ(call.arguments, c.arguments) << name;
        EXPECT_EQ(call.owner, OwnerFrame());
        EXPECT_EQ(call.result, result);
        if (c.result) {
            EXPECT_EQ(result, c.result) << name;
        } else {
            EXPECT_GT(result, 32) << name;
        }
    }
    EXPECT_FALSE(fs::exists(host_ + "/started.txt"));  // tests record, nothing runs
    EXPECT_FALSE(fs::exists(host_ + "/x"));
}

TEST_F(ShellExecuteTest, SoundPanelRequestsGoToTheRegisteredHandler) {
    // With no handler set the request is refused, so this must come before the handler is
    // registered.
    EXPECT_EQ(Open(u"RunDLL32.exe", u"shell32.dll,Control_RunDLL MMSys.cpl,,1"), SE_ERR_NOASSOC);
    std::vector<platform::shell::SoundPanelPage> pages;
    platform::shell::SetSoundPanelHandler(
        [&](platform::shell::SoundPanelPage page) { pages.push_back(page); });
    // The number at the end picks the page: 1 is Recording and 0 is Playback. The property sheet
    // form below gives General.
    EXPECT_GT(Open(u"RunDLL32.exe", u"shell32.dll,Control_RunDLL MMSys.cpl,,1"), 32);
    EXPECT_GT(Open(u"rundll32.EXE", u"shell32.dll,Control_RunDLL MMSys.cpl,,0"), 32);
    EXPECT_GT(Open(u"RunDLL32.exe", u"MMSys.cpl,ShowAudioPropertySheet"), 32);
    using Page = platform::shell::SoundPanelPage;
    EXPECT_EQ(pages, (std::vector<Page>{Page::Recording, Page::Playback, Page::General}));
    EXPECT_EQ(ShellExecuteCalls().back().action, "sound-panel");
    // RunDLL32 for anything else is not run.
    EXPECT_EQ(Open(u"RunDLL32.exe", u"shell32.dll,SHExitWindowsEx 0"), SE_ERR_FNF);
}

TEST_F(ShellExecuteTest, NarrowFormConvertsFromTheAnsiCodePage) {
    std::ofstream(host_ + "/Caf\xC3\xA9.pdf") << "%PDF";
    // The byte 0xE9 is é in the ANSI code page and must reach the opener as the UTF-8 bytes C3 A9.
    // The folder is converted as UTF-8, which matches the code page as long as it is plain ASCII.
    const std::string file = platform::crt::Utf8FromUtf16(shown_, false).value() + "\\Caf\xE9.pdf";
    EXPECT_GT(reinterpret_cast<intptr_t>(ShellExecuteA(OwnerFrame(), "open", file.c_str(), nullptr,
                                                       nullptr, SW_SHOWDEFAULT)),
              32);
    EXPECT_EQ(ShellExecuteCalls().back().arguments.back(), host_ + "/Caf\xC3\xA9.pdf");
}

TEST_F(ShellExecuteTest, RealStartPassesArgumentsWithoutAShell) {
    platform::testing::ShellRunForReal(true);
    ASSERT_GT(Open(shown_ + u"\\Notation.exe", u"\"$(touch pwned)\" two", shown_ + u"\\work"), 32);
    // The script writes to its current folder, so finding the file under work shows that the
    // requested folder was used.
    const std::string out = host_ + "/work/started.txt";
    std::string text;
    // The call can return before the program has written anything. Waiting for the last argument,
    // with its line end, avoids reading a half-written file.
    test_wait::WaitFor(
        [&] {
            std::ifstream file(out);
            std::stringstream content;
            content << file.rdbuf();
            text = content.str();
            return text.find("two\n") != std::string::npos;
        },
        "the started program writes its arguments", std::chrono::milliseconds(10));
    EXPECT_EQ(text, "$(touch pwned)\ntwo\n");
    // A shell would have run the text in the brackets and created this file.
    EXPECT_FALSE(fs::exists(host_ + "/work/pwned"));
}

// The opener that finds no program for a document says so by its exit
// status; the caller gets an error and the user a box, as from the system.
// One still running after a moment is taken as having opened it.
TEST_F(ShellExecuteTest, AnOpenerThatFindsNoProgramIsReported) {
    struct Case {
        const char* opener;  // the body of the fake opener
        bool started;
    };
    // The sleep outlasts the moment the call waits, so it stands for an opener that is still
    // running.
    const Case cases[] = {
        {"exit 3", false},
        {"exit 0", true},
        {"sleep 30", true},
    };
    fs::create_directories(host_ + "/bin");
    const std::string path = getenv("PATH") ? getenv("PATH") : "";
    // The folder with the fake opener goes first, so its xdg-open is found before the system's.
    // The rest is kept because the script itself needs sleep.
    setenv("PATH", (host_ + "/bin:" + path).c_str(), 1);
    platform::testing::ShellRunForReal(true);
    for (const Case& c : cases) {
        std::ofstream(host_ + "/bin/xdg-open") << "#!/bin/sh\n" << c.opener << "\n";
        chmod((host_ + "/bin/xdg-open").c_str(), 0755);
        const size_t boxes = platform::testing::MessageBoxes().size();
        const intptr_t result = Open(shown_ + u"\\Help.pdf");
        EXPECT_EQ(result > 32, c.started) << c.opener;
        const auto shown = platform::testing::MessageBoxes();
        // A failed opener must add exactly one box and a started one none, whatever earlier cases
        // left in the list.
        ASSERT_EQ(shown.size(), boxes + (c.started ? 0 : 1)) << c.opener;
        if (!c.started) {
            EXPECT_EQ(shown.back().caption, u"Help.pdf");
            // The user reads the host's own path.
            const std::string help = host_ + "/Help.pdf";
            EXPECT_NE(shown.back().text.find(std::u16string(help.begin(), help.end())),
                      std::u16string::npos)
                << std::string(shown.back().text.begin(), shown.back().text.end());
        }
    }
    setenv("PATH", path.c_str(), 1);
}

TEST(CommandLineTest, SplitsAsWindowsProgramsDo) {
    struct Case {
        std::u16string line;
        std::vector<std::u16string> arguments;
    };
    // Backslashes are special only before a quote: a\\\\b keeps both, \\" gives a plain quote, and
    // \\\\" gives one backslash and ends the quoted part. An empty pair of quotes still makes an
    // argument, and a doubled quote inside quotes gives one quote. A space outside quotes splits
    // even a path.
    const Case cases[] = {
        {u"", {}},
        {u"  a   b\t c ", {u"a", u"b", u"c"}},
        {u"\"a b\" c", {u"a b", u"c"}},
        {u"a\\\\b c\\", {u"a\\\\b", u"c\\"}},
        {u"\"x\\\"y\"", {u"x\"y"}},
        {u"\"x\\\\\" y", {u"x\\", u"y"}},
        {u"\"\"", {u""}},
        {u"\"a\"\"b\"", {u"a\"b"}},
        {u"C:\\Program Files\\x", {u"C:\\Program", u"Files\\x"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(platform::shell::internal::SplitCommandLine(c.line), c.arguments);
}

}  // namespace
