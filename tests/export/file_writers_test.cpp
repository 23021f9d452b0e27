// Every writer of a user's file, met by what a save can meet: a link planted
// at its temporary name, a folder at its name, and a failure at each step of
// the replacement.  The file that was there stays byte for byte, the link's
// target is never written through, and no temporary file is left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "export/midi/score_midi_writer.h"
#include "export/niff/niff_export.h"
#include "model/project.h"
#include "musicxml_fixture.h"
#include "score/doc/safe_write.h"

namespace {

using export_test::MusicXmlTest;
using export_test::ReadHost;
using score_test::ScoreStreamBuilder;

// A test sets this before it installs FailAtStep. The hook is a plain function that is told only
// the step it stands at, so the step to fail has to reach it through a global.
SafeWriteStep g_failingStep = SafeWriteStep::Open;

// False makes the writer fail at that step and true lets it go on, so exactly one kind of step
// fails in each run.
bool FailAtStep(SafeWriteStep step) {
    return step != g_failingStep;
}

// One row of the table: a label for the failure trace, the file name used in the test folder, and
// a call that takes the system path and returns true when the file was written.
struct Writer {
    const char* name;
    const char* file;
    std::function<bool(const WCHAR*)> write;
};

// The tests run the rows one after another in the same folder, so each loop has to clear its file
// before the next row starts.
const Writer kWriters[] = {
    {"whole file (score pages, tool outputs)", "whole.bin",
     [](const WCHAR* path) {
         static const uint8_t bytes[] = {'n', 'e', 'w'};
         return WriteWholeFile(path, bytes, sizeof bytes);
     }},
    {"score document", "score.opt",
     [](const WCHAR* path) { return WriteScoreFile(path, true, 0, false, false, 0); }},
    {"project", "project.omv",
     [](const WCHAR* path) { return WriteProject(path, TRUE, FALSE, FALSE) != FALSE; }},
    {"MusicXML", "score.xml", [](const WCHAR* path) { return ExportMusicXml(path); }},
    {"NIFF", "score.nif", [](const WCHAR* path) { return ExportNiff(path); }},
    {"score MIDI", "score.mid",
     [](const WCHAR* path) { return WriteScoreMidiFile(path, nullptr, nullptr, nullptr, false); }},
};

class FileWriters : public MusicXmlTest {
protected:
    // One staff with a single 4/4 bar gives the score exporters something to write. The base
    // set-up runs first, and the staff is placed on top of it.
    void SetUp() override {
        MusicXmlTest::SetUp();
        ScoreStreamBuilder b;
        b.clef(0).time(4, 4).note(7).bar();
        setStaff(b.endSystem().page().endScore());
    }
    // The hook outlives a test, so it is cleared here too, in case a test ends between setting and
    // clearing it.
    void TearDown() override {
        SafeWrite_SetFaultHook(nullptr);
        MusicXmlTest::TearDown();
    }
    // Widens the name byte by byte, which is right for ASCII names such as those in the table and
    // for nothing beyond them.
    std::u16string systemPath(const std::string& file) const {
        return folder_ + u"\\" + std::u16string(file.begin(), file.end());
    }
    // The folder's entries other than the ones named.
    std::vector<std::string> othersThan(const std::vector<std::string>& names) const {
        std::vector<std::string> others;
        for (const auto& entry : std::filesystem::directory_iterator(host_)) {
            const std::string name = entry.path().filename().string();
            // This entry is passed over in every listing, whatever names the caller gives.
            bool named = name == "Orlevant Shared";
            for (const std::string& n : names) named = named || n == name;
            if (!named) others.push_back(name);
        }
        return others;
    }
};

TEST_F(FileWriters, ALinkAtTheTemporaryNameIsNeverWrittenThrough) {
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        const std::string target = hostPath(writer.file);
        const std::string victim = hostPath("victim.txt");
        std::ofstream(victim) << "precious";
        // The link's target is relative, so it resolves to victim.txt in the same folder. The
        // assertion matters: without the link in place the checks below would prove nothing.
        ASSERT_EQ(symlink("victim.txt", (target + "~new").c_str()), 0);

        EXPECT_TRUE(writer.write(systemPath(writer.file).c_str()));
        EXPECT_EQ(ReadHost(victim), "precious");
        struct stat status;
        // lstat looks at the name itself. stat would follow a link left there and report the
        // regular file behind it.
        ASSERT_EQ(lstat(target.c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode)) << "the name holds the new file, not the link";
        // The "~new" name is not among the names passed, so a link or temporary file left behind
        // shows up here.
        EXPECT_EQ(othersThan({writer.file, "victim.txt"}), std::vector<std::string>{});
        std::filesystem::remove(target);
    }
}

TEST_F(FileWriters, AFolderAtTheNameIsLeftAndNothingBesideIt) {
    for (const Writer& writer : kWriters) {
        SCOPED_TRACE(writer.name);
        const std::string target = hostPath(writer.file);
        std::filesystem::create_directory(target);
        // The file inside lets the test see that the folder's contents survive, not just its name.
        std::ofstream(target + "/inside") << "kept";

        EXPECT_FALSE(writer.write(systemPath(writer.file).c_str()));
        EXPECT_EQ(ReadHost(target + "/inside"), "kept");
        EXPECT_EQ(othersThan({writer.file}), std::vector<std::string>{});
        std::filesystem::remove_all(target);
    }
}

TEST_F(FileWriters, AFailureAtAnyStepLeavesTheOldFileWhole) {
    const struct Step {
        SafeWriteStep step;
        const char* name;
    } steps[] = {
        {SafeWriteStep::Open, "open"},
        {SafeWriteStep::Write, "write"},
        {SafeWriteStep::Sync, "fsync"},
        {SafeWriteStep::BeforeRename, "rename"},
    };
    const std::string old = "the user's old file";
    for (const Writer& writer : kWriters) {
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(writer.name) + " failing at " + step.name);
            const std::string target = hostPath(writer.file);
            // Opening truncates, so every step starts from the same old contents even if the round
            // before damaged them.
            std::ofstream(target, std::ios::binary) << old;
            g_failingStep = step.step;
            SafeWrite_SetFaultHook(FailAtStep);
            EXPECT_FALSE(writer.write(systemPath(writer.file).c_str()));
            // Cleared before the checks, and so that the write after the inner loop meets no
            // fault.
            SafeWrite_SetFaultHook(nullptr);
            EXPECT_EQ(ReadHost(target), old);
            EXPECT_EQ(othersThan({writer.file}), std::vector<std::string>{});
        }
        // And without a fault the same writer replaces it.
        EXPECT_TRUE(writer.write(systemPath(writer.file).c_str())) << writer.name;
        // Being different from the old text is enough here. It shows that the failures above came
        // from the hook and not from a writer that can't write at all.
        EXPECT_NE(ReadHost(hostPath(writer.file)), old) << writer.name;
        std::filesystem::remove(hostPath(writer.file));
    }
}

}  // namespace
