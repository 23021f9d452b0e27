// The one replacement step every document writer goes through, killed and
// failed at each of its steps: the name always holds the old or the new file,
// whole, and the next save leaves nothing beside it.
#include "score/doc/safe_write.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "doc_fixture.h"
#include "platform/crt/internal/paths.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/file_size_limit.h"

namespace {

using score_test::FileExists;
using score_test::ReadHostFile;
using score_test::WriteHostFile;

// The hook receives nothing but the step, so the step to stop at and the way to stop are handed
// over in globals.
SafeWriteStep g_stepToStop = SafeWriteStep::FreshWritten;
bool g_killAtStep = false;

// Returning true lets the save go on, and false makes that step fail. SIGKILL cannot be caught, so
// a killed save runs no cleanup at all.
bool StopAtStep(SafeWriteStep step) {
    if (step != g_stepToStop) return true;
    if (g_killAtStep) raise(SIGKILL);
    return false;
}

// Each test starts with doc.opt holding the old bytes. Old and new contents differ in both length
// and fill, so a cut or mixed file equals neither.
class SafeWrite : public ::testing::Test {
protected:
    void SetUp() override {
        path_ = platform::testing::TestFolder() + u"\\doc.opt";
        WriteHostFile(path_, oldBytes_);
    }
    // The hook is global and would otherwise stay set for the tests that follow.
    void TearDown() override { SafeWrite_SetFaultHook(nullptr); }

    bool Save(const std::vector<uint8_t>& bytes) const {
        return WriteWholeFile(path_.c_str(), bytes.data(), bytes.size());
    }
    // The save in a child process that is killed at the step.
    void SaveKilledAt(SafeWriteStep step) const {
        // Hook and globals are set only in the child's copy of memory, so the parent can save
        // normally straight afterwards.
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            g_stepToStop = step;
            g_killAtStep = true;
            SafeWrite_SetFaultHook(StopAtStep);
            Save(newBytes_);
            // Reached only if the save was not killed; the parent then sees a normal exit and the
            // signal assertion fails. _exit keeps the child from running the test program's own
            // exit work.
            _exit(0);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "not killed at the step";
    }

    std::u16string path_;
    const std::vector<uint8_t> oldBytes_ = std::vector<uint8_t>(3000, 0x11);
    const std::vector<uint8_t> newBytes_ = std::vector<uint8_t>(5000, 0x22);
};

TEST_F(SafeWrite, KilledOrFailedAtEachStepTheNameHoldsAWholeFile) {
    const struct Case {
        SafeWriteStep step;
        const char* name;
        bool renamed;  // the new file has taken the name by then
    } cases[] = {
        {SafeWriteStep::FreshWritten, "after the temporary file", false},
        {SafeWriteStep::BeforeRename, "before the rename", false},
        {SafeWriteStep::AfterRename, "after the rename", true},
    };
    const std::vector<uint8_t> latest(4000, 0x33);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteHostFile(path_, oldBytes_);

        // A kill may leave the temporary file behind, so at this point only ~old is checked; ~new
        // has to be gone after the next save.
        SaveKilledAt(c.step);
        EXPECT_EQ(ReadHostFile(path_), c.renamed ? newBytes_ : oldBytes_) << "killed";
        EXPECT_FALSE(FileExists(path_ + u"~old"));
        ASSERT_TRUE(Save(latest)) << "the next save";
        EXPECT_EQ(ReadHostFile(path_), latest);
        EXPECT_FALSE(FileExists(path_ + u"~new")) << "stray temporary file after the next save";
        EXPECT_FALSE(FileExists(path_ + u"~old"));

        // The same step again, now failing inside this process. The save can still clean up after
        // itself, so ~new must be gone at once, without waiting for another save.
        WriteHostFile(path_, oldBytes_);
        g_stepToStop = c.step;
        g_killAtStep = false;
        SafeWrite_SetFaultHook(StopAtStep);
        // Cleared first so that an earlier error cannot pass for the reason of this one.
        errno = 0;
        EXPECT_FALSE(Save(newBytes_)) << "failed";
        EXPECT_EQ(errno, EIO) << "the failure's reason is kept";
        SafeWrite_SetFaultHook(nullptr);
        // After the rename the call still reports failure, although the name already holds the new
        // bytes.
        EXPECT_EQ(ReadHostFile(path_), c.renamed ? newBytes_ : oldBytes_) << "failed";
        EXPECT_FALSE(FileExists(path_ + u"~new"));
        EXPECT_FALSE(FileExists(path_ + u"~old"));
    }
}

TEST_F(SafeWrite, LeftoversOfTheOldTwoRenameReplaceGoWithTheNextSave) {
    // A kill between the two renames of earlier versions left only these.
    _wrename(path_.c_str(), (path_ + u"~old").c_str());
    WriteHostFile(path_ + u"~new", {1, 2});
    // The name itself is missing here, so the save must work without a file to replace and remove
    // both leftovers.
    ASSERT_TRUE(Save(newBytes_));
    EXPECT_EQ(ReadHostFile(path_), newBytes_);
    EXPECT_FALSE(FileExists(path_ + u"~new"));
    EXPECT_FALSE(FileExists(path_ + u"~old"));
}

TEST_F(SafeWrite, AFullDiskKeepsTheOldFileAndSaysWhy) {
    errno = 0;
    {
        // 5000 bytes do not fit under a limit of 1000, so the write fails part-way with EFBIG. The
        // inner block ends the limit before the checks below.
        test_support::FileSizeLimit limit(1000);
        EXPECT_FALSE(Save(newBytes_));
    }
    EXPECT_EQ(errno, EFBIG);
    EXPECT_EQ(ReadHostFile(path_), oldBytes_);
    EXPECT_FALSE(FileExists(path_ + u"~new"));
}

TEST_F(SafeWrite, AFolderInTheWayIsRefusedWithItsReason) {
    const std::u16string folder = platform::testing::TestFolder() + u"\\taken";
    ASSERT_EQ(_wmkdir(folder.c_str()), 0);
    errno = 0;
    EXPECT_FALSE(WriteWholeFile(folder.c_str(), newBytes_.data(), newBytes_.size()));
    // Only the presence of a reason is required, not one particular error code.
    EXPECT_NE(errno, 0);
    EXPECT_FALSE(FileExists(folder + u"~new"));
    EXPECT_TRUE(GetFileAttributesW(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
}

TEST_F(SafeWrite, ANameOfOtherCaseIsReplacedNotDoubled) {
    const std::u16string other = platform::testing::TestFolder() + u"\\DOC.opt";
    ASSERT_TRUE(WriteWholeFile(other.c_str(), newBytes_.data(), newBytes_.size()));
    EXPECT_EQ(ReadHostFile(path_), newBytes_);
    // The files are counted in the host folder, since a host that tells case apart could hold both
    // spellings side by side.
    const auto folder = platform::crt::ToHostPath(platform::testing::TestFolder());
    ASSERT_TRUE(folder);
    int files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(*folder)) {
        (void)entry;
        ++files;
    }
    EXPECT_EQ(files, 1);
}

}  // namespace

namespace {

int g_renamesBeforeFailure = 0;

bool FailARename(SafeWriteStep step) {
    // The counter is touched only at BeforeRename, because the first test short-circuits for other
    // steps. With 1, the first rename sees 1 > 0 and passes, and the second sees 0 > 0 and fails.
    return step != SafeWriteStep::BeforeRename || g_renamesBeforeFailure-- > 0;
}

TEST_F(SafeWrite, ABatchPutsEveryFileInPlaceOrLeavesEachAsItWas) {
    const std::u16string second = platform::testing::TestFolder() + u"\\second.tsv";
    const std::u16string third = platform::testing::TestFolder() + u"\\third.tsv";  // new
    const std::vector<uint8_t> secondOld(10, 0x44);
    const std::vector<uint8_t> secondNew(20, 0x55);
    // The batch is alive around all three saves, and Commit runs only if each was written. If one
    // fails, the batch is destroyed uncommitted and no file may have changed.
    const auto saveAll = [&] {
        SafeWriteBatch batch;
        const bool written = Save(newBytes_) &&
                             WriteWholeFile(second.c_str(), secondNew.data(), secondNew.size()) &&
                             WriteWholeFile(third.c_str(), secondNew.data(), secondNew.size());
        return written && batch.Commit();
    };
    // Lists the names actually in the host folder, so a leftover temporary file of any name shows
    // up.
    const auto onlyTheFiles = [&] {
        const auto folder = platform::crt::ToHostPath(platform::testing::TestFolder());
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(*folder))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    };
    // A failure at each of the three renames, the earlier ones done.
    for (int renamed = 0; renamed < 3; ++renamed) {
        SCOPED_TRACE(renamed);
        WriteHostFile(path_, oldBytes_);
        WriteHostFile(second, secondOld);
        // With 2, the first two files have already been replaced when the third rename fails, so
        // both must get their old contents back.
        g_renamesBeforeFailure = renamed;
        SafeWrite_SetFaultHook(FailARename);
        errno = 0;
        EXPECT_FALSE(saveAll());
        EXPECT_EQ(errno, EIO);
        SafeWrite_SetFaultHook(nullptr);
        EXPECT_EQ(ReadHostFile(path_), oldBytes_);
        EXPECT_EQ(ReadHostFile(second), secondOld);
        // third.tsv did not exist before, so undoing the batch means that it is absent, not
        // restored.
        EXPECT_EQ(onlyTheFiles(), (std::vector<std::string>{"doc.opt", "second.tsv"}));
    }
    // A file of the batch that cannot be written: nothing is replaced.
    const std::u16string folder = platform::testing::TestFolder() + u"\\third.tsv";
    // A folder now occupies the third file's name.
    ASSERT_EQ(_wmkdir(folder.c_str()), 0);
    EXPECT_FALSE(saveAll());
    EXPECT_EQ(ReadHostFile(path_), oldBytes_);
    EXPECT_EQ(ReadHostFile(second), secondOld);
    EXPECT_EQ(onlyTheFiles(), (std::vector<std::string>{"doc.opt", "second.tsv", "third.tsv"}));
    ASSERT_EQ(_wrmdir(folder.c_str()), 0);

    // The same batch goes through once the folder and the hook are gone, so the failed attempts
    // left nothing that blocks it.
    ASSERT_TRUE(saveAll());
    EXPECT_EQ(ReadHostFile(path_), newBytes_);
    EXPECT_EQ(ReadHostFile(second), secondNew);
    EXPECT_EQ(ReadHostFile(third), secondNew);
    EXPECT_EQ(onlyTheFiles(), (std::vector<std::string>{"doc.opt", "second.tsv", "third.tsv"}));
}

}  // namespace

namespace {

// Another save of the same file, stopped half-way through its temporary
// file: in this process (as another thread's would be) or in a second one.
class HalfDoneSave {
public:
    HalfDoneSave(const std::u16string& path, const std::vector<uint8_t>& bytes)
        : path_(path), bytes_(bytes) {}
    // On return the temporary file is open and half written, and fresh_ holds its name in this
    // process, whichever process does the writing. A failed assertion returns from here only, so
    // callers check HasFatalFailure.
    void start(bool elsewhere) {
        if (!elsewhere) {
            ASSERT_TRUE(startHere());
            return;
        }
        // The child reports over ready and then waits on go, which holds its save half-way until
        // finish sends a byte.
        int ready[2], go[2];
        ASSERT_EQ(pipe(ready), 0);
        ASSERT_EQ(pipe(go), 0);
        child_ = fork();
        ASSERT_GE(child_, 0);
        if (child_ == 0) {
            // The name it writes to, after a byte saying whether it started.
            char byte = startHere() ? 1 : 0;
            const size_t nameBytes = fresh_.size() * sizeof(char16_t);
            // One status byte comes first, then the raw UTF-16 name; its length is not sent, as
            // the end of the pipe marks it.
            if (write(ready[1], &byte, 1) != 1 ||
                write(ready[1], fresh_.data(), nameBytes) != static_cast<ssize_t>(nameBytes))
                _exit(2);
            close(ready[1]);
            if (read(go[0], &byte, 1) != 1) _exit(2);
            _exit(finishHere() ? 0 : 1);
        }
        // The parent has to close its own write end, or the read loop below would never see the
        // end of the pipe.
        close(ready[1]);
        close(go[0]);
        go_ = go[1];
        std::string told;
        char chunk[256];
        for (ssize_t got; (got = read(ready[0], chunk, sizeof chunk)) > 0;) told.append(chunk, got);
        close(ready[0]);
        ASSERT_FALSE(told.empty());
        ASSERT_EQ(told[0], 1) << "the other save could not start";
        // The first byte is the status; what remains is the name, two bytes per character.
        fresh_.resize((told.size() - 1) / sizeof(char16_t));
        std::memcpy(fresh_.data(), told.data() + 1, fresh_.size() * sizeof(char16_t));
    }
    bool finish() {
        if (child_ <= 0) return finishHere();
        const char byte = 1;
        int status = 0;
        // This byte releases the child. Success needs a normal exit with code 0, which the child
        // returns only if its own finishHere succeeded.
        const bool told = write(go_, &byte, 1) == 1;
        close(go_);
        return told && waitpid(child_, &status, 0) == child_ && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }
    std::u16string fresh() const { return fresh_; }

private:
    bool startHere() {
        WCHAR fresh[MAX_PATH];
        stream_ = SafeWrite_CreateTemporary(fresh, path_.c_str());
        fresh_ = stream_ ? fresh : u"";
        // Flushing moves the half out of the stdio buffer, so others can see it on disk: 3000
        // bytes of a 6000-byte save.
        return stream_ && fwrite(bytes_.data(), 1, bytes_.size() / 2, stream_) == bytes_.size() / 2 &&
               fflush(stream_) == 0;
    }
    bool finishHere() {
        // Subtracting the first half keeps odd sizes right: 5 bytes are written as 2 and then 3.
        const size_t rest = bytes_.size() - bytes_.size() / 2;
        const bool written = fwrite(bytes_.data() + bytes_.size() / 2, 1, rest, stream_) == rest;
        // fclose comes first in the condition so that the stream is closed even after a short
        // write. It can also report a late write error, and either failure gives up the temporary
        // file.
        if (fclose(stream_) != 0 || !written) {
            SafeWrite_Abandon(fresh_.c_str());
            return false;
        }
        return ReplaceWithNewFile(path_.c_str(), fresh_.c_str());
    }

    std::u16string path_;
    std::vector<uint8_t> bytes_;
    std::u16string fresh_;
    FILE* stream_ = nullptr;
    pid_t child_ = 0;
    int go_ = -1;
};

std::vector<std::string> FolderNames() {
    const auto folder = platform::crt::ToHostPath(platform::testing::TestFolder());
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(*folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(SafeWrite, WhatIsFoundAtTheTemporaryNameIsReplacedOrLeftToItsWriter) {
    enum Found { StrayFile, StrayLink, FurtherStray, SaveHere, SaveElsewhere };
    const struct Case {
        Found found;
        const char* name;
    } cases[] = {
        {StrayFile, "a stray of a crash"},
        {StrayLink, "a link"},
        {FurtherStray, "a stray of a crash beside another save"},
        {SaveHere, "another save in this process"},
        {SaveElsewhere, "another save in another process"},
    };
    const std::u16string victim = platform::testing::TestFolder() + u"\\victim";
    const std::vector<uint8_t> victimBytes = {7, 7, 7};
    const std::vector<uint8_t> otherBytes(6000, 0x66);
    const auto host = [](const std::u16string& path) { return *platform::crt::ToHostPath(path); };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteHostFile(path_, oldBytes_);
        WriteHostFile(victim, victimBytes);
        std::optional<HalfDoneSave> other;
        // This stray sits at the very name the save tries first.
        if (c.found == StrayFile) WriteHostFile(path_ + u"~new", {1, 2});
        // Here ~new is free and the stray is at ~new2, yet the folder check at the end requires
        // that it goes too.
        if (c.found == FurtherStray) WriteHostFile(path_ + u"~new2", {1, 2});
        if (c.found == StrayLink) {
            // Writing through the link would overwrite victim, so its bytes are compared after the
            // save.
            ASSERT_EQ(symlink(host(victim).c_str(), host(path_ + u"~new").c_str()), 0);
        }
        if (c.found == SaveHere || c.found == SaveElsewhere) {
            other.emplace(path_, otherBytes);
            other->start(c.found == SaveElsewhere);
            if (HasFatalFailure()) return;
            // The other save holds ~new, so the save below has to work under a different temporary
            // name.
            EXPECT_EQ(other->fresh(), path_ + u"~new");
        }

        ASSERT_TRUE(Save(newBytes_));
        EXPECT_EQ(ReadHostFile(path_), newBytes_);
        EXPECT_EQ(ReadHostFile(victim), victimBytes);
        if (other) {
            // The other save's half must be intact: the first 3000 of its 6000 bytes.
            EXPECT_EQ(ReadHostFile(other->fresh()),
                      std::vector<uint8_t>(otherBytes.begin(), otherBytes.begin() + 3000))
                << "the other save's file was touched";
            // The save that finishes last wins, so its bytes replace the ones just put in place.
            EXPECT_TRUE(other->finish()) << "the other save";
            EXPECT_EQ(ReadHostFile(path_), otherBytes);
        }
        EXPECT_EQ(FolderNames(), (std::vector<std::string>{"doc.opt", "victim"}));
    }
}

TEST_F(SafeWrite, ASaveFailingBesideAnotherLeavesTheOldFileAndTheOther) {
    // AfterRename is not among these steps, because by then the new file has the name and the old
    // bytes could not be expected.
    const SafeWriteStep steps[] = {SafeWriteStep::Open, SafeWriteStep::Write, SafeWriteStep::Sync,
                                   SafeWriteStep::BeforeRename};
    const std::vector<uint8_t> otherBytes(6000, 0x66);
    HalfDoneSave other(path_, otherBytes);
    other.start(false);
    if (HasFatalFailure()) return;
    for (const SafeWriteStep step : steps) {
        SCOPED_TRACE(static_cast<int>(step));
        g_stepToStop = step;
        g_killAtStep = false;
        SafeWrite_SetFaultHook(StopAtStep);
        EXPECT_FALSE(Save(newBytes_));
        SafeWrite_SetFaultHook(nullptr);
        EXPECT_EQ(ReadHostFile(path_), oldBytes_);
        // The remaining ~new belongs to the other save; the failing one must remove its own
        // temporary file and leave this one.
        EXPECT_EQ(FolderNames(), (std::vector<std::string>{"doc.opt", "doc.opt~new"}));
    }
    // The waiting save can still complete after four failures beside it.
    EXPECT_TRUE(other.finish());
    EXPECT_EQ(ReadHostFile(path_), otherBytes);
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"doc.opt"});
}

TEST_F(SafeWrite, SavesAtOnceFromSeveralThreadsEachPutAWholeFileInPlace) {
    constexpr int kThreads = 4;
    constexpr int kSaves = 25;
    std::vector<std::vector<uint8_t>> contents;
    // Each thread has its own length and fill, 2000 bytes of 0x40 up to 5000 of 0x43, so a mixture
    // of two saves matches none of them.
    for (int thread = 0; thread < kThreads; ++thread)
        contents.emplace_back(2000 + 1000 * thread, static_cast<uint8_t>(0x40 + thread));
    std::atomic<int> failedSaves{0}, brokenReads{0};
    const auto isWhole = [&](const std::vector<uint8_t>& bytes) {
        return std::find(contents.begin(), contents.end(), bytes) != contents.end() ||
               bytes == oldBytes_;
    };
    std::vector<std::thread> threads;
    for (int thread = 0; thread < kThreads; ++thread) {
        threads.emplace_back([&, thread] {
            for (int save = 0; save < kSaves; ++save) {
                if (!Save(contents[thread])) ++failedSaves;
                // Reading while other threads are replacing the file would reveal a moment when
                // the name is missing or holds only part of a file.
                if (!isWhole(ReadHostFile(path_))) ++brokenReads;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    // The threads only count; the expectations run after the joins, once all 100 saves are done.
    EXPECT_EQ(failedSaves.load(), 0);
    EXPECT_EQ(brokenReads.load(), 0);
    EXPECT_TRUE(isWhole(ReadHostFile(path_)));
    EXPECT_EQ(FolderNames(), std::vector<std::string>{"doc.opt"});
}

}  // namespace
