// A worker thread and its wake-up semaphore (initial count 0, maximum 1, so
// several signals before one wait fold into one wake-up).
#pragma once

#include "platform/win32.h"

class WorkerThread {
public:
    // Creates the semaphore into *semaphoreSlot when the slot is given and
    // empty (the caller owns the slot and its own code waits on it), then the
    // thread, running at once with the given priority.  Unless startHeld, the
    // semaphore is released once so the thread's first wait passes at once; a
    // held thread waits for its first signal().
    WorkerThread(LPTHREAD_START_ROUTINE procedure, void* parameter, HANDLE* semaphoreSlot,
                 bool startHeld, int priority);
    WorkerThread(const WorkerThread&) = delete;
    WorkerThread& operator=(const WorkerThread&) = delete;

    // Releases the semaphore by 1 when the thread and the semaphore exist;
    // the result of ReleaseSemaphore (FALSE when already signalled), else 0.
    // Called from threads other than the worker.
    BOOL signal();
    // Closes the semaphore (clearing the caller's slot) and the thread handle,
    // each when present.  The thread itself runs on.
    void close();

    HANDLE thread() const { return thread_; }

private:
    HANDLE thread_ = nullptr;
    HANDLE* semaphoreSlot_ = nullptr;
};
