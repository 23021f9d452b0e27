/*
 * Implements both ends of a DDE conversation for tests. The client sends synchronous transactions
 * from the calling thread, with its text and poke helpers all going through Transact. The server
 * runs its DDE instance on a thread of its own, which pumps messages until told to stop; the
 * callback finds its server through a thread-local pointer and stores each execute under a mutex.
 * Test threads read that record by waiting for a count or taking a copy.
 */
#include "support/dde_peer.h"

#include <chrono>
#include <cstring>

#include "platform/testing.h"

namespace testsupport {

namespace {

// DdeInitializeW requires a callback, but the client gets its results as return values of
// DdeClientTransaction, so there is nothing to handle here.
HDDEDATA CALLBACK IgnoreAll(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
    return nullptr;
}

// The test server whose thread this is: callbacks run on the server's own thread.
thread_local DdeTestServer* t_server = nullptr;

}  // namespace

// The 68 bytes are 64 for the command and 4 for the flag. At most 31 characters are copied, so a
// longer command is cut and the last UTF-16 unit stays zero as terminator.
std::vector<uint8_t> VstBlock(std::u16string_view command, bool payloadFlag,
                              const std::vector<uint8_t>& payload) {
    std::vector<uint8_t> block(68, 0);
    for (size_t i = 0; i < command.size() && i < 31; ++i) {
        block[2 * i] = static_cast<uint8_t>(command[i]);
        block[2 * i + 1] = static_cast<uint8_t>(command[i] >> 8);
    }
    // Only the low byte of the little-endian flag is set; bytes 65 to 67 keep their zero fill.
    block[64] = payloadFlag ? 1 : 0;
    block.insert(block.end(), payload.begin(), payload.end());
    return block;
}

DdeTestClient::DdeTestClient() {
    DdeInitializeW(&instance_, IgnoreAll, APPCMD_CLIENTONLY, 0);
}

// The conversation belongs to the instance, so it is closed before the instance is released.
DdeTestClient::~DdeTestClient() {
    Disconnect();
    if (instance_) DdeUninitialize(instance_);
}

bool DdeTestClient::Connect(const char* service, const char* topic) {
    HSZ serviceName = DdeCreateStringHandleA(instance_, service, CP_WINANSI);
    HSZ topicName = DdeCreateStringHandleA(instance_, topic, CP_WINANSI);
    conversation_ = DdeConnect(instance_, serviceName, topicName, nullptr);
    // The name handles are needed only for the connect call and are freed whether or not it
    // succeeded.
    DdeFreeStringHandle(instance_, serviceName);
    DdeFreeStringHandle(instance_, topicName);
    return conversation_ != nullptr;
}

void DdeTestClient::Disconnect() {
    if (conversation_) DdeDisconnect(conversation_);
    conversation_ = nullptr;
}

HDDEDATA DdeTestClient::Transact(const std::vector<uint8_t>& data, UINT type, UINT format,
                                 DWORD timeoutMs, const char* item, DWORD* flags) {
    HSZ itemName = item ? DdeCreateStringHandleA(instance_, item, CP_WINANSI) : nullptr;
    // DdeClientTransaction takes a non-const pointer, hence the copy; empty data is passed as null
    // with length 0.
    std::vector<uint8_t> copy = data;
    HDDEDATA result =
        DdeClientTransaction(copy.empty() ? nullptr : copy.data(), static_cast<DWORD>(copy.size()),
                             conversation_, itemName, format, type, timeoutMs, flags);
    if (itemName) DdeFreeStringHandle(instance_, itemName);
    return result;
}

bool DdeTestClient::Execute(std::string_view ansiText, DWORD timeoutMs) {
    std::vector<uint8_t> bytes(ansiText.begin(), ansiText.end());
    // A string_view does not include a terminator, so the NUL is added by hand and counts in the
    // length sent.
    bytes.push_back(0);
    return Transact(bytes, XTYP_EXECUTE, CF_TEXT, timeoutMs) != nullptr;
}

bool DdeTestClient::ExecuteWide(std::u16string_view text, DWORD timeoutMs) {
    std::vector<uint8_t> bytes;
    for (char16_t c : text) {
        // Low byte first, so 'A' becomes 41 00 in hex; the terminator below is likewise two bytes.
        bytes.push_back(static_cast<uint8_t>(c));
        bytes.push_back(static_cast<uint8_t>(c >> 8));
    }
    bytes.push_back(0);
    bytes.push_back(0);
    return Transact(bytes, XTYP_EXECUTE, CF_TEXT, timeoutMs) != nullptr;
}

bool DdeTestClient::Poke(const std::vector<uint8_t>& block, DWORD timeoutMs) {
    return Transact(block, XTYP_POKE, CF_TEXT, timeoutMs, "Vst") != nullptr;
}

// topic_ is set before the thread starts, as the callback reads it. The constructor then waits for
// started_, which Run sets even when registration fails, so ready() has its final value once
// construction ends.
DdeTestServer::DdeTestServer(const char* service, const char* topic) : topic_(topic) {
    thread_ = std::thread([this, name = std::string(service)] { Run(name); });
    while (!started_) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

DdeTestServer::~DdeTestServer() {
    stop_ = true;
    thread_.join();
}

void DdeTestServer::Run(std::string service) {
    DWORD instance = 0;
    if (DdeInitializeW(&instance, Callback, CBF_FAIL_SELFCONNECTIONS | CBF_SKIP_ALLNOTIFICATIONS,
                       0) == DMLERR_NO_ERROR) {
        // The pointer and the instance must be in place before the service is registered, because
        // from then on a connect can reach the callback, which uses both.
        t_server = this;
        instance_ = instance;
        HSZ name = DdeCreateStringHandleA(instance, service.c_str(), CP_WINANSI);
        ready_ = DdeNameService(instance, name, nullptr, DNS_REGISTER) != nullptr;
        DdeFreeStringHandle(instance, name);
    }
    started_ = true;
    while (!stop_) platform::testing::DdePump(10);
    // DDEML ties an instance to the thread that initialised it, so it is released here and not in
    // the destructor. t_server is cleared afterwards, so a callback during the release still finds
    // its server.
    if (instance) DdeUninitialize(instance);
    t_server = nullptr;
}

HDDEDATA CALLBACK DdeTestServer::Callback(UINT type, UINT, HCONV, HSZ topic, HSZ, HDDEDATA data,
                                          ULONG_PTR, ULONG_PTR) {
    DdeTestServer* self = t_server;
    if (!self) return nullptr;
    if (type == XTYP_CONNECT) {
        char name[256] = {};
        DdeQueryStringA(self->instance_, topic, name, sizeof name, CP_WINANSI);
        // A nonzero result accepts the conversation. The topic comparison is case-sensitive.
        return std::strcmp(name, self->topic_.c_str()) == 0 ? reinterpret_cast<HDDEDATA>(1)
                                                            : nullptr;
    }
    if (type != XTYP_EXECUTE) return nullptr;
    // The first call, with no buffer, returns the size; the second copies the bytes.
    std::vector<uint8_t> bytes(DdeGetData(data, nullptr, 0, 0));
    DdeGetData(data, bytes.data(), static_cast<DWORD>(bytes.size()), 0);
    std::lock_guard<std::mutex> lock(self->mutex_);
    self->executes_.push_back(std::move(bytes));
    // The bytes are already stored by now, so a refused execute also counts in WaitForExecutes.
    return reinterpret_cast<HDDEDATA>(self->refuseExecutes_ ? DDE_FNOTPROCESSED : DDE_FACK);
}

bool DdeTestServer::WaitForExecutes(size_t count, DWORD timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            // The lock is dropped before the sleep so that the callback can add entries meanwhile.
            // The count is tested before the deadline, so even a timeout of 0 gets one check.
            std::lock_guard<std::mutex> lock(mutex_);
            if (executes_.size() >= count) return true;
        }
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

std::vector<std::vector<uint8_t>> DdeTestServer::Executes() const {
    // The copy is made under the lock, so the caller can read it while the server keeps recording.
    std::lock_guard<std::mutex> lock(mutex_);
    return executes_;
}

}  // namespace testsupport
