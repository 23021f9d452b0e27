// A score built from a note list by tools/build-score, exported to NIFF and
// read back by tools/niffdump: every size and pad consistent, one part per
// staff, strings at their offsets and each staff's symbols as a golden text
// (MELVANTA_UPDATE_GOLDEN=1 rewrites it).
#include <gtest/gtest.h>
#include <sys/wait.h>

#include "niff_fixture.h"
#include "score/doc/score_file.h"
#include "support/source_file.h"
#include "support/tool_stop.h"

namespace {

using export_test::NiffTest;

// Runs the export from end to end with the real command-line tools, then checks that niffdump
// turns down broken files. The note list below goes through build-score into a score file, which
// is loaded into the globals, exported and dumped, and the dump is compared with a stored text.
// RunTool carries each tool's exit status and output back to the tests. Both tests skip themselves
// when a tool they need has not been built.
const char kNiffGoldenNotes[] =
    "track Flute bars 3\n"
    "note 0 0 C5 0 0.5 5\n"
    "note 0 0 E5 0.5 0.75 4\n"
    "note 0 0 F#5 0.75 1 4\n"
    "note 0 0 G5 1 2 6\n"
    "note 0 0 A5 2 2.5 5\n"
    "note 0 0 B5 2.5 3 5\n"
    "note 0 0 C6 3 4 6\n"
    "note 0 0 G5 4 6 7\n"
    "track Cello bars 3\n"
    "note 0 1 C3 0 2 7\n"
    "note 0 1 A2 2 4 7\n"
    "note 0 1 C3 4 6 7\n";

// Returns the command's exit status, or -1 when the pipe cannot be opened or the process ended by
// a signal. Only what the command sends to stdout lands in output, so callers add 2>&1 to see
// error text too.
int RunTool(const std::string& command, std::string& output) {
    output.clear();
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return -1;
    char chunk[512];
    while (size_t got = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, got);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(NiffTest, BuiltScoreReadsBackAsTheGolden) {
    const std::string buildScore = test_support::ToolBesideTests("build-score");
    const std::string niffdump = test_support::ToolBesideTests("niffdump");
    if (!std::filesystem::exists(buildScore) || !std::filesystem::exists(niffdump))
        GTEST_SKIP() << "build-score or niffdump is not built";
    // The temporary stream closes at the end of the statement, so the notes are on disk before
    // build-score opens them.
    std::ofstream(hostPath("notes.txt"), std::ios::binary) << kNiffGoldenNotes;
    std::string output;
    // The quotes keep a folder name with spaces as one shell argument. The tool's own text is
    // discarded; its status decides.
    ASSERT_EQ(RunTool("'" + buildScore + "' '" + hostPath("notes.txt") + "' '" +
                          hostPath("built.opt") + "' >/dev/null 2>&1",
                      output),
              0);
    ASSERT_TRUE(ReadScoreFile((folder_ + u"\\built.opt").c_str(), false, false));
    ASSERT_EQ(g_staffCount, 3);
    // Counted after loading, so that only boxes raised by the export make the comparison fail.
    const size_t boxes = platform::testing::MessageBoxes().size();
    ASSERT_TRUE(exportTo("built.nif"));
    // The second staff's voice-0 bar rests beside its voice-1 notes fit in
    // their bars: nothing is left out, and no message says so.
    EXPECT_EQ(platform::testing::MessageBoxes().size(), boxes)
        << (platform::testing::MessageBoxes().empty()
                ? std::string()
                : TempAnsiFromWide(platform::testing::MessageBoxes().back().text.c_str()));
    ASSERT_EQ(RunTool("'" + niffdump + "' '" + hostPath("built.nif") + "' 2>&1", output), 0)
        << output;

    const std::vector<std::string> lines = Lines(output);
    EXPECT_EQ(
        std::count_if(lines.begin(), lines.end(),
                      [](const std::string& l) { return l.find(" part ") != std::string::npos; }),
        2)
        << output;
    // Offset 0 means the first part's name opens the string table.
    EXPECT_NE(output.find("part 0 @0 \"Flute\""), std::string::npos) << output;
    EXPECT_NE(output.find("part 1 @"), std::string::npos) << output;

    std::string reference = test_support::SourceFile(__FILE__).string();
    reference = reference.substr(0, reference.rfind('/')) + "/golden/niff-score.txt";
    // In update mode the fresh dump becomes the reference and the test ends here, without
    // comparing anything.
    if (const char* update = std::getenv("MELVANTA_UPDATE_GOLDEN"); update && *update == '1') {
        std::ofstream(reference, std::ios::binary) << output;
        return;
    }
    std::ifstream in(reference, std::ios::binary);
    const std::string expected((std::istreambuf_iterator<char>(in)), {});
    // A missing file reads as empty, so this catches both a missing and an empty reference.
    ASSERT_FALSE(expected.empty()) << "missing reference " << reference;
    EXPECT_EQ(output, expected);
}

// The dumper as a user runs it: a damaged file gets an error and status 1.
TEST_F(NiffTest, NiffdumpRefusesDamagedFiles) {
    const std::string niffdump = test_support::ToolBesideTests("niffdump");
    if (!std::filesystem::exists(niffdump)) GTEST_SKIP() << "niffdump is not built";
    setStaff(score_test::ScoreStreamBuilder()
                 .clef(0)
                 .time(4, 4)
                 .note(7)
                 .bar()
                 .endSystem()
                 .page()
                 .endScore());
    ASSERT_TRUE(exportTo("whole.nif"));
    std::vector<uint8_t> bytes = bytesOf("whole.nif");
    const std::vector<uint8_t> truncated(bytes.begin(), bytes.end() - 3);
    std::vector<uint8_t> oversized = bytes;
    // Byte 7 is the low byte of the big-endian form size, so adding 2 makes it disagree with the
    // file's real length.
    oversized[7] += 2;
    for (const auto& [file, content] :
         {std::pair{"truncated.nif", truncated}, std::pair{"oversized.nif", oversized}}) {
        std::ofstream(hostPath(file), std::ios::binary)
            .write(reinterpret_cast<const char*>(content.data()), content.size());
        std::string output;
        // Exactly 1 is required: a crash would show as -1, or as 128 plus the signal number if the
        // shell reports it, and a command not found as 127.
        EXPECT_EQ(RunTool("'" + niffdump + "' '" + hostPath(file) + "' 2>&1", output), 1) << file;
        EXPECT_NE(output.find("niffdump:"), std::string::npos) << output;
    }
}

}  // namespace
