#include "engine/vector_kit.h"

#include <fftw3.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_set>
#include <vector>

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

namespace engine::testing {
void FailVectorAllocationAfter(int32_t successes) {
    g_failAfter.store(successes);
}
size_t LiveVectorCount() {
    std::lock_guard<std::mutex> lock(KitMutex());
    return LiveVectors().size();
}
}  // namespace engine::testing
