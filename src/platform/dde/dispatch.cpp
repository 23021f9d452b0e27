#include "platform/dde/internal/dispatch.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <memory>
#include <mutex>

namespace platform::dde::internal {

namespace {

struct ThreadQueue {
    ThreadQueue() : event(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~ThreadQueue() { close(event); }
    std::mutex mutex;
    std::deque<std::function<void()>> work;
    int event;
};

// Work queues by owning thread; guarded by QueuesMutex(), touched by the
// server I/O threads (posting) and the owners (serving).  Never destroyed: a
// server still running at exit may post until the process ends.
std::mutex& QueuesMutex() {
    static auto* mutex = new std::mutex;
    return *mutex;
}
std::map<std::thread::id, std::shared_ptr<ThreadQueue>>& Queues() {
    static auto* queues = new std::map<std::thread::id, std::shared_ptr<ThreadQueue>>;
    return *queues;
}

std::shared_ptr<ThreadQueue> QueueOf(std::thread::id thread) {
    std::lock_guard<std::mutex> lock(QueuesMutex());
    auto& queue = Queues()[thread];
    if (!queue) queue = std::make_shared<ThreadQueue>();
    return queue;
}

}  // namespace

void PostToThread(std::thread::id owner, std::function<void()> work) {
    auto queue = QueueOf(owner);
    std::lock_guard<std::mutex> lock(queue->mutex);
    queue->work.push_back(std::move(work));
    const uint64_t one = 1;
    if (write(queue->event, &one, sizeof one) < 0) {
        // Only fails when the counter would overflow; the queue still holds the work.
    }
}

int RunPostedWork() {
    auto queue = QueueOf(std::this_thread::get_id());
    int ran = 0;
    for (;;) {
        std::function<void()> item;
        {
            std::lock_guard<std::mutex> lock(queue->mutex);
            if (queue->work.empty()) {
                uint64_t count;
                if (read(queue->event, &count, sizeof count) < 0) {
                    // Already drained.
                }
                return ran;
            }
            item = std::move(queue->work.front());
            queue->work.pop_front();
        }
        item();
        ++ran;
    }
}

int PostedWorkFd() {
    return QueueOf(std::this_thread::get_id())->event;
}

void ClearPostedWork() {
    std::lock_guard<std::mutex> lock(QueuesMutex());
    Queues().clear();
}

}  // namespace platform::dde::internal
