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
// and BarList::rebuild carry the flags and the current track as ":n".
extern std::vector<std::string> g_calls;
void Reset();
}  // namespace rhythm_probe
