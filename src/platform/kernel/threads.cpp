// Threads: creation, suspension, exit, priorities and thread ids.
#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "platform/kernel/internal/objects.h"
#include "platform/kernel/internal/wait.h"
#include "platform/testing.h"

namespace platform::kernel {

namespace {

// Ids are handed out once and never reused, so a queue keyed by a thread id
// cannot be mistaken for a later thread's.
std::atomic<DWORD> g_nextThreadId{1};
// 0 means that no id has been assigned yet, which is why the counter starts at 1.
thread_local DWORD t_threadId = 0;
// Whether the calling thread was started by this layer (ExitThread unwinds to
// its entry instead of ending the process's thread abruptly).
thread_local bool t_startedHere = false;
// The calling thread's own object when started here (the pseudo handle's target).
thread_local std::weak_ptr<ThreadObject> t_self;
// Recorded priority of a thread not started here, set through the pseudo handle.
thread_local int t_ownPriority = THREAD_PRIORITY_NORMAL;

// Priority class of the process: recorded only.  Any thread.
std::atomic<DWORD> g_priorityClass{NORMAL_PRIORITY_CLASS};

// Restores the priority class only; thread ids keep counting, so they stay unique across resets.
const bool g_threadsResetRegistered = [] {
    platform::testing::RegisterReset([] { g_priorityClass.store(NORMAL_PRIORITY_CLASS); });
    return true;
}();

// Called on the ending thread with its id, before that thread is marked as ended.
std::atomic<ThreadEndHook> g_threadEndHook{nullptr};

// Thrown by ExitThread and caught at the thread's entry.
struct ThreadExit {
    DWORD code;
};

// Everything changes under one lock, so a waiter that wakes sees the end and the exit code
// together. Removing the handle does not destroy the object here, since the caller still holds a
// reference.
void Finish(const std::shared_ptr<ThreadObject>& thread, DWORD exitCode) {
    std::lock_guard<std::mutex> lock(KernelLock());
    thread->ended = true;
    thread->exitCode = exitCode;
    AbandonMutexesOf(thread->id);
    if (thread->closeOnExit) RemoveObject(thread->closeOnExit);
    KernelChanged().notify_all();
}

// Creates the object and its handle first, then the host thread that runs body. Returns null with
// the last error set when the host thread cannot be created.
template <class Body>
HANDLE Start(DWORD flags, LPDWORD threadIdOut, bool closeOnExit, Body body) {
    auto thread = std::make_shared<ThreadObject>();
    thread->id = g_nextThreadId.fetch_add(1);
    thread->suspendCount = (flags & CREATE_SUSPENDED) ? 1 : 0;
    HANDLE handle;
    {
        std::lock_guard<std::mutex> lock(KernelLock());
        handle = InsertObject(thread);
        // Stored before the thread exists, so Finish finds the handle even when body returns at
        // once.
        if (closeOnExit) thread->closeOnExit = handle;
    }
    try {
        // The thread is detached and its closure owns a reference, so the object outlives a caller
        // that closes the handle early. t_self can therefore be weak and still resolve while the
        // thread runs.
        std::thread([thread, body]() mutable {
            t_threadId = thread->id;
            t_startedHere = true;
            t_self = thread;
            {
                std::unique_lock<std::mutex> lock(KernelLock());
                // The condition variable is shared with other kernel events, so the count is
                // tested again at each wake-up. ResumeThread notifies when the count reaches 0.
                KernelChanged().wait(lock, [&] { return thread->suspendCount == 0; });
            }
            DWORD exitCode = 0;
            try {
                exitCode = body();
            } catch (const ThreadExit& exit) {
                exitCode = exit.code;
            }
            // Runs before Finish, so whoever waits for the thread continues only after the hook is
            // done. An ExitThread inside the hook does not replace the exit code already
            // determined.
            if (ThreadEndHook hook = g_threadEndHook.load()) {
                try {
                    hook(thread->id);
                } catch (const ThreadExit&) {
                    // ExitThread from a window's WM_DESTROY: the thread is ending already.
                }
            }
            Finish(thread, exitCode);
        }).detach();
    } catch (const std::system_error&) {
        // The handle was inserted before the thread failed to start, so it has to be taken out
        // again.
        std::lock_guard<std::mutex> lock(KernelLock());
        RemoveObject(handle);
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    if (threadIdOut) *threadIdOut = thread->id;
    return handle;
}

// Resolves a real handle or the pseudo handle of the calling thread. Its callers hold KernelLock
// and set the last error themselves. The pseudo handle gives null on a thread not started here.
std::shared_ptr<ThreadObject> FindThread(HANDLE handle) {
    if (handle == GetCurrentThread()) return t_self.lock();
    auto object = FindObject(handle);
    // The kind check is what makes the static cast below valid.
    if (!object || object->kind != ObjectKind::Thread) return nullptr;
    return std::static_pointer_cast<ThreadObject>(object);
}

}  // namespace

// Returns the previous hook, so a caller can put it back later.
ThreadEndHook SetThreadEndHook(ThreadEndHook hook) {
    return g_threadEndHook.exchange(hook);
}

}  // namespace platform::kernel

using namespace platform::kernel;

// A thread not started here draws its id on the first call and keeps it; started threads got
// theirs in Start from the same counter.
DWORD GetCurrentThreadId() {
    if (t_threadId == 0) t_threadId = g_nextThreadId.fetch_add(1);
    return t_threadId;
}

HANDLE GetCurrentThread() {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-2));
}
HANDLE GetCurrentProcess() {
    return reinterpret_cast<HANDLE>(static_cast<intptr_t>(-1));
}
DWORD GetCurrentProcessId() {
    return static_cast<DWORD>(getpid());
}

// Security attributes and stack size are ignored, and CREATE_SUSPENDED is the only flag that has
// an effect.
HANDLE CreateThread(LPSECURITY_ATTRIBUTES, SIZE_T, LPTHREAD_START_ROUTINE start, LPVOID parameter,
                    DWORD creationFlags, LPDWORD threadId) {
    if (!start) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return Start(creationFlags, threadId, false, [start, parameter] { return start(parameter); });
}

DWORD ResumeThread(HANDLE handle) {
    std::lock_guard<std::mutex> lock(KernelLock());
    auto thread = FindThread(handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return static_cast<DWORD>(-1);
    }
    // Returns the count before the call. Going from 1 to 0 returns 1 and wakes the thread; a
    // thread that is not suspended returns 0 and its count does not wrap.
    DWORD previous = thread->suspendCount;
    if (previous > 0 && --thread->suspendCount == 0) KernelChanged().notify_all();
    return previous;
}

void ExitThread(DWORD exitCode) {
    // The exception runs destructors on its way to the catch in Start. A catch-all in between that
    // does not rethrow would keep the thread alive.
    if (t_startedHere) throw ThreadExit{exitCode};
    // A thread this layer did not start (the main thread, a std::thread of a
    // test) has no entry to unwind to.
    pthread_exit(nullptr);
}

// A thread that itself ends with the value STILL_ACTIVE cannot be told from a running one by this
// call.
BOOL GetExitCodeThread(HANDLE handle, LPDWORD exitCode) {
    std::lock_guard<std::mutex> lock(KernelLock());
    auto thread = FindThread(handle);
    if (!thread || !exitCode) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    *exitCode = thread->ended ? thread->exitCode : STILL_ACTIVE;
    return TRUE;
}

BOOL SetThreadPriority(HANDLE handle, int priority) {
    bool valid = (priority >= THREAD_PRIORITY_LOWEST && priority <= THREAD_PRIORITY_HIGHEST) ||
                 priority == THREAD_PRIORITY_IDLE || priority == THREAD_PRIORITY_TIME_CRITICAL;
    if (!valid) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // An expired t_self marks a thread not started here. It has no ThreadObject, so its priority
    // lives in the thread-local value, which GetThreadPriority reads under the same condition.
    if (handle == GetCurrentThread() && t_self.expired()) {
        t_ownPriority = priority;
        return TRUE;
    }
    std::lock_guard<std::mutex> lock(KernelLock());
    auto thread = FindThread(handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Recorded for GetThreadPriority; the host scheduler is not told.
    thread->priority = priority;
    return TRUE;
}

int GetThreadPriority(HANDLE handle) {
    if (handle == GetCurrentThread() && t_self.expired()) return t_ownPriority;
    std::lock_guard<std::mutex> lock(KernelLock());
    auto thread = FindThread(handle);
    if (!thread) {
        SetLastError(ERROR_INVALID_HANDLE);
        return THREAD_PRIORITY_ERROR_RETURN;
    }
    return thread->priority;
}

BOOL SetPriorityClass(HANDLE process, DWORD priorityClass) {
    if (process != GetCurrentProcess()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    g_priorityClass.store(priorityClass);
    return TRUE;
}

// 0 signals failure here.
DWORD GetPriorityClass(HANDLE process) {
    if (process != GetCurrentProcess()) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    return g_priorityClass.load();
}

// The handle closes itself when the thread ends, so the caller must not close it. Failure is -1,
// unlike the 0 of _beginthreadex.
uintptr_t _beginthread(void (*start)(void*), unsigned, void* argument) {
    if (!start) return static_cast<uintptr_t>(-1);
    HANDLE handle = Start(0, nullptr, true, [start, argument]() -> DWORD {
        start(argument);
        return 0;
    });
    return handle ? reinterpret_cast<uintptr_t>(handle) : static_cast<uintptr_t>(-1);
}

// The caller owns the handle and has to close it, as with CreateThread.
uintptr_t _beginthreadex(void*, unsigned, unsigned(WINAPI* start)(void*), void* argument,
                         unsigned initFlag, unsigned* threadId) {
    if (!start) return 0;
    DWORD id = 0;
    HANDLE handle =
        Start(initFlag, &id, false, [start, argument]() -> DWORD { return start(argument); });
    // The id passes through a DWORD of its own and reaches the caller only when the thread was
    // created.
    if (handle && threadId) *threadId = id;
    return reinterpret_cast<uintptr_t>(handle);
}

// Ends with code 0, the same code a _beginthread thread gets when its function returns.
void _endthread() {
    ExitThread(0);
}
void _endthreadex(unsigned exitCode) {
    ExitThread(exitCode);
}
