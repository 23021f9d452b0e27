// Handle table, mutexes, semaphores, events and every wait.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <unordered_map>
#include <vector>

#include "platform/kernel/internal/objects.h"
#include "platform/kernel/internal/wait.h"
#include "platform/testing.h"
#include "platform/win32/cdrom.h"

namespace platform::kernel {

namespace {

// Handle table: handle value -> object.  Guarded by KernelLock(); touched by
// every thread that creates, waits on or closes an object.  Handle values are
// never reused, so a stale handle fails instead of reaching a newer object.
std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>>& Table() {
    // Never destroyed, so threads still running while the process exits can go on using the table.
    static auto* table = new std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>>;
    return *table;
}
// Grows by 4 for each object: 0x1000, 0x1004, 0x1008. Starting above zero keeps a valid handle
// distinct from null.
uintptr_t g_nextHandle = 0x1000;  // guarded by KernelLock()

// Window manager's probe (set once at start-up) and the input epoch that
// NotifyInput bumps; the epoch is guarded by KernelLock().
std::atomic<InputProbe> g_inputProbe{nullptr};
uint64_t g_inputEpoch = 0;

// Only looks and changes nothing, so a wait for all objects can test each of them before taking
// any. Caller holds KernelLock(). A mutex is ready for the thread that already owns it, which
// allows nested takes.
bool IsReady(const KernelObject& object, DWORD threadId) {
    switch (object.kind) {
        case ObjectKind::Mutex: {
            const auto& mutex = static_cast<const MutexObject&>(object);
            return mutex.owner == 0 || mutex.owner == threadId;
        }
        case ObjectKind::Semaphore:
            return static_cast<const SemaphoreObject&>(object).count > 0;
        case ObjectKind::Event:
            return static_cast<const EventObject&>(object).signalled;
        case ObjectKind::Thread:
            return static_cast<const ThreadObject&>(object).ended;
    }
    return false;
}

// Takes a ready object for `threadId`; true when it was an abandoned mutex.
bool Take(KernelObject& object, DWORD threadId) {
    // Each case relies on IsReady having returned true under the same hold of the lock; without
    // that a semaphore could drop below 0 or a mutex change hands while owned.
    switch (object.kind) {
        case ObjectKind::Mutex: {
            auto& mutex = static_cast<MutexObject&>(object);
            mutex.owner = threadId;
            // Counts nested takes by the owner, each of which needs its own ReleaseMutex.
            ++mutex.takes;
            bool abandoned = mutex.abandoned;
            // Cleared so that only the first taker after the owner's end is told.
            mutex.abandoned = false;
            return abandoned;
        }
        case ObjectKind::Semaphore:
            --static_cast<SemaphoreObject&>(object).count;
            return false;
        case ObjectKind::Event: {
            auto& event = static_cast<EventObject&>(object);
            // An auto-reset event lets one wait through; a manual one stays signalled until
            // ResetEvent.
            if (!event.manualReset) event.signalled = false;
            return false;
        }
        // An ended thread stays ended, so any number of waits on it succeed.
        case ObjectKind::Thread:
            return false;
    }
    return false;
}

// Checks and, when satisfied, takes the objects.  Returns the wait result or
// WAIT_TIMEOUT when not satisfied.  Caller holds KernelLock().
DWORD TryTake(const std::vector<std::shared_ptr<KernelObject>>& objects, bool waitAll,
              DWORD threadId) {
    // Tests all objects before taking any, so a wait that cannot finish yet holds nothing and
    // cannot block others with a partial set.
    if (waitAll) {
        for (const auto& object : objects)
            if (!IsReady(*object, threadId)) return WAIT_TIMEOUT;
        bool abandoned = false;
        for (const auto& object : objects) abandoned |= Take(*object, threadId);
        return abandoned ? WAIT_ABANDONED_0 : WAIT_OBJECT_0;
    }
    // The lowest ready index wins and only that object is taken. With object 0 busy and objects 1
    // and 2 ready, the result is WAIT_OBJECT_0 + 1 and object 2 is left untouched.
    for (size_t i = 0; i < objects.size(); ++i) {
        if (IsReady(*objects[i], threadId))
            return (Take(*objects[i], threadId) ? WAIT_ABANDONED_0 : WAIT_OBJECT_0) +
                   static_cast<DWORD>(i);
    }
    return WAIT_TIMEOUT;
}

// The sleeping thread's predicate. It takes nothing: a woken waiter goes back to TryTake, and if
// another thread got there first it sleeps again.
bool AnyReady(const std::vector<std::shared_ptr<KernelObject>>& objects, bool waitAll,
              DWORD threadId) {
    if (waitAll)
        return std::all_of(objects.begin(), objects.end(),
                           [&](const auto& object) { return IsReady(*object, threadId); }) &&
               !objects.empty();
    return std::any_of(objects.begin(), objects.end(),
                       [&](const auto& object) { return IsReady(*object, threadId); });
}

DWORD FailWait(DWORD error) {
    SetLastError(error);
    return WAIT_FAILED;
}

// The one wait behind the public wait functions. It resolves the handles once, then loops: try to
// take, ask for input, check for timeout, sleep until something relevant changes. Called without
// KernelLock(), which it takes and releases several times; the input probe runs between those
// holds.
DWORD Wait(DWORD count, const HANDLE* handles, bool waitAll, DWORD milliseconds, bool withInput,
           DWORD wakeMask) {
    // Waiting on no handles is allowed only when input can end the wait.
    if (count > MAXIMUM_WAIT_OBJECTS || (count == 0 && !withInput) ||
        (count > 0 && handles == nullptr))
        return FailWait(ERROR_INVALID_PARAMETER);
    const DWORD threadId = GetCurrentThreadId();
    std::vector<std::shared_ptr<KernelObject>> objects;
    objects.reserve(count);
    {
        std::lock_guard<std::mutex> lock(KernelLock());
        for (DWORD i = 0; i < count; ++i) {
            // The shared_ptr keeps the object alive for the whole wait, even if another thread
            // closes the handle meanwhile.
            auto object = FindObject(handles[i]);
            if (!object) return FailWait(ERROR_INVALID_HANDLE);
            // A repeated object would pass the readiness test twice and then be taken twice: a
            // semaphore with count 1 listed twice would end at -1. Objects are compared, not
            // handle values.
            if (waitAll && std::find(objects.begin(), objects.end(), object) != objects.end())
                return FailWait(ERROR_INVALID_PARAMETER);
            objects.push_back(std::move(object));
        }
    }

    using Steady = std::chrono::steady_clock;
    const bool infinite = milliseconds == INFINITE;
    // Fixed once before the loop, so wake-ups that lead to nothing do not extend the timeout. For
    // an infinite wait it is not used.
    const Steady::time_point realDeadline =
        Steady::now() + std::chrono::milliseconds(infinite ? 0 : milliseconds);
    const bool manual = ManualClockActive();
    // Under a manual clock the wait ends at whichever deadline comes first, this one or the real
    // one.
    const uint64_t manualDeadline = PeekClockMilliseconds() + (infinite ? 0 : milliseconds);
    const InputProbe probe = withInput ? g_inputProbe.load() : nullptr;

    for (;;) {
        uint64_t epoch;
        {
            std::lock_guard<std::mutex> lock(KernelLock());
            DWORD result = TryTake(objects, waitAll, threadId);
            if (result != WAIT_TIMEOUT) return result;
            // Read before the probe runs, which happens without the lock. If the epoch is 5 here
            // and NotifyInput makes it 6 during the probe, the predicate below sees the difference
            // and the thread looks again instead of sleeping through the message.
            epoch = g_inputEpoch;
        }
        // Objects first, then input: an object that is ready wins.
        if (probe && probe(threadId, wakeMask)) return WAIT_OBJECT_0 + count;
        // Comes after one try at objects and input, so a timeout of 0 works as a poll and an
        // object that became ready at the deadline still counts.
        if (milliseconds == 0 || (manual && !infinite && PeekClockMilliseconds() >= manualDeadline))
            return WAIT_TIMEOUT;

        std::unique_lock<std::mutex> lock(KernelLock());
        // Runs with KernelLock() held, so it must use PeekClockMilliseconds, which is safe under
        // that lock, and must not call the probe.
        auto wakes = [&] {
            return AnyReady(objects, waitAll, threadId) || (probe && g_inputEpoch != epoch) ||
                   (manual && !infinite && PeekClockMilliseconds() >= manualDeadline);
        };
        if (infinite) {
            KernelChanged().wait(lock, wakes);
        } else if (!KernelChanged().wait_until(lock, realDeadline, wakes)) {
            // Under the manual clock a timed-out wait has used its time.
            lock.unlock();
            // With the manual clock at 100 and a timeout of 50, manualDeadline is 150; once 50
            // real milliseconds have passed without success, the clock is moved to at least 150.
            if (manual) AdvanceManualClockTo(manualDeadline);
            return WAIT_TIMEOUT;
        }
    }
}

// Takes KernelLock() itself, so it must not be called with the lock held. Arguments must be
// checked beforehand, since nothing here can refuse them.
template <class Object, class... Args>
HANDLE Create(Args&&... args) {
    std::lock_guard<std::mutex> lock(KernelLock());
    return InsertObject(std::make_shared<Object>(std::forward<Args>(args)...));
}

// Caller holds KernelLock(). The kind check is what makes the static cast valid; a handle of
// another kind fails just like an unknown one.
template <class Object>
std::shared_ptr<Object> Find(HANDLE handle, ObjectKind kind) {
    auto object = FindObject(handle);
    if (!object || object->kind != kind) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    return std::static_pointer_cast<Object>(object);
}

}  // namespace

std::mutex& KernelLock() {
    // Never destroyed, like the table and the condition, so late threads do not meet a dead mutex.
    static auto* lock = new std::mutex;
    return *lock;
}

std::condition_variable& KernelChanged() {
    static auto* changed = new std::condition_variable;
    return *changed;
}

// The table takes a share of the object, which lasts until RemoveObject.
HANDLE InsertObject(std::shared_ptr<KernelObject> object) {
    uintptr_t value = g_nextHandle;
    g_nextHandle += 4;
    Table().emplace(value, std::move(object));
    return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> FindObject(HANDLE handle) {
    auto it = Table().find(reinterpret_cast<uintptr_t>(handle));
    return it == Table().end() ? nullptr : it->second;
}

// Drops only the table's share; a wait in progress holds its own and goes on undisturbed.
bool RemoveObject(HANDLE handle) {
    return Table().erase(reinterpret_cast<uintptr_t>(handle)) != 0;
}

// Resetting owner to 0 makes a mutex ready for the next waiter, and the abandoned flag makes that
// wait return WAIT_ABANDONED_0. One notification after the loop is enough, because waiters cannot
// re-check until the caller gives up the lock.
void AbandonMutexesOf(DWORD threadId) {
    bool changed = false;
    for (auto& [value, object] : Table()) {
        if (object->kind != ObjectKind::Mutex) continue;
        auto& mutex = static_cast<MutexObject&>(*object);
        if (mutex.owner != threadId) continue;
        mutex.owner = 0;
        mutex.takes = 0;
        mutex.abandoned = true;
        changed = true;
    }
    if (changed) KernelChanged().notify_all();
}

// A wait already under way keeps the probe it loaded at its start.
InputProbe SetInputProbe(InputProbe probe) {
    return g_inputProbe.exchange(probe);
}

// The thread id is not used: the epoch is shared, so each waiter with a probe wakes and asks about
// its own queue, while the others find their predicate still false and sleep on.
void NotifyInput(DWORD) {
    std::lock_guard<std::mutex> lock(KernelLock());
    ++g_inputEpoch;
    KernelChanged().notify_all();
}

}  // namespace platform::kernel

namespace platform::testing {

size_t RunningThreadCount() {
    using namespace platform::kernel;
    std::lock_guard<std::mutex> lock(KernelLock());
    return size_t(std::count_if(Table().begin(), Table().end(), [](const auto& entry) {
        return entry.second->kind == ObjectKind::Thread &&
               !static_cast<const ThreadObject&>(*entry.second).ended;
    }));
}

}  // namespace platform::testing

using namespace platform::kernel;

DWORD WaitForSingleObject(HANDLE handle, DWORD milliseconds) {
    return Wait(1, &handle, false, milliseconds, false, 0);
}

DWORD WaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll, DWORD milliseconds) {
    return Wait(count, handles, waitAll != FALSE, milliseconds, false, 0);
}

// Input is reported as the index after the last handle: with two handles, WAIT_OBJECT_0 + 2.
DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE* handles, BOOL waitAll,
                                DWORD milliseconds, DWORD wakeMask) {
    return Wait(count, handles, waitAll != FALSE, milliseconds, true, wakeMask);
}

BOOL CloseHandle(HANDLE handle) {
    // These handles stand for the caller itself and have no table entry to remove.
    if (handle == GetCurrentThread() || handle == GetCurrentProcess()) return TRUE;
    if (platform::cdrom::CloseDrive(handle)) return TRUE;
    std::shared_ptr<KernelObject> object;  // destroyed outside the lock
    // Locals are destroyed in reverse order, so the lock is released before object drops what may
    // be the last reference.
    std::lock_guard<std::mutex> lock(KernelLock());
    object = FindObject(handle);
    if (!object) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    RemoveObject(handle);
    return TRUE;
}

// The name is ignored, so two calls with the same name give two separate mutexes.
HANDLE CreateMutexW(LPSECURITY_ATTRIBUTES, BOOL initialOwner, LPCWSTR) {
    auto mutex = std::make_shared<MutexObject>();
    if (initialOwner) {
        // Set before the object enters the table, so no other thread can find the mutex free.
        mutex->owner = GetCurrentThreadId();
        mutex->takes = 1;
    }
    std::lock_guard<std::mutex> lock(KernelLock());
    return InsertObject(std::move(mutex));
}

HANDLE CreateMutexA(LPSECURITY_ATTRIBUTES attributes, BOOL initialOwner, LPCSTR) {
    return CreateMutexW(attributes, initialOwner, nullptr);
}

BOOL ReleaseMutex(HANDLE handle) {
    std::lock_guard<std::mutex> lock(KernelLock());
    auto mutex = Find<MutexObject>(handle, ObjectKind::Mutex);
    if (!mutex) return FALSE;
    if (mutex->owner != GetCurrentThreadId() || mutex->takes == 0) {
        SetLastError(ERROR_NOT_OWNER);
        return FALSE;
    }
    // Only the release that matches the first take frees the mutex and wakes waiters; with takes
    // at 2, this call just lowers it to 1.
    if (--mutex->takes == 0) {
        mutex->owner = 0;
        KernelChanged().notify_all();
    }
    return TRUE;
}

HANDLE CreateSemaphoreW(LPSECURITY_ATTRIBUTES, LONG initialCount, LONG maximumCount, LPCWSTR) {
    // Establishes the range 0 <= count <= maximum, which ReleaseSemaphore's limit check depends
    // on.
    if (maximumCount <= 0 || initialCount < 0 || initialCount > maximumCount) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Create<SemaphoreObject>(initialCount, maximumCount);
}

HANDLE CreateSemaphoreA(LPSECURITY_ATTRIBUTES attributes, LONG initialCount, LONG maximumCount,
                        LPCSTR) {
    return CreateSemaphoreW(attributes, initialCount, maximumCount, nullptr);
}

BOOL ReleaseSemaphore(HANDLE handle, LONG releaseCount, LPLONG previousCount) {
    std::lock_guard<std::mutex> lock(KernelLock());
    auto semaphore = Find<SemaphoreObject>(handle, ObjectKind::Semaphore);
    if (!semaphore) return FALSE;
    if (releaseCount <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Compares with the room left rather than adding first, which could overflow a LONG. With
    // maximum 10 and count 8, releasing 3 fails because only 2 fit, and the count stays 8.
    if (releaseCount > semaphore->maximum - semaphore->count) {
        SetLastError(ERROR_TOO_MANY_POSTS);
        return FALSE;
    }
    if (previousCount) *previousCount = semaphore->count;
    semaphore->count += releaseCount;
    // All waits share one condition variable, so notifying a single thread might wake one that
    // waits for something else.
    KernelChanged().notify_all();
    return TRUE;
}

HANDLE CreateEventW(LPSECURITY_ATTRIBUTES, BOOL manualReset, BOOL initialState, LPCWSTR) {
    return Create<EventObject>(manualReset != FALSE, initialState != FALSE);
}

HANDLE CreateEventA(LPSECURITY_ATTRIBUTES attributes, BOOL manualReset, BOOL initialState, LPCSTR) {
    return CreateEventW(attributes, manualReset, initialState, nullptr);
}

BOOL SetEvent(HANDLE handle) {
    std::lock_guard<std::mutex> lock(KernelLock());
    auto event = Find<EventObject>(handle, ObjectKind::Event);
    if (!event) return FALSE;
    event->signalled = true;
    // For an auto-reset event, the first woken waiter to reach TryTake clears it and the rest go
    // back to sleep. With no waiter the event stays signalled for the next wait.
    KernelChanged().notify_all();
    return TRUE;
}

// Notifies nobody, since clearing an event cannot satisfy a wait.
BOOL ResetEvent(HANDLE handle) {
    std::lock_guard<std::mutex> lock(KernelLock());
    auto event = Find<EventObject>(handle, ObjectKind::Event);
    if (!event) return FALSE;
    event->signalled = false;
    return TRUE;
}
