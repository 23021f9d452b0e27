// The server side of DDEML.  Each instance that offers a service gets one I/O
// thread that accepts connections of this user only and splits their streams
// into frames; every frame is handed to the instance's own thread, which runs
// the callback and answers.
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include "platform/dde/internal/dispatch.h"
#include "platform/dde/internal/names.h"
#include "platform/dde/internal/state.h"
#include "platform/dde/internal/transport.h"

namespace platform::dde::internal {

std::atomic<uint64_t> g_refusedPeers{0};
std::atomic<uint64_t> g_droppedStreams{0};

namespace {

// A server does not keep more open streams than this (each costs a descriptor).
constexpr size_t kMaxPeers = 64;
// One recv takes at most 65,536 bytes, so the largest frame, 1,048,576 bytes of payload plus a
// 12-byte header, needs at least 17 reads; the peer's FrameReader keeps the pieces in between.
constexpr size_t kReadChunk = 64 * 1024;

struct OfferedName {
    std::u16string name;
    std::shared_ptr<Listener> listener;
};

void HandleFrame(DWORD instance, const std::shared_ptr<Connection>& connection, const Frame& frame);
void HandleClosed(DWORD instance, const std::shared_ptr<Connection>& connection);

}  // namespace

// The owner thread changes offers_ and stopping_ under mutex_ and then writes to wake_; the I/O
// thread picks the change up at the top of its loop. The peer list is local to Run and needs no
// lock. Callbacks do not run on the I/O thread: it posts work that carries copies of the instance
// id and the connection pointer.
class Server {
public:
    Server(DWORD instance, DWORD owner)
        : instance_(instance), owner_(owner), wake_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
        thread_ = std::thread([this] { Run(); });
    }
    ~Server() {
        // Joins the thread before wake_ is closed, as Run polls that descriptor.
        Stop();
        close(wake_);
    }

    bool Offer(std::u16string_view service, UINT* error) {
        const std::u16string key = FoldedName(service);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // A name already offered, in whatever case, counts as success and keeps its listener.
            if (offers_.count(key)) {
                *error = DMLERR_NO_ERROR;
                return true;
            }
        }
        std::shared_ptr<Listener> listener = CurrentBackend()->Listen(service, error);
        if (!listener) return false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            offers_[key] = {std::u16string(service), std::move(listener)};
        }
        // Run may be waiting without a timeout on a set that lacks the new listener; the wake
        // makes it build the set again.
        Wake();
        return true;
    }

    bool Withdraw(std::u16string_view service) {
        std::lock_guard<std::mutex> lock(mutex_);
        bool removed = false;
        if (service.empty()) {
            removed = !offers_.empty();
            offers_.clear();
        } else {
            removed = offers_.erase(FoldedName(service)) > 0;
        }
        // Run may still hold copies of the dropped listeners, and a listener gives up its name
        // when the last copy goes. The wake ends that poll round. Peers accepted earlier stay
        // connected.
        Wake();
        return removed;
    }

    // Can be called twice, as DdeUninitialize and then the destructor do; the second call finds
    // nothing to join. Must not run on the I/O thread, which cannot join itself.
    void Stop() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
            offers_.clear();
        }
        Wake();
        if (thread_.joinable()) thread_.join();
    }

private:
    struct Peer {
        std::shared_ptr<Connection> connection;
        FrameReader reader;
    };

    void Wake() {
        const uint64_t one = 1;
        if (write(wake_, &one, sizeof one) < 0) {
            // The counter cannot overflow here; a pending wake is enough.
        }
    }

    void Post(std::function<void()> work) { PostToThread(owner_, std::move(work)); }

    void Accept(OfferedName& offer, std::vector<std::unique_ptr<Peer>>& peers) {
        // Takes waiting clients until the listener returns -1. Up to the Connection made below,
        // this loop owns the descriptor and must close it on an early exit.
        for (;;) {
            const int fd = offer.listener->Accept();
            if (fd < 0) return;
            if (!PeerIsSameUser(fd, true)) {
                ++g_refusedPeers;
                close(fd);
                continue;
            }
            if (peers.size() >= kMaxPeers) {
                close(fd);
                continue;
            }
            // Send needs a blocking socket for its two-second timeout to apply; on a non-blocking
            // one a full buffer would fail at once. Read asks for non-blocking behaviour per call
            // instead.
            const int flags = fcntl(fd, F_GETFL);
            if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
            auto peer = std::make_unique<Peer>();
            peer->connection = std::make_shared<Connection>(fd, offer.name);
            peers.push_back(std::move(peer));
        }
    }

    // False when the stream ended or broke; the owner hears of it in order.
    bool Read(Peer& peer) {
        std::vector<uint8_t> buffer(kReadChunk);
        const ssize_t n = recv(peer.connection->fd(), buffer.data(), buffer.size(), MSG_DONTWAIT);
        if (n < 0 && (errno == EAGAIN || errno == EINTR)) return true;
        std::vector<Frame> frames;
        const bool good = n > 0 && peer.reader.Feed(buffer.data(), static_cast<size_t>(n), frames);
        // Runs before the result is checked, so frames the reader completed ahead of a bad header
        // are still handled, and HandleClosed comes after them.
        for (auto& frame : frames) {
            // The work may run after this Server and Peer are gone, so it captures the id by value
            // and shares the connection, which keeps the socket open until then.
            Post([instance = instance_, connection = peer.connection, frame = std::move(frame)] {
                HandleFrame(instance, connection, frame);
            });
        }
        if (good) return true;
        if (peer.reader.broken()) ++g_droppedStreams;
        peer.connection->Shutdown();
        Post([instance = instance_, connection = peer.connection] {
            HandleClosed(instance, connection);
        });
        return false;
    }

    void Run() {
        std::vector<std::unique_ptr<Peer>> peers;
        for (;;) {
            // Copies let poll run without the lock and keep each listener, and its descriptor,
            // alive for the round even if it is withdrawn meanwhile.
            std::vector<OfferedName> offers;
            {
                std::lock_guard<std::mutex> lock(mutex_);
                if (stopping_) break;
                for (auto& entry : offers_) offers.push_back(entry.second);
            }
            std::vector<pollfd> fds;
            fds.push_back({wake_, POLLIN, 0});
            for (auto& offer : offers) fds.push_back({offer.listener->Fd(), POLLIN, 0});
            for (auto& peer : peers) fds.push_back({peer->connection->fd(), POLLIN, 0});
            if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) break;
            if (fds[0].revents) {
                uint64_t count;
                if (read(wake_, &count, sizeof count) < 0) {
                    // Nothing to drain.
                }
            }
            for (size_t i = 0; i < offers.size(); ++i)
                if (fds[1 + i].revents) Accept(offers[i], peers);
            // With two offers and three peers, slot 0 is the wake, 1 and 2 are the offers and 3 to
            // 5 the peers, so first is 3. A peer accepted in this round would be at 6, past the
            // end, and is kept unread.
            const size_t first = 1 + offers.size();
            std::vector<std::unique_ptr<Peer>> kept;
            for (size_t i = 0; i < peers.size(); ++i) {
                // Peers accepted in this round have no poll entry yet.
                const bool ready = first + i < fds.size() && fds[first + i].revents;
                if (!ready || Read(*peers[i])) kept.push_back(std::move(peers[i]));
            }
            peers = std::move(kept);
        }
        // Ends the streams without posting HandleClosed, so no disconnect callbacks follow.
        for (auto& peer : peers) peer->connection->Shutdown();
    }

    const DWORD instance_;
    const DWORD owner_;  // kernel thread id
    const int wake_;
    std::mutex mutex_;  // guards offers_ and stopping_
    std::map<std::u16string, OfferedName> offers_;
    bool stopping_ = false;
    std::thread thread_;
};

namespace {

void Reply(const std::shared_ptr<Connection>& connection, FrameKind kind,
           const std::vector<uint8_t>& payload) {
    // A peer that went away is noticed by the I/O thread; nothing to do here.
    connection->Send(EncodeFrame(kind, payload));
}

// The topic and service references are taken before the callback so that the handles it receives
// are valid. On acceptance they pass to the conversation record and ForgetServerConversation
// releases them; on refusal they are given back here. A connection carries one conversation, and a
// second connect ends the stream.
void HandleConnect(DWORD instance, const std::shared_ptr<Connection>& connection,
                   const Frame& frame) {
    ConnectRequest request;
    if (!Decode(frame.payload, request) || connection->conversation != 0) {
        ++g_droppedStreams;
        connection->Shutdown();
        return;
    }
    State& state = GlobalState();
    uintptr_t topic = 0, service = 0;
    DWORD flags = 0;
    const bool self =
        request.processId == static_cast<uint32_t>(getpid()) && request.instanceId == instance;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        Instance* found = FindInstance(state, instance);
        if (!found) {
            connection->Shutdown();
            return;
        }
        flags = found->flags;
        topic = AddAtomReference(state, *found, request.topic);
        service = AddAtomReference(state, *found, request.service);
    }
    // Names that are empty or over 255 characters got atom 0 above and are refused without asking
    // the callback.
    const bool refused = (flags & CBF_FAIL_CONNECTIONS) ||
                         (self && (flags & CBF_FAIL_SELFCONNECTIONS)) || !topic || !service ||
                         !NamesEqual(request.service, connection->offeredService);
    bool accepted = false;
    if (!refused)
        accepted = InvokeCallback(instance, XTYP_CONNECT, 0, 0, topic, service, 0, 0,
                                  self ? 1 : 0) != nullptr;
    uintptr_t conversation = 0;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        // The callback ran without the lock and may have ended the instance, so the earlier
        // pointer cannot be used.
        Instance* found = FindInstance(state, instance);
        if (accepted && found) {
            conversation = state.nextConversation++;
            auto record = std::make_shared<ServerConversation>();
            record->instance = instance;
            record->connection = connection;
            record->service = service;
            record->topic = topic;
            record->selfConnection = self;
            state.servers[conversation] = record;
            found->conversations.insert(conversation);
            connection->conversation = conversation;
        } else if (found) {
            accepted = false;
            if (topic) ReleaseAtomReference(state, *found, topic);
            if (service) ReleaseAtomReference(state, *found, service);
        }
    }
    // Sent with the lock released, as a stuck peer can hold Send up for two seconds.
    Reply(connection, FrameKind::ConnectReply, Encode(ConnectReply{accepted}));
    if (accepted && !(flags & CBF_SKIP_CONNECT_CONFIRMS))
        InvokeCallback(instance, XTYP_CONNECT_CONFIRM, 0, conversation, topic, service, 0, 0,
                       self ? 1 : 0);
}

// Makes temporary handles for the item and the data, runs the callback with no lock held, then
// frees them and replies. A type that is unknown or blocked by the flags still gets a reply, with
// no flags and no data, so the client is not left waiting.
void HandleTransaction(DWORD instance, const std::shared_ptr<Connection>& connection,
                       const Frame& frame) {
    TransactionRequest request;
    const uintptr_t conversation = connection->conversation;
    if (!Decode(frame.payload, request) || conversation == 0) {
        ++g_droppedStreams;
        connection->Shutdown();
        return;
    }
    State& state = GlobalState();
    DWORD flags = 0;
    uintptr_t topic = 0, item = 0, data = 0;
    const UINT type = request.type;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        Instance* found = FindInstance(state, instance);
        auto record = state.servers.find(conversation);
        if (!found || record == state.servers.end()) {
            connection->Shutdown();
            return;
        }
        flags = found->flags;
        topic = record->second->topic;
        if (!request.item.empty()) item = AddAtomReference(state, *found, request.item);
        if (type == XTYP_EXECUTE || type == XTYP_POKE)
            data =
                NewDataHandle(state, *found, std::move(request.data), request.format, item, false);
    }
    TransactionReply reply;
    reply.transactionId = request.transactionId;
    if (type == XTYP_EXECUTE && !(flags & CBF_FAIL_EXECUTES)) {
        // Only the two status bits of the callback's result travel back: 0x8001 is cut to 0x8000,
        // which is DDE_FACK.
        reply.flags = static_cast<uint32_t>(FromDdeHandle(InvokeCallback(
                          instance, XTYP_EXECUTE, 0, conversation, topic, 0, data, 0, 0))) &
                      (DDE_FACK | DDE_FBUSY);
    } else if (type == XTYP_POKE && !(flags & CBF_FAIL_POKES)) {
        reply.flags =
            static_cast<uint32_t>(FromDdeHandle(InvokeCallback(
                instance, XTYP_POKE, request.format, conversation, topic, item, data, 0, 0))) &
            (DDE_FACK | DDE_FBUSY);
    } else if (type == XTYP_REQUEST && !(flags & CBF_FAIL_REQUESTS)) {
        const uintptr_t answer = FromDdeHandle(InvokeCallback(instance, XTYP_REQUEST, request.format,
                                                           conversation, topic, item, 0, 0, 0));
        std::lock_guard<std::mutex> lock(state.mutex);
        // The answer is looked up as a handle; null or an unknown value leaves the reply without
        // data and with flags 0.
        auto object = state.data.find(answer);
        if (answer && object != state.data.end()) {
            reply.hasData = true;
            reply.flags = DDE_FACK;
            // Copied, since an app-owned object keeps its bytes for later requests; one that is
            // not app-owned has served its purpose and is freed.
            reply.data = object->second->bytes;
            if (!object->second->appOwned) FreeDataHandle(state, answer);
        }
    }
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (data) FreeDataHandle(state, data);
        // If the callback uninitialised the instance, DdeUninitialize has already dropped this
        // reference.
        if (Instance* found = FindInstance(state, instance); found && item)
            ReleaseAtomReference(state, *found, item);
    }
    Reply(connection, FrameKind::TransactionReply, Encode(reply));
}

void HandleFrame(DWORD instance, const std::shared_ptr<Connection>& connection,
                 const Frame& frame) {
    if (frame.kind == FrameKind::Connect) {
        HandleConnect(instance, connection, frame);
    } else if (frame.kind == FrameKind::Transaction) {
        HandleTransaction(instance, connection, frame);
    } else {
        // Reply kinds go from server to client, so receiving one here counts as a bad stream.
        ++g_droppedStreams;
        connection->Shutdown();
    }
}

void HandleClosed(DWORD instance, const std::shared_ptr<Connection>& connection) {
    // The exchange lets one call do the work; a connection that was never accepted holds 0 and
    // ends here.
    const uintptr_t conversation = connection->conversation.exchange(0);
    if (!conversation) return;
    State& state = GlobalState();
    DWORD flags = 0;
    bool self = false;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        Instance* found = FindInstance(state, instance);
        auto record = state.servers.find(conversation);
        if (!found || record == state.servers.end()) return;
        flags = found->flags;
        self = record->second->selfConnection;
    }
    if (!(flags & CBF_SKIP_DISCONNECTS))
        InvokeCallback(instance, XTYP_DISCONNECT, 0, conversation, 0, 0, 0, 0, self ? 1 : 0);
    std::lock_guard<std::mutex> lock(state.mutex);
    // Comes after the callback, so the conversation and its atoms still exist while
    // XTYP_DISCONNECT is handled.
    ForgetServerConversation(state, conversation);
}

}  // namespace

bool OfferService(DWORD instance, std::u16string_view service, UINT* error) {
    State& state = GlobalState();
    std::shared_ptr<Server> server;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        Instance* found = FindInstance(state, instance);
        if (!found) {
            *error = DMLERR_INVALIDPARAMETER;
            return false;
        }
        if (found->clientOnly) {
            *error = DMLERR_DLL_USAGE;
            return false;
        }
        if (!found->server) found->server = std::make_shared<Server>(instance, found->owner);
        // The shared copy keeps the server alive through a concurrent DdeUninitialize, so Offer
        // can run without State::mutex.
        server = found->server;
    }
    return server->Offer(service, error);
}

bool WithdrawService(DWORD instance, std::u16string_view service) {
    State& state = GlobalState();
    std::shared_ptr<Server> server;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        Instance* found = FindInstance(state, instance);
        if (!found || !found->server) return false;
        server = found->server;
    }
    return server->Withdraw(service);
}

void StopServer(const std::shared_ptr<Server>& server) {
    server->Stop();
}

}  // namespace platform::dde::internal

using namespace platform::dde::internal;

// A null service gives an empty name, which DNS_UNREGISTER takes as all services and DNS_REGISTER
// refuses. Success returns 1, a marker and not a data handle, since those start at 0x10000.
HDDEDATA DdeNameService(DWORD instance, HSZ service, HSZ, UINT command) {
    std::u16string name;
    {
        State& state = GlobalState();
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!FindInstance(state, instance)) return nullptr;
        if (service) {
            name = AtomText(state, FromDdeHandle(service));
            // AtomText gives empty text for an unknown handle. Stopping here keeps a bad handle
            // from passing as a null one, which would withdraw every service.
            if (name.empty()) {
                SetError(state, instance, DMLERR_INVALIDPARAMETER);
                return nullptr;
            }
        }
    }
    UINT error = DMLERR_NO_ERROR;
    bool done = false;
    if (command & DNS_REGISTER) {
        if (name.empty()) {
            error = DMLERR_INVALIDPARAMETER;
        } else {
            done = OfferService(instance, name, &error);
        }
    } else if (command & DNS_UNREGISTER) {
        done = WithdrawService(instance, name);
        if (!done) error = DMLERR_INVALIDPARAMETER;
    } else if (command & (DNS_FILTERON | DNS_FILTEROFF)) {
        done = true;  // Connections always name their service; there is nothing to filter.
    } else {
        error = DMLERR_INVALIDPARAMETER;
    }
    if (!done) {
        State& state = GlobalState();
        std::lock_guard<std::mutex> lock(state.mutex);
        SetError(state, instance, error);
        return nullptr;
    }
    return ToDdeHandle<HDDEDATA>(1);
}
