// Threads, thread ids, exit codes and the platform clock.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "platform/kernel/internal/wait.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/hang_guard.h"

namespace {

using platform::testing::AdvanceClock;
using platform::testing::PeekClock;
using platform::testing::UseManualClock;

// Only a lambda without captures converts to a plain function pointer, so the thread body reaches
// `runs` through a static. The reset to 0 keeps the expected exit code at 1 + 40 = 41 when the
// test is repeated in one process.
TEST(KernelThread, SuspendedThreadRunsOnlyAfterResume) {
    static std::atomic<int> runs{0};
    runs = 0;
    DWORD id = 0;
    HANDLE thread = CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { return static_cast<DWORD>(++runs) + 40; }, nullptr,
        CREATE_SUSPENDED, &id);
    ASSERT_NE(thread, nullptr);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, GetCurrentThreadId());
    EXPECT_TRUE(SetThreadPriority(thread, THREAD_PRIORITY_ABOVE_NORMAL));
    EXPECT_EQ(GetThreadPriority(thread), THREAD_PRIORITY_ABOVE_NORMAL);
    // A thread that ignored CREATE_SUSPENDED would have 30 ms to run here and would then fail this
    // wait or the count below.
    EXPECT_EQ(WaitForSingleObject(thread, 30), WAIT_TIMEOUT);
    EXPECT_EQ(runs.load(), 0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, STILL_ACTIVE);
    // ResumeThread returns the suspend count from before the call: 1 for a thread created
    // suspended, and 0 in the later call, when the thread has ended but its handle is still open.
    EXPECT_EQ(ResumeThread(thread), 1u);
    ASSERT_EQ(WaitForSingleObject(thread, test_wait::kHangGuardMs), WAIT_OBJECT_0);
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    EXPECT_EQ(code, 41u);
    EXPECT_EQ(ResumeThread(thread), 0u);
    EXPECT_TRUE(CloseHandle(thread));
}

// The body leaves through ExitThread instead of a return, and the test requires the destructors of
// its locals to have run by the time the thread handle is signalled.
TEST(KernelThread, ExitThreadUnwindsAndGivesItsCode) {
    static std::atomic<bool> cleanedUp{false};
    cleanedUp = false;
    struct Cleanup {
        ~Cleanup() { cleanedUp = true; }
    };
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            Cleanup cleanup;
            ExitThread(7);
        },
        nullptr, 0, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, test_wait::kHangGuardMs), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, 7u);
    EXPECT_TRUE(cleanedUp.load());
    CloseHandle(thread);
}

TEST(KernelThread, ClosingTheHandleDetachesARunningThread) {
    // Both events are manual-reset and stay set, so it does not matter whether SetEvent comes
    // before or after the other side begins to wait.
    HANDLE release = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE finished = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    static HANDLE s_events[2];
    s_events[0] = release;
    s_events[1] = finished;
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            WaitForSingleObject(s_events[0], INFINITE);
            SetEvent(s_events[1]);
            return 0;
        },
        nullptr, 0, nullptr);
    // The thread cannot have ended yet, because `release` is still unset; the close therefore
    // meets a running thread.
    EXPECT_TRUE(CloseHandle(thread));
    EXPECT_EQ(WaitForSingleObject(thread, 0), WAIT_FAILED);  // the handle is gone …
    SetEvent(release);
    EXPECT_EQ(WaitForSingleObject(finished, test_wait::kHangGuardMs),
              WAIT_OBJECT_0);  // … the thread ran on
    CloseHandle(release);
    CloseHandle(finished);
}

TEST(KernelThread, BeginThreadVariantsPassTheirArgument) {
    // The count starts at 0 and each thread releases the semaphore once through its argument, so
    // the two waits on `done` succeed only if both threads received the handle, in whichever order
    // they run.
    HANDLE done = CreateSemaphoreW(nullptr, 0, 2, nullptr);
    uintptr_t plain =
        _beginthread([](void* argument) { ReleaseSemaphore(argument, 1, nullptr); }, 0, done);
    // The two functions report failure differently: _beginthread returns -1, _beginthreadex
    // returns 0. The handle from _beginthread is closed by the runtime when that thread ends, so
    // it is neither waited on nor closed here.
    EXPECT_NE(plain, static_cast<uintptr_t>(-1));
    unsigned id = 0;
    uintptr_t extended = _beginthreadex(
        nullptr, 0,
        [](void* argument) -> unsigned {
            ReleaseSemaphore(argument, 1, nullptr);
            return GetCurrentThreadId();
        },
        done, 0, &id);
    ASSERT_NE(extended, 0u);
    EXPECT_NE(id, 0u);
    EXPECT_EQ(WaitForSingleObject(reinterpret_cast<HANDLE>(extended), test_wait::kHangGuardMs),
              WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(done, test_wait::kHangGuardMs), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(done, test_wait::kHangGuardMs), WAIT_OBJECT_0);
    DWORD code = 0;
    GetExitCodeThread(reinterpret_cast<HANDLE>(extended), &code);
    EXPECT_EQ(code, id);  // the thread sees the id its creator was given
    CloseHandle(reinterpret_cast<HANDLE>(extended));
    CloseHandle(done);
}

TEST(KernelThread, MutexOfAnEndedOwnerIsReportedAbandoned) {
    static HANDLE s_mutex;
    s_mutex = CreateMutexW(nullptr, FALSE, nullptr);
    HANDLE thread = CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { return WaitForSingleObject(s_mutex, INFINITE); }, nullptr,
        0, nullptr);
    ASSERT_EQ(WaitForSingleObject(thread, test_wait::kHangGuardMs), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(s_mutex, 0), WAIT_ABANDONED_0);
    // WAIT_ABANDONED_0 still hands over ownership, so this release is due; it also lets the next
    // wait show an ordinary WAIT_OBJECT_0.
    EXPECT_TRUE(ReleaseMutex(s_mutex));
    EXPECT_EQ(WaitForSingleObject(s_mutex, 0), WAIT_OBJECT_0);  // reported once
    ReleaseMutex(s_mutex);
    CloseHandle(thread);
    CloseHandle(s_mutex);
}

TEST(KernelThread, LastErrorIsPerThread) {
    SetLastError(ERROR_ACCESS_DENIED);
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID) -> DWORD {
            // The value found at the start leaves the thread as its exit code, so it must be read
            // before SetLastError overwrites it.
            DWORD inherited = GetLastError();
            SetLastError(ERROR_DISK_FULL);
            return inherited;
        },
        nullptr, 0, nullptr);
    WaitForSingleObject(thread, test_wait::kHangGuardMs);
    DWORD code = 1;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, static_cast<DWORD>(ERROR_SUCCESS));
    CloseHandle(thread);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST(KernelClock, ManualClockDrivesEveryReader) {
    UseManualClock(5000);
    EXPECT_EQ(Clock(), 5000);
    EXPECT_EQ(GetTickCount(), 5000u);
    EXPECT_EQ(platform::kernel::ClockMilliseconds(), 5000u);
    LARGE_INTEGER counter, frequency;
    QueryPerformanceFrequency(&frequency);
    QueryPerformanceCounter(&counter);
    // Integer division drops any part below a second, so the check does not depend on which
    // frequency is reported.
    EXPECT_EQ(counter.QuadPart / frequency.QuadPart, 5);
    AdvanceClock(250);
    EXPECT_EQ(Clock(), 5250);
    Sleep(500);  // returns at once but uses its time
    EXPECT_EQ(Clock(), 5750);
}

TEST(KernelClock, SpinOnTheManualClockEnds) {
    UseManualClock(0);
    // A busy-wait of 2 s on the clock, as the splash and retry loops do.
    const MelvantaClockTicks start = Clock();
    // Nothing in the loop moves the manual clock, so it ends only because the readings themselves
    // push the time on; the limit is 2000 ms.
    while (Clock() - start < 2 * kClockTicksPerSecond) {
    }
    EXPECT_GE(PeekClock(), 2000u);
}

TEST(KernelClock, SpinGuardOffKeepsTheClockStill) {
    UseManualClock(10);
    platform::testing::SetClockSpinGuard(0);
    for (int i = 0; i < 5000; ++i) ASSERT_EQ(Clock(), 10);
}

TEST(KernelClock, RealClockIsMonotonicMillisecondsSinceStart) {
    MelvantaClockTicks before = Clock();
    Sleep(15);
    MelvantaClockTicks after = Clock();
    EXPECT_GE(after - before, 14);
    EXPECT_LT(before, 24L * 3600 * 1000);  // since the process started, not since boot
}

TEST(KernelClock, TimedWaitUnderManualClockEndsWhenClockPassesDeadline) {
    UseManualClock(0);
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    static HANDLE s_event;
    s_event = event;
    // The event is never set, so the wait can end only by its 60000 ms limit, and the thread hands
    // the result back as its exit code.
    HANDLE thread = CreateThread(
        nullptr, 0, [](LPVOID) -> DWORD { return WaitForSingleObject(s_event, 60000); }, nullptr, 0,
        nullptr);
    // Minutes of manual time, no real minute (the waiter may start late).
    int rounds = 0;
    while (WaitForSingleObject(thread, 10) == WAIT_TIMEOUT && rounds++ < 1000) AdvanceClock(60000);
    // The post-increment leaves 1001 in `rounds` when the limit stops the loop, which fails here
    // before an unfinished thread's exit code is read.
    ASSERT_LT(rounds, 1000);
    DWORD code = 0;
    GetExitCodeThread(thread, &code);
    EXPECT_EQ(code, WAIT_TIMEOUT);
    CloseHandle(thread);
    CloseHandle(event);
}

}  // namespace
