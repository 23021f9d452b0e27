// Mutexes, semaphores, events and waits with the semantics the system relies on.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "platform/kernel/internal/wait.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "support/hang_guard.h"

namespace {

// Runs `body` on a platform thread and returns what it returned.
template <class Body>
DWORD OnOtherThread(Body body) {
    // The thread procedure has to be a lambda without captures, so the body and its result travel
    // through the parameter. The box lives in this stack frame, and its result is read only after
    // the wait for the thread.
    struct Box {
        Body body;
        DWORD result = 0;
    } box{body};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID parameter) -> DWORD {
            auto* box = static_cast<Box*>(parameter);
            box->result = box->body();
            return 0;
        },
        &box, 0, nullptr);
    EXPECT_NE(thread, nullptr);
    EXPECT_EQ(WaitForSingleObject(thread, test_wait::kHangGuardMs), WAIT_OBJECT_0);
    CloseHandle(thread);
    return box.result;
}

TEST(KernelMutex, IsRecursiveForItsOwnerAndTryLockFailsElsewhere) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    ASSERT_NE(mutex, nullptr);
    // The three waits by the owner raise its count to 3, so three releases are needed before
    // another thread can take the mutex.
    ASSERT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);  // taken again at once
    ASSERT_EQ(WaitForSingleObject(mutex, 0), WAIT_OBJECT_0);         // the owner's try counts too

    // The try has to come from another thread, because a wait here would simply succeed as one
    // more recursive take. The zero timeout makes it a poll that cannot block.
    EXPECT_EQ(OnOtherThread([&] { return WaitForSingleObject(mutex, 0); }), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_TRUE(ReleaseMutex(mutex));
    // One take still held: the other thread still cannot have it.
    EXPECT_EQ(OnOtherThread([&] { return WaitForSingleObject(mutex, 0); }), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));
    EXPECT_FALSE(ReleaseMutex(mutex));  // more releases than takes
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_OWNER));

    // The mutex is free now, so the other thread gets it. It releases before it ends, because a
    // thread that exits while holding a mutex leaves it abandoned.
    EXPECT_EQ(OnOtherThread([&] {
                  DWORD result = WaitForSingleObject(mutex, 0);
                  ReleaseMutex(mutex);
                  return result;
              }),
              WAIT_OBJECT_0);
    CloseHandle(mutex);
}

TEST(KernelMutex, ReleaseByNonOwnerFailsAndChangesNothing) {
    HANDLE mutex = CreateMutexW(nullptr, FALSE, nullptr);
    // The last error is kept per thread, so it has to be read on the thread whose release failed
    // and handed back as the result. 0 stands for a release that succeeded.
    ASSERT_EQ(OnOtherThread([&] { return ReleaseMutex(mutex) ? 0u : GetLastError(); }),
              static_cast<DWORD>(ERROR_NOT_OWNER));  // free mutex
    ASSERT_EQ(WaitForSingleObject(mutex, INFINITE), WAIT_OBJECT_0);
    // The same attempt, now on a mutex this thread holds. The error is read straight after the
    // release, before another call can replace it.
    EXPECT_EQ(OnOtherThread([&] {
                  BOOL released = ReleaseMutex(mutex);
                  DWORD error = GetLastError();
                  return released ? 0u : error;
              }),
              static_cast<DWORD>(ERROR_NOT_OWNER));
    // Still ours: another thread's try fails.
    EXPECT_EQ(OnOtherThread([&] { return WaitForSingleObject(mutex, 0); }), WAIT_TIMEOUT);
    EXPECT_TRUE(ReleaseMutex(mutex));
    CloseHandle(mutex);
}

TEST(KernelMutex, BlockedTakerGetsItWhenOwnerReleases) {
    // Owning the mutex from creation guarantees that the new thread finds it taken, however early
    // it starts.
    HANDLE mutex = CreateMutexW(nullptr, TRUE, nullptr);  // initially ours
    std::atomic<bool> taken{false};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID parameter) -> DWORD {
            // The pair is allocated by the creating thread and deleted here, once both members
            // have been used for the last time.
            auto* args = static_cast<std::pair<HANDLE, std::atomic<bool>*>*>(parameter);
            DWORD result = WaitForSingleObject(args->first, INFINITE);
            // The flag is stored while the mutex is held, so it cannot be true until this thread's
            // release has let the taker in.
            args->second->store(true);
            ReleaseMutex(args->first);
            delete args;
            return result;
        },
        new std::pair<HANDLE, std::atomic<bool>*>(mutex, &taken), 0, nullptr);
    // A timeout is the expected outcome: the thread cannot end while it is blocked on the mutex.
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
    EXPECT_FALSE(taken.load());
    EXPECT_TRUE(ReleaseMutex(mutex));
    ASSERT_EQ(WaitForSingleObject(thread, test_wait::kHangGuardMs), WAIT_OBJECT_0);
    DWORD code = 0;
    EXPECT_TRUE(GetExitCodeThread(thread, &code));
    // The thread returns the result of its own wait, so the exit code shows that the mutex was
    // really acquired and the wait did not fail.
    EXPECT_EQ(code, WAIT_OBJECT_0);
    EXPECT_TRUE(taken.load());
    CloseHandle(thread);
    CloseHandle(mutex);
}

TEST(KernelSemaphore, SignalsFoldAtMaximumOne) {
    HANDLE semaphore = CreateSemaphoreW(nullptr, 0, 1, nullptr);
    ASSERT_NE(semaphore, nullptr);
    // The start value of -1 cannot be a count, so reading 0 afterwards shows that the call wrote
    // the previous count.
    LONG previous = -1;
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 1, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 1, &previous));  // past the maximum
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_TOO_MANY_POSTS));
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);  // two signals, one wake-up
    CloseHandle(semaphore);
}

TEST(KernelSemaphore, KeepsCountUpToMaximum) {
    HANDLE semaphore = CreateSemaphoreW(nullptr, 1, 3, nullptr);
    // A release is all or nothing. The count stays at 1 here, the next release brings it to 3, and
    // so exactly three polls succeed before the fourth times out.
    EXPECT_FALSE(ReleaseSemaphore(semaphore, 3, nullptr));  // 1 + 3 > 3: nothing added
    EXPECT_TRUE(ReleaseSemaphore(semaphore, 2, nullptr));
    for (int i = 0; i < 3; ++i) EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_OBJECT_0) << i;
    EXPECT_EQ(WaitForSingleObject(semaphore, 0), WAIT_TIMEOUT);
    // An initial count of 2 above a maximum of 1 is refused at creation.
    EXPECT_EQ(CreateSemaphoreW(nullptr, 2, 1, nullptr), nullptr);
    CloseHandle(semaphore);
}

TEST(KernelEvent, AutoResetWakesExactlyOneWaiter) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    // Counts the waiters that have woken without telling which one did. The maximum is 2 because
    // both post to it before the test ends.
    HANDLE done = CreateSemaphoreW(nullptr, 0, 2, nullptr);
    struct Args {
        HANDLE event, done;
    } args{event, done};
    auto waiter = [](LPVOID parameter) -> DWORD {
        auto* a = static_cast<Args*>(parameter);
        DWORD result = WaitForSingleObject(a->event, INFINITE);
        ReleaseSemaphore(a->done, 1, nullptr);
        return result;
    };
    HANDLE first = CreateThread(nullptr, 0, waiter, &args, 0, nullptr);
    HANDLE second = CreateThread(nullptr, 0, waiter, &args, 0, nullptr);
    // No start-up handshake is needed: an auto-reset event stays set until a waiter takes it, so a
    // thread that arrives late still finds the signal.
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForSingleObject(done, test_wait::kHangGuardMs), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(done, 50), WAIT_TIMEOUT);  // the other waiter still sleeps
    HANDLE threads[] = {first, second};
    // Waiting for both threads avoids having to know which was woken: one is still blocked, so the
    // pair cannot be complete.
    EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, 0), WAIT_TIMEOUT);
    EXPECT_TRUE(SetEvent(event));
    EXPECT_EQ(WaitForMultipleObjects(2, threads, TRUE, test_wait::kHangGuardMs), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);  // each wake reset it
    for (HANDLE h : {first, second, event, done}) CloseHandle(h);
}

TEST(KernelEvent, ManualResetStaysSignalledUntilReset) {
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    SetEvent(event);
    // Two waits succeed in a row because a wait does not consume a manual-reset event; only
    // ResetEvent clears it.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
    ResetEvent(event);
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_TIMEOUT);
    CloseHandle(event);
}

// One row of the table below: the state of two auto-reset events, the kind of wait, its result,
// and which events the wait must have left set.
struct MultiWaitCase {
    const char* name;
    bool firstSet, secondSet;
    BOOL waitAll;
    DWORD expected;
    bool firstStillSet, secondStillSet;  // after the wait (auto-reset events)
};

// GoogleTest finds this overload through the argument's type and prints the case's name instead of
// its raw bytes.
void PrintTo(const MultiWaitCase& c, std::ostream* out) {
    *out << c.name;
}

class KernelWaitMultiple : public ::testing::TestWithParam<MultiWaitCase> {};

TEST_P(KernelWaitMultiple, TakesOnlyWhatTheResultNames) {
    const MultiWaitCase& c = GetParam();
    HANDLE events[] = {CreateEventW(nullptr, FALSE, c.firstSet, nullptr),
                       CreateEventW(nullptr, FALSE, c.secondSet, nullptr)};
    EXPECT_EQ(WaitForMultipleObjects(2, events, c.waitAll, 0), c.expected);
    // These polls consume a signal as well as test it, so they can only follow the wait being
    // examined. Each event is polled once.
    EXPECT_EQ(WaitForSingleObject(events[0], 0) == WAIT_OBJECT_0, c.firstStillSet);
    EXPECT_EQ(WaitForSingleObject(events[1], 0) == WAIT_OBJECT_0, c.secondStillSet);
    for (HANDLE h : events) CloseHandle(h);
}

// With both events set, a wait for any returns index 0 and leaves the second set, while a wait for
// all clears both. With only the first set, a wait for all times out and must not take it. The
// case names become part of the test names, so they have to be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, KernelWaitMultiple,
    ::testing::Values(
        MultiWaitCase{"AnyNoneReady", false, false, FALSE, WAIT_TIMEOUT, false, false},
        MultiWaitCase{"AnyLowestIndexWins", true, true, FALSE, WAIT_OBJECT_0, false, true},
        MultiWaitCase{"AnySecondOnly", false, true, FALSE, WAIT_OBJECT_0 + 1, false, false},
        MultiWaitCase{"AllOneMissingTakesNothing", true, false, TRUE, WAIT_TIMEOUT, true, false},
        MultiWaitCase{"AllBothReadyTakesBoth", true, true, TRUE, WAIT_OBJECT_0, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(KernelWait, WaitAllCompletesWhenLastObjectArrives) {
    // The event is already set and stays set, so completion depends on the semaphore alone, which
    // starts empty.
    HANDLE objects[] = {CreateEventW(nullptr, TRUE, TRUE, nullptr),
                        CreateSemaphoreW(nullptr, 0, 1, nullptr)};
    // The short sleep lets the main thread normally be blocked in its wait before the count
    // arrives. The thread is joined before the handles it uses are closed.
    std::thread releaser([&] {
        Sleep(20);
        ReleaseSemaphore(objects[1], 1, nullptr);
    });
    EXPECT_EQ(WaitForMultipleObjects(2, objects, TRUE, test_wait::kHangGuardMs), WAIT_OBJECT_0);
    releaser.join();
    EXPECT_EQ(WaitForSingleObject(objects[1], 0), WAIT_TIMEOUT);  // the count was taken
    for (HANDLE h : objects) CloseHandle(h);
}

TEST(KernelWait, BadHandlesAndArgumentsFail) {
    HANDLE event = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    CloseHandle(event);
    // The stale handle is tested before another one is created, since a new object might be given
    // the same value.
    EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_FAILED);  // stale
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(CloseHandle(event));
    HANDLE live = CreateEventW(nullptr, TRUE, TRUE, nullptr);
    HANDLE twice[] = {live, live};
    // The event is set, so the failure comes from the handle being listed twice, not from an
    // object that is not ready. The next call fails for its count of zero.
    EXPECT_EQ(WaitForMultipleObjects(2, twice, TRUE, 0), WAIT_FAILED);
    EXPECT_EQ(WaitForMultipleObjects(0, twice, FALSE, 0), WAIT_FAILED);
    EXPECT_FALSE(ReleaseMutex(live));  // wrong kind
    CloseHandle(live);
}

// --- MsgWaitForMultipleObjects against a fake window manager.
std::atomic<bool> g_inputPending{false};
// Holds the mask last passed to the probe, so a test can check that the caller's wake mask arrives
// there unchanged.
std::atomic<DWORD> g_probedMask{0};
// Answers whether input is waiting, from a flag the tests set. It does not clear the flag, so
// input stays pending across several waits. The values are atomic because a waiter on another
// thread may call this.
bool FakeProbe(DWORD, DWORD wakeMask) {
    g_probedMask = wakeMask;
    return g_inputPending.load();
}

class KernelMsgWait : public ::testing::Test {
protected:
    void SetUp() override {
        g_inputPending = false;
        // SetInputProbe returns the probe it replaces, which is kept for TearDown to reinstall.
        windowManagerProbe = platform::kernel::SetInputProbe(&FakeProbe);
    }
    // The window manager installs its probe once per process: put it back.
    void TearDown() override { platform::kernel::SetInputProbe(windowManagerProbe); }
    platform::kernel::InputProbe windowManagerProbe = nullptr;
};

TEST_F(KernelMsgWait, ObjectWinsOverInputAndInputStays) {
    HANDLE event = CreateEventW(nullptr, FALSE, TRUE, nullptr);
    g_inputPending = true;
    // Both sources are ready. The event is reported first and, being auto-reset, is used up; the
    // second wait then finds only the input and returns WAIT_OBJECT_0 plus the number of handles,
    // here 1. Neither wait blocks, despite INFINITE.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT), WAIT_OBJECT_0);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, INFINITE, QS_ALLINPUT),
              WAIT_OBJECT_0 + 1);
    EXPECT_EQ(g_probedMask.load(), static_cast<DWORD>(QS_ALLINPUT));
    CloseHandle(event);
}

TEST_F(KernelMsgWait, NotifiedInputWakesABlockedWaiter) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    DWORD waiterId = 0;
    // The start value is not a result the test expects, so the final check shows that the waiter
    // stored its own.
    std::atomic<DWORD> result{0xDEAD};
    HANDLE thread = CreateThread(
        nullptr, 0,
        [](LPVOID parameter) -> DWORD {
            auto* args = static_cast<std::pair<HANDLE, std::atomic<DWORD>*>*>(parameter);
            args->second->store(
                MsgWaitForMultipleObjects(1, &args->first, FALSE, INFINITE, QS_ALLINPUT));
            delete args;
            return 0;
        },
        new std::pair<HANDLE, std::atomic<DWORD>*>(event, &result), 0, &waiterId);
    // Neither the event nor the flag is set yet, so the thread must still be blocked.
    EXPECT_EQ(WaitForSingleObject(thread, 20), WAIT_TIMEOUT);
    // The flag goes up before the notification, so that a waiter that probes on waking finds the
    // input. The notification picks its thread by the id CreateThread filled in.
    g_inputPending = true;
    platform::kernel::NotifyInput(waiterId);
    ASSERT_EQ(WaitForSingleObject(thread, test_wait::kHangGuardMs), WAIT_OBJECT_0);
    EXPECT_EQ(result.load(), WAIT_OBJECT_0 + 1);
    CloseHandle(thread);
    CloseHandle(event);
}

TEST_F(KernelMsgWait, TimesOutWithoutObjectOrInput) {
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLEVENTS), WAIT_TIMEOUT);
    // With the manual clock at 1000, a wait of 50 that runs out must leave the clock at 1050 or
    // later. The zero timeout above needs no clock at all.
    platform::testing::UseManualClock(1000);
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 50, QS_ALLEVENTS), WAIT_TIMEOUT);
    EXPECT_GE(platform::testing::PeekClock(), 1050u);  // the wait used its time
    CloseHandle(event);
}

}  // namespace
