#include "platform/dde/internal/dispatch.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <map>
#include <memory>
#include <mutex>

#include "platform/user/internal/run_on_thread.h"
#include "platform/win32.h"

namespace platform::dde::internal {

namespace {

struct Doorbell {
    Doorbell() : fd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~Doorbell() { close(fd); }
    int fd;
};

// Doorbells by kernel thread id: rung when DDE work is queued for the thread,
// so a client blocked in poll() on its socket wakes to serve it.  Guarded by
// DoorbellsMutex(); rung by the server I/O threads, read by the owners.
// Never destroyed: a server still running at exit may post until the end.
std::mutex& DoorbellsMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::map<DWORD, std::shared_ptr<Doorbell>>& Doorbells() {
    static auto* doorbells = new std::map<DWORD, std::shared_ptr<Doorbell>>;
    return *doorbells;
}

std::shared_ptr<Doorbell> DoorbellOf(DWORD thread) {
    std::lock_guard<std::mutex> lock(DoorbellsMutex());
    auto& doorbell = Doorbells()[thread];
    if (!doorbell) doorbell = std::make_shared<Doorbell>();
    return doorbell;
}

// Bumped by ClearPostedWork; work queued under an older generation is dropped.
std::atomic<uint64_t> g_generation{0};
thread_local uint64_t t_workRun = 0;

}  // namespace

void PostToThread(DWORD owner, std::function<void()> work) {
    const uint64_t generation = g_generation.load();
    platform::user::RunOnThread(owner, [generation, work = std::move(work)] {
        if (generation != g_generation.load()) return;
        ++t_workRun;
        work();
    });
    const uint64_t one = 1;
    if (write(DoorbellOf(owner)->fd, &one, sizeof one) < 0) {
        // Only fails when the counter would overflow; the bell rings anyway.
    }
}

int PostedWorkFd() {
    return DoorbellOf(GetCurrentThreadId())->fd;
}

void ServeSentWork() {
    uint64_t count;
    if (read(PostedWorkFd(), &count, sizeof count) < 0) {
        // Nothing rang.
    }
    MSG msg;
    PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
}

uint64_t WorkRunOnThisThread() {
    return t_workRun;
}

void ClearPostedWork() {
    ++g_generation;
    std::lock_guard<std::mutex> lock(DoorbellsMutex());
    Doorbells().clear();
}

}  // namespace platform::dde::internal
