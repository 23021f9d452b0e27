// In-process rendezvous for tests: a connect makes a socket pair and queues
// one end for the listener of that name.  Nothing touches the file system.
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <deque>
#include <map>
#include <mutex>

#include "platform/dde/internal/names.h"
#include "platform/dde/internal/transport.h"
#include "platform/win32/dde.h"

namespace platform::dde::internal {

namespace {

class LoopbackBackend;

// The event descriptor is readable while connections wait in pending_. The listener shares
// ownership of its backend, so the backend is still there for the destructor's Forget; the backend
// holds plain pointers back, which avoids a cycle.
class LoopbackListener : public Listener {
public:
    LoopbackListener(std::shared_ptr<LoopbackBackend> owner, std::u16string key)
        : owner_(std::move(owner)),
          key_(std::move(key)),
          event_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {}
    ~LoopbackListener() override;
    int Fd() const override { return event_; }
    int Accept() override {
        std::lock_guard<std::mutex> lock(mutex_);
        uint64_t count;
        // One read resets the whole counter to zero, and with the counter at zero it fails at once
        // because the descriptor does not block.
        if (read(event_, &count, sizeof count) < 0) {
            // Nothing signalled; the queue is still checked below.
        }
        if (pending_.empty()) return -1;
        const int fd = pending_.front();
        pending_.pop_front();
        // After two enqueues the counter is 2 and the read above clears it to 0; this signal makes
        // it 1 again, so that poll reports the second connection.
        if (!pending_.empty()) Signal();
        return fd;
    }
    void Enqueue(int fd) {
        std::lock_guard<std::mutex> lock(mutex_);
        pending_.push_back(fd);
        Signal();
    }

private:
    void Signal() {
        const uint64_t one = 1;
        if (write(event_, &one, sizeof one) < 0) {
            // The counter cannot overflow with one signal per connection.
        }
    }
    std::shared_ptr<LoopbackBackend> owner_;
    std::u16string key_;
    int event_;
    std::mutex mutex_;
    std::deque<int> pending_;
};

class LoopbackBackend : public Backend, public std::enable_shared_from_this<LoopbackBackend> {
public:
    std::unique_ptr<Listener> Listen(std::u16string_view service, UINT* error) override {
        const std::u16string key = FoldedName(service);
        std::lock_guard<std::mutex> lock(mutex_);
        if (key.empty() || listeners_.count(key)) {
            *error = key.empty() ? DMLERR_INVALIDPARAMETER : DMLERR_SYS_ERROR;
            return nullptr;
        }
        auto listener = std::make_unique<LoopbackListener>(shared_from_this(), key);
        listeners_[key] = listener.get();
        *error = DMLERR_NO_ERROR;
        return listener;
    }

    int Connect(std::u16string_view service) override {
        const std::u16string key = FoldedName(service);
        std::lock_guard<std::mutex> lock(mutex_);
        auto found = listeners_.find(key);
        if (found == listeners_.end()) return -1;
        int ends[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return -1;
        // The backend's mutex is still held here, and a listener being destroyed has to take it in
        // Forget, so the pointer cannot dangle during the call. The client can write at once; its
        // bytes wait in the socket until the other end is accepted.
        found->second->Enqueue(ends[1]);
        return ends[0];
    }

    void Forget(const std::u16string& key) {
        std::lock_guard<std::mutex> lock(mutex_);
        listeners_.erase(key);
    }

private:
    std::mutex mutex_;
    std::map<std::u16string, LoopbackListener*> listeners_;
};

LoopbackListener::~LoopbackListener() {
    // Comes first: once the name is gone, no connect can add to pending_, so the loop may run
    // without the lock. Clients still waiting there see their stream end.
    owner_->Forget(key_);
    for (int fd : pending_) close(fd);
    close(event_);
}

}  // namespace

std::shared_ptr<Backend> MakeLoopbackBackend() {
    return std::make_shared<LoopbackBackend>();
}

}  // namespace platform::dde::internal
