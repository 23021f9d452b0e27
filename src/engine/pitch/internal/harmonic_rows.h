// A row of kMaxHarmonics values copied with twelve AVX loads and stores: as
// a loop the compiler makes it a string copy, which costs more.  For callers
// built for AVX or above only.
#pragma once

#include <immintrin.h>

#include "engine/internal/simd_target.h"
#include "model/records.h"

namespace engine {

static_assert(kMaxHarmonics == 48);

MELVANTA_TARGET_AVX_BEGIN
inline void CopyHarmonicRow(const double* from, double* to) {
    auto copy = [&](int j) { _mm256_storeu_pd(to + j, _mm256_loadu_pd(from + j)); };
    copy(0);
    copy(4);
    copy(8);
    copy(12);
    copy(16);
    copy(20);
    copy(24);
    copy(28);
    copy(32);
    copy(36);
    copy(40);
    copy(44);
}
MELVANTA_TARGET_END

}  // namespace engine
