// Constants and small rules shared by the engine's analysis stages.
#pragma once

#include <cstdint>
#include <cstdlib>

#include "engine/spectra/spectra.h"

namespace engine {

constexpr double kTwoPi = 6.283185307179586;

// Balances (pan positions) further apart than this belong to different sources.
constexpr int32_t kBalanceSpread = 28672;

// Only compared when more than one channel is analysed.
inline bool BalancesAgree(int32_t a, int32_t b) {
    return kAnalysisChannels < 2 || std::abs(a - b) <= kBalanceSpread;
}

// Left, right or centre, with three or more analysed channels.
inline int32_t BalanceClassOf(int16_t balance) {
    if (kAnalysisChannels < 3) return 0;
    if (balance < -18432) return 1;
    if (balance > 18432) return 2;
    return 0;
}

}  // namespace engine
