// The one door through which tests drive the platform: each module adds its
// controls here (manual clock, scripted answers, injected input, recorded calls).
// Not for use by the program itself.
#pragma once

#include <functional>

namespace platform::testing {

// Puts every module back into its state at process start.  Called by the test
// main before each test; modules register what they must undo.
void ResetAll();

// A module registers its reset once (normally from a static object in its own
// source file).  Hooks run in registration order.
void RegisterReset(std::function<void()> reset);

}  // namespace platform::testing
