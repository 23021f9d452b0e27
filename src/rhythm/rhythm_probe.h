// INTERIM: a test seam over the stand-in rhythm services of rhythm.h, so the
// model's tests can see the order of the calls.  Goes away with the
// stand-ins.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace rhythm_probe {
// Names of the calls since the last Reset, in order; RecalculateRhythmRange
// carries the flags and the current track as ":flags:track".
extern std::vector<std::string> g_calls;
// When set, RecalculateRhythmRange runs it after recording its call.
extern std::function<void()> g_recalculate;
void Reset();
}  // namespace rhythm_probe
