// Waits for something a test needs to happen, with no deadline an honest run
// could reach: a sanitizer build on a busy two-core machine may take minutes
// where an idle machine takes a second.  Only a hang ends the wait, after
// kHangGuard, with a message naming what never happened.  Header-only.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <thread>

namespace test_wait {

// Longer than the CTest timeout of a discovered test, so that CTest usually
// ends a hung test first; the note printed while waiting still says why.
inline constexpr std::chrono::minutes kHangGuard{10};
// The same in milliseconds, for the platform's own timed waits.
inline constexpr uint32_t kHangGuardMs = 10 * 60 * 1000;

// Polls `done` every `poll` until it holds: false after kHangGuard.  From
// the first half minute on, a line on stderr each minute names what is
// awaited, so that a wait cut off by CTest's timeout leaves its reason.
template <class Done>
bool WaitFor(Done&& done, const char* what,
             std::chrono::milliseconds poll = std::chrono::milliseconds(2)) {
    using Clock = std::chrono::steady_clock;
    const auto start = Clock::now();
    auto nextNote = start + std::chrono::seconds(30);
    while (!done()) {
        const auto now = Clock::now();
        if (now - start > kHangGuard) {
            ADD_FAILURE() << "never happened in " << kHangGuard.count() << " minutes: " << what;
            return false;
        }
        if (now >= nextNote) {
            const auto seconds =
                std::chrono::duration_cast<std::chrono::seconds>(now - start).count();
            std::fprintf(stderr, "still waiting after %lld s: %s\n",
                         static_cast<long long>(seconds), what);
            nextNote += std::chrono::minutes(1);
        }
        std::this_thread::sleep_for(poll);
    }
    return true;
}

}  // namespace test_wait
