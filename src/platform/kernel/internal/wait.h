// What the window manager needs of the kernel's waits.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

namespace platform::kernel {

// Installed once by the window manager: true when thread `threadId` has input
// matching `wakeMask` (QS_* bits) that arrived since it last looked at its queue.
// Called without any kernel lock held, on the waiting thread.
// Returns the probe it replaces.
using InputProbe = bool (*)(DWORD threadId, DWORD wakeMask);
InputProbe SetInputProbe(InputProbe probe);

// Called by the window manager after it queues a message for `threadId`;
// wakes that thread if it is blocked in MsgWaitForMultipleObjects.  Takes the
// kernel lock briefly; may be called with the window manager's own lock held.
void NotifyInput(DWORD threadId);

// Installed once by the window manager: runs on a thread started by this layer
// after its procedure returned or it called ExitThread, before the thread is
// reported as ended, so a waiter on the thread's handle finds its windows gone.
// No kernel lock is held.  Returns the hook it replaces.
using ThreadEndHook = void (*)(DWORD threadId);
ThreadEndHook SetThreadEndHook(ThreadEndHook hook);

// Milliseconds of the platform clock (manual clock in tests) that timers follow.
uint64_t ClockMilliseconds();

}  // namespace platform::kernel
