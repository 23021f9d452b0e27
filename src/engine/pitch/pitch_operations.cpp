#include "engine/pitch/pitch_operations.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <type_traits>

#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/internal/engine_math.h"
#include "engine/internal/processor_features.h"
#include "engine/internal/simd_target.h"
#include "engine/pitch/internal/series_testing.h"
#include "engine/spectra/spectra.h"
#include "model/note_order.h"

namespace {

// 10^(dB / 20) for dB = -40, -38, ... -2, 0.
constexpr double kEvenDecibels[21] = {
    0.01,          0.01258925412, 0.01584893192, 0.01995262315, 0.02511886432, 0.0316227766,
    0.03981071706, 0.05011872336, 0.06309573445, 0.07943282347, 0.1,           0.1258925412,
    0.1584893192,  0.1995262315,  0.2511886432,  0.316227766,   0.3981071706,  0.5011872336,
    0.6309573445,  0.7943282347,  1.0,
};

constexpr double kCloseHz = 10.1;
constexpr double kHighestHarmonicHz = 16100.0;
using engine::kBalanceSpread;

// The natural logarithms of the centres 1 + (i + 0.5) / 128 of the mantissa's
// 128 steps, and the centres' reciprocals, side by side: the lanes load a
// step's pair in one, where two gathers cost more.
struct LogStep {
    double log;
    double reciprocal;
};

struct alignas(64) LogSteps {
    LogStep at[128];
};

const LogSteps& LogStepTable() {
    static const LogSteps table = [] {
        LogSteps steps{};
        for (int i = 0; i < 128; ++i) {
            const double centre = 1.0 + (i + 0.5) / 128.0;
            steps.at[i].log = std::log(centre);
            steps.at[i].reciprocal = 1.0 / centre;
        }
        return steps;
    }();
    return table;
}

// FrequencyToPitch(hz, 440) without the library's logarithm where its bits
// are certain: log10(32 hz / 440) from a table step and a short series, to
// within about 1e-15, widened by kLogMargin on both sides (far more than
// this and the library's error together) and taken through the same
// operations as FrequencyToPitch.  Each of them is monotonic, so where both
// ends give the same float, so does the library's logarithm between them.
// Elsewhere (about two calls in ten thousand) the plain function answers.
constexpr double kLogMargin = 1e-12;
// The division by log10(2) is a multiplication by its reciprocal, a few
// double ulps off (under 2e-13 at pitches below 256); both ends of the
// margin above then lie within kPitchMargin of the pitch so taken, and where
// the two ends of this wider margin give one float, so do they.
constexpr double kInverseLogTwo = 1.0 / 0.3010299956639812;
constexpr double kPitchMargin = 12.0 * kLogMargin / 0.3010299956639812 + 1e-12;

[[gnu::always_inline]] inline bool SurePitch(float hz, float* pitch) {
    if (!(hz >= 16.0f && hz < 32768.0f)) return false;
    const double y = double(hz) * (32.0 / 440.0);
    uint64_t bits;
    std::memcpy(&bits, &y, sizeof bits);
    const int exponent = int(bits >> 52) - 1023;
    const uint32_t step = uint32_t(bits >> 45) & 127;
    const uint64_t mantissaBits = (bits & 0x000FFFFFFFFFFFFFull) | 0x3FF0000000000000ull;
    // The step's centre: the mantissa's top 7 bits and half a step.
    const uint64_t centreBits = (mantissaBits & ~0x1FFFFFFFFFFFull) | 0x100000000000ull;
    double mantissa, centre;
    std::memcpy(&mantissa, &mantissaBits, sizeof mantissa);
    std::memcpy(&centre, &centreBits, sizeof centre);
    const LogSteps& steps = LogStepTable();
    const double r = (mantissa - centre) * steps.at[step].reciprocal;
    // log(1 + r) for |r| <= 1/256, to r^5 (the rest is below 1e-15).
    const double series = r * (1.0 + r * (-0.5 + r * (1.0 / 3 + r * (-0.25 + r * 0.2))));
    const double log10 =
        (exponent * 0.6931471805599453 + steps.at[step].log + series) * 0.4342944819032518;
    const double centrePitch = 12.0 * log10 * kInverseLogTwo + 9.0;
    const float low = static_cast<float>(centrePitch - kPitchMargin);
    if (static_cast<float>(centrePitch + kPitchMargin) != low) return false;
    *pitch = low;
    return true;
}

[[gnu::noinline, gnu::cold]] float LibraryPitch(float hz) {
    return FrequencyToPitch(hz, 440.0f);
}

// PitchOfFrequency inline, for the loops over harmonics.
[[gnu::always_inline]] inline float PitchOf(double frequency) {
    const float hz = static_cast<float>(frequency);
    float pitch;
    if (SurePitch(hz, &pitch)) [[likely]]
        return pitch;
    return LibraryPitch(hz);
}

uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

int32_t BinStartIndex(double frequency) {
    const double bin = std::min(16000.0, frequency) / kPartialOrderBinHz;
    if (!(bin > 0)) return 0;
    return std::min(static_cast<int32_t>(bin), kPartialOrderBins - 1);
}

// Four consecutive harmonics of one (f0, B): their expected frequencies, the
// partial order's bins where their scans may start, and their pitches.  A
// pitch whose lane was not sure of it (or every pitch, without lanes) is
// marked and taken by PitchOf when it is read.
struct HarmonicRound {
    double expected[4];
    int32_t bins[4];
    float pitches[4];
    uint32_t unsure;  // bit l: lane l's pitch is still to be taken
    uint32_t within;  // bit l: lane l's frequency is finite and at most 16100 Hz
};

[[gnu::always_inline]] inline float RoundPitch(const HarmonicRound& round, int32_t lane) {
    if (round.unsure & (1u << lane)) [[unlikely]]
        return PitchOf(round.expected[lane]);
    return round.pitches[lane];
}

// The rounds of a series' harmonics, harmonic k at index k - 1.
struct HarmonicRounds {
    double expected[kMaxHarmonics];
    int32_t bins[kMaxHarmonics];
    float pitches[kMaxHarmonics];
    uint64_t unsure;  // bit k - 1: harmonic k's pitch is still to be taken
    uint64_t within;  // bit k - 1: its frequency is finite and at most 16100 Hz
};

[[gnu::always_inline]] inline float RoundsPitch(const HarmonicRounds& rounds, int32_t at) {
    if ((rounds.unsure >> at) & 1) [[unlikely]]
        return PitchOf(rounds.expected[at]);
    return rounds.pitches[at];
}

// The rounds' pitches of harmonics 2 .. `harmonics` into `to`: whole blocks
// of four (harmonic 1's goes back as it came), then one by one.
[[gnu::always_inline]] inline void CopyRoundPitches(const float* from, int32_t harmonics,
                                                    float* to) {
    int32_t j = 0;
    for (; j + 4 <= harmonics; j += 4) _mm_storeu_ps(to + j, _mm_loadu_ps(from + j));
    for (j = std::max(j, 1); j < harmonics; ++j) to[j] = from[j];
}

void PlainRound(double f0, double inharmonicity, int32_t first, HarmonicRounds* rounds) {
    const int32_t at = first - 1;
    for (int32_t l = 0; l < 4; ++l) {
        const double e = HarmonicFrequency(f0, inharmonicity, first + l);
        rounds->expected[at + l] = e;
        rounds->bins[at + l] = BinStartIndex(e - std::max(kCloseHz, e / 17.817154));
        rounds->pitches[at + l] = 0;
    }
    rounds->unsure |= uint64_t(15) << at;
    for (int32_t l = 0; l < 4; ++l) {
        const double e = rounds->expected[at + l];
        if (!(e > kHighestHarmonicHz || !std::isfinite(e)))
            rounds->within |= uint64_t(1) << (at + l);
    }
}

MELVANTA_TARGET_AVX2_BEGIN
// A lane constant of these bits: the compiler reads floating-point ones from
// memory where it builds integer ones anew each round.
[[gnu::always_inline]] inline __m256d Bits64(uint64_t bits) {
    return _mm256_set1_pd(std::bit_cast<double>(bits));
}

// SurePitch of four frequencies, each lane its operations in their order;
// bit l of *unsure is set where lane l could not be sure of its float.
[[gnu::always_inline]] inline __m128 SurePitchLanes(__m256d frequencies, uint32_t* unsure) {
    const __m128 hz = _mm256_cvtpd_ps(frequencies);
    const __m128 inRange =
        _mm_and_ps(_mm_cmpge_ps(hz, _mm_set1_ps(16.0f)), _mm_cmplt_ps(hz, _mm_set1_ps(32768.0f)));
    const __m256d y = _mm256_mul_pd(_mm256_cvtps_pd(hz), _mm256_set1_pd(32.0 / 440.0));
    // The exponent and step bits of each lane, in 32 bits.
    const __m128i top = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
        _mm256_srli_epi64(_mm256_castpd_si256(y), 45), _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0)));
    const __m128i step = _mm_and_si128(top, _mm_set1_epi32(127));
    // Whole numbers below 2^12: the subtraction is exact in doubles.
    const __m256d exponent =
        _mm256_sub_pd(_mm256_cvtepi32_pd(_mm_srli_epi32(top, 7)), _mm256_set1_pd(1023.0));
    const __m256d mantissa =
        _mm256_or_pd(_mm256_and_pd(y, Bits64(0x000FFFFFFFFFFFFFull)), _mm256_set1_pd(1.0));
    const __m256d centre = _mm256_or_pd(_mm256_and_pd(mantissa, Bits64(~0x1FFFFFFFFFFFull)),
                                        Bits64(0x100000000000ull));
    const LogStep* steps = LogStepTable().at;
    // Lanes 0 and 2's pairs in one vector, 1 and 3's in the other.
    const __m256d even = _mm256_insertf128_pd(
        _mm256_castpd128_pd256(_mm_load_pd(&steps[_mm_cvtsi128_si32(step)].log)),
        _mm_load_pd(&steps[_mm_extract_epi32(step, 2)].log), 1);
    const __m256d odd = _mm256_insertf128_pd(
        _mm256_castpd128_pd256(_mm_load_pd(&steps[_mm_extract_epi32(step, 1)].log)),
        _mm_load_pd(&steps[_mm_extract_epi32(step, 3)].log), 1);
    const __m256d logs = _mm256_unpacklo_pd(even, odd);
    const __m256d reciprocals = _mm256_unpackhi_pd(even, odd);
    const __m256d r = _mm256_mul_pd(_mm256_sub_pd(mantissa, centre), reciprocals);
    // log(1 + r) as SurePitch's series, innermost term first.
    __m256d series = _mm256_mul_pd(r, _mm256_set1_pd(0.2));
    series = _mm256_mul_pd(r, _mm256_add_pd(_mm256_set1_pd(-0.25), series));
    series = _mm256_mul_pd(r, _mm256_add_pd(_mm256_set1_pd(1.0 / 3), series));
    series = _mm256_mul_pd(r, _mm256_add_pd(_mm256_set1_pd(-0.5), series));
    series = _mm256_mul_pd(r, _mm256_add_pd(_mm256_set1_pd(1.0), series));
    const __m256d log10 = _mm256_mul_pd(
        _mm256_add_pd(
            _mm256_add_pd(_mm256_mul_pd(exponent, _mm256_set1_pd(0.6931471805599453)), logs),
            series),
        _mm256_set1_pd(0.4342944819032518));
    const __m256d pitch = _mm256_add_pd(
        _mm256_mul_pd(_mm256_mul_pd(_mm256_set1_pd(12.0), log10), _mm256_set1_pd(kInverseLogTwo)),
        _mm256_set1_pd(9.0));
    const __m128 low = _mm256_cvtpd_ps(_mm256_sub_pd(pitch, _mm256_set1_pd(kPitchMargin)));
    const __m128 high = _mm256_cvtpd_ps(_mm256_add_pd(pitch, _mm256_set1_pd(kPitchMargin)));
    const __m128 sure = _mm_and_ps(inRange, _mm_cmpeq_ps(low, high));
    *unsure = uint32_t(_mm_movemask_ps(sure)) ^ 15u;
    return low;
}

// The harmonic numbers first .. first + 3 in four lanes.
[[gnu::always_inline]] inline __m256d HarmonicNumberLanes(int32_t first) {
    return _mm256_cvtepi32_pd(_mm_add_epi32(_mm_set1_epi32(first), _mm_setr_epi32(0, 1, 2, 3)));
}

// HarmonicFrequency of the harmonic numbers in four lanes, whole numbers a
// caller carries from round to round (the additions are exact), with the
// test of the inharmonicity made once, outside the rounds.
template <bool Inharmonic>
[[gnu::always_inline]] inline __m256d FrequencyLanes(__m256d numbers, __m256d f0,
                                                     __m256d inharmonicity) {
    const __m256d e = _mm256_mul_pd(numbers, f0);
    if constexpr (!Inharmonic) return e;
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d squares = _mm256_sub_pd(_mm256_mul_pd(numbers, numbers), one);
    return _mm256_mul_pd(e, _mm256_add_pd(one, _mm256_mul_pd(inharmonicity, squares)));
}

// PlainRound's bins in four lanes.  std::max(a, b) is (a < b) ? b : a,
// which _mm256_max_pd(b, a) gives, and std::min(a, b) is (b < a) ? b : a,
// which _mm256_min_pd(b, a) gives, NaNs included.
[[gnu::noinline]] __m128i DividedBins(__m256d e) {
    const __m256d below = _mm256_sub_pd(
        e, _mm256_max_pd(_mm256_div_pd(e, _mm256_set1_pd(17.817154)), _mm256_set1_pd(kCloseHz)));
    const __m256d bin = _mm256_div_pd(_mm256_min_pd(below, _mm256_set1_pd(16000.0)),
                                      _mm256_set1_pd(double(kPartialOrderBinHz)));
    // A bin is at most 320 here, so the truncation is the scalar one's.
    const __m128i index =
        _mm_min_epi32(_mm256_cvttpd_epi32(bin), _mm_set1_epi32(kPartialOrderBins - 1));
    const __m128i positive = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
        _mm256_castpd_si256(_mm256_cmp_pd(bin, _mm256_setzero_pd(), _CMP_GT_OQ)),
        _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0)));
    return _mm_and_si128(index, positive);
}

// The bin below is a whole number taken from its quotient, which the two
// divisions' reciprocals give to within 2e-13 for a frequency below 16100 Hz:
// where the bins of kBinMargin either side agree, the divided quotient's is
// theirs (the bin grows with the quotient); elsewhere the divisions answer.
constexpr double kBinMargin = 1e-9;

[[gnu::always_inline]] inline __m128i BinLanes(__m256d e) {
    const __m256d below = _mm256_sub_pd(
        e,
        _mm256_max_pd(_mm256_mul_pd(e, _mm256_set1_pd(1.0 / 17.817154)), _mm256_set1_pd(kCloseHz)));
    const __m256d bin = _mm256_mul_pd(_mm256_min_pd(below, _mm256_set1_pd(16000.0)),
                                      _mm256_set1_pd(1.0 / double(kPartialOrderBinHz)));
    // Not above 0 (or NaN) is bin 0, and 320 the last bin, as there.
    auto index = [](__m256d quotient) {
        const __m256d kept = _mm256_min_pd(_mm256_max_pd(quotient, _mm256_setzero_pd()),
                                           _mm256_set1_pd(double(kPartialOrderBins)));
        return _mm_min_epi32(_mm256_cvttpd_epi32(kept), _mm_set1_epi32(kPartialOrderBins - 1));
    };
    const __m128i low = index(_mm256_sub_pd(bin, _mm256_set1_pd(kBinMargin)));
    const __m128i high = index(_mm256_add_pd(bin, _mm256_set1_pd(kBinMargin)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(low, high)) != 0xFFFF) [[unlikely]]
        return DividedBins(e);
    return low;
}

// PlainRound and the pitches in four lanes, for every round up to the one
// where a harmonic's scan could no longer meet a partial: where the scans
// stop depends on the frequencies alone.  The pitches, a long chain each,
// are taken after all the rounds' bins, apart from the scans that wait on
// them.  Returns the rounds made.
int32_t LaneRounds(double f0, double inharmonicity, const uint16_t* starts, uint32_t count,
                   HarmonicRounds* rounds) {
    int32_t made = 0;
    uint64_t within = 0;
    const __m256d fundamental = _mm256_set1_pd(f0);
    const __m256d stretch = _mm256_set1_pd(inharmonicity);
    auto makeRounds = [&](auto inharmonic) __attribute__((always_inline)) {
        __m256d numbers = _mm256_setr_pd(1, 2, 3, 4);
        for (int32_t at = 0; at < kMaxHarmonics;
             at += 4, numbers = _mm256_add_pd(numbers, _mm256_set1_pd(4.0))) {
            const __m256d e =
                FrequencyLanes<decltype(inharmonic)::value>(numbers, fundamental, stretch);
            _mm256_storeu_pd(rounds->expected + at, e);
            const __m128i bins = BinLanes(e);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(rounds->bins + at), bins);
            ++made;
            // Ordered comparisons: a NaN lane is outside.
            const __m256d inside =
                _mm256_and_pd(_mm256_cmp_pd(e, _mm256_set1_pd(kHighestHarmonicHz), _CMP_LE_OQ),
                              _mm256_cmp_pd(e, _mm256_set1_pd(-HUGE_VAL), _CMP_GT_OQ));
            const uint32_t lanes = uint32_t(_mm256_movemask_pd(inside));
            within |= uint64_t(lanes) << at;
            if (lanes != 15) return;
            // The starts grow with the bin, and the bins of a round within the
            // limit do not fall from one lane to the next (the frequencies rise
            // with the harmonic, or none is above 0 and every bin is 0): the
            // last lane's start says whether any lane's scan starts past the
            // last partial.
            if (starts[_mm_extract_epi32(bins, 3)] >= count) return;
        }
    };
    if (inharmonicity > 0)
        makeRounds(std::true_type{});
    else
        makeRounds(std::false_type{});
    rounds->within = within;
    uint64_t unsure = 0;
    for (int32_t r = 0; r < made; ++r) {
        uint32_t lanes;
        _mm_storeu_ps(rounds->pitches + 4 * r,
                      SurePitchLanes(_mm256_loadu_pd(rounds->expected + 4 * r), &lanes));
        unsure |= uint64_t(lanes) << (4 * r);
    }
    // The few pitches the lanes were not sure of are taken here, so that the
    // scans read every pitch as it stands (harmonic 1's is the caller's).
    for (uint64_t rest = unsure & ~uint64_t(1); rest; rest &= rest - 1) {
        const int32_t at = std::countr_zero(rest);
        rounds->pitches[at] = PitchOf(rounds->expected[at]);
    }
    rounds->unsure = 0;
    return made;
}

void LaneBinRound(const double frequencies[4], int32_t bins[4]) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bins), BinLanes(_mm256_loadu_pd(frequencies)));
}

// The series' start in whole vectors: the string stores that a loop of
// scalar ones becomes are slow to start.
[[gnu::optimize("no-tree-loop-distribute-patterns")]] void ClearSeriesLanes(
    double amplitudes[kMaxHarmonics], double shares[kMaxHarmonics],
    int32_t indices[kMaxHarmonics]) {
    static_assert(kMaxHarmonics % 8 == 0);
#pragma GCC unroll 12
    for (int k = 0; k < kMaxHarmonics; k += 4) {
        _mm256_storeu_pd(amplitudes + k, _mm256_setzero_pd());
        _mm256_storeu_pd(shares + k, _mm256_setzero_pd());
    }
#pragma GCC unroll 6
    for (int k = 0; k < kMaxHarmonics; k += 8)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(indices + k), _mm256_set1_epi32(-1));
}

// amplitudes[m] = shares[m] times partial indices[m]'s weight for the
// harmonics below `harmonics` matched to a partial, four to a gather: which
// are follows no pattern a branch could learn.  The indices past `harmonics`
// are -1 (none): the last block's lanes there read nothing.  A lane without
// a partial takes its share (0) times 0, the 0 it holds: a whole store, which
// the caller's reads take from at once where a masked one's must wait.
void AmplitudesLanes(const FramePartial* partials, const int32_t indices[kMaxHarmonics],
                     const double shares[kMaxHarmonics], int32_t harmonics,
                     double amplitudes[kMaxHarmonics]) {
    static_assert(kMaxHarmonics % 4 == 0 &&
                  sizeof(FramePartial) * kMaxFramePartials < uint64_t(INT32_MAX));
    // The gather's offsets are in bytes from partial 0's weight.
    const double* weights = &partials[0].weight;
    const __m128i size = _mm_set1_epi32(int32_t(sizeof(FramePartial)));
    for (int32_t m = 0; m < harmonics; m += 4) {
        const __m128i index = _mm_loadu_si128(reinterpret_cast<const __m128i*>(indices + m));
        const __m256d taken =
            _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_cmpgt_epi32(index, _mm_set1_epi32(-1))));
        const __m256d weight = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), weights,
                                                        _mm_mullo_epi32(index, size), taken, 1);
        _mm256_storeu_pd(amplitudes + m, _mm256_mul_pd(_mm256_loadu_pd(shares + m), weight));
    }
}

void LanePitchRound(const double frequencies[4], HarmonicRound* round) {
    const __m256d e = _mm256_loadu_pd(frequencies);
    _mm256_storeu_pd(round->expected, e);
    _mm_storeu_ps(round->pitches, SurePitchLanes(e, &round->unsure));
}
MELVANTA_TARGET_END

bool g_seriesLanes = engine::ProcessorHasAvx2();

// Closeness with the semitone scaled by `scale` (1 plain, 0.625 strict).
// Inline: the search asks for it tens of millions of times a job, mostly
// with the plain scale, whose divisions then go.
[[gnu::always_inline]] inline double Closeness(float pitchA, float pitchB, float frequencyA,
                                               float frequencyB, double scale) {
    const double distance = std::fabs(double(pitchA) - pitchB) / scale;
    double cap = 1.0;
    if (frequencyA < kCloseFrequencyLimitHz)
        cap = std::min(1.0, std::fabs(double(frequencyB) - frequencyA) / kCloseHz / scale);
    return 1.0 - std::min(distance, cap);
}

}  // namespace

namespace engine::testing {
void UsePlainSeriesLanes(bool plain) {
    g_seriesLanes = !plain && engine::ProcessorHasAvx2();
}

bool LaneBins(const double frequencies[4], int32_t bins[4]) {
    if (!engine::ProcessorHasAvx2()) return false;
    LaneBinRound(frequencies, bins);
    return true;
}

bool LanePitches(const double frequencies[4], float pitches[4]) {
    if (!engine::ProcessorHasAvx2()) return false;
    HarmonicRound round;
    LanePitchRound(frequencies, &round);
    for (int32_t lane = 0; lane < 4; ++lane) pitches[lane] = RoundPitch(round, lane);
    return true;
}
}  // namespace engine::testing

double PitchCloseness(float pitchA, float pitchB, float frequencyA, float frequencyB) {
    return Closeness(pitchA, pitchB, frequencyA, frequencyB, 1.0);
}

double DecibelsToAmplitude(int32_t decibels) {
    if (decibels <= 0 && decibels >= -40 && decibels % 2 == 0)
        return kEvenDecibels[(decibels + 40) / 2];
    return std::pow(10.0, decibels / 20.0);
}

float PitchOfFrequency(double frequency) {
    return PitchOf(frequency);
}

float PitchOfFundamental(float f0) {
    struct Remembered {
        uint32_t bits;
        float pitch;
    };
    // Direct-mapped by the bits; entry 0 starts as the pitch of +0.
    constexpr uint32_t kBits = 9;
    thread_local Remembered remembered[1u << kBits] = {};
    thread_local bool started = false;
    if (!started) {
        const float zeroPitch = PitchOfFrequency(0.0);
        for (Remembered& entry : remembered) entry = {0, zeroPitch};
        started = true;
    }
    const uint32_t bits = FloatBits(f0);
    Remembered& entry = remembered[(bits * 2654435761u) >> (32 - kBits)];
    if (entry.bits != bits) entry = {bits, PitchOfFrequency(f0)};
    return entry.pitch;
}

double HarmonicFrequency(double f0, double inharmonicity, int harmonic) {
    const double m = harmonic;
    if (inharmonicity > 0) return m * f0 * (1.0 + inharmonicity * (m * m - 1.0));
    return m * f0;
}

double SpectralBackgroundAt(AnalysisContext* context, int32_t frame, float frequency,
                            int32_t balanceClass, bool marked) {
    if (!(frequency < 250.0f) || !context) return 0.0;
    const int32_t bins = static_cast<int32_t>(g_fftSize);
    if (bins == 0 || !(g_runSampleRate > 0)) return 0.0;
    const int32_t first = int32_t(context->coreStartFrame) - int32_t(g_peakMarginFrames);
    const int32_t last = int32_t(context->coreEndFrame) + int32_t(g_peakMarginFrames) - 1 +
                         int32_t(g_lookAheadFrames);
    if (frame < first || frame > last) return 0.0;
    const BinRecord* records = FineRecordRow(
        context, balanceClass, frame - int32_t(g_overlapFrames) + int32_t(g_spectrumMarginFrames));
    if (!records) return 0.0;
    const double width = g_runSampleRate / (4.0 * bins);
    const double position = frequency / width - 1 + 0.5001;
    if (!(position >= 0) || position >= bins) return 0.0;
    const int32_t bin = static_cast<int32_t>(position);
    const int32_t reach = static_cast<int32_t>(180.0 / width + 0.5001);
    double largest = 0.0;
    for (int32_t i = std::max(0, bin - reach); i <= std::min(bins - 1, bin + reach); ++i) {
        const BinRecord& record = records[i];
        if (record.level == 0 || bin < record.regionLowBin || bin > record.regionHighBin) continue;
        largest = std::max(largest, marked ? record.markedLevel : record.level);
    }
    return largest;
}

void IndexPartialsByFrequency(AnalysisContext* context, const FramePartial* partials,
                              uint32_t count, uint32_t firstNew) {
    uint16_t* order = context->partialOrder;
    uint16_t* starts = context->partialBinStarts;
    if (!order || !starts) return;
    count = std::min<uint32_t>(count, kMaxFramePartials);
    for (uint32_t i = firstNew; i < count; ++i) order[i] = static_cast<uint16_t>(i);
    std::sort(order, order + count, [partials](uint16_t a, uint16_t b) {
        if (partials[a].frequency != partials[b].frequency)
            return partials[a].frequency < partials[b].frequency;
        return a < b;
    });
    if (OrderedPartial* ordered = context->search.orderedPartials)
        for (uint32_t i = 0; i < count; ++i) {
            const FramePartial& partial = partials[order[i]];
            ordered[i] = {partial.frequency, partial.pitch, partial.balance};
        }
    uint32_t position = 0;
    for (int32_t bin = 0; bin < kPartialOrderBins; ++bin) {
        const float low = kPartialOrderBinHz * bin;
        while (position < count && partials[order[position]].frequency < low) ++position;
        starts[bin] = static_cast<uint16_t>(position);
    }
}

namespace {

// What a harmonic's scan makes of one partial of the order.
enum ScanOutcome { kPassed, kScanEnds, kConsidered };

// CollectHarmonicSeries; pitches are written only as far as a harmonic's scan
// can meet a partial, or for every harmonic up to 16100 Hz with everyPitch.
// Returns the number of leading pitches written (1: the fundamental's alone).
template <bool Lanes>
[[gnu::always_inline]] inline uint32_t CollectSeries(
    const FramePartial* partials, AnalysisContext* context, uint32_t count,
    double amplitudes[kMaxHarmonics], float pitches[kMaxHarmonics], int32_t indices[kMaxHarmonics],
    double shares[kMaxHarmonics], float f0, float inharmonicity, int16_t balance,
    uint32_t* harmonicCount, bool everyPitch) {
    // Read only below the last harmonic scanned.
    double closeness[kMaxHarmonics];
    if constexpr (Lanes) {
        ClearSeriesLanes(amplitudes, shares, indices);
    } else {
        for (int k = 0; k < kMaxHarmonics; ++k) {
            amplitudes[k] = 0;
            shares[k] = 0;
            indices[k] = -1;
        }
    }
    count = std::min<uint32_t>(count, kMaxFramePartials);
    const uint16_t* order = context ? context->partialOrder : nullptr;
    const uint16_t* starts = context ? context->partialBinStarts : nullptr;
    const OrderedPartial* ordered = context ? context->search.orderedPartials : nullptr;
    // The harmonics scanned: a scan that would start past the last partial
    // meets none, and neither does any above it, whose starts lie no lower.
    int32_t harmonics = 0;
    uint32_t scanStart = 0;
    // The lanes make every round the scans may read before the first.
    HarmonicRounds rounds;
    rounds.unsure = rounds.within = 0;
    if constexpr (Lanes)
        if (order && starts) LaneRounds(f0, inharmonicity, starts, count, &rounds);
    const double* expected = rounds.expected;
    // A harmonic alone on its partial: its factor below is its closeness over
    // itself, 1, or 0 when the closeness is not above 0.
    auto takeAlone = [&](int m) {
        const double v = closeness[m] > 0 ? 1.0 : 0.0;
        shares[m] = v * closeness[m];
        amplitudes[m] = v * closeness[m] * partials[indices[m]].weight;
    };
    // Bit k: harmonics k and k + 1 (from 0) matched the same partial.
    uint64_t runLinks = 0;
    const int32_t lowestBalance = int32_t(balance) - kBalanceSpread;
    // The balance test is one unsigned comparison: |d| > s is d + s outside
    // [0, 2 s].
    auto inBalance = [&](const auto& partial) {
        return uint32_t(int32_t(partial.balance) - lowestBalance) <= uint32_t(2 * kBalanceSpread);
    };
    if constexpr (Lanes) {
        // Harmonic k's scan over the order through `at`, below the low
        // frequencies' limit (low) or above it; false where the scans stop.
        auto scanHarmonic = [&](const auto& at, int k, auto low) __attribute__((always_inline)) {
            const double e = rounds.expected[k - 1];
            uint32_t position = starts[rounds.bins[k - 1]];
            if (position >= count) return false;
            harmonics = k;
            // PitchCloseness's operands that stay with the harmonic.
            const float p = rounds.pitches[k - 1];
            const double pitch = p;
            const float frequency = static_cast<float>(e);
            const float pitchBelow = p - 1, pitchAbove = p + 1;
            const double lowEdge = e - kCloseHz, highEdge = e + kCloseHz;
            position = std::max(position, scanStart);
            auto below = [&](const auto& partial) {
                return partial.pitch <= pitchBelow && partial.frequency <= lowEdge;
            };
            // Never together with below (a pitch at most p - 1 and at least
            // p + 1): the two tests may come in either order.
            auto ends = [&](const auto& partial) {
                return partial.pitch >= pitchAbove && partial.frequency >= highEdge;
            };
            auto closenessOf = [&](const auto& partial) {
                double cap = 1.0;
                if constexpr (decltype(low)::value)
                    cap =
                        std::min(1.0, std::fabs(double(partial.frequency) - frequency) / kCloseHz);
                return 1.0 - std::min(std::fabs(pitch - partial.pitch), cap);
            };
            // The first partial not below the harmonic starts the next
            // harmonic's scan, whether or not it is taken.
            for (;; ++position) {
                if (position >= count) return true;
                if (!below(at(position))) break;
            }
            scanStart = position;
            // The first partial in balance is taken (the one at position is
            // not below); a later one only when closer.  Its place in the
            // order is kept, its index read once at the end.
            uint32_t closest;
            double bestCloseness;
            for (;;) {
                const auto& partial = at(position);
                if (ends(partial)) return true;
                if (inBalance(partial)) {
                    closest = position;
                    bestCloseness = closenessOf(partial);
                    break;
                }
                do
                    if (++position >= count) return true;
                while (below(at(position)));
            }
            for (++position; position < count; ++position) {
                const auto& partial = at(position);
                if (ends(partial)) break;
                if (below(partial) || !inBalance(partial)) continue;
                const double c = closenessOf(partial);
                if (c > bestCloseness) {
                    closest = position;
                    bestCloseness = c;
                }
            }
            const int32_t best = order[closest];
            indices[k - 1] = best;
            closeness[k - 1] = bestCloseness;
            // Taken as alone on its partial; a run below takes it again.
            // Its amplitude waits for the end, apart from the scans.
            shares[k - 1] = (bestCloseness > 0 ? 1.0 : 0.0) * bestCloseness;
            if (k > 1 && indices[k - 2] == best) runLinks |= uint64_t(1) << (k - 2);
            return true;
        };
        // The rounds made say at once how far the harmonics stay within the
        // limit.  The expected frequencies do not fall from one harmonic to
        // the next, so the harmonics below the low frequencies' limit come
        // first; a fundamental not above 0 keeps them all below it.
        auto scanAll = [&](const auto& at) {
            const int lastWithin = std::countr_one(rounds.within);
            int k = 1;
            for (; k <= lastWithin; ++k) {
                if (!(static_cast<float>(rounds.expected[k - 1]) < kCloseFrequencyLimitHz)) break;
                if (!scanHarmonic(at, k, std::true_type{})) return;
            }
            for (; k <= lastWithin; ++k)
                if (!scanHarmonic(at, k, std::false_type{})) return;
        };
        if (order && starts) {
            // The scans read every pitch from the rounds, harmonic 1's the
            // caller's.
            rounds.pitches[0] = pitches[0];
            if (ordered)
                scanAll([&](uint32_t at) -> const OrderedPartial& { return ordered[at]; });
            else
                scanAll([&](uint32_t at) -> const FramePartial& { return partials[order[at]]; });
            CopyRoundPitches(rounds.pitches, harmonics, pitches);
        }
    } else {
        for (int k = 1; k <= kMaxHarmonics && order && starts; ++k) {
            if (((k - 1) & 3) == 0) PlainRound(f0, inharmonicity, k, &rounds);
            const double e = rounds.expected[k - 1];
            if (!((rounds.within >> (k - 1)) & 1)) break;
            uint32_t position = starts[rounds.bins[k - 1]];
            if (position >= count) break;
            if (k > 1) pitches[k - 1] = RoundsPitch(rounds, k - 1);
            harmonics = k;
            const float p = pitches[k - 1];
            position = std::max(position, scanStart);
            int32_t best = -1;
            double bestCloseness = 0;
            // The plain loop keeps the scan in its first form, the one the
            // lanes' build is tested against.
            auto plainScan = [&](const auto& at) {
                bool started = false;
                for (; position < count; ++position) {
                    const auto& partial = at(position);
                    if (partial.pitch <= p - 1 && partial.frequency <= e - kCloseHz) continue;
                    if (!started) {
                        started = true;
                        scanStart = position;
                    }
                    if (partial.pitch >= p + 1 && partial.frequency >= e + kCloseHz) break;
                    if (std::abs(int32_t(partial.balance) - balance) > kBalanceSpread) continue;
                    const double c =
                        PitchCloseness(p, partial.pitch, static_cast<float>(e), partial.frequency);
                    if (best < 0 || c > bestCloseness) {
                        best = order[position];
                        bestCloseness = c;
                    }
                }
            };
            if (ordered)
                plainScan([&](uint32_t at) -> const OrderedPartial& { return ordered[at]; });
            else
                plainScan([&](uint32_t at) -> const FramePartial& { return partials[order[at]]; });
            if (best < 0) continue;
            indices[k - 1] = best;
            closeness[k - 1] = bestCloseness;
        }
    }
    // The last harmonic matched: indices start as -1 and are written for
    // matches alone.
    int32_t lastMatched = harmonics;
    while (lastMatched > 0 && indices[lastMatched - 1] < 0) --lastMatched;
    *harmonicCount = static_cast<uint32_t>(lastMatched);
    uint32_t pitched = std::max(harmonics, 1);
    for (int k = int(pitched) + 1; everyPitch && k <= kMaxHarmonics; ++k) {
        const double e = HarmonicFrequency(f0, inharmonicity, k);
        if (e > kHighestHarmonicHz || !std::isfinite(e)) break;
        pitches[k - 1] = PitchOf(e);
        pitched = uint32_t(k);
    }

    // Harmonics that matched the same partial share it: harmonics k .. end - 1.
    auto shareRun = [&](int k, int end) {
        const FramePartial& partial = partials[indices[k]];
        auto factor = [&](double scale, double* sum, double* reach) {
            double above = 0, below = 0;
            *sum = 0;
            for (int m = k; m < end; ++m) {
                const double c =
                    Closeness(pitches[m], partial.pitch, static_cast<float>(expected[m]),
                              partial.frequency, scale);
                *sum += c;
                if (pitches[m] >= partial.pitch)
                    above = std::max(above, c);
                else
                    below = std::max(below, c);
            }
            *reach = above + below;
            return *sum > 0 ? std::min(*reach, 1.0) / *sum : 0.0;
        };
        double sum = 0, strictSum = 0, reach = 0, strictReach = 0;
        double v = factor(1.0, &sum, &reach);
        // Where the plain values reach 1 the factor is 1 / sum, the bound
        // below, which no stricter factor can move.
        const bool bounded = Lanes && sum > 0 && reach >= 1;
        if (v < 1 && !bounded) v = std::max(v, factor(0.625, &strictSum, &strictReach));
        // The stricter factor scales the plain closeness values: keep the
        // run's shares within the partial's weight.
        if (sum > 0) v = std::min(v, 1.0 / sum);
        for (int m = k; m < end; ++m) {
            shares[m] = v * closeness[m];
            if constexpr (!Lanes) amplitudes[m] = v * closeness[m] * partial.weight;
        }
    };
    if constexpr (Lanes) {
        // The scan took each harmonic as alone; the runs' links say where not.
        while (runLinks) {
            const int k = std::countr_zero(runLinks);
            const int links = std::countr_one(runLinks >> k);
            shareRun(k, k + links + 1);
            runLinks &= ~(((uint64_t(1) << links) - 1) << k);
        }
        // Each amplitude is its share of the partial's weight: the weights,
        // far apart in the partials, are read together here.
        AmplitudesLanes(partials, indices, shares, harmonics, amplitudes);
        return pitched;
    }
    for (int k = 0; k < harmonics;) {
        if (indices[k] < 0) {
            ++k;
            continue;
        }
        int end = k + 1;
        while (end < harmonics && indices[end] == indices[k]) ++end;
        if (end == k + 1)
            takeAlone(k);
        else
            shareRun(k, end);
        k = end;
    }
    return pitched;
}

MELVANTA_TARGET_AVX2_BEGIN
// Not vectorised: a run's writes are two or three harmonics, below what the
// vector loop's overlap checks cost.  The pitches' copy stays as written, not
// a string move.
[[gnu::optimize("no-tree-vectorize", "no-tree-loop-distribute-patterns")]] uint32_t
CollectWithLanes(const FramePartial* partials, AnalysisContext* context, uint32_t count,
                 double amplitudes[kMaxHarmonics], float pitches[kMaxHarmonics],
                 int32_t indices[kMaxHarmonics], double shares[kMaxHarmonics], float f0,
                 float inharmonicity, int16_t balance, uint32_t* harmonicCount, bool everyPitch) {
    return CollectSeries<true>(partials, context, count, amplitudes, pitches, indices, shares, f0,
                               inharmonicity, balance, harmonicCount, everyPitch);
}
MELVANTA_TARGET_END

uint32_t CollectPlain(const FramePartial* partials, AnalysisContext* context, uint32_t count,
                      double amplitudes[kMaxHarmonics], float pitches[kMaxHarmonics],
                      int32_t indices[kMaxHarmonics], double shares[kMaxHarmonics], float f0,
                      float inharmonicity, int16_t balance, uint32_t* harmonicCount,
                      bool everyPitch) {
    return CollectSeries<false>(partials, context, count, amplitudes, pitches, indices, shares, f0,
                                inharmonicity, balance, harmonicCount, everyPitch);
}

uint32_t Collect(const FramePartial* partials, AnalysisContext* context, uint32_t count,
                 double amplitudes[kMaxHarmonics], float pitches[kMaxHarmonics],
                 int32_t indices[kMaxHarmonics], double shares[kMaxHarmonics], float f0,
                 float inharmonicity, int16_t balance, uint32_t* harmonicCount, bool everyPitch) {
    auto collect = g_seriesLanes ? CollectWithLanes : CollectPlain;
    return collect(partials, context, count, amplitudes, pitches, indices, shares, f0,
                   inharmonicity, balance, harmonicCount, everyPitch);
}

}  // namespace

void CollectHarmonicSeries(const FramePartial* partials, AnalysisContext* context, uint32_t count,
                           double amplitudes[kMaxHarmonics], float pitches[kMaxHarmonics],
                           int32_t indices[kMaxHarmonics], double shares[kMaxHarmonics], float f0,
                           float inharmonicity, int16_t balance, uint32_t* harmonicCount) {
    Collect(partials, context, count, amplitudes, pitches, indices, shares, f0, inharmonicity,
            balance, harmonicCount, true);
}

uint32_t CollectHarmonicMatches(const FramePartial* partials, AnalysisContext* context,
                                uint32_t count, double amplitudes[kMaxHarmonics],
                                float pitches[kMaxHarmonics], int32_t indices[kMaxHarmonics],
                                double shares[kMaxHarmonics], float f0, float inharmonicity,
                                int16_t balance, uint32_t* harmonicCount) {
    return Collect(partials, context, count, amplitudes, pitches, indices, shares, f0,
                   inharmonicity, balance, harmonicCount, false);
}

namespace {

MELVANTA_TARGET_AVX2_BEGIN
// CompleteWithLanes's rounds from harmonic `first` on.
template <bool Inharmonic>
[[gnu::always_inline]] inline void CompleteRounds(__m256d fundamental, __m256d stretch,
                                                  __m256d highest, __m256d high, int32_t first,
                                                  float pitches[kMaxHarmonics]) {
    __m256d numbers = HarmonicNumberLanes(first);
    for (; first <= kMaxHarmonics;
         first += 4, numbers = _mm256_add_pd(numbers, _mm256_set1_pd(4.0))) {
        const __m256d e = FrequencyLanes<Inharmonic>(numbers, fundamental, stretch);
        uint32_t unsure;
        const __m128 pitch = SurePitchLanes(e, &unsure);
        const __m256d kept =
            _mm256_or_pd(_mm256_cmp_pd(e, highest, _CMP_LE_OQ), _mm256_cmp_pd(e, high, _CMP_LT_OQ));
        const uint32_t keptLanes = uint32_t(_mm256_movemask_pd(kept));
        const int32_t lanes = std::min(4, kMaxHarmonics + 1 - first);
        if (lanes == 4 && (unsure & keptLanes) == 0) {
            const __m128 keep = _mm_castsi128_ps(_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(
                _mm256_castpd_si256(kept), _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0))));
            _mm_storeu_ps(pitches + first - 1, _mm_blendv_ps(_mm_set1_ps(255.0f), pitch, keep));
            continue;
        }
        alignas(16) float sure[4];
        alignas(32) double expected[4];
        _mm_store_ps(sure, pitch);
        _mm256_store_pd(expected, e);
        for (int32_t lane = 0; lane < lanes; ++lane)
            pitches[first + lane - 1] = !(keptLanes & (1u << lane)) ? 255.0f
                                        : unsure & (1u << lane)     ? PitchOf(expected[lane])
                                                                    : sure[lane];
    }
}

// CompleteEntryPitches four harmonics a round: a round whose pitches the
// lanes are sure of, or that lie beyond the analysis limit, is stored whole.
void CompleteWithLanes(float f0, float inharmonicity, int32_t first, float pitches[kMaxHarmonics]) {
    const __m256d highest = _mm256_set1_pd(kHighestHarmonicHz);
    const __m256d high = _mm256_set1_pd(double(g_analysisHighHz));
    const __m256d fundamental = _mm256_set1_pd(double(f0));
    const __m256d stretch = _mm256_set1_pd(double(inharmonicity));
    if (inharmonicity > 0)
        CompleteRounds<true>(fundamental, stretch, highest, high, first, pitches);
    else
        CompleteRounds<false>(fundamental, stretch, highest, high, first, pitches);
}

MELVANTA_TARGET_END

}  // namespace

void CompleteEntryPitches(float f0, float inharmonicity, uint32_t from,
                          float pitches[kMaxHarmonics]) {
    const int first = std::max<int>(int(from), 1) + 1;
    if (g_seriesLanes) {
        CompleteWithLanes(f0, inharmonicity, first, pitches);
        return;
    }
    for (int k = first; k <= kMaxHarmonics; ++k) {
        const double e = HarmonicFrequency(f0, inharmonicity, k);
        pitches[k - 1] = e <= kHighestHarmonicHz || e < g_analysisHighHz ? PitchOf(e) : 255.0f;
    }
}

namespace {

MELVANTA_TARGET_AVX2_BEGIN
// Eight entries' pitches a gather, in place of 48 loads 48 bytes apart.
void CopyPitchesWithLanes(const HarmonicHypothesis& hypothesis, float pitches[kMaxHarmonics]) {
    static_assert(sizeof(HarmonicEntry) % sizeof(float) == 0 && kMaxHarmonics % 8 == 0);
    constexpr int32_t kEntryFloats = sizeof(HarmonicEntry) / sizeof(float);
    const __m256i offsets = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                               _mm256_set1_epi32(kEntryFloats));
    const float* first = &hypothesis.harmonics[0].pitch;
    for (int m = 0; m < kMaxHarmonics; m += 8)
        _mm256_storeu_ps(pitches + m, _mm256_i32gather_ps(first + m * kEntryFloats, offsets, 4));
}
MELVANTA_TARGET_END

}  // namespace

void CopyHarmonicPitches(const HarmonicHypothesis& hypothesis, float pitches[kMaxHarmonics]) {
    if (g_seriesLanes) {
        CopyPitchesWithLanes(hypothesis, pitches);
        return;
    }
    for (int m = 0; m < kMaxHarmonics; ++m) pitches[m] = hypothesis.harmonics[m].pitch;
}
