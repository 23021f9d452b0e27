/*
 * Runs a thread next to a semaphore kept in the caller's slot, which signal() releases and close()
 * closes. The semaphore is made before the thread, whose code may wait on the slot at once.
 */
#include "unicode/utils/worker.h"

WorkerThread::WorkerThread(LPTHREAD_START_ROUTINE procedure, void* parameter, HANDLE* semaphoreSlot,
                           bool startHeld, int priority)
    : semaphoreSlot_(semaphoreSlot) {
    if (semaphoreSlot_ && !*semaphoreSlot_)
        *semaphoreSlot_ = CreateSemaphoreW(nullptr, 0, 1, nullptr);
    thread_ = CreateThread(nullptr, 0, procedure, parameter, 0, nullptr);
    if (thread_) SetThreadPriority(thread_, priority);
    if (!startHeld && thread_ && semaphoreSlot_ && *semaphoreSlot_)
        ReleaseSemaphore(*semaphoreSlot_, 1, nullptr);
}

BOOL WorkerThread::signal() {
    if (!thread_ || !semaphoreSlot_ || !*semaphoreSlot_) return 0;
    return ReleaseSemaphore(*semaphoreSlot_, 1, nullptr);
}

// Cleared handles make a second close() do nothing and a later signal() return 0.
void WorkerThread::close() {
    if (semaphoreSlot_ && *semaphoreSlot_) {
        CloseHandle(*semaphoreSlot_);
        *semaphoreSlot_ = nullptr;
    }
    if (thread_) {
        CloseHandle(thread_);
        thread_ = nullptr;
    }
}
