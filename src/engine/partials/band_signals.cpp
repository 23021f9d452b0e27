#include "engine/partials/band_signals.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <type_traits>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>
// The subtraction's and the resampling's sample loops also come in an AVX2
// build, chosen at run time.
#define MELVANTA_SUBTRACTION_AVX2 1
#endif

#include "engine/analysis_pool.h"
#include "engine/internal/processor_features.h"
#include "engine/internal/simd_target.h"
#include "engine/internal/sine_lookup.h"
#include "engine/partials/internal/band_subtraction.h"
#include "engine/partials/partial_measurement.h"
#include "engine/pitch/pitch_track.h"
#include "engine/vector_kit.h"

using engine::kTwoPi;
using engine::SineIndex;
using engine::TableSine;
using engine::WrapPhase2Pi;

namespace {

constexpr uint32_t kPieceSamples = 256;

// The phase walk of the subtraction.  The phase and the step both lie in
// [0, 2 pi), so their sum lies below 4 pi, where WrapPhase2Pi takes one turn
// off or nothing: these are its bits without its other tests.
inline double AdvancePhase(double phase, double step) {
    phase += step;
    return phase >= kTwoPi ? phase - kTwoPi : phase;
}

bool g_plainSubtraction = false;
bool g_plainResampling = false;
bool g_makeSilentPieces = false;

#if defined(MELVANTA_SUBTRACTION_AVX2)
bool HasBandAvx2() {
    static const bool has = engine::ProcessorHasAvx2();
    return has;
}

bool UseAvx2Subtraction() {
    return HasBandAvx2() && !g_plainSubtraction;
}

bool UseAvx2Resampling() {
    return HasBandAvx2() && !g_plainResampling;
}

// The fades of a subtraction are (numerator + i x direction) / span with
// whole numerators from 0 to span: a table of them, per worker, made once for
// the span its signals have, gives each by a load.  up[k] is fade k, down[j]
// fade span - j, so that both fades run up the table.
struct FadeTable {
    int64_t span = 0;
    bool exact = false;
    std::vector<double> up, down;
};

// Where the fades of samples 0 .. count - 1 lie in a row of the table, or
// null when they do not all lie in it.
template <bool kExactReciprocal>
const double* FadeRun(double numerator, double direction, double span, int64_t count) {
    thread_local FadeTable table;
    const auto whole = static_cast<int64_t>(span);
    const auto first = static_cast<int64_t>(numerator);
    if (count <= 0 || !(span > 0) || double(whole) != span || double(first) != numerator ||
        !(direction == 1 || direction == -1))
        return nullptr;
    const int64_t last = direction > 0 ? first + (count - 1) : first - (count - 1);
    if (std::min(first, last) < 0 || std::max(first, last) > whole) return nullptr;
    if (table.span != whole || table.exact != kExactReciprocal) {
        const double reciprocal = 1.0 / span;
        table.up.resize(size_t(whole) + 1);
        table.down.resize(size_t(whole) + 1);
        for (int64_t k = 0; k <= whole; ++k)
            table.up[size_t(k)] = kExactReciprocal ? double(k) * reciprocal : double(k) / span;
        for (int64_t j = 0; j <= whole; ++j) table.down[size_t(j)] = table.up[size_t(whole - j)];
        table.span = whole;
        table.exact = kExactReciprocal;
    }
    return direction > 0 ? table.up.data() + first : table.down.data() + (whole - first);
}

// The AVX2 walks read their sines from the fits' table of sine and cosine
// pairs, where each is 16 times the sine table's, exactly: the fits keep that
// table in the cache, which the sine table is not.  A target then loses
// amplitude / 16 x the read value x fade, the same product to the bit as long
// as amplitude / 16 is exact; otherwise its subtraction reads the sine table.
bool SixteenthIsExact(double amplitude, double* sixteenth) {
    *sixteenth = amplitude * 0.0625;
    return *sixteenth * 16.0 == amplitude;
}

// A sine's offset in the pairs table is twice its sine table index.  The
// phase times twice the steps per radian is twice the product to the bit, and
// its truncation is twice the index's, plus 1 for a fraction of a half or
// more, which the doubled mask clears with the turn (phases are not
// negative): the offset costs no more than the index.
constexpr double kPairStepsPerRadian = 2 * engine::kTableStepsPerRadian;
constexpr int32_t kPairOffsetMask = 2 * int32_t(kSineTableEntries - 1);

// The targets with their amplitudes divided by 16 for sines read 16 times
// as large; false when one division is not exact or they do not fit.
bool ScaleForPairSines(const SubtractionTarget* targets, int targetCount,
                       SubtractionTarget (&scaled)[kResamplingBandCount]) {
    if (targetCount > kResamplingBandCount) return false;
    for (int t = 0; t < targetCount; ++t) {
        scaled[t].signal = targets[t].signal;
        if (!SixteenthIsExact(targets[t].amplitude, &scaled[t].amplitude)) return false;
    }
    return true;
}

MELVANTA_TARGET_AVX2_BEGIN
// SubtractWalkedSines on four samples at a time while four are left; returns
// how many it did.  The walk is serial and the targets' sums wait on it: a
// stretch's sines (and fades, unless fadeRun holds them) are walked first,
// into the stack, and each target then runs down them free of the walk,
// eight samples to a store.
// kPairSines: the sines are read from the pairs table and the targets'
// amplitudes are a sixteenth of the subtraction's (ScaleForPairSines).
template <bool kExactReciprocal, bool kPairSines>
int64_t SubtractWalkedSinesAvx2(const SubtractionTarget* targets, int targetCount, int64_t at,
                                int64_t count, double* phase, double step, double numerator,
                                double direction, double span, const double* fadeRun) {
    constexpr int64_t kStretch = 256;
    alignas(32) double sines[kStretch];
    alignas(32) double fades[kStretch];
    const double* table = kPairSines ? engine::ScaledSineCosinePairs() : g_sineTable;
    const double reciprocal = 1.0 / span;
    double walked = *phase;
    const __m256d stepsPerRadian =
        _mm256_set1_pd(kPairSines ? kPairStepsPerRadian : engine::kTableStepsPerRadian);
    const __m128i mask =
        _mm_set1_epi32(kPairSines ? kPairOffsetMask : int32_t(kSineTableEntries - 1));
    const __m256d divisor = _mm256_set1_pd(kExactReciprocal ? reciprocal : span);
    const __m256d advance = _mm256_set1_pd(4 * direction);
    __m256d numerators = _mm256_set_pd(numerator + 3 * direction, numerator + 2 * direction,
                                       numerator + direction, numerator);
    const int64_t whole = count > 0 ? count / 4 * 4 : 0;
    auto walk = [&](int64_t i, auto withFades) {
        const double p0 = walked;
        const double p1 = AdvancePhase(p0, step);
        const double p2 = AdvancePhase(p1, step);
        const double p3 = AdvancePhase(p2, step);
        walked = AdvancePhase(p3, step);
        const __m128i index = _mm_and_si128(
            _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_set_pd(p3, p2, p1, p0), stepsPerRadian)),
            mask);
        // Four loads of their own: a gather costs more on some cores.
        const uint64_t low = uint64_t(_mm_cvtsi128_si64(index));
        const uint64_t high = uint64_t(_mm_extract_epi64(index, 1));
        sines[i] = table[uint32_t(low)];
        sines[i + 1] = table[low >> 32];
        sines[i + 2] = table[uint32_t(high)];
        sines[i + 3] = table[high >> 32];
        if constexpr (decltype(withFades)::value) {
            _mm256_store_pd(fades + i, kExactReciprocal ? _mm256_mul_pd(numerators, divisor)
                                                        : _mm256_div_pd(numerators, divisor));
            numerators = _mm256_add_pd(numerators, advance);
        }
    };
    for (int64_t from = 0; from < whole; from += kStretch) {
        const int64_t length = std::min(kStretch, whole - from);
        if (fadeRun) {
            for (int64_t i = 0; i < length; i += 4) walk(i, std::false_type{});
        } else {
            for (int64_t i = 0; i < length; i += 4) walk(i, std::true_type{});
        }
        const double* fadeAt = fadeRun ? fadeRun + from : fades;
        for (int t = 0; t < targetCount; ++t) {
            float* signal = targets[t].signal + at + from;
            const __m256d amplitude = _mm256_set1_pd(targets[t].amplitude);
            auto values = [&](int64_t i) {
                return _mm256_cvtpd_ps(
                    _mm256_mul_pd(_mm256_mul_pd(amplitude, _mm256_load_pd(sines + i)),
                                  _mm256_loadu_pd(fadeAt + i)));
            };
            int64_t i = 0;
            for (; i + 8 <= length; i += 8) {
                const __m256 eight = _mm256_set_m128(values(i + 4), values(i));
                _mm256_storeu_ps(signal + i, _mm256_sub_ps(_mm256_loadu_ps(signal + i), eight));
            }
            if (i < length)
                _mm_storeu_ps(signal + i, _mm_sub_ps(_mm_loadu_ps(signal + i), values(i)));
        }
    }
    *phase = walked;
    return whole;
}

// The sines of four subtractions' phase walks side by side, one walk a lane:
// lane j starts at phases[j], steps by steps[j] as AdvancePhase does (a
// select, not a branch: the lanes wrap at no common period) and leaves 16
// times the sine of its step i, from the pairs table, at sines[j * stride + i]
// for i < count.  Alone, a walk's chain is a step's addition per sample; four
// in one register take a little over twice that, for all four.
void WalkSinesSideBySide(const double phases[4], const double steps[4], int64_t count,
                         int64_t stride, double* sines) {
    const double* table = engine::ScaledSineCosinePairs();
    const __m256d stepsPerRadian = _mm256_set1_pd(kPairStepsPerRadian);
    const __m256d turn = _mm256_set1_pd(kTwoPi);
    const __m128i mask = _mm_set1_epi32(kPairOffsetMask);
    const __m256d step = _mm256_loadu_pd(steps);
    __m256d phase = _mm256_loadu_pd(phases);
    for (int64_t i = 0; i < count; ++i) {
        const __m128i index =
            _mm_and_si128(_mm256_cvttpd_epi32(_mm256_mul_pd(phase, stepsPerRadian)), mask);
        const uint64_t low = uint64_t(_mm_cvtsi128_si64(index));
        const uint64_t high = uint64_t(_mm_extract_epi64(index, 1));
        sines[i] = table[uint32_t(low)];
        sines[stride + i] = table[low >> 32];
        sines[2 * stride + i] = table[uint32_t(high)];
        sines[3 * stride + i] = table[high >> 32];
        // next - 2 pi is negative exactly where next lies below 2 pi (a
        // difference of two doubles is 0 only where they are equal, and then
        // +0): its sign picks the lane's phase without a comparison.
        const __m256d next = _mm256_add_pd(phase, step);
        const __m256d wrapped = _mm256_sub_pd(next, turn);
        phase = _mm256_blendv_pd(wrapped, next, wrapped);
    }
}

// targets[t].signal[n] -= float(amplitude x sines[i] x fades[i]) for the
// samples n = at + i, i < count, eight at a time while eight are left;
// returns how many it did.
int64_t SubtractRunAvx2(const SubtractionTarget* targets, int targetCount, int64_t at,
                        int64_t count, const double* sines, const double* fades) {
    const int64_t whole = count > 0 ? count / 8 * 8 : 0;
    for (int t = 0; t < targetCount; ++t) {
        float* signal = targets[t].signal + at;
        const __m256d amplitude = _mm256_set1_pd(targets[t].amplitude);
        auto values = [&](int64_t i) {
            return _mm256_cvtpd_ps(_mm256_mul_pd(
                _mm256_mul_pd(amplitude, _mm256_loadu_pd(sines + i)), _mm256_loadu_pd(fades + i)));
        };
        for (int64_t i = 0; i < whole; i += 8) {
            const __m256 eight = _mm256_set_m128(values(i + 4), values(i));
            _mm256_storeu_ps(signal + i, _mm256_sub_ps(_mm256_loadu_ps(signal + i), eight));
        }
    }
    return whole;
}

// Bins from .. half - 1 of spectrum x response into filtered, two bins at a
// time while two are left: a lane pair does a bin's a c - b d and a d + b c.
// Returns the first bin it did not do.
uint32_t MultiplySpectraAvx2(double* filtered, const double* spectrum, const double* response,
                             uint32_t from, uint32_t half) {
    uint32_t k = from;
    for (; k + 2 <= half; k += 2) {
        const __m256d x = _mm256_loadu_pd(spectrum + 2 * k);
        const __m256d y = _mm256_loadu_pd(response + 2 * k);
        const __m256d real = _mm256_movedup_pd(x);           // a a
        const __m256d imaginary = _mm256_permute_pd(x, 15);  // b b
        const __m256d swapped = _mm256_permute_pd(y, 5);     // d c
        _mm256_storeu_pd(filtered + 2 * k, _mm256_addsub_pd(_mm256_mul_pd(real, y),
                                                            _mm256_mul_pd(imaginary, swapped)));
    }
    return k;
}

// AddScaledPairs four at a time.
template <bool kFirst>
int64_t AddScaledQuadsAvx2(float* out, const double* samples, int64_t count, double factor) {
    const __m256d factors = _mm256_set1_pd(factor);
    int64_t i = 0;
    for (; i + 4 <= count; i += 4) {
        const __m128 values = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_loadu_pd(samples + i), factors));
        const __m128 before = kFirst ? _mm_setzero_ps() : _mm_loadu_ps(out + i);
        _mm_storeu_ps(out + i, _mm_add_ps(before, values));
    }
    return i;
}
MELVANTA_TARGET_END
#endif

// targets[t].signal[at + i] -= targets[t].amplitude x sin(phase) x fade for
// i < count, the phase walking from *phase (left at the phase of sample
// count) and the fade of sample i being (numerator + i x direction) / span,
// or that numerator times the reciprocal when the reciprocal is exact.  The
// walk is serial and shared by the targets, which differ only in amplitude;
// the rest runs on four or two samples at a time, one a lane, each lane doing
// the scalar operations in the scalar order.
template <bool kExactReciprocal>
void SubtractWalkedSines(const SubtractionTarget* targets, int targetCount, int64_t at,
                         int64_t count, double* phase, double step, double numerator,
                         double direction, double span) {
    const double* table = g_sineTable;
    const double reciprocal = 1.0 / span;
    int64_t i = 0;
#if defined(MELVANTA_SUBTRACTION_AVX2)
    if (UseAvx2Subtraction()) {
        const double* fadeRun =
            FadeRun<kExactReciprocal>(numerator, direction, span, count / 4 * 4);
        SubtractionTarget scaled[kResamplingBandCount];
        if (ScaleForPairSines(targets, targetCount, scaled))
            i = SubtractWalkedSinesAvx2<kExactReciprocal, true>(
                scaled, targetCount, at, count, phase, step, numerator, direction, span, fadeRun);
        else
            i = SubtractWalkedSinesAvx2<kExactReciprocal, false>(
                targets, targetCount, at, count, phase, step, numerator, direction, span, fadeRun);
    }
    numerator += double(i) * direction;
#endif
    double walked = *phase;
#if defined(__SSE2__) && defined(__x86_64__)
    const __m128d stepsPerRadian = _mm_set1_pd(engine::kTableStepsPerRadian);
    const __m128i mask = _mm_set1_epi32(int32_t(kSineTableEntries - 1));
    const __m128d divisor = _mm_set1_pd(kExactReciprocal ? reciprocal : span);
    const __m128d advance = _mm_set1_pd(2 * direction);
    __m128d numerators = _mm_set_pd(numerator + direction, numerator);
    const int64_t pairsFrom = i;
    for (; i + 2 <= count; i += 2) {
        const double first = walked;
        const double second = AdvancePhase(first, step);
        walked = AdvancePhase(second, step);
        const __m128i index = _mm_and_si128(
            _mm_cvttpd_epi32(_mm_mul_pd(_mm_set_pd(second, first), stepsPerRadian)), mask);
        const uint64_t indices = uint64_t(_mm_cvtsi128_si64(index));
        const __m128d sines = _mm_set_pd(table[indices >> 32], table[uint32_t(indices)]);
        const __m128d fades =
            kExactReciprocal ? _mm_mul_pd(numerators, divisor) : _mm_div_pd(numerators, divisor);
        for (int t = 0; t < targetCount; ++t) {
            const __m128d amplitudes = _mm_set1_pd(targets[t].amplitude);
            const __m128 values = _mm_cvtpd_ps(_mm_mul_pd(_mm_mul_pd(amplitudes, sines), fades));
            auto* to = reinterpret_cast<__m128i*>(targets[t].signal + at + i);
            const __m128 samples = _mm_castsi128_ps(_mm_loadl_epi64(to));
            _mm_storel_epi64(to, _mm_castps_si128(_mm_sub_ps(samples, values)));
        }
        numerators = _mm_add_pd(numerators, advance);
    }
    numerator += double(i - pairsFrom) * direction;
#endif
    for (; i < count; ++i) {
        const double fade = kExactReciprocal ? numerator * reciprocal : numerator / span;
        const double sine = TableSine(SineIndex(walked));
        for (int t = 0; t < targetCount; ++t)
            targets[t].signal[at + i] -= static_cast<float>(targets[t].amplitude * sine * fade);
        walked = AdvancePhase(walked, step);
        numerator += direction;
    }
    *phase = walked;
}

// out[i] += float(samples[i] x factor) for i < count, two at a time; returns
// how many it did.  Each lane does the scalar operations.  kFirst: out[i]
// holds nothing yet and is taken as the +0 it would have been cleared to.
template <bool kFirst>
int64_t AddScaledPairs(float* out, const double* samples, int64_t count, double factor) {
    int64_t i = 0;
#if defined(__SSE2__) && defined(__x86_64__)
    const __m128d factors = _mm_set1_pd(factor);
    for (; i + 2 <= count; i += 2) {
        const __m128 values = _mm_cvtpd_ps(_mm_mul_pd(_mm_loadu_pd(samples + i), factors));
        auto* at = reinterpret_cast<__m128i*>(out + i);
        const __m128 before = kFirst ? _mm_setzero_ps() : _mm_castsi128_ps(_mm_loadl_epi64(at));
        _mm_storel_epi64(at, _mm_castps_si128(_mm_add_ps(before, values)));
    }
#else
    (void)out, (void)samples, (void)count, (void)factor;
#endif
    return i;
}

// out[i] += float(samples[d i] x factor) for from <= i < to; kFirst as for
// AddScaledPairs.
template <bool kFirst>
void AddScaledSamples(float* out, const double* samples, int64_t d, int64_t from, int64_t to,
                      double factor, [[maybe_unused]] bool lanes) {
    int64_t i = from;
#if defined(MELVANTA_SUBTRACTION_AVX2)
    if (lanes && d == 1 && i < to)
        i += AddScaledQuadsAvx2<kFirst>(out + i, samples + i, to - i, factor);
#endif
    if (d == 1 && i < to) i += AddScaledPairs<kFirst>(out + i, samples + i, to - i, factor);
    for (; i < to; ++i) {
        const float value = static_cast<float>(samples[d * i] * factor);
        out[i] = (kFirst ? 0.0f : out[i]) + value;
    }
}

size_t StorageSamples(uint32_t filterCount) {
    size_t total = 0;
    for (uint32_t s = 0; s < filterCount; ++s)
        total += size_t(g_resamplingFilters[s].rates[0].jobSamples) +
                 g_resamplingFilters[s].rates[1].jobSamples;
    return total;
}

// Band-pass rows have a pass-band gain of -1 (low-pass at the low edge minus
// low-pass at the high edge); their output is turned back.
bool IsBandPass(const ResamplingFilter& filter) {
    return filter.designedLowHz > 0 && filter.designedHighHz < g_runSampleRate / 2;
}

// The job frames whose samples the block's measurements can reach, rounded
// outwards to whole decimated samples of every filter.
void BandSignalRange(uint32_t filterCount, int64_t* firstSample, int64_t* endSample) {
    const int64_t hop = g_runHopSamples;
    const int64_t start = g_overlapFrames;
    const int64_t end = start + g_blockFrames;
    const int64_t margin = g_spectrumMarginFrames;
    const WindowRange before =
        WindowSampleRange(static_cast<int32_t>((start - margin) * hop), 0, g_analysisLowHz, 0);
    const WindowRange after = WindowSampleRange(
        static_cast<int32_t>((end + g_lookAheadFrames + margin) * hop), 0, g_analysisLowHz, 0);
    const int64_t step =
        filterCount > 0 ? g_resamplingFilters[filterCount - 1].rates[0].decimation : 1;
    int64_t firstFrame = std::max<int64_t>(0, before.start) / hop;
    firstFrame -= firstFrame % step;
    int64_t endFrame = (std::max<int64_t>(0, after.end) + hop - 1) / hop;
    endFrame = (endFrame + step - 1) / step * step;
    const int64_t jobFrames = int64_t(g_blockFrames) + 2 * g_overlapFrames;
    if (endFrame > jobFrames) endFrame = jobFrames;
    *firstSample = firstFrame * hop;
    *endSample = endFrame * hop;
}

// Handed-over stretches start and end on this grid of full-rate samples,
// halfway between pieces, so that every decimation divides their positions.
constexpr int64_t kStretchGrid = kPieceSamples / 2;

bool StretchesFitDecimations(uint32_t filterCount) {
    for (uint32_t s = 0; s < filterCount; ++s)
        for (const ResamplingRate& rate : g_resamplingFilters[s].rates)
            if (rate.decimation == 0 || kStretchGrid % rate.decimation != 0) return false;
    return true;
}

// The piece's samples as the resampling reads them.
void ReadPieceInput(const ChannelBandSignals& bands, int64_t piece, float* input) {
    for (uint32_t i = 0; i < kPieceSamples; ++i) {
        const int64_t index = piece + i;
        input[i] = index >= 0 && index < int64_t(bands.rawLength) ? bands.raw[index] : 0.0f;
    }
}

// A piece adds to the full-rate samples [piece - 128, piece + 384) of each
// signal, so each sample is the sum of two pieces, in either order the same
// bits.  A sample is made alike by two jobs when both pieces it sums read the
// same inputs in both.
constexpr int64_t kPieceReachBack = kPieceSamples / 2;
constexpr int64_t kPieceReach = 3 * kPieceSamples / 2;

// What a job copies from the previous job's hand-over: full-rate job samples
// [first, end), at sample + shift in the previous job's count.
struct TakenStretch {
    const BandHandOver* from = nullptr;
    int64_t first = 0;
    int64_t end = 0;
    int64_t shift = 0;
};

// The longest run of this job's pieces in [firstSample, endSample) whose
// inputs the hand-over holds alike, narrowed to the samples made of them
// alone.
TakenStretch FindTakenStretch(const ChannelBandSignals& bands, const BandHandOver* handOver,
                              int64_t origin, int64_t firstSample, int64_t endSample) {
    TakenStretch taken;
    if (!handOver || handOver->pieceCount == 0 || !handOver->storage ||
        handOver->filterCount != bands.filterCount || !StretchesFitDecimations(bands.filterCount))
        return taken;
    const int64_t shift = origin - handOver->origin;
    if (firstSample % kStretchGrid != 0 || shift % kStretchGrid != 0 ||
        (firstSample + shift - handOver->pieceFirst) % kPieceSamples != 0)
        return taken;
    const int64_t keptEnd = handOver->pieceFirst + int64_t(handOver->pieceCount) * kPieceSamples;
    float input[kPieceSamples];
    int64_t runFirst = 0, runEnd = 0, bestFirst = 0, bestEnd = 0;
    for (int64_t piece = firstSample; piece < endSample; piece += kPieceSamples) {
        const int64_t there = piece + shift;
        if (there >= keptEnd) break;
        if (there < handOver->pieceFirst) continue;
        ReadPieceInput(bands, piece, input);
        if (std::memcmp(input, handOver->storage + (there - handOver->pieceFirst), sizeof input) !=
            0)
            continue;
        if (runEnd != piece) runFirst = piece;
        runEnd = piece + kPieceSamples;
        if (runEnd - runFirst > bestEnd - bestFirst) bestFirst = runFirst, bestEnd = runEnd;
    }
    const int64_t lengthOnGrid = int64_t(bands.rawLength) / kStretchGrid * kStretchGrid;
    taken.first = std::max(bestFirst + kPieceReachBack, handOver->outputFirst - shift);
    taken.end = std::min(
        {bestEnd + kPieceReachBack - kPieceSamples, handOver->outputEnd - shift, lengthOnGrid});
    // A piece adding on both sides of the stretch would be made twice.
    if (taken.end - taken.first < kPieceReachBack + kPieceReach) return TakenStretch{};
    taken.from = handOver;
    taken.shift = shift;
    return taken;
}

// Where filter s's signal of the variant lies in the hand-over's storage.
const float* HandedOverSignal(const BandHandOver& handOver, uint32_t s, int variant) {
    const float* at = handOver.storage + size_t(handOver.pieceCount) * kPieceSamples;
    const int64_t length = handOver.outputEnd - handOver.outputFirst;
    for (uint32_t f = 0; f <= s; ++f)
        for (int v = 0; v < 2; ++v) {
            if (f == s && v == variant) return at;
            at += length / g_resamplingFilters[f].rates[v].decimation;
        }
    return at;
}

void ResampleChannel(AnalysisContext* context, ChannelBandSignals& bands, int64_t firstSample,
                     int64_t endSample, const TakenStretch& taken) {
    double* time = context->bandTimeWork;
    double* spectrum = context->bandSpectrumWork;
    double* filtered = context->bandFilteredWork;
    const uint32_t half = kFilterResponseBins / 2;
    // The inverse transform leaves out its division by the length: each
    // sample read takes it with its sign as one factor, a power of two whose
    // product is the scaled and signed sample to the bit.
    const double unscale = 1.0 / kFilterResponseBins;
#if defined(MELVANTA_SUBTRACTION_AVX2)
    const bool lanes = UseAvx2Resampling();
#else
    const bool lanes = false;
#endif
    // The band signals are not cleared before the pieces are added up: per
    // signal, the samples below `made` hold their sums so far, and a piece's
    // samples from there on are added to the +0 a clearing would have left
    // (the same bits, even for a value of -0).  What no piece reaches is
    // cleared as met and at the end.
    int64_t made[kResamplingBandCount][2] = {};
    // Per signal the taken stretch [cut[0], cut[1]), copied now; no piece
    // adds to it, and the pieces that would add only there are not made.
    // Without one both ends lie at the signal's end.
    int64_t cut[kResamplingBandCount][2][2];
    for (uint32_t s = 0; s < bands.filterCount; ++s)
        for (int variant = 0; variant < 2; ++variant) {
            const ResamplingRate& rate = g_resamplingFilters[s].rates[variant];
            int64_t* ends = cut[s][variant];
            ends[0] = ends[1] = rate.jobSamples;
            if (!taken.from || !g_resamplingFilters[s].response) continue;
            const int64_t d = rate.decimation;
            ends[0] = taken.first / d;
            ends[1] = taken.end / d;
            const float* from = HandedOverSignal(*taken.from, s, variant) +
                                (taken.first + taken.shift - taken.from->outputFirst) / d;
            float* out = variant == 0 ? bands.decimated[s] : bands.fullRate[s];
            std::memcpy(out + ends[0], from, sizeof(float) * size_t(ends[1] - ends[0]));
        }
    auto add = [&](float* out, int64_t d, int64_t base, int64_t from, int64_t to, double factor,
                   int64_t& done) {
        if (from >= to) return;
        if (base + from > done) {
            std::fill(out + done, out + base + from, 0.0f);
            done = base + from;
        }
        const int64_t firstNew = std::clamp(done - base, from, to);
        AddScaledSamples<false>(out + base, time, d, from, firstNew, factor, lanes);
        AddScaledSamples<true>(out + base, time, d, firstNew, to, factor, lanes);
        done = std::max(done, base + to);
    };
    // Samples below the stretch that no piece reached are cleared before it
    // is passed.
    auto pass = [&](float* out, const int64_t* ends, int64_t& done) {
        if (done >= ends[1]) return;
        if (done < ends[0]) std::fill(out + done, out + ends[0], 0.0f);
        done = ends[1];
    };
    for (int64_t piece = firstSample; piece < endSample; piece += kPieceSamples) {
        if (taken.from && piece - kPieceReachBack >= taken.first &&
            piece + kPieceReach <= taken.end)
            continue;
        bool sounding = false;
        for (uint32_t i = 0; i < kPieceSamples; ++i) {
            const int64_t index = piece + i;
            time[i] = index >= 0 && index < int64_t(bands.rawLength) ? bands.raw[index] : 0.0;
            sounding |= time[i] != 0.0;
        }
        // A piece of zeros adds zeros of either sign: +0 where nothing was
        // added yet, which is what the clearing leaves, and nothing to a sum
        // so far, which is never -0.  It is left out.
        if (!sounding && !g_makeSilentPieces) continue;
        std::fill(time + kPieceSamples, time + kFilterResponseBins, 0.0);
        RealFftToComplex(spectrum, time, kFilterResponseBins);
        for (uint32_t s = 0; s < bands.filterCount; ++s) {
            const ResamplingFilter& filter = g_resamplingFilters[s];
            if (!filter.response) continue;
            const double* response = filter.response;
            // Bin k of the product, as the inverse transform reads it.
            auto product = [&](uint32_t k, double* re, double* im) {
                const double a = spectrum[2 * k], b = spectrum[2 * k + 1];
                const double c = response[2 * k], d = response[2 * k + 1];
                *re = a * c - b * d;
                *im = a * d + b * c;
            };
            double unused;
            product(0, &filtered[0], &unused);
            filtered[1] = 0.0;
            product(half, &filtered[2 * half], &unused);
            filtered[2 * half + 1] = 0.0;
            uint32_t k = 1;
#if defined(MELVANTA_SUBTRACTION_AVX2)
            if (lanes) k = MultiplySpectraAvx2(filtered, spectrum, response, k, half);
#endif
            for (; k < half; ++k) product(k, &filtered[2 * k], &filtered[2 * k + 1]);
            InverseRealFftUnscaled(time, filtered, kFilterResponseBins);
            const double factor = IsBandPass(filter) ? -unscale : unscale;
            for (int variant = 0; variant < 2; ++variant) {
                const ResamplingRate& rate = filter.rates[variant];
                float* out = variant == 0 ? bands.decimated[s] : bands.fullRate[s];
                const int64_t d = rate.decimation;
                const int64_t base = piece / d - int64_t(rate.span) / 2;
                const int64_t from = std::max<int64_t>(0, -base);
                const int64_t to =
                    std::min({2 * int64_t(rate.span), (kFilterResponseBins + d - 1) / d,
                              int64_t(rate.jobSamples) - base});
                if (from >= to) continue;
                int64_t& done = made[s][variant];
                const int64_t* ends = cut[s][variant];
                add(out, d, base, from, std::min(to, ends[0] - base), factor, done);
                const int64_t after = std::max(from, ends[1] - base);
                if (after >= to) continue;
                pass(out, ends, done);
                add(out, d, base, after, to, factor, done);
            }
        }
    }
    for (uint32_t s = 0; s < bands.filterCount; ++s)
        for (int variant = 0; variant < 2; ++variant) {
            float* out = variant == 0 ? bands.decimated[s] : bands.fullRate[s];
            const int64_t length = g_resamplingFilters[s].rates[variant].jobSamples;
            pass(out, cut[s][variant], made[s][variant]);
            if (made[s][variant] < length) std::fill(out + made[s][variant], out + length, 0.0f);
        }
}

}  // namespace

void SubtractedSamples(const ResamplingRate& rate, int32_t frame, int64_t* first, int64_t* end) {
    // The frame's hop and half a hop either side.
    const int64_t h = rate.hop;
    *first = int64_t(frame) * h - h / 2;
    *end = (int64_t(frame) + 1) * h + h / 2;
}

void SubtractFromSignals(const SubtractionTarget* targets, int targetCount, uint32_t length,
                         const ResamplingRate& rate, int32_t frame, double frequency,
                         double phase) {
    const int64_t h = rate.hop;
    const int64_t half = h / 2;
    if (targetCount <= 0 || half == 0 || !(rate.rate > 0)) return;
    const double step = WrapPhase2Pi(kTwoPi * frequency / rate.rate);
    double angle = WrapPhase2Pi(phase - half * step);
    int64_t first = 0, end = 0;
    SubtractedSamples(rate, frame, &first, &end);
    const int64_t fadeOutFrom = first + h;
    // The fades divide by 2 x half.  The hops are powers of two, and a
    // product with the reciprocal of a power of two is the quotient to the
    // bit, at a fraction of a division's cost.
    const int64_t span = 2 * half;
    const bool exactReciprocal = (span & (span - 1)) == 0;
    const int64_t stop = std::min<int64_t>(end, int64_t(length));
    int64_t n = first;
    // Before the signal's start only the phase walks on.
    for (; n < std::min<int64_t>(0, end); ++n) angle = AdvancePhase(angle, step);
    auto subtract = [&](int64_t to, int64_t numeratorBase, int64_t sign) {
        if (n >= to) return;
        const double numerator = double(numeratorBase + sign * n);
        if (exactReciprocal)
            SubtractWalkedSines<true>(targets, targetCount, n, to - n, &angle, step, numerator,
                                      double(sign), double(span));
        else
            SubtractWalkedSines<false>(targets, targetCount, n, to - n, &angle, step, numerator,
                                       double(sign), double(span));
        n = to;
    };
    subtract(std::min(fadeOutFrom, stop), -first, +1);  // n - first
    subtract(stop, end, -1);                            // end - n
}

void SubtractFromSignal(float* signal, uint32_t length, const ResamplingRate& rate, int32_t frame,
                        double frequency, double amplitude, double phase) {
    if (!signal) return;
    const SubtractionTarget target{signal, amplitude};
    SubtractFromSignals(&target, 1, length, rate, frame, frequency, phase);
}

#if defined(MELVANTA_SUBTRACTION_AVX2)
namespace {

// A job's subtraction as SubtractFromSignals makes it, its samples [first,
// end) cut at stop, from the sines its phase walk left (walked[i] for sample
// first + i), 16 times as large as the sine table's: the job's amplitudes
// must be divided by 16 (ScaleForPairSines).
void SubtractWithWalkedSines(const SubtractionJob& job, int64_t first, int64_t end, int64_t stop,
                             const double* walked, std::vector<double>* scratch) {
    const int64_t h = job.rate->hop, span = 2 * (h / 2);
    const int64_t start = std::max<int64_t>(first, 0);
    const int64_t fadeOutFrom = std::max(first + h, start);
    const int64_t run = stop - start;
    if (run <= 0) return;
    const double* const sine = walked + (start - first);
    const bool exact = (span & (span - 1)) == 0;
    // The fade-in, (n - first) / span, up to the fade-out, then (end - n) /
    // span: each from the fades' table where it holds them, else made here.
    auto subtract = [&](int64_t from, int64_t count, int64_t numerator, int64_t direction) {
        if (count <= 0) return;
        const double* fades =
            exact ? FadeRun<true>(double(numerator), double(direction), double(span), count)
                  : nullptr;
        if (!fades) {
            const double reciprocal = 1.0 / double(span);
            for (int64_t i = 0; i < count; ++i) {
                const double value = double(numerator + i * direction);
                (*scratch)[size_t(i)] = exact ? value * reciprocal : value / double(span);
            }
            fades = scratch->data();
        }
        const double* const sines = sine + (from - start);
        int64_t i = SubtractRunAvx2(job.targets, job.targetCount, from, count, sines, fades);
        for (; i < count; ++i)
            for (int t = 0; t < job.targetCount; ++t)
                job.targets[t].signal[from + i] -=
                    static_cast<float>(job.targets[t].amplitude * sines[i] * fades[i]);
    };
    const int64_t rising = std::min(fadeOutFrom, stop) - start;
    subtract(start, rising, start - first, 1);
    subtract(start + rising, run - rising, end - (start + rising), -1);
}

}  // namespace
#endif

void SubtractInTurn(const SubtractionJob* jobs, int count) {
#if defined(MELVANTA_SUBTRACTION_AVX2)
    if (UseAvx2Subtraction()) {
        thread_local std::vector<double> t_sines, t_fades;
        for (int from = 0; from < count;) {
            // The next four jobs that subtract anything walk side by side;
            // a job alone walks as it would have.
            int chosen[4];
            int taken = 0, next = from;
            for (; next < count && taken < 4; ++next) {
                const SubtractionJob& job = jobs[next];
                if (job.targetCount > 0 && job.rate->hop / 2 != 0 && job.rate->rate > 0)
                    chosen[taken++] = next;
            }
            if (taken == 1) {
                const SubtractionJob& job = jobs[chosen[0]];
                SubtractFromSignals(job.targets, job.targetCount, job.length, *job.rate, job.frame,
                                    job.frequency, job.phase);
            }
            if (taken < 2) {
                from = next;
                continue;
            }
            double phases[4] = {}, steps[4] = {};
            int64_t firsts[4] = {}, ends[4] = {}, stops[4] = {};
            int64_t widest = 0;
            for (int j = 0; j < taken; ++j) {
                const SubtractionJob& job = jobs[chosen[j]];
                const int64_t half = job.rate->hop / 2;
                steps[j] = WrapPhase2Pi(kTwoPi * job.frequency / job.rate->rate);
                phases[j] = WrapPhase2Pi(job.phase - half * steps[j]);
                SubtractedSamples(*job.rate, job.frame, &firsts[j], &ends[j]);
                stops[j] = std::min<int64_t>(ends[j], int64_t(job.length));
                widest = std::max(widest, stops[j] - firsts[j]);
            }
            if (t_sines.size() < size_t(4 * widest)) t_sines.resize(size_t(4 * widest));
            if (t_fades.size() < size_t(widest)) t_fades.resize(size_t(widest));
            WalkSinesSideBySide(phases, steps, widest, widest, t_sines.data());
            // Each job's subtraction in turn, as SubtractFromSignals makes it;
            // a job whose amplitudes do not divide by 16 exactly makes it so.
            for (int j = 0; j < taken; ++j) {
                const SubtractionJob& job = jobs[chosen[j]];
                SubtractionTarget scaled[kResamplingBandCount];
                if (!ScaleForPairSines(job.targets, job.targetCount, scaled)) {
                    SubtractFromSignals(job.targets, job.targetCount, job.length, *job.rate,
                                        job.frame, job.frequency, job.phase);
                    continue;
                }
                SubtractionJob pairJob = job;
                pairJob.targets = scaled;
                SubtractWithWalkedSines(pairJob, firsts[j], ends[j], stops[j],
                                        t_sines.data() + j * widest, &t_fades);
            }
            from = next;
        }
        return;
    }
#endif
    for (int i = 0; i < count; ++i)
        SubtractFromSignals(jobs[i].targets, jobs[i].targetCount, jobs[i].length, *jobs[i].rate,
                            jobs[i].frame, jobs[i].frequency, jobs[i].phase);
}

namespace engine::testing {
void UsePlainSubtraction(bool plain) {
    g_plainSubtraction = plain;
}
void UsePlainResampling(bool plain) {
    g_plainResampling = plain;
}
void MakeSilentPieces(bool make) {
    g_makeSilentPieces = make;
}
}  // namespace engine::testing

bool AllocBandSignals(ChannelBandSignals* bands, float* raw) {
    *bands = ChannelBandSignals{};
    const uint32_t filterCount = g_resamplingFilterCount;
    const size_t total = StorageSamples(filterCount);
    bands->storage = static_cast<float*>(std::calloc(total ? total : 1, sizeof(float)));
    if (!bands->storage) return false;
    bands->raw = raw;
    bands->rawLength = g_jobSamples;
    bands->filterCount = filterCount;
    float* next = bands->storage;
    for (uint32_t s = 0; s < filterCount; ++s) {
        bands->decimated[s] = next;
        next += g_resamplingFilters[s].rates[0].jobSamples;
    }
    for (uint32_t s = 0; s < filterCount; ++s) {
        bands->fullRate[s] = next;
        next += g_resamplingFilters[s].rates[1].jobSamples;
    }
    return true;
}

void FreeBandSignals(ChannelBandSignals* bands) {
    std::free(bands->storage);
    *bands = ChannelBandSignals{};
}

void BuildBandSignals(AnalysisContext* context, const BandHandOver* previous) {
    if (!context->bandTimeWork || !context->bandSpectrumWork || !context->bandFilteredWork) return;
    const int64_t origin =
        (int64_t(context->blockPosition) - g_overlapFrames) * int64_t(g_runHopSamples);
    for (int c = 0; c < kAnalysisChannels; ++c) {
        ChannelBandSignals& bands = context->bands[c];
        if (!bands.storage || !bands.raw || g_runHopSamples == 0) continue;
        int64_t firstSample = 0, endSample = 0;
        BandSignalRange(bands.filterCount, &firstSample, &endSample);
        const TakenStretch taken =
            previous ? FindTakenStretch(bands, &previous[c], origin, firstSample, endSample)
                     : TakenStretch{};
        ResampleChannel(context, bands, firstSample, endSample, taken);
    }
}

bool KeepBandHandOver(const ChannelBandSignals& bands, int64_t origin, BandHandOver* handOver) {
    handOver->origin = origin;
    handOver->pieceCount = 0;
    handOver->filterCount = bands.filterCount;
    const int64_t hop = g_runHopSamples;
    if (!bands.storage || !bands.raw || hop == 0 || !StretchesFitDecimations(bands.filterCount))
        return true;
    int64_t firstSample = 0, endSample = 0;
    BandSignalRange(bands.filterCount, &firstSample, &endSample);
    if (firstSample % kStretchGrid != 0) return true;
    // The next job starts a block later; its first piece lies on this job's
    // grid of pieces when the block is a whole number of pieces.
    const int64_t nextFirst = firstSample + int64_t(g_blockFrames) * hop;
    const int64_t skipped = (nextFirst - firstSample + kPieceSamples - 1) / kPieceSamples;
    const int64_t pieceFirst = firstSample + skipped * kPieceSamples;
    if (pieceFirst >= endSample) return true;
    const int64_t pieces = (endSample - pieceFirst + kPieceSamples - 1) / kPieceSamples;
    const int64_t outputFirst = pieceFirst + kPieceReachBack;
    const int64_t outputEnd =
        std::min(pieceFirst + pieces * kPieceSamples - kPieceSamples + kPieceReachBack,
                 int64_t(bands.rawLength) / kStretchGrid * kStretchGrid);
    if (outputEnd - outputFirst < kPieceReachBack + kPieceReach) return true;
    size_t floats = size_t(pieces) * kPieceSamples;
    for (uint32_t s = 0; s < bands.filterCount; ++s)
        for (const ResamplingRate& rate : g_resamplingFilters[s].rates)
            floats += size_t((outputEnd - outputFirst) / rate.decimation);
    if (handOver->capacity < floats) {
        std::free(handOver->storage);
        handOver->storage = static_cast<float*>(std::malloc(sizeof(float) * floats));
        handOver->capacity = handOver->storage ? floats : 0;
        if (!handOver->storage) return false;
    }
    handOver->pieceFirst = pieceFirst;
    handOver->outputFirst = outputFirst;
    handOver->outputEnd = outputEnd;
    for (int64_t i = 0; i < pieces; ++i)
        ReadPieceInput(bands, pieceFirst + i * kPieceSamples,
                       handOver->storage + i * kPieceSamples);
    handOver->pieceCount = uint32_t(pieces);
    float* at = handOver->storage + size_t(pieces) * kPieceSamples;
    for (uint32_t s = 0; s < bands.filterCount; ++s)
        for (int variant = 0; variant < 2; ++variant) {
            const int64_t d = g_resamplingFilters[s].rates[variant].decimation;
            const float* signal = variant == 0 ? bands.decimated[s] : bands.fullRate[s];
            const int64_t length = (outputEnd - outputFirst) / d;
            std::memcpy(at, signal + outputFirst / d, sizeof(float) * size_t(length));
            at += length;
        }
    return true;
}

void FreeBandHandOver(BandHandOver* handOver) {
    std::free(handOver->storage);
    *handOver = BandHandOver{};
}

BandView BandSignalView(const ChannelBandSignals& bands, int32_t start, int32_t end,
                        int32_t filterCode, float frequency) {
    BandView view{};
    if (filterCode == kChooseFilter) filterCode = ChooseBandFilter(frequency);
    view.filterCode = filterCode;
    view.rate = g_runSampleRate;
    view.decimation = 1;
    view.hop = g_runHopSamples;
    view.first = start;
    view.end = end;
    const int32_t filters = static_cast<int32_t>(bands.filterCount);
    if (filterCode == kRawSamples) {
        view.signal = bands.raw;
        view.length = bands.rawLength;
    } else if (filterCode >= 0 && filterCode < 2 * filters) {
        const int32_t s = filterCode % filters;
        const int variant = filterCode >= filters ? 1 : 0;
        const ResamplingRate& rate = g_resamplingFilters[s].rates[variant];
        view.signal = variant == 0 ? bands.decimated[s] : bands.fullRate[s];
        view.length = rate.jobSamples;
        view.rate = rate.rate;
        view.decimation = rate.decimation ? rate.decimation : 1;
        view.hop = rate.hop;
        const int32_t d = static_cast<int32_t>(view.decimation);
        view.first = start >= 0 ? start / d : -((-start + d - 1) / d);
        view.end = end >= 0 ? end / d : -((-end + d - 1) / d);
    }
    return view;
}

double FilterGainAt(const ResamplingFilter& filter, float frequency) {
    if (!filter.response || !(g_runSampleRate > 0)) return 0.0;
    auto gain = [&](int64_t bin) { return ComplexMagnitude(filter.response + 2 * bin); };
    const double x =
        std::clamp(double(frequency) * kFilterResponseBins / g_runSampleRate, 1.0, 255.0);
    const int64_t r = static_cast<int64_t>(std::floor(x + 0.5001));
    const double t = 2 * (x - double(r));
    if (t < 0) return (r < 2 ? 0.0 : gain(r - 1) * -t) + gain(r) * (1 + t);
    return (r >= 255 ? 0.0 : gain(r + 1) * t) + gain(r) * (1 - t);
}

namespace {

// The point a subtraction at the frame takes out, and the path from the
// point before it that a filter's designed band must hold; null where
// nothing is taken out.
struct SubtractedPath {
    const TrackPoint* point = nullptr;
    double frequency = 0, lower = 0, higher = 0;
};

SubtractedPath PathAt(const PitchTrack& track, int32_t frame) {
    const int32_t index = frame - track.start;
    if (!track.points || index < 0 || index >= int32_t(track.count)) return {};
    const TrackPoint& point = track.points[index];
    const TrackPoint& before = track.points[index > 0 ? index - 1 : index];
    const double frequency = point.measurement.frequency;
    if (!(frequency > 0)) return {};
    return {&point, frequency, std::min<double>(frequency, before.measurement.frequency),
            std::max<double>(frequency, before.measurement.frequency)};
}

bool BandHolds(const ResamplingFilter& filter, const SubtractedPath& path) {
    return !(path.higher > filter.designedHighHz || path.lower < filter.designedLowHz);
}

}  // namespace

bool SubtractionMisses(const PitchTrack& track, int32_t frame, int32_t filter, int64_t first,
                       int64_t end) {
    const SubtractedPath path = PathAt(track, frame);
    if (!path.point || !BandHolds(g_resamplingFilters[filter], path)) return true;
    const ResamplingRate& rate = g_resamplingFilters[filter].rates[1];
    int64_t from = 0, to = 0;
    SubtractedSamples(rate, frame, &from, &to);
    return rate.decimation == 1 && (to <= first || from >= end);
}

namespace {

// The subtractions SubtractMeasuredPartial makes, in order: emit(targets,
// count, rate, frequency, phase) for each.
template <class Emit>
void PartialSubtractions(AnalysisContext* context, const PitchTrack& track, int32_t frame,
                         int32_t selector, double minimumAmplitude, Emit emit) {
    const SubtractedPath path = PathAt(track, frame);
    if (!path.point) return;
    const TrackPoint& point = *path.point;
    const double frequency = path.frequency;
    const double amplitude = selector == 0 ? point.measurement.levelA : point.measurement.levelB;
    const double phase = selector == 0 ? point.measurement.phaseA : point.measurement.phaseB;
    // The full-rate signals share their rate, so the filters holding the
    // partial share its phase walk and sines: one walk subtracts from all of
    // them that run at the same rate.
    SubtractionTarget targets[kResamplingBandCount];
    int targetCount = 0;
    const ResamplingRate* shared = nullptr;
    auto flush = [&] {
        if (targetCount > 0) emit(targets, targetCount, *shared, frequency, phase);
        targetCount = 0;
    };
    for (ChannelBandSignals& bands : context->bands) {
        for (uint32_t s = 0; s < bands.filterCount; ++s) {
            const ResamplingFilter& filter = g_resamplingFilters[s];
            if (!BandHolds(filter, path)) continue;
            double scaled = amplitude;
            if (frequency > filter.measuredHighHz || frequency < filter.measuredLowHz)
                scaled *= FilterGainAt(filter, static_cast<float>(frequency));
            if (!(scaled >= minimumAmplitude) || !bands.fullRate[s]) continue;
            const ResamplingRate& rate = filter.rates[1];
            if (targetCount > 0 &&
                (targetCount == kResamplingBandCount || rate.rate != shared->rate ||
                 rate.hop != shared->hop || rate.jobSamples != shared->jobSamples))
                flush();
            if (targetCount == 0) shared = &rate;
            targets[targetCount++] = {bands.fullRate[s], scaled};
        }
    }
    flush();
}

}  // namespace

void SubtractMeasuredPartial(AnalysisContext* context, const PitchTrack& track, int32_t frame,
                             int32_t selector, double minimumAmplitude) {
    PartialSubtractions(context, track, frame, selector, minimumAmplitude,
                        [&](const SubtractionTarget* targets, int count, const ResamplingRate& rate,
                            double frequency, double phase) {
                            SubtractFromSignals(targets, count, rate.jobSamples, rate, frame,
                                                frequency, phase);
                        });
}

void SubtractMeasuredPartials(AnalysisContext* context, const MeasuredPartial* partials, int count,
                              int32_t selector, double minimumAmplitude) {
    thread_local std::vector<SubtractionTarget> t_targets;
    thread_local std::vector<SubtractionJob> t_jobs;
    // Every target of every job is kept before any runs: the jobs point into
    // the one array, which must not move.
    const size_t most = size_t(count) * kAnalysisChannels * kResamplingBandCount;
    if (t_targets.size() < most) t_targets.resize(most);
    t_jobs.clear();
    size_t used = 0;
    for (int i = 0; i < count; ++i)
        PartialSubtractions(context, *partials[i].track, partials[i].frame, selector,
                            minimumAmplitude,
                            [&](const SubtractionTarget* targets, int n, const ResamplingRate& rate,
                                double frequency, double phase) {
                                std::copy(targets, targets + n, t_targets.data() + used);
                                t_jobs.push_back({t_targets.data() + used, n, rate.jobSamples,
                                                  &rate, partials[i].frame, frequency, phase});
                                used += size_t(n);
                            });
    SubtractInTurn(t_jobs.data(), int(t_jobs.size()));
}
