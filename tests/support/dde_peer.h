// Stand-ins for the program's DDE partners in tests: a client that plays the
// audio plug-in or a second start of the program, and a server on a thread of
// its own that plays the outside notation program.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/win32.h"
#include "support/hang_guard.h"

namespace testsupport {

// The transports a DDE test runs over: the in-process loopback, or the
// sockets that separate processes use.
enum class DdeBackend { Loopback, Sockets };

// A plug-in command block: the command as 64 bytes of UTF-16 (NUL-padded),
// the u32 payload flag, then the payload.
std::vector<uint8_t> VstBlock(std::u16string_view command, bool payloadFlag,
                              const std::vector<uint8_t>& payload = {});

// A client-only DDE instance on the calling thread.
class DdeTestClient {
public:
    DdeTestClient();
    ~DdeTestClient();
    DdeTestClient(const DdeTestClient&) = delete;
    DdeTestClient& operator=(const DdeTestClient&) = delete;

    bool Connect(const char* service, const char* topic);
    void Disconnect();
    // One transaction of `data`; returns what DdeClientTransaction returned.
    // *flags gets the server's answer flags.
    HDDEDATA Transact(const std::vector<uint8_t>& data, UINT type, UINT format, DWORD timeoutMs,
                      const char* item = nullptr, DWORD* flags = nullptr);
    // Text sent with its terminating NUL as CF_TEXT, as the programs send it.
    bool Execute(std::string_view ansiText, DWORD timeoutMs = test_wait::kHangGuardMs);
    bool ExecuteWide(std::u16string_view text, DWORD timeoutMs = test_wait::kHangGuardMs);
    bool Poke(const std::vector<uint8_t>& block, DWORD timeoutMs = test_wait::kHangGuardMs);
    UINT LastError() { return DdeGetLastError(instance_); }
    DWORD instance() const { return instance_; }
    HCONV conversation() const { return conversation_; }

private:
    DWORD instance_ = 0;
    HCONV conversation_ = nullptr;
};

// A DDE server of `service` on its own thread, accepting `topic`, recording
// each execute's bytes and answering DDE_FACK.
class DdeTestServer {
public:
    explicit DdeTestServer(const char* service, const char* topic = "System");
    ~DdeTestServer();
    DdeTestServer(const DdeTestServer&) = delete;
    DdeTestServer& operator=(const DdeTestServer&) = delete;

    // False when the service could not be registered.
    bool ready() const { return ready_; }
    bool WaitForExecutes(size_t count, DWORD timeoutMs);
    std::vector<std::vector<uint8_t>> Executes() const;
    // Later executes are still recorded but answered "not processed".
    void RefuseExecutes() { refuseExecutes_ = true; }

private:
    static HDDEDATA CALLBACK Callback(UINT type, UINT format, HCONV conversation, HSZ topic,
                                      HSZ item, HDDEDATA data, ULONG_PTR, ULONG_PTR);
    void Run(std::string service);

    std::string topic_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> started_{false};
    std::atomic<bool> ready_{false};
    std::atomic<bool> refuseExecutes_{false};
    std::atomic<DWORD> instance_{0};
    mutable std::mutex mutex_;
    std::vector<std::vector<uint8_t>> executes_;
    std::thread thread_;
};

}  // namespace testsupport
