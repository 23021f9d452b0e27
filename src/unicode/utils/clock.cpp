/*
 * Both readings reduce the same run-time clock; centiseconds divide before masking and so wrap
 * later.
 */
#include "unicode/utils/clock.h"

#include "platform/win32.h"

int32_t Clock_Centiseconds() {
    return static_cast<int32_t>((static_cast<uint64_t>(Clock()) / 10) & 0x7FFFFFFF);
}

int32_t Clock_Milliseconds() {
    return static_cast<int32_t>(static_cast<uint64_t>(Clock()) & 0x7FFFFFFF);
}
