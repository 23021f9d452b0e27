// The client side of DDEML: conversations and synchronous transactions.  While
// a client waits for its server it keeps serving the work posted to its own
// thread, so a client and a server on one thread do not lock each other out.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>

#include "platform/dde/internal/dispatch.h"
#include "platform/dde/internal/state.h"
#include "platform/dde/internal/transport.h"

namespace platform::dde::internal {

namespace {

// How long DdeConnect waits for the server's thread to answer.
constexpr int kConnectTimeoutMs = 10000;
// Longest a waiting client leaves messages sent by other threads unserved.
constexpr int64_t kServeSliceMs = 20;
// Data of one transaction, leaving room in its frame for the other fields.
constexpr size_t kMaxTransactionData = kMaxFramePayload - 1024;

using Clock = std::chrono::steady_clock;

// Waits for the next frame of `kind` (and transaction id, for replies),
// dropping stale replies.  Empty on time-out or when the stream ends.
std::optional<Frame> WaitForFrame(ClientConversation& conversation, FrameKind kind,
                                  std::optional<uint32_t> transaction, Clock::time_point deadline) {
    for (;;) {
        // The inbox is drained before `closed` is looked at, so a reply that arrived together with
        // the end of the stream still counts.
        while (!conversation.inbox.empty()) {
            Frame frame = std::move(conversation.inbox.front());
            conversation.inbox.pop_front();
            if (frame.kind != kind) continue;
            if (transaction) {
                TransactionReply reply;
                // A reply with another id belongs to an earlier transaction whose caller stopped
                // waiting; taking it would answer the wrong request.
                if (!Decode(frame.payload, reply) || reply.transactionId != *transaction) continue;
            }
            return frame;
        }
        if (conversation.closed) return std::nullopt;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The cast truncates, so less than a millisecond left already counts as timed out.
        if (left.count() <= 0) return std::nullopt;
        // Messages other threads send to this one are served every slice, DDE
        // work as soon as its doorbell rings.
        pollfd fds[2] = {{conversation.connection->fd(), POLLIN, 0}, {PostedWorkFd(), POLLIN, 0}};
        // With 10000 ms left the poll lasts at most 20 ms; with 7 ms left it lasts at most 7.
        const int slice = static_cast<int>(std::min<int64_t>(left.count(), kServeSliceMs));
        if (poll(fds, 2, slice) < 0 && errno != EINTR) return std::nullopt;
        // Neither caller holds state.mutex while waiting. Work run here may need that mutex, and a
        // std::mutex cannot be locked twice by one thread.
        ServeSentWork();
        if (fds[0].revents) {
            uint8_t buffer[16384];
            const ssize_t n =
                recv(conversation.connection->fd(), buffer, sizeof buffer, MSG_DONTWAIT);
            if (n < 0 && (errno == EAGAIN || errno == EINTR)) continue;
            std::vector<Frame> frames;
            // Zero bytes means the peer ended the stream; the test on n also keeps a negative
            // count from reaching the cast. A malformed frame ends the conversation too, because
            // Feed accepts nothing after one.
            if (n <= 0 || !conversation.reader.Feed(buffer, static_cast<size_t>(n), frames))
                conversation.closed = true;
            // Runs even when Feed failed, since complete frames ahead of the bad one are already
            // in the list.
            for (auto& frame : frames) conversation.inbox.push_back(std::move(frame));
        }
    }
}

// Returns a shared pointer so the conversation survives if EndClientConversation removes it from
// the map meanwhile. `instance` is written only when the handle is found.
std::shared_ptr<ClientConversation> FindClient(uintptr_t handle, DWORD* instance) {
    State& state = GlobalState();
    std::lock_guard<std::mutex> lock(state.mutex);
    auto found = state.clients.find(handle);
    if (found == state.clients.end()) return nullptr;
    *instance = found->second->instance;
    return found->second;
}

// Takes state.mutex itself, so it must not be called with that mutex held; locked sections call
// SetError directly.
void Fail(DWORD instance, UINT error) {
    State& state = GlobalState();
    std::lock_guard<std::mutex> lock(state.mutex);
    SetError(state, instance, error);
}

UINT TimeoutError(UINT type) {
    if (type == XTYP_EXECUTE) return DMLERR_EXECACKTIMEOUT;
    if (type == XTYP_POKE) return DMLERR_POKEACKTIMEOUT;
    return DMLERR_DATAACKTIMEOUT;
}

}  // namespace

// Whoever erases the map entry under the lock also gives back the atom references, so a second
// call for the same handle finds nothing and returns without releasing them twice.
void EndClientConversation(uintptr_t handle) {
    State& state = GlobalState();
    std::shared_ptr<ClientConversation> conversation;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        auto found = state.clients.find(handle);
        if (found == state.clients.end()) return;
        // Copied before the erase, which may drop the map's last reference; the connection is
        // still needed for the shutdown below.
        conversation = found->second;
        state.clients.erase(found);
        if (Instance* owner = FindInstance(state, conversation->instance)) {
            owner->conversations.erase(handle);
            ReleaseAtomReference(state, *owner, conversation->service);
            ReleaseAtomReference(state, *owner, conversation->topic);
        }
    }
    conversation->connection->Shutdown();
}

}  // namespace platform::dde::internal

using namespace platform::dde::internal;

// Works in three steps: read the names under the lock, connect and wait without it, then lock
// again to register the conversation. Until that last step the conversation is in no shared table,
// so a failure just drops the local pointer.
HCONV DdeConnect(DWORD instance, HSZ service, HSZ topic, PCONVCONTEXT context) {
    State& state = GlobalState();
    ConnectRequest request;
    request.processId = static_cast<uint32_t>(getpid());
    request.instanceId = instance;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        if (!FindInstance(state, instance)) return nullptr;
        request.service = AtomText(state, FromDdeHandle(service));
        request.topic = AtomText(state, FromDdeHandle(topic));
        // Both names must have text, and a conversation context is refused, as the request has no
        // field for it.
        if (request.service.empty() || request.topic.empty() || context) {
            SetError(state, instance, DMLERR_INVALIDPARAMETER);
            return nullptr;
        }
    }
    const int fd = CurrentBackend()->Connect(request.service);
    if (fd < 0) {
        Fail(instance, DMLERR_NO_CONV_ESTABLISHED);
        return nullptr;
    }
    auto conversation = std::make_shared<ClientConversation>();
    conversation->instance = instance;
    conversation->connection = std::make_shared<Connection>(fd, std::u16string());
    std::optional<Frame> answer;
    // If the send fails, `answer` stays empty and the check below reports it like a time-out or a
    // refusal.
    if (conversation->connection->Send(EncodeFrame(FrameKind::Connect, Encode(request))))
        answer = WaitForFrame(*conversation, FrameKind::ConnectReply, std::nullopt,
                              Clock::now() + std::chrono::milliseconds(kConnectTimeoutMs));
    ConnectReply reply;
    if (!answer || !Decode(answer->payload, reply) || !reply.accepted) {
        Fail(instance, DMLERR_NO_CONV_ESTABLISHED);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(state.mutex);
    // Looked up again because the instance may have been removed while the lock was released for
    // the wait.
    Instance* owner = FindInstance(state, instance);
    if (!owner) return nullptr;
    // These two references last as long as the conversation; EndClientConversation releases them.
    conversation->service = AddAtomReference(state, *owner, request.service);
    conversation->topic = AddAtomReference(state, *owner, request.topic);
    const uintptr_t handle = state.nextConversation++;
    state.clients[handle] = conversation;
    owner->conversations.insert(handle);
    return ToDdeHandle<HCONV>(handle);
}

// The handle may name either end of a conversation, so the server table is searched first and then
// the client table.
BOOL DdeDisconnect(HCONV handle) {
    const uintptr_t value = FromDdeHandle(handle);
    State& state = GlobalState();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        auto server = state.servers.find(value);
        if (server != state.servers.end()) {
            // The server ends it: the client hears of it, this side does not.
            server->second->connection->conversation = 0;
            server->second->connection->Shutdown();
            ForgetServerConversation(state, value);
            return TRUE;
        }
        if (!state.clients.count(value)) return FALSE;
    }
    // Called after the block because it locks the same mutex. If another thread removed the
    // conversation in between, it does nothing and the result is still TRUE.
    EndClientConversation(value);
    return TRUE;
}

// Builds the request under state.mutex, then sends it and waits under the conversation's ioMutex.
// XTYP_REQUEST returns a new data handle; an acknowledged execute or poke returns the value 1,
// which is a success mark and not a data handle. Null means failure, with the reason stored as the
// instance's error in most cases.
HDDEDATA DdeClientTransaction(LPBYTE data, DWORD size, HCONV handle, HSZ item, UINT format,
                              UINT type, DWORD timeoutMs, LPDWORD result) {
    if (result) *result = 0;
    DWORD instance = 0;
    auto conversation = FindClient(FromDdeHandle(handle), &instance);
    if (!conversation) return nullptr;

    TransactionRequest request;
    request.type = type;
    request.format = format;
    State& state = GlobalState();
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        uintptr_t itemAtom = FromDdeHandle(item);
        if (size == static_cast<DWORD>(-1) && data) {
            // A data handle: the transaction consumes it unless the application owns it.
            auto found = state.data.find(FromDdeHandle(reinterpret_cast<HDDEDATA>(data)));
            if (found == state.data.end()) {
                SetError(state, instance, DMLERR_INVALIDPARAMETER);
                return nullptr;
            }
            request.data = found->second->bytes;
            // An explicit format or item from the caller wins over the one stored with the data
            // handle.
            if (!format) request.format = found->second->format;
            if (!itemAtom) itemAtom = found->second->item;
            if (!found->second->appOwned) FreeDataHandle(state, found->first);
        } else if (data && size) {
            // Checked before the copy, so an oversized buffer is not duplicated first.
            if (size > kMaxTransactionData) {
                SetError(state, instance, DMLERR_MEMORY_ERROR);
                return nullptr;
            }
            request.data.assign(data, data + size);
        }
        if (itemAtom) request.item = AtomText(state, itemAtom);
        const bool known = type == XTYP_EXECUTE || type == XTYP_POKE || type == XTYP_REQUEST;
        if (!known || timeoutMs == TIMEOUT_ASYNC) {
            SetError(state, instance, DMLERR_INVALIDPARAMETER);
            return nullptr;
        }
        // Catches data taken from a handle: DdeCreateDataHandle allows up to kMaxFramePayload
        // bytes, 1024 more than a transaction may carry.
        if (request.data.size() > kMaxTransactionData) {
            SetError(state, instance, DMLERR_MEMORY_ERROR);
            return nullptr;
        }
    }

    // Held until the reply is in, so transactions on one conversation run one after another. Two
    // waiters sharing the inbox would discard each other's replies.
    std::lock_guard<std::mutex> io(conversation->ioMutex);
    request.transactionId = conversation->nextTransaction++;
    if (conversation->closed ||
        !conversation->connection->Send(EncodeFrame(FrameKind::Transaction, Encode(request)))) {
        conversation->closed = true;
        Fail(instance, DMLERR_NO_CONV_ESTABLISHED);
        return nullptr;
    }
    // The id was still used up, so a reply that comes later is recognised as stale by the next
    // wait.
    if (timeoutMs == 0) {
        // Sent, but the caller chose not to wait for the answer.
        Fail(instance, TimeoutError(type));
        return nullptr;
    }
    std::optional<Frame> answer =
        WaitForFrame(*conversation, FrameKind::TransactionReply, request.transactionId,
                     Clock::now() + std::chrono::milliseconds(timeoutMs));
    TransactionReply reply;
    if (!answer || !Decode(answer->payload, reply)) {
        // The same empty answer has two causes, and `closed` tells a lost connection from a slow
        // server.
        Fail(instance, conversation->closed ? DMLERR_NO_CONV_ESTABLISHED : TimeoutError(type));
        return nullptr;
    }
    // Set before the outcome is judged, so the caller also sees the flags of a busy or refused
    // transaction.
    if (result) *result = reply.flags;
    if (type == XTYP_REQUEST) {
        if (!reply.hasData) {
            Fail(instance, DMLERR_NOTPROCESSED);
            return nullptr;
        }
        // The instance may have gone during the wait; then there is no owner for a new data
        // handle.
        std::lock_guard<std::mutex> lock(state.mutex);
        Instance* owner = FindInstance(state, instance);
        if (!owner) return nullptr;
        // The handle is created as not application-owned, so passing it to a later transaction
        // consumes it.
        return ToDdeHandle<HDDEDATA>(NewDataHandle(state, *owner, std::move(reply.data),
                                                request.format, FromDdeHandle(item), false));
    }
    if (reply.flags & DDE_FACK) return ToDdeHandle<HDDEDATA>(1);
    Fail(instance, (reply.flags & DDE_FBUSY) ? DMLERR_BUSY : DMLERR_NOTPROCESSED);
    return nullptr;
}
