// Process-wide DDEML state: instances, string handles (atoms), data handles
// and conversations.  One mutex guards it all (State::mutex); callbacks are
// always invoked without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/dde/internal/frames.h"
#include "platform/win32/dde.h"

namespace platform::dde::internal {

// A connected stream to a peer.  The server's I/O thread reads it; the owner
// thread (or the client's thread) writes it.  The socket is closed only when
// the last holder lets go, so no thread ever uses a recycled descriptor.
class Connection {
public:
    Connection(int fd, std::u16string offeredService);
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    int fd() const { return fd_; }
    // Writes the whole frame or fails (peer gone, or stuck for 2 s).
    bool Send(const std::vector<uint8_t>& frame);
    // Ends the stream both ways; data already sent still reaches the peer.
    void Shutdown();
    // The service name of the listener that accepted it (server side).
    const std::u16string offeredService;
    // The server conversation once the connect was accepted, else 0.
    std::atomic<uintptr_t> conversation{0};

private:
    int fd_;
    std::mutex sendMutex_;
};

struct DataObject {
    DWORD instance = 0;
    std::vector<uint8_t> bytes;  // never resized after creation (DdeAccessData pointers)
    UINT format = 0;
    uintptr_t item = 0;
    bool appOwned = false;
};

struct ClientConversation {
    DWORD instance = 0;
    std::shared_ptr<Connection> connection;
    uintptr_t service = 0;
    uintptr_t topic = 0;
    // Read side, used by one waiting thread at a time (ioMutex).
    std::mutex ioMutex;
    FrameReader reader;
    std::deque<Frame> inbox;
    bool closed = false;
    uint32_t nextTransaction = 1;
};

struct ServerConversation {
    DWORD instance = 0;
    std::shared_ptr<Connection> connection;
    uintptr_t service = 0;
    uintptr_t topic = 0;
    bool selfConnection = false;
};

class Server;

struct Instance {
    DWORD id = 0;
    PFNCALLBACK callback = nullptr;
    DWORD flags = 0;
    bool clientOnly = false;
    DWORD owner = 0;  // kernel thread id of the thread that initialised it
    UINT lastError = DMLERR_NO_ERROR;
    std::multiset<uintptr_t> strings;  // one entry per reference held
    std::set<uintptr_t> data;
    std::set<uintptr_t> conversations;
    std::shared_ptr<Server> server;  // made on the first DNS_REGISTER
};

struct Atom {
    std::u16string text;
    int references = 0;
};

struct State {
    std::mutex mutex;
    std::map<DWORD, Instance> instances;
    DWORD nextInstance = 1;
    std::map<uintptr_t, Atom> atoms;
    std::map<std::u16string, uintptr_t> atomsByKey;  // folded text -> atom
    uintptr_t nextAtom = 0xC000;
    std::map<uintptr_t, std::shared_ptr<DataObject>> data;
    uintptr_t nextData = 0x10000;
    std::map<uintptr_t, std::shared_ptr<ClientConversation>> clients;
    std::map<uintptr_t, std::shared_ptr<ServerConversation>> servers;
    uintptr_t nextConversation = 0x100;
};

// The one DDE state of the process (owner: instance.cpp).
State& GlobalState();

// The helpers below expect State::mutex to be held.
Instance* FindInstance(State& state, DWORD id);
void SetError(State& state, DWORD instance, UINT error);
// Adds a reference of `instance` to the atom of `text`; 0 when the text is
// empty or too long.
uintptr_t AddAtomReference(State& state, Instance& instance, std::u16string_view text);
// Drops one reference of `instance`; false when it held none.
bool ReleaseAtomReference(State& state, Instance& instance, uintptr_t atom);
std::u16string AtomText(const State& state, uintptr_t atom);
uintptr_t NewDataHandle(State& state, Instance& instance, std::vector<uint8_t> bytes, UINT format,
                        uintptr_t item, bool appOwned);
void FreeDataHandle(State& state, uintptr_t handle);
// Forgets a server conversation and the string references it held.
void ForgetServerConversation(State& state, uintptr_t conversation);

// Calls the instance's callback on the calling thread (lock not held).
HDDEDATA InvokeCallback(DWORD instance, UINT type, UINT format, uintptr_t conversation,
                        uintptr_t string1, uintptr_t string2, uintptr_t data, ULONG_PTR data1,
                        ULONG_PTR data2);

template <typename Handle>
Handle ToDdeHandle(uintptr_t value) {
    return reinterpret_cast<Handle>(value);
}
template <typename Handle>
uintptr_t FromDdeHandle(Handle handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

// Server side (server.cpp).  Offer/Withdraw run on the owner thread.
bool OfferService(DWORD instance, std::u16string_view service, UINT* error);
// An empty name withdraws every service of the instance.
bool WithdrawService(DWORD instance, std::u16string_view service);
// Stops the I/O thread and drops every connection, without callbacks.
void StopServer(const std::shared_ptr<Server>& server);

// Client side (client.cpp): ends a client conversation (lock not held).
void EndClientConversation(uintptr_t conversation);

// Counters for tests: connections the server refused for their peer's user,
// and streams it dropped for bad frames.
extern std::atomic<uint64_t> g_refusedPeers;
extern std::atomic<uint64_t> g_droppedStreams;

}  // namespace platform::dde::internal
