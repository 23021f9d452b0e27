// Kernel objects and the one lock that guards them all.  Waits re-check their
// predicates under the lock after every state change (ObjectsChanged), which
// is simple and, for a program with a few dozen objects, fast enough.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "platform/win32/kernel.h"

namespace platform::kernel {

enum class ObjectKind { Thread, Mutex, Semaphore, Event };

struct KernelObject {
    explicit KernelObject(ObjectKind k) : kind(k) {}
    virtual ~KernelObject() = default;
    const ObjectKind kind;
};

struct MutexObject : KernelObject {
    MutexObject() : KernelObject(ObjectKind::Mutex) {}
    DWORD owner = 0;  // thread id, 0 when free
    DWORD takes = 0;
    bool abandoned = false;  // owner ended while holding it; reported to the next taker
};

struct SemaphoreObject : KernelObject {
    SemaphoreObject(LONG initial, LONG maximum)
        : KernelObject(ObjectKind::Semaphore), count(initial), maximum(maximum) {}
    LONG count;
    LONG maximum;
};

struct EventObject : KernelObject {
    EventObject(bool manual, bool initial)
        : KernelObject(ObjectKind::Event), manualReset(manual), signalled(initial) {}
    bool manualReset;
    bool signalled;
};

struct ThreadObject : KernelObject {
    ThreadObject() : KernelObject(ObjectKind::Thread) {}
    DWORD id = 0;
    DWORD suspendCount = 0;
    bool ended = false;
    DWORD exitCode = STILL_ACTIVE;
    int priority = THREAD_PRIORITY_NORMAL;
    // Self-closing handle of _beginthread, closed when the thread ends.
    HANDLE closeOnExit = nullptr;
};

// The process-wide kernel lock and its condition; every wait sleeps on it.
std::mutex& KernelLock();
std::condition_variable& KernelChanged();

// Handle table; callers hold KernelLock().
HANDLE InsertObject(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> FindObject(HANDLE handle);
bool RemoveObject(HANDLE handle);

// Ownership left behind by a thread that ends: its mutexes become abandoned.
// Caller holds KernelLock().
void AbandonMutexesOf(DWORD threadId);

// Clock internals: real milliseconds since start, and whether a manual clock
// is in use (see clock.cpp).  Caller need not hold any lock.
bool ManualClockActive();
// The platform clock without the side effects of a read (the manual clock's
// spin guard); safe with KernelLock() held.
uint64_t PeekClockMilliseconds();
// Moves the manual clock forward to at least `milliseconds`; no effect on the
// real clock.
void AdvanceManualClockTo(uint64_t milliseconds);

}  // namespace platform::kernel
