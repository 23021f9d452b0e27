// Sending the score to the outside notation programs: the transfer file, the
// conversation with a stand-in program over DDE, starting the program, the
// registry look-up of the second target, and every way the conversation fails.
#include "export/sendto/send_to.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/resources/strings.h"
#include "platform/testing.h"
#include "score/doc/score_file.h"
#include "score/model.h"
#include "support/dde_peer.h"
#include "support/hang_guard.h"
#include "support/registry_values.h"
#include "support/score_fixture.h"
#include "support/score_stream_builder.h"
#include "support/temp_shared_folder.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/internal/testing.h"
#include "unicode/utils/message.h"
#include "unicode/utils/osapi.h"

namespace {

using platform::testing::MessageBoxes;
using platform::testing::ShellExecuteCalls;
using testsupport::DdeTestServer;
using testsupport::SetMachineDefaultValue;

// The transfer file's version byte: after "Backup\0Orlevant Glyphora\0".
constexpr size_t kVersionAt = 25;

// Expected messages are looked up by id in the same string table, so the tests do not depend on
// their wording.
std::u16string LoadText(UINT id) {
    WCHAR text[600];
    LoadLibraryText(id, text, 600);
    return text;
}

// A file that is missing or cannot be opened gives an empty vector, which is why callers check the
// size before reading the version byte.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Copies the bytes, since they need not be aligned for 16-bit access, and drops the trailing zeros
// so that the terminator sent with a command does not count in comparisons. An odd last byte is
// ignored.
std::u16string AsWideText(const std::vector<uint8_t>& bytes) {
    std::u16string text(bytes.size() / 2, u'\0');
    std::memcpy(text.data(), bytes.data(), text.size() * 2);
    while (!text.empty() && text.back() == 0) text.pop_back();
    return text;
}

class SendTo : public ::testing::Test {
protected:
    // The remembered program path is dropped first, so that each test looks the program up anew,
    // and the model is cleared before the new score goes into it.
    void SetUp() override {
        RegisterStringTable();
        utils_internal::ForgetNotationProgram();
        score_test::ClearModel();
        BuildScore(4);
    }
    // Waiting comes first: a conversation thread still running could otherwise meet cleared state
    // or leak into the next test's instance and message counts.
    void TearDown() override {
        EXPECT_TRUE(NoConversationLeft());
        utils_internal::ForgetNotationProgram();
        score_test::ClearModel();
        // NarrowCallsSendTheCommandInAnsi sets this to mark the API choice as already made;
        // clearing it keeps that choice from outliving the test.
        g_osProbed = 0;
    }

    // One staff, one page, `notes` quarters.
    void BuildScore(int notes) {
        score_test::ScoreStreamBuilder staff;
        staff.clef(1).key(0, true).time(4, 4);
        for (int i = 0; i < notes; ++i) staff.note(5);
        staff.bar().endSystem().page().endScore();
        g_scoreFormatVersion = 5;
        // Slot 0 counts as well, so one staff makes two.
        g_staffCount = 2;
        g_pageWidth = 2100;
        g_pageHeight = 2970;
        g_staffSpace = 70;
        g_staffLength = 1800;
        score_test::SetStream(0, {0x88, 0x90});
        score_test::SetStream(1, staff.bytes());
        // Must follow SetStream, as it counts the pages in the streams. With a page count of 0 the
        // send functions do nothing.
        ASSERT_TRUE(CountScorePages());
        ASSERT_EQ(g_pageCount, 1);
    }

    // Derevuva as an installer leaves it: the registry's folder and, when
    // `exists`, its executable there with the given major version.
    std::u16string InstallDerevuva(bool exists, WORD major = 0) {
        const std::string folder = shared_.root() + "/derevuva";
        std::filesystem::create_directories(folder);
        const std::u16string windowsFolder = test_signals::SystemPath(folder);
        // Written to the 64-bit view of the registry.
        SetMachineDefaultValue(u"SOFTWARE\\Kelmora\\Derevuva\\ApplicationPath", windowsFolder,
                               KEY_WOW64_64KEY);
        const std::u16string exe = windowsFolder + u"\\Derevuva.exe";
        if (exists) {
            std::ofstream(folder + "/Derevuva.exe") << "MZ";
            // The version is registered under the Windows path, the name by which the code under
            // test knows the file, not under the host path used to create it.
            platform::testing::SetFileVersion(exe, major, 0, 0, 0);
        }
        return exe;
    }

    // The same file under two names: this host path is for the standard library, and TransferPath
    // is the Windows form that the score functions take and the command contains.
    std::string TransferHostPath() const { return shared_.file("Transfer.opt"); }
    std::u16string TransferPath() const {
        WCHAR path[MAX_PATH];
        SharedPath(path, u"Transfer.opt");
        return path;
    }

    // Waits for the thread's box; its text.
    std::u16string AwaitMessage() {
        // The box is raised on the conversation thread, so it has to be waited for. EXPECT is used
        // because ASSERT cannot return from a function with a result; after a timeout the text is
        // empty.
        EXPECT_TRUE(test_wait::WaitFor([] { return !MessageBoxes().empty(); }, "the conversation's message"));
        return MessageBoxes().empty() ? u"" : MessageBoxes().back().text;
    }

    // Every conversation thread has ended and let its DDE instance go (the
    // test's own servers are gone by then).  A thread that has not begun yet
    // holds no instance: it counts by its running thread.
    static bool NoConversationLeft() {
        return test_wait::WaitFor(
            [] {
                return platform::testing::DdeInstanceCount() == 0 &&
                       platform::testing::RunningThreadCount() == 0;
            },
            "the conversation threads ended");
    }

    // Destroyed with the fixture, after TearDown has waited for the conversation threads, so the
    // folder outlives their use of it.
    test_signals::TempSharedFolder shared_;
};

TEST_F(SendTo, ARunningTargetGetsTheOpenCommandOfTheTransferFile) {
    for (int target : {1, 2}) {
        // Created inside the loop, so the first program is gone before the second target is tried.
        DdeTestServer program(target == 1 ? "Derevuva" : "Tessaly");
        ASSERT_TRUE(program.ready());
        target == 1 ? SendScoreToDerevuva() : SendScoreToTessaly();
        ASSERT_TRUE(program.WaitForExecutes(1, test_wait::kHangGuardMs));
        EXPECT_EQ(AsWideText(program.Executes()[0]), u"[open(\"" + TransferPath() + u"\")]");
        EXPECT_TRUE(ShellExecuteCalls().empty()) << "nothing started";
        EXPECT_TRUE(MessageBoxes().empty());
        ASSERT_TRUE(test_wait::WaitFor([] { return platform::testing::DdeInstanceCount() == 1; }, "the conversation ended"));
    }
    // The file is the score in its backup form, and reads back as it.
    const std::vector<uint8_t> before = score_test::Stream(1);
    const std::vector<uint8_t> bytes = ReadBytes(TransferHostPath());
    ASSERT_GT(bytes.size(), kVersionAt);
    EXPECT_EQ(bytes[kVersionAt], 5);
    // Emptied so that the comparison below can succeed only with what the file brings back.
    score_test::ClearModel();
    ASSERT_TRUE(ReadScoreFile(TransferPath().c_str(), false, true));
    EXPECT_EQ(score_test::Stream(1), before);
}

TEST_F(SendTo, WithoutPagesNothingIsWrittenOrSent) {
    // A running program is there to be addressed, so the missing pages are the only reason for
    // nothing being sent.
    DdeTestServer program("Derevuva");
    g_pageCount = 0;
    SendScoreToDerevuva();
    SendScoreToTessaly();
    EXPECT_FALSE(std::filesystem::exists(TransferHostPath()));
    // The single instance is the one belonging to the test's own server.
    EXPECT_EQ(platform::testing::DdeInstanceCount(), 1u) << "no conversation started";
}

TEST_F(SendTo, SendingAgainRewritesTheFileBeforeTheNextConversation) {
    DdeTestServer program("Derevuva");
    SendScoreToDerevuva();
    ASSERT_TRUE(program.WaitForExecutes(1, test_wait::kHangGuardMs));
    const size_t firstSize = ReadBytes(TransferHostPath()).size();
    // Twelve notes instead of four, so the new file must be longer than the first and a stale one
    // would be noticed.
    BuildScore(12);
    SendScoreToDerevuva();
    // Complete before the second thread asks the program to open it.
    const std::vector<uint8_t> second = ReadBytes(TransferHostPath());
    EXPECT_GT(second.size(), firstSize);
    // The server's count runs on over both conversations, so the second command is number 2.
    ASSERT_TRUE(program.WaitForExecutes(2, test_wait::kHangGuardMs));
    const std::vector<uint8_t> expected = score_test::Stream(1);
    score_test::ClearModel();
    ASSERT_TRUE(ReadScoreFile(TransferPath().c_str(), false, true));
    EXPECT_EQ(score_test::Stream(1), expected);
}

TEST_F(SendTo, TheFileVersionFollowsTheScoreAndTheDetectedProgram) {
    struct Case {
        uint8_t scoreVersion;
        WORD derevuvaMajor;  // 0: no version found
        int target;
        uint8_t written;
    };
    // For target 1, a detected major version of 3 or 4 lowers a newer score to that version: score
    // 5 with major 4 is written as 4, and score 4 with major 3 as 3. Major 2, 7 or none leaves the
    // score's version alone, an older score is not raised, and target 2 ignores Derevuva's
    // version.
    const Case cases[] = {
        {2, 7, 1, 2}, {2, 0, 2, 2}, {5, 7, 1, 5}, {5, 4, 1, 4}, {5, 0, 1, 5},
        {5, 2, 1, 5}, {5, 4, 2, 5}, {4, 3, 1, 3},
    };
    for (const Case& c : cases) {
        // Without this the version found for the previous case could be used again.
        utils_internal::ForgetNotationProgram();
        InstallDerevuva(true, c.derevuvaMajor);
        g_scoreFormatVersion = c.scoreVersion;
        EXPECT_EQ(TransferFileVersion(c.target), c.written)
            << int(c.scoreVersion) << " " << c.derevuvaMajor << " " << c.target;
        WCHAR path[MAX_PATH];
        SharedPath(path, u"version.opt");
        // Written directly rather than by sending, so there is no conversation to wait for and the
        // file's version byte can be compared with what TransferFileVersion promised.
        ASSERT_TRUE(WriteScoreFile(path, false, c.target, true, false, 1));
        const std::vector<uint8_t> bytes = ReadBytes(shared_.file("version.opt"));
        ASSERT_GT(bytes.size(), kVersionAt);
        EXPECT_EQ(bytes[kVersionAt], c.written);
        ASSERT_TRUE(ReadScoreFile(path, false, true));
    }
}

// Not running: the program is started once, and the conversation goes on
// as soon as its server appears.
TEST_F(SendTo, ATargetNotRunningIsStartedOnceAndGetsTheCommandWhenItAnswers) {
    const std::u16string exe = InstallDerevuva(true, 6);
    SendScoreToDerevuva();
    // The server may appear only after the start was recorded; if it existed earlier, the program
    // would count as running and nothing would be started.
    ASSERT_TRUE(test_wait::WaitFor([] { return !ShellExecuteCalls().empty(); }, "the program started"));
    DdeTestServer program("Derevuva");
    ASSERT_TRUE(program.WaitForExecutes(1, test_wait::kHangGuardMs));
    // Still one start, although connecting is tried repeatedly until the server answers.
    ASSERT_EQ(ShellExecuteCalls().size(), 1u);
    EXPECT_EQ(ShellExecuteCalls()[0].verb, u"open");
    EXPECT_EQ(ShellExecuteCalls()[0].file, exe);
    EXPECT_TRUE(ShellExecuteCalls()[0].parameters.empty());
    EXPECT_EQ(AsWideText(program.Executes()[0]), u"[open(\"" + TransferPath() + u"\")]");
    EXPECT_TRUE(MessageBoxes().empty());
}

// A program that never answers: 1200 tries 100 ms apart on the clock, then
// the user is told.
TEST_F(SendTo, ATargetThatNeverAnswersIsGivenTwoMinutesThenReported) {
    InstallDerevuva(true, 6);
    // Set before sending, so that the whole wait runs on the manual clock and the two minutes do
    // not pass in real time.
    platform::testing::UseManualClock(1000);
    SendScoreToDerevuva();
    EXPECT_EQ(AwaitMessage(), LoadText(10170));
    // 1000 + 120000 = 121000. Read only after the message has arrived, since that marks the end of
    // the last try.
    EXPECT_EQ(platform::testing::PeekClock(), 1000u + 1200u * 100u);
    EXPECT_EQ(ShellExecuteCalls().size(), 1u);
}

TEST_F(SendTo, OnlyTheProgramsOwnExecutableIsEverStarted) {
    // Not installed, installed but missing, or the registry naming a
    // folder or another program: nothing started, nothing said.
    const std::string folder = shared_.root() + "/elsewhere";
    // This makes a directory called Derevuva.exe, so a check that merely asks whether the name
    // exists would accept it.
    std::filesystem::create_directories(folder + "/Derevuva.exe");
    // A real file, so only its name can be the reason for refusing it at the end of the test.
    std::ofstream(folder + "/tool.exe") << "MZ";
    const std::u16string windowsFolder = test_signals::SystemPath(folder);
    struct Case {
        const char* name;
        std::u16string registered;  // empty: no registry entry
    };
    // The case without a registry entry must stay first, because nothing in the loop removes a
    // value once it is written.
    const Case cases[] = {
        {"not installed", u""},
        {"a folder named like the program", windowsFolder},
        {"a missing folder", windowsFolder + u"\\gone"},
    };
    for (const Case& c : cases) {
        // Makes each case read the registry again instead of reusing the path from the case
        // before.
        utils_internal::ForgetNotationProgram();
        if (!c.registered.empty())
            SetMachineDefaultValue(u"SOFTWARE\\Kelmora\\Derevuva\\ApplicationPath", c.registered,
                                   KEY_WOW64_64KEY);
        SendScoreToDerevuva();
        ASSERT_TRUE(NoConversationLeft())
            << c.name;
        EXPECT_TRUE(ShellExecuteCalls().empty()) << c.name;
        EXPECT_TRUE(MessageBoxes().empty()) << c.name;
    }
    // A path the look-up never gives (another program's) is refused as well.
    Text_Copy(g_notationProgramPath, MAX_PATH, (windowsFolder + u"\\tool.exe").c_str());
    SendScoreToDerevuva();
    // Waiting before the checks matters: the start would happen on the conversation thread, so
    // looking too early would prove nothing.
    ASSERT_TRUE(NoConversationLeft());
    EXPECT_TRUE(ShellExecuteCalls().empty());
}

TEST_F(SendTo, TessalyIsStartedOnlyFromAnAbsolutePathToItsProgramFile) {
    const std::string installed = shared_.root() + "/tessaly";
    std::filesystem::create_directories(installed);
    std::ofstream(installed + "/Tessaly.exe") << "MZ";
    const std::string folderOnly = shared_.root() + "/notessaly/Tessaly.exe";
    // Creates a directory with the program's name, for the case in which the path exists but is no
    // file.
    std::filesystem::create_directories(folderOnly);
    const std::u16string good = test_signals::SystemPath(installed);
    const std::u16string noProgram = test_signals::SystemPath(shared_.root());
    const std::u16string programIsFolder = test_signals::SystemPath(shared_.root() + "/notessaly");

    const std::u16string key = u"SOFTWARE\\Derevuva Software\\ApplicationPath";
    struct Case {
        const char* name;
        std::u16string keyPath;  // where the value goes; empty: nothing written
        std::u16string value;
        std::u16string started;  // empty: nothing started, 10282 shown
    };
    // The too long folder has 3 + 250 = 253 characters and would fit into MAX_PATH (260) by
    // itself; with the 12 characters of \Tessaly.exe it reaches 265 and must be refused. A
    // trailing backslash must not be doubled in the path that is started.
    const Case cases[] = {
        {"no maker key", u"", u"", u""},
        {"no application key", u"SOFTWARE\\Derevuva Software\\Other", good, u""},
        {"relative", key, u"tessaly", u""},
        {"no program there", key, noProgram, u""},
        {"the program is a folder", key, programIsFolder, u""},
        {"too long", key, u"Z:\\" + std::u16string(250, u'd'), u""},
        {"installed", key, good, good + u"\\Tessaly.exe"},
        {"installed, trailing backslash", key, good + u"\\", good + u"\\Tessaly.exe"},
    };
    platform::testing::UseManualClock(0);
    for (const Case& c : cases) {
        // Boxes and starts recorded for the previous case must go, or AwaitMessage would return an
        // old text and the count of one start would be wrong. The clock and the string table are
        // set up again afterwards.
        platform::testing::ResetAll();
        platform::testing::UseManualClock(0);
        RegisterStringTable();
        // A case without a key still writes an unrelated value, so the look-up has to miss in a
        // registry that is not empty.
        if (!c.keyPath.empty()) SetMachineDefaultValue(c.keyPath, c.value);
        else SetMachineDefaultValue(u"SOFTWARE\\Unrelated", u"x");
        SendScoreToTessaly();
        // Every case ends in a message, either because no program was found or because the started
        // one never answered, so one wait serves both.
        const std::u16string shown = AwaitMessage();
        if (c.started.empty()) {
            EXPECT_EQ(shown, LoadText(10282)) << c.name;
            EXPECT_TRUE(ShellExecuteCalls().empty()) << c.name;
        } else {
            EXPECT_EQ(shown, LoadText(10170)) << c.name << ": started, never answered";
            ASSERT_EQ(ShellExecuteCalls().size(), 1u) << c.name;
            EXPECT_EQ(ShellExecuteCalls()[0].file, c.started) << c.name;
        }
        ASSERT_TRUE(NoConversationLeft());
    }
}

TEST_F(SendTo, QuotesInThePathAreDoubledAndAnOverlongCommandIsRefused) {
    struct Case {
        std::u16string path;
        int capacity;
        std::u16string command;  // empty: refused
    };
    // The frame [open("")] takes 10 characters and the terminator one more. With capacity 14, abc
    // needs exactly 14 and passes, while abcd needs 15. A single quote becomes two and needs 13,
    // too many for 12. In the third case doubling keeps the whole path one quoted argument instead
    // of letting it end the command early.
    const Case cases[] = {
        {u"Z:\\a\\Transfer.opt", 512, u"[open(\"Z:\\a\\Transfer.opt\")]"},
        {u"Z:\\a\"b\\T.opt", 512, u"[open(\"Z:\\a\"\"b\\T.opt\")]"},
        {u"Z:\\x\")][close(\"y", 512, u"[open(\"Z:\\x\"\")][close(\"\"y\")]"},
        {u"abc", 14, u"[open(\"abc\")]"},
        {u"abcd", 14, u""},
        {u"\"", 12, u""},
        {std::u16string(300, u'"'), 512, u""},
    };
    for (const Case& c : cases) {
        // Filled with a visible character, so the comparison with an empty string shows that a
        // refusal also terminates the buffer at its start.
        std::vector<WCHAR> out(c.capacity, u'#');
        EXPECT_EQ(FormatOpenCommand(c.path.c_str(), out.data(), c.capacity), !c.command.empty());
        EXPECT_EQ(std::u16string(out.data()), c.command);
    }
}

TEST_F(SendTo, NarrowCallsSendTheCommandInAnsi) {
    // Marking the system as already probed makes the forced narrow setting on the next line hold.
    g_osProbed = 1;
    g_useWideApi = 0;
    DdeTestServer program("Derevuva");
    SendScoreToDerevuva();
    ASSERT_TRUE(program.WaitForExecutes(1, test_wait::kHangGuardMs));
    const std::vector<uint8_t> bytes = program.Executes()[0];
    const std::u16string wide = u"[open(\"" + TransferPath() + u"\")]";
    // One byte per character plus the terminator, where the wide form would take two bytes each.
    ASSERT_EQ(bytes.size(), wide.size() + 1);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end() - 1), std::string(wide.begin(), wide.end()));
    EXPECT_EQ(bytes.back(), 0);
}

TEST_F(SendTo, AProgramThatRefusesTheCommandIsReported) {
    DdeTestServer program("Derevuva");
    // Must be set before sending, as the command can arrive at any time afterwards.
    program.RefuseExecutes();
    SendScoreToDerevuva();
    EXPECT_EQ(AwaitMessage(), LoadText(10173));
    // The refused command is still recorded, and the count of one shows that it is not sent again.
    EXPECT_EQ(program.Executes().size(), 1u);
}

// Across processes over the sockets: the program in a child process gets the
// command and the file reads back as the score; a peer of another user is
// refused before any command.
TEST_F(SendTo, OverSocketsAProgramInAnotherProcessOpensTheScore) {
    const std::string sockets = shared_.root() + "/dde";
    platform::testing::DdeUseSockets(sockets);
    const std::string report = shared_.root() + "/report";
    for (bool foreign : {false, true}) {
        // The child reports through this pipe that its server is up. If the parent sent earlier,
        // it would find no program running and try to start one.
        int ready[2];
        ASSERT_EQ(pipe(ready), 0);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(ready[0]);
            platform::testing::DdeUseSockets(sockets);
            if (foreign) platform::testing::DdeSimulateForeignPeer(getuid() + 1);
            // The exit status tells the parent what happened: 0 for a command received, 1 for
            // none, 2 for a server that never became ready.
            int status = 2;
            {
                // In a block of its own so that the server is destroyed before _exit, which runs
                // no destructors.
                DdeTestServer program("Derevuva");
                const char byte = program.ready() ? 1 : 0;
                (void)!write(ready[1], &byte, 1);
                if (program.ready()) {
                    // The refused round has no command to wait for, so the child stays until a
                    // peer has been turned away and can then report the count.
                    if (foreign)
                        while (platform::testing::DdeRefusedPeers() == 0) usleep(2000);
                    const bool got = !foreign && program.WaitForExecutes(1, test_wait::kHangGuardMs);
                    // Truncated, so the second round does not read the first round's report.
                    std::ofstream out(report, std::ios::binary | std::ios::trunc);
                    if (got) {
                        const auto bytes = program.Executes()[0];
                        out.write(reinterpret_cast<const char*>(bytes.data()),
                                  static_cast<std::streamsize>(bytes.size()));
                    }
                    out << "|refused=" << platform::testing::DdeRefusedPeers();
                    status = got ? 0 : 1;
                }
            }
            // Leaves without exit handlers or flushing, which would otherwise repeat the parent's
            // buffered output and run the test program's own shutdown in the child.
            _exit(status);
        }
        // With the parent's copy of the write end closed, the read below returns 0 if the child
        // dies silently, instead of blocking forever.
        close(ready[1]);
        char byte = 0;
        ASSERT_EQ(read(ready[0], &byte, 1), 1);
        close(ready[0]);
        ASSERT_EQ(byte, 1);

        SendScoreToDerevuva();
        int status = 0;
        // The child must have ended before its report is read, so that the file is complete.
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        const std::vector<uint8_t> reported = ReadBytes(report);
        const std::string text(reported.begin(), reported.end());
        if (foreign) {
            EXPECT_EQ(WEXITSTATUS(status), 1) << "no command from a refused peer";
            EXPECT_NE(text.find("|refused=1"), std::string::npos) << text;
            continue;
        }
        EXPECT_EQ(WEXITSTATUS(status), 0);
        // Searched from the end, since the command bytes come first and could contain the same
        // character; the child writes its marker last.
        const size_t bar = text.rfind('|');
        const std::vector<uint8_t> command(reported.begin(), reported.begin() + bar);
        EXPECT_EQ(AsWideText(command), u"[open(\"" + TransferPath() + u"\")]");
        const std::vector<uint8_t> sent = score_test::Stream(1);
        score_test::ClearModel();
        ASSERT_TRUE(ReadScoreFile(TransferPath().c_str(), false, true));
        EXPECT_EQ(score_test::Stream(1), sent);
        // Reading the file back has replaced the model, so the score and its page count are built
        // again for the second round.
        BuildScore(4);
        ASSERT_TRUE(NoConversationLeft());
    }
}

}  // namespace
