// The master clock of all MIDI timing, in 100 ns units.
#pragma once

#include "platform/win32/midi.h"

namespace platform::midi::internal {

// CLOCK_MONOTONIC; under the kernel's manual clock, that clock (whole ms).
REFERENCE_TIME MasterClockNow();
// True while tests drive the clock by hand (waits then poll instead of sleeping).
bool MasterClockIsManual();

inline constexpr REFERENCE_TIME kReferenceUnitsPerSecond = 10'000'000;
inline constexpr REFERENCE_TIME kReferenceUnitsPerMillisecond = 10'000;

}  // namespace platform::midi::internal
