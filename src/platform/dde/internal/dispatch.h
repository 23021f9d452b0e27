// Runs work on a given thread from inside that thread's message retrieval:
// how a DDE server's callbacks reach the thread that owns the instance.  The
// work goes through the window manager's cross-thread calls, so any message
// loop of the owner (GetMessage, PeekMessage, a modal loop, a client waiting
// for its server) serves it.
#pragma once

#include <functional>

#include "platform/win32/types.h"

namespace platform::dde::internal {

// Queues `work` for thread `owner` (a kernel thread id); it runs in posting
// order the next time that thread retrieves messages.
void PostToThread(DWORD owner, std::function<void()> work);
// Readable when DDE work was queued for the calling thread since it last
// called ServeSentWork (for poll() next to a socket).
int PostedWorkFd();
// Serves the messages and DDE work sent to the calling thread.
void ServeSentWork();
// DDE work items run on the calling thread so far.
uint64_t WorkRunOnThisThread();
// Work queued before this call never runs (test reset).
void ClearPostedWork();

}  // namespace platform::dde::internal
