// The scan of a row's keys for the few values near one, shared by the gap
// filling and the partial paths.
#pragma once

#include <cmath>
#include <cstdint>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace engine {

// Calls visit(i), in order of i, for every i < count with
// |values[i] - centre| < reach as float arithmetic gives it (never for a NaN),
// until visit returns false.  Four values to an SSE2 comparison, each lane
// the scalar subtraction, magnitude and comparison.
template <class Visit>
void VisitWithin(const float* values, uint32_t count, float centre, float reach, Visit visit) {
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
