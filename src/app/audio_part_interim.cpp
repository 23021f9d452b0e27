/*
 * Builds a one-period sine table for lookups; call_once makes concurrent callers wait, and the
 * pointer is published after the last entry.
 */
#include "app/audio_part_interim.h"

#include <cmath>
#include <mutex>

double* g_sineTable = nullptr;

namespace {
double g_sineTableStorage[kSineTableEntries];
}  // namespace

void BuildSineTableInterim() {
    static std::once_flag once;
    std::call_once(once, [] {
        for (uint32_t i = 0; i < kSineTableEntries; ++i)
            g_sineTableStorage[i] = std::sin(2.0 * M_PI * (i + 0.5) / kSineTableEntries);
        g_sineTable = g_sineTableStorage;
    });
}
