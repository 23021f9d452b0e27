// Free space, heap blocks, the clock, processor counts and worker threads.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/testing.h"
#include "platform/win32.h"
#include "unicode/utils/clock.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/mem.h"
#include "unicode/utils/processors.h"
#include "unicode/utils/str.h"
#include "unicode/utils/worker.h"

namespace {

namespace fs = std::filesystem;

// --- Disk_FreeSpace -----------------------------------------------------------------

TEST(DiskFreeSpace, CapsAtFourGibibytes) {
    // The result has 32 bits, so sizes of 4 GiB and more need a fixed value. Cut to 32 bits, both
    // 0x100000000 and 0x5000000000 would become 0 and look like a full disk.
    const struct {
        uint64_t bytes;
        uint32_t expected;
    } cases[] = {
        {0, 0},
        {1024 * 1024, 1024 * 1024},
        {0x7FFFFFFFull, 0x7FFFFFFFu},
        {0xFFFFFFFFull, 0xFFFFFFFFu},  // below 4 GiB: the value itself
        {0x100000000ull, DISK_SPACE_LARGE},
        {0x5000000000ull, DISK_SPACE_LARGE},
    };
    const std::u16string folder = platform::testing::TestFolder();
    for (const auto& item : cases) {
        platform::testing::SetDiskFreeSpace(item.bytes);
        EXPECT_EQ(item.expected, Disk_FreeSpace(folder.c_str())) << item.bytes;
    }
}

TEST(DiskFreeSpace, UnreadableSpaceIsReportedAsNoneNotAsPlenty) {
    const std::u16string folder = platform::testing::TestFolder();
    // Sets plenty of space first, so that a low answer below can only come from the failing call.
    platform::testing::SetDiskFreeSpace(100ull << 30);
    platform::testing::SetDiskFreeSpaceFails(true);
    EXPECT_EQ(DISK_SPACE_UNKNOWN, Disk_FreeSpace(folder.c_str()));
    EXPECT_LT(Disk_FreeSpace(folder.c_str()), 1024u * 1024u);  // below every caller's threshold
    platform::testing::SetDiskFreeSpaceFails(false);

    platform::testing::SetEntryMissing("kernel32", "GetDiskFreeSpaceExW");
    EXPECT_EQ(DISK_SPACE_UNKNOWN, Disk_FreeSpace(folder.c_str()));
    // The call is made available again, so the next two answers depend on the reported version
    // alone.
    platform::testing::SetEntryMissing("kernel32", "GetDiskFreeSpaceExW", false);

    // An early 9x build has no such call at all.
    platform::testing::SetReportedVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 0, 950);
    EXPECT_EQ(DISK_SPACE_UNKNOWN, Disk_FreeSpace(folder.c_str()));
    platform::testing::SetReportedVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 10, 1998);
    // The 100 GiB set above still applies, so a version that has the call reports the space as
    // large.
    EXPECT_EQ(DISK_SPACE_LARGE, Disk_FreeSpace(folder.c_str()));
}

TEST(DiskFreeSpace, NullPathMeansTheSharedWorkFolder) {
    WCHAR saved[MAX_PATH];
    Text_Copy(saved, MAX_PATH, g_appDataPath);
    // Points the application data path at the test folder, so that the shared work folder is
    // created there and not in the real location.
    Text_Copy(g_appDataPath, MAX_PATH, platform::testing::TestFolder().c_str());
    WCHAR shared[MAX_PATH];
    // An empty name gives the shared folder itself. It is created before the query, which needs an
    // existing folder.
    ASSERT_TRUE(SharedPath(shared, u""));
    ASSERT_EQ(0, _wmkdir(shared));
    platform::testing::SetDiskFreeSpace(3 * 1024 * 1024);
    EXPECT_EQ(3u * 1024 * 1024, Disk_FreeSpace(nullptr));
    // The path is a global that other code reads, so it is put back.
    Text_Copy(g_appDataPath, MAX_PATH, saved);
}

// --- Heap_ExtendBlock ------------------------------------------------------------------

TEST(HeapExtendBlock, OpensAGapOrAppends) {
    // The block must come from malloc, because the function may reallocate it and the test
    // releases it with free.
    void* block = std::malloc(6);
    std::memcpy(block, "abcdef", 6);
    // The arguments are the current size, the position and the number of bytes to add. Opening 3
    // bytes at position 2 moves cdef from 2 to 5 and makes the block 9 bytes long. The content of
    // the gap is not checked, so a caller has to fill it.
    ASSERT_EQ(1, Heap_ExtendBlock(&block, 6, 2, 3));
    const char* bytes = static_cast<const char*>(block);
    EXPECT_EQ(std::string("ab"), std::string(bytes, 2));
    EXPECT_EQ(std::string("cdef"), std::string(bytes + 5, 4));

    // A position equal to the size appends, with nothing to move. The block may have a new address
    // afterwards, so bytes is fetched again.
    ASSERT_EQ(1, Heap_ExtendBlock(&block, 9, 9, 2));  // append
    bytes = static_cast<const char*>(block);
    EXPECT_EQ(std::string("cdef"), std::string(bytes + 5, 4));

    // Position 12 lies beyond the 11 bytes in use. A refusal leaves the pointer as it was, and the
    // caller still owns the block.
    void* before = block;
    EXPECT_EQ(0, Heap_ExtendBlock(&block, 11, 12, 1));  // gap beyond the end: refused
    EXPECT_EQ(before, block);
    std::free(block);

    // A null block of size 0 is a valid start, so the first extension works as an allocation.
    void* empty = nullptr;
    ASSERT_EQ(1, Heap_ExtendBlock(&empty, 0, 0, 4));
    std::free(empty);
}

// --- Clock ---------------------------------------------------------------------------------

TEST(Clock, CentisecondsAndMillisecondsAreMaskedTo31Bits) {
    platform::testing::UseManualClock(12345);
    EXPECT_EQ(1234, Clock_Centiseconds());
    EXPECT_EQ(12345, Clock_Milliseconds());
    // Sets bits 31 and 32 besides the 5. The mask clears both, which leaves 5 and keeps the signed
    // result from going negative.
    platform::testing::SetClock(0x180000005ull);
    EXPECT_EQ(5, Clock_Milliseconds());
    // The division comes before the mask. Masking first would leave 5, and 5 / 10 would give 0.
    EXPECT_EQ(static_cast<int32_t>((0x180000005ull / 10) & 0x7FFFFFFF), Clock_Centiseconds());
    EXPECT_GE(Clock_Centiseconds(), 0);
}

// --- Processors ------------------------------------------------------------------------------

class Processors : public ::testing::Test {
protected:
    // Builds a small processor tree in the layout Linux uses under sysfs. The process id in the
    // folder name keeps test runs at the same time apart.
    void SetUp() override {
        root_ = fs::temp_directory_path() / ("melvanta-utils-cpu-" + std::to_string(::getpid()));
        fs::remove_all(root_);
        // cpu0..cpu5 on three cores; cpu6 offline.
        for (int cpu = 0; cpu < 7; ++cpu) {
            const fs::path folder = root_ / ("cpu" + std::to_string(cpu));
            fs::create_directories(folder / "topology");
            // Dividing by 2 puts processors 0 and 1 on core 0, 2 and 3 on core 1, and 4 and 5 on
            // core 2. Processor 6 would be alone on core 3.
            std::ofstream(folder / "topology" / "core_id") << cpu / 2 << "\n";
            std::ofstream(folder / "topology" / "physical_package_id") << 0 << "\n";
            // Processor 0 gets no online file, so a missing file has to count as online.
            if (cpu > 0) std::ofstream(folder / "online") << (cpu < 6 ? 1 : 0) << "\n";
        }
        platform::testing::SetCpuTopologyRoot(root_.string());
    }
    void TearDown() override { fs::remove_all(root_); }
    fs::path root_;
};

TEST_F(Processors, CountsCoresAndLogicalProcessors) {
    CountProcessors();
    // Counting the offline processor as well would give 7 logical processors and 4 cores.
    EXPECT_EQ(6, g_logicalProcessorCount);
    EXPECT_EQ(3, g_processorCoreCount);
}

TEST_F(Processors, MissingLookUpLeavesOneOfEach) {
    platform::testing::SetEntryMissing("kernel32", "GetLogicalProcessorInformation");
    ::testing::internal::CaptureStdout();
    CountProcessors();
    EXPECT_EQ("GetLogicalProcessorInformation is not supported.\n",
              ::testing::internal::GetCapturedStdout());
    // The tree from SetUp is still there, but without the look-up the counts fall back to 1, never
    // 0.
    EXPECT_EQ(1, g_logicalProcessorCount);
    EXPECT_EQ(1, g_processorCoreCount);
}

// --- WorkerThread ------------------------------------------------------------------------------

struct WorkerProbe {
    // WorkerThread receives the address of this field: it stores a semaphore here when the field
    // is null and clears it again on close.
    HANDLE semaphore = nullptr;
    HANDLE go = nullptr;  // the body starts waiting only after this event
    // These fields are atomic because the worker writes them while the test thread may be reading.
    std::atomic<int> wakeUps{0};
    std::atomic<bool> secondWaitTimedOut{false};
    std::atomic<bool> ran{false};
};

DWORD WINAPI CountingWorker(LPVOID parameter) {
    auto* probe = static_cast<WorkerProbe*>(parameter);
    WaitForSingleObject(probe->go, INFINITE);
    WaitForSingleObject(probe->semaphore, INFINITE);
    probe->ran = true;
    ++probe->wakeUps;
    // A timeout of 0 only looks at the semaphore, so this shows whether a second signal was still
    // pending after the first wake-up.
    probe->secondWaitTimedOut = WaitForSingleObject(probe->semaphore, 0) == WAIT_TIMEOUT;
    return 0;
}

TEST(WorkerThread, SignalsBeforeTheWaitFoldIntoOneWakeUp) {
    WorkerProbe probe;
    // A manual-reset event that starts unset, so the worker stays away from the semaphore until
    // the test has sent its signals.
    probe.go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    WorkerThread worker(CountingWorker, &probe, &probe.semaphore, true, THREAD_PRIORITY_NORMAL);
    ASSERT_NE(nullptr, worker.thread());
    ASSERT_NE(nullptr, probe.semaphore);
    EXPECT_TRUE(worker.signal());
    EXPECT_FALSE(worker.signal());  // already at the maximum of 1
    // Set only after both signals. If the worker could already wait, it might use up the first
    // signal, and the second would then succeed.
    SetEvent(probe.go);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker.thread(), INFINITE));
    EXPECT_EQ(1, probe.wakeUps.load());
    EXPECT_TRUE(probe.secondWaitTimedOut.load());
    worker.close();
    EXPECT_EQ(nullptr, probe.semaphore);  // the caller's slot is cleared
    EXPECT_EQ(nullptr, worker.thread());
    EXPECT_FALSE(worker.signal());
    CloseHandle(probe.go);
}

TEST(WorkerThread, HeldWorkerWaitsForItsFirstSignal) {
    WorkerProbe probe;
    // This event starts out set, so only the semaphore holds the worker back.
    probe.go = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    WorkerThread worker(CountingWorker, &probe, &probe.semaphore, true, THREAD_PRIORITY_NORMAL);
    ASSERT_NE(nullptr, worker.thread());
    // A held worker starts with a semaphore count of 0, so the thread must still be running when
    // the 50 ms are over.
    EXPECT_EQ(WAIT_TIMEOUT, WaitForSingleObject(worker.thread(), 50));
    EXPECT_FALSE(probe.ran.load());
    worker.signal();
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker.thread(), INFINITE));
    EXPECT_TRUE(probe.ran.load());
    worker.close();
    CloseHandle(probe.go);
}

TEST(WorkerThread, UnheldWorkerStartsWithOneReleaseAndKeepsAGivenSemaphore) {
    WorkerProbe probe;
    probe.go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Starts at 0 with a maximum of 1, so the count of 1 found below can only come from the
    // WorkerThread constructor.
    HANDLE own = CreateSemaphoreW(nullptr, 0, 1, nullptr);
    probe.semaphore = own;
    WorkerThread worker(CountingWorker, &probe, &probe.semaphore, false, THREAD_PRIORITY_HIGHEST);
    EXPECT_EQ(own, probe.semaphore);  // an existing semaphore is used, not replaced
    LONG previous = -1;
    EXPECT_FALSE(ReleaseSemaphore(own, 1, &previous));  // count already 1
    SetEvent(probe.go);
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(worker.thread(), INFINITE));
    EXPECT_EQ(1, probe.wakeUps.load());
    worker.close();
    CloseHandle(probe.go);
}

TEST(WorkerThread, WithoutASlotThereIsNothingToSignal) {
    WorkerProbe probe;
    probe.go = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Starts with one release, because the worker object cannot signal without a slot and the body
    // would otherwise wait forever.
    probe.semaphore = CreateSemaphoreW(nullptr, 1, 1, nullptr);
    WorkerThread worker(CountingWorker, &probe, nullptr, false, THREAD_PRIORITY_NORMAL);
    EXPECT_FALSE(worker.signal());
    SetEvent(probe.go);
    WaitForSingleObject(worker.thread(), INFINITE);
    worker.close();
    // The worker object was never told about this semaphore, so closing it stays with the test.
    CloseHandle(probe.semaphore);
    CloseHandle(probe.go);
}

}  // namespace
