// Instances of DDEML and the process-wide state they share.
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include "platform/dde/internal/names.h"
#include "platform/dde/internal/state.h"
#include "platform/win32.h"

namespace platform::dde::internal {

// Every DDE instance, handle and conversation of the process; guarded by
// State::mutex; touched by the owner threads, client threads and the server
// I/O threads (which only post work, never change it).  Never destroyed, so
// instances left at exit do not outlive it.
State& GlobalState() {
    static auto* state = new State;
    return *state;
}

Connection::Connection(int fd, std::u16string service)
    : offeredService(std::move(service)), fd_(fd) {
    // A peer that stops reading must not stall the owner thread for long.
    timeval timeout{2, 0};
    // With the timeout set, a send that makes no progress for two seconds fails instead of
    // blocking, and Send passes that on as false.
    setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

Connection::~Connection() {
    close(fd_);
}

bool Connection::Send(const std::vector<uint8_t>& frame) {
    // Held for the whole frame, since a frame may take several send calls and bytes from a second
    // sender in between would break the framing.
    std::lock_guard<std::mutex> lock(sendMutex_);
    size_t sent = 0;
    while (sent < frame.size()) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return rather than a SIGPIPE
        // that could end the process. If the kernel takes 60 of 100 bytes, the next round sends
        // the other 40 from offset 60.
        const ssize_t n = send(fd_, frame.data() + sent, frame.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        sent += static_cast<size_t>(n);
    }
    return true;
}

// Leaves the descriptor open, so its number stays reserved while others hold the connection. On
// the server side a running I/O thread wakes from poll, reads the end of the stream and posts
// HandleClosed.
void Connection::Shutdown() {
    shutdown(fd_, SHUT_RDWR);
}

// The pointer leads into the map and holds only until that instance is erased, so code that has
// let go of the mutex must look the instance up again.
Instance* FindInstance(State& state, DWORD id) {
    auto found = state.instances.find(id);
    return found == state.instances.end() ? nullptr : &found->second;
}

void SetError(State& state, DWORD instance, UINT error) {
    if (Instance* found = FindInstance(state, instance)) found->lastError = error;
}

// Counts the reference twice, in the atom's total and in the instance's own multiset, so that a
// release can check who holds it. Names that differ only in case share one atom with the first
// spelling: "Alpha" and then "ALPHA" in a fresh state both give 0xC000, with text "Alpha" and two
// references.
uintptr_t AddAtomReference(State& state, Instance& instance, std::u16string_view value) {
    if (value.empty() || value.size() > kMaxNameChars) return 0;
    const std::u16string key = FoldedName(value);
    uintptr_t atom = 0;
    auto found = state.atomsByKey.find(key);
    if (found != state.atomsByKey.end()) {
        atom = found->second;
    } else {
        atom = state.nextAtom++;
        state.atomsByKey[key] = atom;
        state.atoms[atom].text = std::u16string(value);
    }
    ++state.atoms[atom].references;
    instance.strings.insert(atom);
    return atom;
}

bool ReleaseAtomReference(State& state, Instance& instance, uintptr_t atom) {
    auto held = instance.strings.find(atom);
    if (held == instance.strings.end()) return false;
    // Erasing by iterator drops a single entry; erasing by value would drop every reference the
    // instance holds to this atom.
    instance.strings.erase(held);
    auto found = state.atoms.find(atom);
    if (found != state.atoms.end() && --found->second.references <= 0) {
        // The key is rebuilt from the stored text, so this has to come before the atom itself is
        // erased.
        state.atomsByKey.erase(FoldedName(found->second.text));
        state.atoms.erase(found);
    }
    return true;
}

std::u16string AtomText(const State& state, uintptr_t atom) {
    auto found = state.atoms.find(atom);
    return found == state.atoms.end() ? std::u16string() : found->second.text;
}

uintptr_t NewDataHandle(State& state, Instance& instance, std::vector<uint8_t> bytes, UINT format,
                        uintptr_t item, bool appOwned) {
    auto object = std::make_shared<DataObject>();
    object->instance = instance.id;
    object->bytes = std::move(bytes);
    object->format = format;
    object->item = item;
    object->appOwned = appOwned;
    const uintptr_t handle = state.nextData++;
    state.data[handle] = std::move(object);
    instance.data.insert(handle);
    return handle;
}

// An unknown handle is ignored, so HandleTransaction can free its data handle even after the
// callback has done so.
void FreeDataHandle(State& state, uintptr_t handle) {
    auto found = state.data.find(handle);
    if (found == state.data.end()) return;
    if (Instance* owner = FindInstance(state, found->second->instance)) owner->data.erase(handle);
    state.data.erase(found);
}

void ForgetServerConversation(State& state, uintptr_t conversation) {
    auto found = state.servers.find(conversation);
    if (found == state.servers.end()) return;
    auto record = found->second;
    state.servers.erase(found);
    if (Instance* owner = FindInstance(state, record->instance)) {
        owner->conversations.erase(conversation);
        ReleaseAtomReference(state, *owner, record->service);
        ReleaseAtomReference(state, *owner, record->topic);
    }
}

HDDEDATA InvokeCallback(DWORD instance, UINT type, UINT format, uintptr_t conversation,
                        uintptr_t string1, uintptr_t string2, uintptr_t data, ULONG_PTR data1,
                        ULONG_PTR data2) {
    PFNCALLBACK callback = nullptr;
    {
        State& state = GlobalState();
        std::lock_guard<std::mutex> lock(state.mutex);
        if (Instance* found = FindInstance(state, instance)) callback = found->callback;
    }
    if (!callback) return nullptr;
    // The mutex is free by now: it is not recursive, and a callback that calls back into DDE
    // functions would otherwise deadlock.
    return callback(type, format, ToDdeHandle<HCONV>(conversation), ToDdeHandle<HSZ>(string1),
                    ToDdeHandle<HSZ>(string2), ToDdeHandle<HDDEDATA>(data), data1, data2);
}

}  // namespace platform::dde::internal

using namespace platform::dde::internal;

namespace {

constexpr DWORD kKnownCommands =
    APPCMD_CLIENTONLY | APPCMD_FILTERINITS | CBF_FAIL_ALLSVRXACTIONS | CBF_SKIP_ALLNOTIFICATIONS;

UINT Initialize(LPDWORD instance, PFNCALLBACK callback, DWORD commands) {
    // The caller's id must be 0 on entry, so an instance already set up is not initialised over.
    // Ids start at 1, which leaves 0 to mean none.
    if (!instance || *instance != 0 || !callback || (commands & ~kKnownCommands))
        return DMLERR_INVALIDPARAMETER;
    State& state = GlobalState();
    std::lock_guard<std::mutex> lock(state.mutex);
    const DWORD id = state.nextInstance++;
    Instance& created = state.instances[id];
    created.id = id;
    created.callback = callback;
    created.flags = commands;
    created.clientOnly = (commands & APPCMD_CLIENTONLY) != 0;
    // The calling thread becomes the owner: the server posts its frames there, so that thread has
    // to retrieve messages for callbacks to run.
    created.owner = GetCurrentThreadId();
    *instance = id;
    return DMLERR_NO_ERROR;
}

}  // namespace

UINT DdeInitializeW(LPDWORD instance, PFNCALLBACK callback, DWORD commands, DWORD) {
    return Initialize(instance, callback, commands);
}

UINT DdeInitializeA(LPDWORD instance, PFNCALLBACK callback, DWORD commands, DWORD) {
    return Initialize(instance, callback, commands);
}

// Works in three steps: detach the server and list the client conversations under the lock, end
// both with the lock released, then lock again and sweep up the rest. The second lookup covers an
// instance that went away in between.
BOOL DdeUninitialize(DWORD instance) {
    State& state = GlobalState();
    std::shared_ptr<Server> server;
    std::vector<uintptr_t> clients;
    {
        std::lock_guard<std::mutex> lock(state.mutex);
        Instance* found = FindInstance(state, instance);
        if (!found) return FALSE;
        server = std::move(found->server);
        for (uintptr_t conversation : found->conversations)
            if (state.clients.count(conversation)) clients.push_back(conversation);
    }
    for (uintptr_t conversation : clients) EndClientConversation(conversation);
    // Joins the I/O thread first, so no new frames are read while the conversations below are
    // dropped. Work still queued after that finds no instance and calls no callback.
    if (server) StopServer(server);
    std::lock_guard<std::mutex> lock(state.mutex);
    Instance* found = FindInstance(state, instance);
    if (!found) return FALSE;
    // Iterates over a copy, as ForgetServerConversation erases from the original set; the data
    // handles below need the same.
    for (uintptr_t conversation : std::set<uintptr_t>(found->conversations)) {
        auto record = state.servers.find(conversation);
        if (record != state.servers.end()) record->second->connection->Shutdown();
        ForgetServerConversation(state, conversation);
    }
    for (uintptr_t handle : std::set<uintptr_t>(found->data)) FreeDataHandle(state, handle);
    while (!found->strings.empty()) ReleaseAtomReference(state, *found, *found->strings.begin());
    state.instances.erase(instance);
    return TRUE;
}

UINT DdeGetLastError(DWORD instance) {
    State& state = GlobalState();
    std::lock_guard<std::mutex> lock(state.mutex);
    Instance* found = FindInstance(state, instance);
    if (!found) return DMLERR_INVALIDPARAMETER;
    const UINT error = found->lastError;
    found->lastError = DMLERR_NO_ERROR;
    return error;
}
