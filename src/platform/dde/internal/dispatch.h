// Runs work on a given thread from inside that thread's message retrieval:
// how a DDE server's callbacks reach the thread that owns the instance.
// INTERIM: until the window manager offers its "run on thread T from its
// message loop" facility, each thread has a plain work queue here that the
// DDE waits and platform::testing::DdePump serve.  Switch PostToThread (and
// the waits that serve the queue) over to that facility when it exists.
#pragma once

#include <functional>
#include <thread>

namespace platform::dde::internal {

// Queues `work` for `owner`; it runs in posting order.
void PostToThread(std::thread::id owner, std::function<void()> work);
// Runs the queued work of the calling thread, one item at a time (work that
// waits may serve later items itself).  Returns how many ran.
int RunPostedWork();
// Readable while work is queued for the calling thread (for poll()).
int PostedWorkFd();
// Drops every queue (test reset).
void ClearPostedWork();

}  // namespace platform::dde::internal
