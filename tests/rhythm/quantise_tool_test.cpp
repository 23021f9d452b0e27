// The quantise tool in-process: the golden corpus of tests/rhythm/cases (one
// case per file, what it shows in its first line, the tool's options in its
// second, the reference output beside it as NAME.out) and the refusal of
// malformed input.  MELVANTA_UPDATE_GOLDEN=1 rewrites the references (read
// the diff before committing it).
#include "rhythm/quantise_tool.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/tool_stop.h"
#include "support/source_file.h"

namespace {

// Takes the folder from this source file's own path, so the corpus is read, and rewritten, in the
// source tree.
std::string CasesFolder() {
    const std::string here = test_support::SourceFile(__FILE__).string();
    return here.substr(0, here.rfind('/')) + "/cases";
}

// A file that cannot be opened reads as an empty string, so a missing reference shows up as a
// difference in the golden test.
std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct ToolRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the tool's main with the arguments (after the program name) and the
// given standard input.
ToolRun RunTool(const std::vector<std::string>& args, const std::string& input = "") {
    // The pointers borrow from args, which outlives the call. No null closes the array, so only
    // the count passed with it marks its end.
    std::vector<const char*> argv{"quantise"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    FILE* in = tmpfile();
    std::fwrite(input.data(), 1, input.size(), in);
    // Without the rewind the tool would start reading at the end of what was just written.
    std::rewind(in);
    char* outText = nullptr;
    size_t outSize = 0;
    char* errText = nullptr;
    size_t errSize = 0;
    FILE* out = open_memstream(&outText, &outSize);
    FILE* err = open_memstream(&errText, &errSize);
    ToolRun run;
    run.status = QuantiseMain(static_cast<int>(argv.size()), argv.data(), in, out, err);
    std::fclose(in);
    // open_memstream brings the buffer pointer and size up to date only on a flush or close, so
    // both streams are closed before the texts are copied. The buffers belong to the caller and
    // are freed below.
    std::fclose(out);
    std::fclose(err);
    run.out.assign(outText, outSize);
    run.err.assign(errText, errSize);
    std::free(outText);
    std::free(errText);
    return run;
}

// Splits at white space. A run of blanks gives no empty word, so the fixed word numbers used below
// stay valid.
std::vector<std::string> Words(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string word; in >> word;) words.push_back(word);
    return words;
}

TEST(QuantiseTool, ReproducesTheGoldenCorpus) {
    // Only the first character is looked at, so any value that begins with 1 turns the rewriting
    // on.
    const bool update = [] {
        const char* value = std::getenv("MELVANTA_UPDATE_GOLDEN");
        return value && *value == '1';
    }();
    int cases = 0;
    for (const auto& entry : std::filesystem::directory_iterator(CasesFolder())) {
        if (entry.path().extension() != ".txt") continue;
        ++cases;
        const std::string path = entry.path().string();
        SCOPED_TRACE(path);
        std::istringstream text(ReadAll(path));
        std::string expectLine;
        std::string optionLine;
        std::getline(text, expectLine);
        std::getline(text, optionLine);
        ASSERT_EQ(0u, expectLine.rfind("# expect: ", 0)) << "first line states the result";
        std::vector<std::string> args = Words(optionLine);
        ASSERT_GE(args.size(), 2u);
        ASSERT_EQ("#", args[0]);
        ASSERT_EQ("quantise", args[1]);
        // Drops the "#" and "quantise" words. A line such as "# quantise --tempo 90" becomes
        // "--tempo 90", followed by the path of the case file as the input.
        args.erase(args.begin(), args.begin() + 2);
        args.push_back(path);

        const ToolRun run = RunTool(args);
        ASSERT_EQ(0, run.status) << run.err;
        std::string reference = path.substr(0, path.size() - 4) + ".out";
        // The status has been asserted by now, so a failing run cannot overwrite a reference. In
        // update mode the output is not compared.
        if (update) {
            std::ofstream(reference, std::ios::binary) << run.out;
            continue;
        }
        EXPECT_EQ(ReadAll(reference), run.out) << "reference " << reference;
    }
    // Guards against a run that passes because it found few or no case files.
    EXPECT_GE(cases, 10);
}

TEST(QuantiseTool, ReadsStandardInputWithCommasAndComments) {
    // At 120 a beat lasts 0.5 s and, with no signature given, the 4/4 bar ends at 2.0. The input
    // also has a blank line, a trailing comment and a CRLF line end. The second note's end at 0.95
    // is notated as 1.0.
    const ToolRun run =
        RunTool({"--tempo", "120"}, "# a comment line\n\n0, 0.45, 60  # first\n0.5,0.95,62\r\n");
    ASSERT_EQ(0, run.status) << run.err;
    EXPECT_NE(std::string::npos, run.out.find("time-signature 4/4\nbar 0 0.000000 2.000000\n"));
    EXPECT_NE(std::string::npos,
              run.out.find("note 1 0.500000 0.950000 62 staff 0 voice 0 leader 1 notated "
                           "0.500000 1.000000 values b0:4 rests -\n"));
}

TEST(QuantiseTool, RefusesMalformedInputWithTheLineNumber) {
    struct Case {
        const char* input;
        const char* message;
    };
    // Blank and comment lines count towards the line number: in the second case the bad line is
    // the fourth. 1e999 is too large for a double.
    const Case cases[] = {
        {"0 1 60\n1 x 62\n", "line 2: bad number"},
        {"0 1 60\n\n# c\n1 1e999 62\n", "line 4: bad number"},
        {"0 1 60\n2 2 62\n", "line 2: offset not after onset"},
        {"3 2 62\n", "line 1: offset not after onset"},
        {"-0.5 1 60\n", "line 1: negative time"},
        {"0 1 128\n", "line 1: pitch outside 0-127"},
        {"0 1 -1\n", "line 1: pitch outside 0-127"},
        {"0 1 60.5\n", "line 1: bad pitch '60.5'"},
        {"0 1\n", "line 1: expected onset, offset and pitch"},
        {"0 1 60 4\n", "line 1: expected onset, offset and pitch"},
        {"nan 1 60\n", "line 1: bad number"},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunTool({"--tempo", "120"}, c.input);
        EXPECT_EQ(1, run.status) << c.input;
        // Some cases begin with a good line, yet nothing may be printed, so the tool has to hold
        // its output until the whole input is accepted.
        EXPECT_EQ("", run.out) << c.input;
        EXPECT_NE(std::string::npos, run.err.find(c.message)) << c.input << " -> " << run.err;
    }
}

TEST(QuantiseTool, RefusesBadOptions) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--time-signature", "4"},
                                                 {"--time-signature", "0/4"},
                                                 {"--time-signature", "3/5"},
                                                 {"--tempo", "0"},
                                                 {"--tempo", "fast"},
                                                 {"--tempo"},
                                                 {"--unknown"},
                                                 {"a.txt", "b.txt"}}) {
        // The input is good, so the refusal comes from the options. These give status 2 with the
        // usage text, while bad input or a missing file gives 1.
        const ToolRun run = RunTool(args, "0 1 60\n");
        EXPECT_EQ(2, run.status) << args[0];
        EXPECT_NE(std::string::npos, run.err.find("usage:")) << args[0];
    }
    const ToolRun missing = RunTool({"/nonexistent/notes.txt"});
    EXPECT_EQ(1, missing.status);
}

TEST(QuantiseTool, EmptyInputGivesOneBarAndNoNotes) {
    // Three beats at 90 per minute.
    const ToolRun run = RunTool({"--time-signature", "3/4", "--tempo", "90"}, "# nothing\n");
    ASSERT_EQ(0, run.status);
    // A beat is 60 / 90 s, so three make the 2.0 s bar, which is printed even without notes.
    EXPECT_EQ("time-signature 3/4\nbar 0 0.000000 2.000000\n", run.out);
}

// Input beyond what a track holds is refused with its limit and line, never
// cut short; input just inside the limits is notated whole.  At 120 per
// minute in 4/4 a bar lasts 2 s, so bar 2048 ends at 4096 s.
TEST(QuantiseTool, LimitsOfTheTrackAreRefusalsNotTruncation) {
    struct Case {
        const char* name;
        const char* input;
        const char* refusal;  // null: notated whole
    };
    // The first and third cases sit on either side of 4096 s: an end at 4097 is refused, an end
    // exactly on the last bar line is kept. 200 s are 100 bars, more than the 64 tied values
    // allowed; 120 s are 60 bars and fit.
    const Case cases[] = {
        {"a note ending after bar 2048", "0 1 60\n4095 4097 62\n",
         "line 2: the note ends after bar 2048"},
        {"a note starting after bar 2048", "0 1 60\n# later\n5000 5001 62\n",
         "line 3: the note ends after bar 2048"},
        {"a note ending with bar 2048", "0 1 60\n4094 4096 62\n", nullptr},
        {"a note tied over 100 bars", "0 200 60\n",
         "line 1: the note needs more than 64 tied values"},
        {"a note tied over 60 bars", "0 120 60\n", nullptr},
    };
    for (const Case& c : cases) {
        const ToolRun run = RunTool({"--tempo", "120"}, c.input);
        if (c.refusal) {
            EXPECT_EQ(1, run.status) << c.name;
            EXPECT_EQ("", run.out) << c.name;
            EXPECT_NE(std::string::npos, run.err.find(c.refusal)) << c.name << ": " << run.err;
            continue;
        }
        ASSERT_EQ(0, run.status) << c.name << ": " << run.err;
        // Every note has values and a voice of its own, none cut short.
        std::istringstream lines(run.out);
        int notes = 0;
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind("note ", 0) != 0) continue;
            ++notes;
            const std::vector<std::string> words = Words(line);
            // Word 8 is the voice, 13 the notated end and 15 the first value; the values run up to
            // the word "rests".
            ASSERT_GT(words.size(), 16u) << line;
            EXPECT_EQ(words[8], "0") << c.name << ": voice in " << line;
            ASSERT_NE(words[15], "-") << c.name << ": no values in " << line;
            // The last value lies in the bar where the note ends.
            std::string last;
            for (size_t w = 15; w < words.size() && words[w] != "rests"; ++w) last = words[w];
            // An end on a bar line belongs to the bar before it. For 4096, (4096 - 0.000001) / 2
            // truncates to 2047; without the subtraction it would be 2048, one bar too far.
            const int endBar = static_cast<int>((std::stod(words[13]) - 1e-6) / 2.0);
            EXPECT_EQ(last.substr(0, last.find(':')), "b" + std::to_string(endBar))
                << c.name << ": " << line;
        }
        EXPECT_GT(notes, 0) << c.name;
    }
}

TEST(QuantiseTool, StoppedBySignalItLeavesNothingBehind) {
    const std::string tool = test_support::ToolBesideTests("quantise");
    if (!std::filesystem::exists(tool)) GTEST_SKIP() << "quantise is not built";
    char pattern[] = "/tmp/quantise-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string root = pattern;
    const std::string notes = root + "/notes.txt";
    {
        // The enclosing braces close the file, so the notes are written out before the tool
        // starts.
        std::ofstream out(notes);
        for (int i = 0; i < 20000; ++i) out << i * 0.25 << " " << i * 0.25 + 0.2 << " 60\n";
    }
    // A folder apart from notes.txt, so that anything found in it after a run was left by the
    // tool.
    const std::string temporary = root + "/tmp";
    std::filesystem::create_directories(temporary);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) {
        SCOPED_TRACE(strsignal(signal));
        const test_support::StoppedTool run = test_support::StopToolOnceStarted(
            tool, {"--tempo", "120", notes}, temporary, "quantise.", signal);
        // If the tool had not yet made its folder, the empty check below would pass without
        // showing any cleanup.
        ASSERT_TRUE(run.sawFolder);
        // The tool has to end by the signal itself; cleaning up and then exiting with a status
        // would fail here.
        EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == signal);
        EXPECT_TRUE(std::filesystem::is_empty(temporary)) << "private folders left";
    }
    std::error_code ignored;
    std::filesystem::remove_all(root, ignored);
}

}  // namespace
