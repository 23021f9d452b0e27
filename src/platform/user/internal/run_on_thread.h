// Running a function on a thread that owns a message queue.
#pragma once

#include <functional>

#include "platform/win32/types.h"

namespace platform::user {

// Queues `call` for `thread`; it runs on that thread the next time the thread
// retrieves messages (GetMessage, PeekMessage, a modal loop, or while it waits
// in a cross-thread SendMessage), before any posted message.  Wakes the thread
// from MsgWaitForMultipleObjects (QS_SENDMESSAGE).  Callable from any thread;
// the call is not waited for.  Returns false only when the call cannot be queued.
bool RunOnThread(DWORD thread, std::function<void()> call);

}  // namespace platform::user
