// Sine-table look-ups of the engine's sample loops, which make no
// trigonometric call.  Phases passed here are wrapped and non-negative.
#pragma once

#include <cmath>
#include <cstdint>

#include "app/track_part.h"
#include "engine/internal/engine_math.h"

namespace engine {

constexpr double kTableStepsPerRadian = 5215.189175235227;  // 32768 / 2 pi

// phase modulo 2 pi in [0, 2 pi); a value that is not finite gives 0.
inline double WrapPhase2Pi(double phase) {
    if (phase >= 0 && phase < kTwoPi) return phase;
    // One turn too far, as a phase walk steps: the difference is exact, so
    // this is what fmod gives, only cheaper.
    if (phase >= kTwoPi && phase < 2 * kTwoPi) return phase - kTwoPi;
    if (!std::isfinite(phase)) return 0;
    double wrapped = std::fmod(phase, kTwoPi);
    if (wrapped < 0) wrapped += kTwoPi;
    if (wrapped >= kTwoPi) wrapped = 0;
    return wrapped;
}

inline uint32_t SineIndex(double wrappedPhase) {
    return static_cast<uint32_t>(wrappedPhase * kTableStepsPerRadian) & (kSineTableEntries - 1);
}
inline double TableSine(uint32_t index) {
    return g_sineTable[index];
}
inline double TableCosine(uint32_t index) {
    return g_sineTable[(index + 8192) & (kSineTableEntries - 1)];
}

// 16 TableSine(i) and 16 TableCosine(i) side by side at [2 i], [2 i + 1], so
// one load gives both; scaling by 16 is exact, so these are the bits the
// product gives.  Built once per process from the table's own formula.
const double* ScaledSineCosinePairs();

}  // namespace engine
