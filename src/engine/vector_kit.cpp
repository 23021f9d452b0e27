#include "engine/vector_kit.h"

#include <fftw3.h>

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
// The magnitudes of a spectrum also come in an AVX2 build, chosen at run time.
#define MELVANTA_MAGNITUDES_AVX2 1
#endif

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

#include "engine/internal/simd_target.h"
#include "engine/internal/vector_kit_testing.h"
#include "unicode/utils/message.h"

namespace {

constexpr size_t kAlignment = 64;
// Lengths 2^0 .. 2^20; the engine never asks for more than 2^16.
constexpr int kPlanSlots = 21;

// The kit's bookkeeping: the vectors handed out and the FFTW plans by length.
// Guarded by KitMutex(); FFTW's planner is not thread-safe, so every plan is
// made under it, while executing a made plan needs no lock.
struct FftPlans {
    fftw_plan forward = nullptr;
    fftw_plan inverse = nullptr;
};
std::mutex& KitMutex() {
    static std::mutex mutex;
    return mutex;
}
std::unordered_set<const double*>& LiveVectors() {
    static std::unordered_set<const double*> vectors;
    return vectors;
}
FftPlans g_plans[kPlanSlots];
std::atomic<int32_t> g_failAfter{-1};

int Log2(uint32_t length) {
    int bits = 0;
    while ((1u << bits) < length) ++bits;
    return bits;
}

// The plans for a power-of-two length, made on first need.  Unaligned plans,
// so that any array of the callers can be used with the new-array execute calls.
const FftPlans* PlansFor(uint32_t length) {
    const int slot = Log2(length);
    if (slot >= kPlanSlots || (1u << slot) != length) return nullptr;
    std::lock_guard<std::mutex> lock(KitMutex());
    FftPlans& plans = g_plans[slot];
    if (!plans.forward || !plans.inverse) {
        const int n = static_cast<int>(length);
        double* real = fftw_alloc_real(length);
        fftw_complex* spectrum = fftw_alloc_complex(length / 2 + 1);
        if (real && spectrum) {
            const unsigned flags = FFTW_ESTIMATE | FFTW_UNALIGNED;
            if (!plans.forward) plans.forward = fftw_plan_dft_r2c_1d(n, real, spectrum, flags);
            if (!plans.inverse) plans.inverse = fftw_plan_dft_c2r_1d(n, spectrum, real, flags);
        }
        fftw_free(real);
        fftw_free(spectrum);
        if (!plans.forward || !plans.inverse) return nullptr;
    }
    return &plans;
}

// Per-thread scratch of the inverse: FFTW's complex-to-real transform
// overwrites its input, and the caller's packed array must stay as it is.
std::vector<double>& InverseScratch(size_t doubles) {
    thread_local std::vector<double> scratch;
    if (scratch.size() < doubles) scratch.resize(doubles);
    return scratch;
}

#if defined(MELVANTA_MAGNITUDES_AVX2)
bool g_plainMagnitudes = false;

bool UseAvx2Magnitudes() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has && !g_plainMagnitudes;
}

MELVANTA_TARGET_AVX2_BEGIN
// ComplexMagnitudes on four values at a time while four are left; returns how
// many it did.  The C library's hypot (glibc 2.35 on, without FMA) orders the
// two magnitudes, sums their squares and corrects the root once from its
// rounding error; a lane whose pair is ordinary (the larger at most 2^511,
// the smaller at least 2^-459 and above the larger times 2^-54) takes those
// steps here in the same operations, and so does the sum the library returns
// for a negligible smaller part.  Any other lane calls the library.
uint32_t ComplexMagnitudesAvx2(const double* complexValues, uint32_t count, double* magnitudes) {
    const __m256d signBit = _mm256_set1_pd(-0.0);
    const __m256d large = _mm256_set1_pd(0x1p+511);
    const __m256d tiny = _mm256_set1_pd(0x1p-459);
    const __m256d negligible = _mm256_set1_pd(0x1p-54);
    const __m256d inverseNegligible = _mm256_set1_pd(0x1p+54);
    const __m256d four = _mm256_set1_pd(4.0);
    uint32_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const __m256d low = _mm256_loadu_pd(complexValues + 2 * k);
        const __m256d high = _mm256_loadu_pd(complexValues + 2 * k + 4);
        // Lanes in the order 0, 2, 1, 3.
        const __m256d re = _mm256_andnot_pd(signBit, _mm256_unpacklo_pd(low, high));
        const __m256d im = _mm256_andnot_pd(signBit, _mm256_unpackhi_pd(low, high));
        const __m256d ordered = _mm256_cmp_pd(re, im, _CMP_ORD_Q);
        const __m256d ax = _mm256_max_pd(re, im);
        const __m256d ay = _mm256_min_pd(re, im);
        const __m256d inRange = _mm256_and_pd(ordered, _mm256_cmp_pd(ax, large, _CMP_LE_OQ));
        const __m256d notTiny = _mm256_cmp_pd(ay, tiny, _CMP_GE_OQ);
        const __m256d kernel =
            _mm256_and_pd(_mm256_and_pd(inRange, notTiny),
                          _mm256_cmp_pd(ay, _mm256_mul_pd(ax, negligible), _CMP_GT_OQ));
        const __m256d sum = _mm256_and_pd(
            inRange,
            _mm256_or_pd(
                _mm256_and_pd(notTiny,
                              _mm256_cmp_pd(ay, _mm256_mul_pd(ax, negligible), _CMP_LE_OQ)),
                _mm256_andnot_pd(
                    notTiny, _mm256_cmp_pd(ax, _mm256_mul_pd(ay, inverseNegligible), _CMP_GE_OQ))));
        const __m256d h =
            _mm256_sqrt_pd(_mm256_add_pd(_mm256_mul_pd(ax, ax), _mm256_mul_pd(ay, ay)));
        const __m256d twiceAy = _mm256_add_pd(ay, ay);
        const __m256d near = _mm256_cmp_pd(h, twiceAy, _CMP_LE_OQ);
        const __m256d nearDelta = _mm256_sub_pd(h, ay);
        const __m256d nearT1 =
            _mm256_mul_pd(ax, _mm256_sub_pd(_mm256_add_pd(nearDelta, nearDelta), ax));
        const __m256d axLessAy = _mm256_sub_pd(ax, ay);
        const __m256d nearT2 =
            _mm256_mul_pd(_mm256_sub_pd(nearDelta, _mm256_add_pd(axLessAy, axLessAy)), nearDelta);
        const __m256d farDelta = _mm256_sub_pd(h, ax);
        const __m256d farT1 =
            _mm256_mul_pd(_mm256_add_pd(farDelta, farDelta), _mm256_sub_pd(ax, twiceAy));
        const __m256d farT2 =
            _mm256_add_pd(_mm256_mul_pd(_mm256_sub_pd(_mm256_mul_pd(four, farDelta), ay), ay),
                          _mm256_mul_pd(farDelta, farDelta));
        const __m256d t1 = _mm256_blendv_pd(farT1, nearT1, near);
        const __m256d t2 = _mm256_blendv_pd(farT2, nearT2, near);
        const __m256d corrected =
            _mm256_sub_pd(h, _mm256_div_pd(_mm256_add_pd(t1, t2), _mm256_add_pd(h, h)));
        const __m256d values = _mm256_blendv_pd(_mm256_add_pd(ax, ay), corrected, kernel);
        _mm256_storeu_pd(magnitudes + k, _mm256_permute4x64_pd(values, 0xD8));
        const int done = _mm256_movemask_pd(_mm256_or_pd(kernel, sum));
        if (done != 0xF) {
            // Bit j of the mask is lane j, the value of index 0, 2, 1, 3.
            constexpr uint32_t kIndexOfLane[4] = {0, 2, 1, 3};
            for (int lane = 0; lane < 4; ++lane)
                if (!(done >> lane & 1)) {
                    const uint32_t index = k + kIndexOfLane[lane];
                    magnitudes[index] = ComplexMagnitude(complexValues + 2 * index);
                }
        }
    }
    return k;
}
MELVANTA_TARGET_END
#endif

}  // namespace

double* AllocVector(size_t n) {
    int32_t budget = g_failAfter.load();
    bool refuse = false;
    while (budget >= 0) {
        if (budget == 0) {
            refuse = true;
            break;
        }
        if (g_failAfter.compare_exchange_weak(budget, budget - 1)) break;
    }
    double* vector = nullptr;
    if (!refuse && n <= (SIZE_MAX - kAlignment) / sizeof(double)) {
        size_t bytes = n * sizeof(double);
        bytes = (bytes + kAlignment - 1) / kAlignment * kAlignment;
        if (bytes == 0) bytes = kAlignment;
        vector = static_cast<double*>(std::aligned_alloc(kAlignment, bytes));
    }
    if (!vector) {
        ShowError(u"AllocVector() - Out of memory: the analysis cannot run.");
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(KitMutex());
    LiveVectors().insert(vector);
    return vector;
}

void FreeVector(double* vector) {
    if (!vector) return;
    {
        std::lock_guard<std::mutex> lock(KitMutex());
        if (LiveVectors().erase(vector) == 1) {
            std::free(vector);
            return;
        }
    }
    ShowError(u"FreeVector() - This array was not allocated by the vector kit.");
}

void HannWindow(double* window, uint32_t length) {
    if (length == 0) return;
    if (length == 1) {
        window[0] = 1.0;
        return;
    }
    const double divisor = static_cast<double>(length - 1);
    for (uint32_t i = 0; i < length; ++i)
        window[i] = 0.5 * (1.0 - std::cos(2.0 * M_PI * static_cast<double>(i) / divisor));
}

bool PrepareFftLength(uint32_t length) {
    return PlansFor(length) != nullptr;
}

void RealFftToComplex(double* output, const double* input, uint32_t length) {
    const FftPlans* plans = PlansFor(length);
    if (!plans) return;
    // The forward real transform leaves its input alone.
    fftw_execute_dft_r2c(plans->forward, const_cast<double*>(input),
                         reinterpret_cast<fftw_complex*>(output));
    output[1] = 0.0;
    output[length + 1] = 0.0;
}

void InverseRealFft(double* output, const double* packed, uint32_t length) {
    const FftPlans* plans = PlansFor(length);
    if (!plans) return;
    const uint32_t half = length / 2;
    std::vector<double>& spectrum = InverseScratch(2 * (half + 1));
    spectrum[0] = packed[0];
    spectrum[1] = 0.0;
    spectrum[2 * half] = packed[1];
    spectrum[2 * half + 1] = 0.0;
    for (uint32_t k = 1; k < half; ++k) {
        spectrum[2 * k] = packed[2 * k];
        spectrum[2 * k + 1] = packed[2 * k + 1];
    }
    fftw_execute_dft_c2r(plans->inverse, reinterpret_cast<fftw_complex*>(spectrum.data()), output);
    const double scale = 1.0 / static_cast<double>(length);
    for (uint32_t i = 0; i < length; ++i) output[i] *= scale;
}

void InverseRealFftUnscaled(double* output, double* spectrum, uint32_t length) {
    const FftPlans* plans = PlansFor(length);
    if (!plans) return;
    fftw_execute_dft_c2r(plans->inverse, reinterpret_cast<fftw_complex*>(spectrum), output);
}

double ComplexMagnitude(const double* complexValue) {
    // hypot does not square on the way: a finite magnitude is exact far above
    // the square root of the largest double.
    const double magnitude = std::hypot(complexValue[0], complexValue[1]);
    return magnitude > DBL_MAX ? DBL_MAX : magnitude;
}

void ComplexMagnitudes(const double* complexValues, uint32_t count, double* magnitudes) {
    uint32_t k = 0;
#if defined(MELVANTA_MAGNITUDES_AVX2)
    if (UseAvx2Magnitudes()) k = ComplexMagnitudesAvx2(complexValues, count, magnitudes);
#endif
    for (; k < count; ++k) magnitudes[k] = ComplexMagnitude(complexValues + 2 * k);
}

namespace engine::testing {
void UsePlainMagnitudes(bool plain) {
#if defined(MELVANTA_MAGNITUDES_AVX2)
    g_plainMagnitudes = plain;
#else
    (void)plain;
#endif
}

void FailVectorAllocationAfter(int32_t successes) {
    g_failAfter.store(successes);
}
size_t LiveVectorCount() {
    std::lock_guard<std::mutex> lock(KitMutex());
    return LiveVectors().size();
}
}  // namespace engine::testing
