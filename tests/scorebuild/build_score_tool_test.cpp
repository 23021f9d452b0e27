// The build-score tool as a user meets it: its own messages (no window
// instructions, the system's reason for a failed write) and nothing left
// behind when it is stopped by a signal.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/tool_stop.h"

namespace {

namespace fs = std::filesystem;

// 400 bars of eighths: long enough that the layout is still running when a
// test stops the tool.
std::string LongList() {
    // 1600 notes at four to a bar fill the 400 bars. Each lasts 0.5, so the last one runs from
    // 799.5 to 800.
    std::string list = "track Piano bars 400\n";
    for (int beat = 0; beat < 1600; ++beat)
        list += "note 0 0 " + std::string(beat % 2 ? "E4" : "C4") + " " +
                std::to_string(beat * 0.5) + " " + std::to_string(beat * 0.5 + 0.5) + " 5\n";
    return list;
}

// Runs the real program through the shell, with its files in a fresh folder for each test. Without
// a built tool the tests are skipped rather than failed.
class BuildScoreTool : public ::testing::Test {
protected:
    void SetUp() override {
        tool_ = test_support::ToolBesideTests("build-score");
        if (!fs::exists(tool_)) GTEST_SKIP() << "build-score is not built";
        char pattern[] = "/tmp/build-score-test.XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    void TearDown() override {
        std::error_code ignored;
        // root_ is still empty if SetUp skipped the test or could not make the folder, and then
        // there is nothing to remove. The error code keeps a failed removal from throwing.
        if (!root_.empty()) fs::remove_all(root_, ignored);
    }
    std::string Write(const std::string& name, const std::string& text) const {
        // The stream is a temporary that closes at the end of the statement, so the file is
        // complete before the tool is started on it.
        std::ofstream(root_ + "/" + name, std::ios::binary) << text;
        return root_ + "/" + name;
    }
    // Exit status and error output of the tool run with arguments.
    std::pair<int, std::string> Run(const std::vector<std::string>& arguments,
                                    const std::string& environment = "") const {
        // The environment text stands unquoted in front of the command, where the shell reads it
        // as an assignment such as TMPDIR=/tmp/x. Tool path and arguments are in single quotes, so
        // none of them may contain one.
        std::string command = environment + " '" + tool_ + "'";
        for (const std::string& argument : arguments) command += " '" + argument + "'";
        command += " >/dev/null 2>'" + root_ + "/errors.txt'";
        const int status = std::system(command.c_str());
        std::ifstream in(root_ + "/errors.txt");
        std::stringstream text;
        text << in.rdbuf();
        // A shell that did not exit normally gives -1, which no check can take for success.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text.str()};
    }

    std::string tool_;
    std::string root_;
};

// One note from 0 to 2 fills the single bar, so the list builds quickly and without rests.
const char kOneBar[] = "track Piano bars 1\nnote 0 0 C4 0 2 7\n";

// In the missing-folder cases the list is good and just one output path is bad, so the reason has
// to come from that write. The first two cases fail earlier, for want of notes.
TEST_F(BuildScoreTool, MessagesAreTheToolsOwnAndSayWhyAWriteFailed) {
    const std::string good = Write("good.txt", kOneBar);
    const std::string missing = root_ + "/missing/";
    struct Case {
        const char* name;
        std::vector<std::string> arguments;
        const char* says;
    } cases[] = {
        {"an empty list", {Write("empty.txt", "# no tracks\n"), root_ + "/e.opt"}, "no notes"},
        {"a track without notes",
         {Write("bare.txt", "track Piano bars 2\n"), root_ + "/b.opt"},
         "no notes"},
        {"score into a missing folder", {good, missing + "s.opt"}, "No such file or directory"},
        {"dump into a missing folder",
         {"--dump", missing + "d.txt", good, root_ + "/d.opt"},
         "No such file or directory"},
        {"MusicXML into a missing folder",
         {"--musicxml", missing + "m.xml", good, root_ + "/m.opt"},
         "No such file or directory"},
        {"MIDI into a missing folder",
         {"--midi", missing + "m.mid", good, root_ + "/n.opt"},
         "No such file or directory"},
    };
    for (const Case& c : cases) {
        const auto [status, errors] = Run(c.arguments);
        EXPECT_NE(status, 0) << c.name;
        EXPECT_NE(errors.find(c.says), std::string::npos) << c.name << ": " << errors;
        EXPECT_EQ(errors.find("clicking"), std::string::npos) << c.name << ": " << errors;
        EXPECT_EQ(errors.find("timing errors"), std::string::npos) << c.name << ": " << errors;
    }
    EXPECT_FALSE(fs::exists(root_ + "/e.opt"));
    EXPECT_FALSE(fs::exists(root_ + "/b.opt"));
}

TEST_F(BuildScoreTool, APageThatCannotBeStoredInTheWorkFolderFailsTheRun) {
    // A temporary folder so deep that the work folder can be made but the
    // page data files in it cannot be named (260 characters, as the system
    // counts them).
    std::string temporary = root_ + "/";
    // The root has 28 characters and the slash makes 29, so 183 letters are added in a single
    // folder name, within the usual limit of 255. The subtraction is unsigned: a root longer than
    // 212 would wrap round to a huge count.
    temporary.append(212 - temporary.size(), 'd');
    fs::create_directories(temporary);
    const std::string out = root_ + "/out.opt";
    const auto [status, errors] = Run({Write("one.txt", kOneBar), out}, "TMPDIR=" + temporary);
    EXPECT_NE(status, 0);
    EXPECT_NE(errors.find("page data could not be stored"), std::string::npos) << errors;
    // The user must be able to find the folder, so the message gives its path as the system writes
    // it, not in the drive-letter form ruled out next.
    EXPECT_NE(errors.find(temporary + "/build-score."), std::string::npos) << errors;
    EXPECT_EQ(errors.find("Z:\\"), std::string::npos) << errors;
    EXPECT_FALSE(fs::exists(out)) << "a score without its layout";
    EXPECT_TRUE(fs::is_empty(temporary)) << "private folder left";
}

TEST_F(BuildScoreTool, KilledOutrightItTakesItsWorkWithItAndTheNextRunClearsUp) {
    const std::string notes = Write("long.txt", LongList());
    // A temporary folder of the test's own, so that looking whether it is empty sees only what
    // these runs leave.
    const std::string temporary = root_ + "/tmp";
    fs::create_directories(temporary);
    const std::string out = root_ + "/out.opt";
    // A killed process gets no chance to tidy up, so its work folder stays behind. The run further
    // down is given the same TMPDIR and has to remove it.
    const test_support::KilledTool run = test_support::KillToolOnceStarted(
        tool_, {"--musicxml", root_ + "/out.xml", "--dump", root_ + "/out.txt", notes, out},
        temporary, "build-score.");
    // Without a folder the kill did not hit the tool at work, and the checks below would prove
    // nothing.
    ASSERT_TRUE(run.sawFolder);
    EXPECT_EQ(run.workers, 1);
    EXPECT_TRUE(run.workersKilled) << "the work ran on after the tool was killed";
    // The kill came during the build, so no output may stand under its final name, where it would
    // pass for a finished one.
    for (const char* name : {"out.opt", "out.xml", "out.txt"})
        EXPECT_FALSE(fs::exists(root_ + "/" + name)) << name;

    const auto [status, errors] =
        Run({Write("one.txt", kOneBar), root_ + "/one.opt"}, "TMPDIR=" + temporary);
    EXPECT_EQ(status, 0) << errors;
    EXPECT_TRUE(fs::is_empty(temporary)) << "private folder of the killed run left";
}

// What the list declares is built as it stands or refused, with the line,
// the field and the limit, and nothing written; never replaced by something
// else.
TEST_F(BuildScoreTool, RefusesWhatItCannotBuildAsListedAndWritesNothing) {
    struct Case {
        const char* name;
        std::string list;
        const char* says;
    } cases[] = {
        {"an instrument the table does not hold", "track Zither9 bars 1\nnote 0 0 C4 0 2 7\n",
         "line 1: track Zither9: no instrument of that name in the instrument table "
         "(GeneralMIDI.txt)"},
        {"a program other than the instrument's",
         "track Piano bars 1\ntrack Violin program 1 bars 1\nnote 0 0 C4 0 2 7\n",
         "line 2: program 1: the table gives Violin program 41"},
    };
    for (const Case& c : cases) {
        const std::string list = Write("list.txt", c.list);
        // Every kind of output is asked for, so one written before the list is refused would show
        // up below.
        const auto [status, errors] =
            Run({"--musicxml", root_ + "/out.xml", "--midi", root_ + "/out.mid", "--dump",
                 root_ + "/out.txt", list, root_ + "/out.opt"});
        EXPECT_EQ(status, 1) << c.name;
        EXPECT_NE(errors.find(c.says), std::string::npos) << c.name << ": " << errors;
        for (const char* name : {"out.opt", "out.xml", "out.mid", "out.txt"})
            EXPECT_FALSE(fs::exists(root_ + "/" + name)) << c.name << ": " << name;
    }
}

// A cello written in the second voice alone gets the first voice's bar rests
// beside its notes; they once fell out of the bars and the build refused the
// list.  It builds as written, with or without --drop-unplaced, and nothing
// is reported left out.
TEST_F(BuildScoreTool, BuildsAStaffWhoseNotesAreAllInTheSecondVoice) {
    // The second number of a note is its voice, counted from 0. The cello has only voice 1, with
    // two shorter notes in its middle bar, while the flute fills voice 0 as usual.
    const std::string list =
        Write("list.txt",
              "track Flute bars 3\nnote 0 0 C5 0 2 7\nnote 0 0 D5 2 4 7\nnote 0 0 E5 4 6 7\n"
              "track Cello bars 3\nnote 0 1 C3 0 2 7\nnote 0 1 A2 2 3 6\nnote 0 1 B2 3 4 6\n"
              "note 0 1 C3 4 6 7\n");
    for (const bool drop : {false, true}) {
        SCOPED_TRACE(drop ? "--drop-unplaced" : "as listed");
        std::vector<std::string> arguments = {"--musicxml", root_ + "/out.xml",
                                              "--dump",     root_ + "/out.txt",
                                              list,         root_ + "/out.opt"};
        if (drop) arguments.insert(arguments.begin(), "--drop-unplaced");
        const auto [status, errors] = Run(arguments);
        EXPECT_EQ(status, 0) << errors;
        // Any message containing these three letters fails the test, not only one about a note
        // left out.
        EXPECT_EQ(errors.find("fit"), std::string::npos) << errors;
        for (const char* name : {"out.opt", "out.xml", "out.txt"})
            EXPECT_TRUE(fs::exists(root_ + "/" + name)) << name;
    }
}

TEST_F(BuildScoreTool, StoppedBySignalItLeavesNothingBehind) {
    const std::string notes = Write("long.txt", LongList());
    const std::string temporary = root_ + "/tmp";
    fs::create_directories(temporary);
    const std::string out = root_ + "/out.opt";
    // The three signals share one temporary folder, so each round must leave it empty for the next
    // one's check to hold.
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        // As a write cut short would leave it.
        Write("out.xml~new", "<?xml");
        const test_support::StoppedTool run = test_support::StopToolOnceStarted(
            tool_, {"--musicxml", root_ + "/out.xml", "--dump", root_ + "/out.txt", notes, out},
            temporary, "build-score.", signal);
        ASSERT_TRUE(run.sawFolder);
        // The tool must end by the signal itself. Tidying up and then exiting with a code would
        // hide from the caller that it was stopped, and would fail here.
        EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == signal);
        EXPECT_TRUE(fs::is_empty(temporary)) << "private folders left";
        for (const char* name : {"out.opt", "out.opt~new", "out.xml~new", "out.txt", "out.txt~new"})
            EXPECT_FALSE(fs::exists(root_ + "/" + name)) << name;
    }
}

}  // namespace
