/*
 * Gives tests control of the DDE module: it chooses where conversations meet, serves the calling
 * thread's DDE work through its message loop, and reads the module's state. A hook registered
 * during static initialisation lets ResetAll bring DDE back to the loopback backend. DdePumpUntil
 * is built on DdePump, which does the actual waiting and dispatching.
 */
#include "platform/testing/dde.h"

#include <chrono>
#include <vector>

#include "platform/dde/internal/dispatch.h"
#include "platform/dde/internal/frames.h"
#include "platform/dde/internal/state.h"
#include "platform/dde/internal/transport.h"
#include "platform/testing.h"

namespace platform::testing {

namespace dde = platform::dde::internal;

namespace {

void ResetDde() {
    std::vector<DWORD> instances;
    {
        dde::State& state = dde::GlobalState();
        std::lock_guard<std::mutex> lock(state.mutex);
        // Ids are copied under the lock and uninitialised after it is released: std::mutex is not
        // recursive, and removing map entries during this loop could invalidate its iterator.
        for (auto& entry : state.instances) instances.push_back(entry.first);
    }
    for (DWORD instance : instances) DdeUninitialize(instance);
    dde::ClearPostedWork();
    dde::ClearSimulatedPeer();
    dde::SelectBackend(dde::MakeLoopbackBackend());
    dde::g_refusedPeers = 0;
    dde::g_droppedStreams = 0;
}

const bool registered = [] {
    RegisterReset(ResetDde);
    return true;
}();

}  // namespace

size_t DdeInstanceCount() {
    dde::State& state = dde::GlobalState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.instances.size();
}

void DdeUseLoopback() {
    dde::SelectBackend(dde::MakeLoopbackBackend());
}

void DdeUseSockets(const std::string& folder) {
    dde::SelectBackend(dde::MakeSocketBackend(folder));
}

int DdePump(DWORD timeoutMs) {
    // Items are counted as the difference between two readings, so work done before this call does
    // not show in the result.
    const uint64_t before = dde::WorkRunOnThisThread();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // PM_REMOVE has already taken the quit message off the queue, so it must be posted
            // again with its exit code.
            if (msg.message == WM_QUIT) {
                // Left for the caller's own loop.
                PostQuitMessage(static_cast<int>(msg.wParam));
                return static_cast<int>(dde::WorkRunOnThisThread() - before);
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        const int ran = static_cast<int>(dde::WorkRunOnThisThread() - before);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        // Tested only after the queue is drained, so a timeout of 0 still makes one full pass.
        // Ordinary window messages do not end the wait, as they leave ran at 0.
        if (ran > 0 || left.count() <= 0) return ran;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>(left.count()), QS_ALLINPUT);
    }
}

bool DdePumpUntil(const std::function<bool()>& done, DWORD timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // The condition is asked before the deadline, so one that already holds succeeds even with a
    // timeout of 0.
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        // Slices of at most 20 ms let done be asked again although no DDE work arrived, as when
        // another thread makes it true. With 50 ms left, this pumps for up to 20 and then asks
        // again.
        DdePump(static_cast<DWORD>(std::min<int64_t>(left.count(), 20)));
    }
    return true;
}

void DdeSimulateForeignPeer(uid_t uid) {
    dde::SimulateForeignPeer(uid);
}

int DdeOpenRawConnection(const std::u16string& service) {
    return dde::CurrentBackend()->Connect(service);
}

size_t DdeMaxFramePayload() {
    return dde::kMaxFramePayload;
}

uint64_t DdeRefusedPeers() {
    return dde::g_refusedPeers;
}
uint64_t DdeDroppedStreams() {
    return dde::g_droppedStreams;
}

}  // namespace platform::testing
