// The scan of a row's keys for the few values near one, shared by the gap
// filling and the partial paths.
#pragma once

#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>

#include "engine/internal/processor_features.h"
// The scan also comes in an AVX2 build, chosen at run time.
#define MELVANTA_KEY_SCAN_AVX2 1
#endif

namespace engine {

#if defined(MELVANTA_KEY_SCAN_AVX2)
inline const bool kKeyScanAvx2 = ProcessorHasAvx2();

// VisitWithin on eight values to an AVX2 comparison, each lane the scalar
// operations; the rest one at a time.
template <class Visit>
__attribute__((target("avx2"))) void VisitWithinAvx2(const float* values, uint32_t count,
                                                     float centre, float reach, Visit visit) {
    const __m256 at = _mm256_set1_ps(centre);
    const __m256 within = _mm256_set1_ps(reach);
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 distance =
            _mm256_and_ps(_mm256_sub_ps(_mm256_loadu_ps(values + i), at), magnitude);
        uint32_t hits = uint32_t(_mm256_movemask_ps(_mm256_cmp_ps(distance, within, _CMP_LT_OQ)));
        for (; hits != 0; hits &= hits - 1)
            if (!visit(i + uint32_t(__builtin_ctz(hits)))) return;
    }
    for (; i < count; ++i)
        if (std::fabs(values[i] - centre) < reach && !visit(i)) return;
}
#endif

// Calls visit(i), in order of i, for every i < count with
// |values[i] - centre| < reach as float arithmetic gives it (never for a NaN),
// until visit returns false.  Four values to an SSE2 comparison, each lane
// the scalar subtraction, magnitude and comparison.
template <class Visit>
void VisitWithin(const float* values, uint32_t count, float centre, float reach, Visit visit) {
#if defined(MELVANTA_KEY_SCAN_AVX2)
    if (kKeyScanAvx2 && count >= 8) {
        VisitWithinAvx2(values, count, centre, reach, visit);
        return;
    }
#endif
    uint32_t i = 0;
#if defined(__SSE2__)
    const __m128 at = _mm_set1_ps(centre);
    const __m128 within = _mm_set1_ps(reach);
    const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    for (; i + 4 <= count; i += 4) {
        const __m128 distance = _mm_and_ps(_mm_sub_ps(_mm_loadu_ps(values + i), at), magnitude);
        uint32_t hits = uint32_t(_mm_movemask_ps(_mm_cmplt_ps(distance, within)));
        for (; hits != 0; hits &= hits - 1)
            if (!visit(i + uint32_t(__builtin_ctz(hits)))) return;
    }
#endif
    for (; i < count; ++i)
        if (std::fabs(values[i] - centre) < reach && !visit(i)) return;
}

}  // namespace engine
