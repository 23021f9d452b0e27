// The user-interface clock: the C run-time clock (wall milliseconds since the
// process started) in centiseconds or milliseconds, masked to 31 bits.  Safe
// on any thread; follows the platform's manual clock in tests.
#pragma once

#include <cstdint>

int32_t Clock_Centiseconds();
int32_t Clock_Milliseconds();
