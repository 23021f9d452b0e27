// Listeners to the manual clock: test devices that run on it (the sound
// module's streams) follow it, so that moving the clock is enough to move them.
#pragma once

#include <functional>

namespace platform::kernel {

// `listener` runs after every move of the manual clock by a test (SetClock,
// AdvanceClock) or by Sleep and timed waits that used their time, on the
// thread that moved it, with no kernel lock held.  It does not run for the
// spin guard's 1 ms creep, which happens inside clock reads (and so inside
// the readers' own locks), nor while the real clock runs.  A listener must not
// move the clock; moves made from inside one do not call listeners again.
// Listeners are kept for the process: add one per module, at start-up.
void AddClockListener(std::function<void()> listener);

}  // namespace platform::kernel
