/*
 * Keeps the process-wide list of reset hooks, which ResetAll runs in registration order.
 */
#include <mutex>
#include <vector>

#include "platform/testing.h"

namespace platform::testing {

namespace {
std::mutex& HooksMutex() {
    static std::mutex mutex;
    return mutex;
}
std::vector<std::function<void()>>& Hooks() {
    // Built on first use, so static initialisers in other source files can register whatever order
    // they run in.
    static std::vector<std::function<void()>> hooks;
    return hooks;
}
}  // namespace

void RegisterReset(std::function<void()> reset) {
    std::lock_guard<std::mutex> lock(HooksMutex());
    Hooks().push_back(std::move(reset));
}

void ResetAll() {
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard<std::mutex> lock(HooksMutex());
        // Hooks run from a copy, unlocked, so one may call RegisterReset without deadlock; its
        // addition waits for the next ResetAll.
        hooks = Hooks();
    }
    for (auto& hook : hooks) hook();
}

}  // namespace platform::testing
