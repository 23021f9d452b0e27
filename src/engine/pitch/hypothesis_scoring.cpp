#include "engine/pitch/hypothesis_scoring.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/internal/engine_math.h"
#include "engine/internal/processor_features.h"
#include "engine/internal/simd_target.h"
#include "engine/partials/partial_measurement.h"
#include "engine/pitch/candidate_search.h"
#include "engine/pitch/harmonic_template.h"
#include "engine/pitch/internal/harmonic_rows.h"
#include "engine/pitch/internal/template_testing.h"
#include "engine/pitch/pitch_operations.h"

namespace {

constexpr double kBackgroundFactor = 5.623413252;  // +15 dB
constexpr int kEvenSweep = 16;                     // harmonics measured when missing

using engine::BalanceClassOf;
using engine::BalancesAgree;

uint32_t WordOfFloat(float value) {
    uint32_t word;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

// The noise map's level at a frequency in the units of a partial's weight.
double BackgroundAt(AnalysisContext* context, int32_t frame, double frequency,
                    int32_t balanceClass) {
    const double scale = g_fftSize * 2 * 0.707;
    if (!(scale > 0)) return 0;
    return SpectralBackgroundAt(context, frame, static_cast<float>(frequency), balanceClass, true) /
           scale;
}

void ScoreByValues(HarmonicHypothesis* hypothesis) {
    double score = 0;
    const int count = std::min<int>(hypothesis->harmonicCount, kMaxHarmonics);
    // One add chain whatever the unrolling: only the loop's own steps go.
#pragma GCC unroll 4
    for (int m = 0; m < count; ++m) score += hypothesis->harmonics[m].value;
    hypothesis->score = static_cast<float>(score);
}

HarmonicHypothesis& AtPosition(CandidateSearchSection& search, uint32_t position) {
    return search.hypotheses[search.hypothesisOrder[position]];
}

uint16_t* MapCells(CandidateSearchSection& search, int32_t partial, int32_t harmonic) {
    return search.partialMap +
           (size_t(partial) * kMaxHarmonics + size_t(harmonic - 1)) * kPartialMapUsers;
}

// The divisors k <= t / 2 of each harmonic number t (none for 0 and 1).
struct ProperDivisors {
    uint8_t count;
    uint8_t values[kMaxHarmonics / 2];
    uint64_t bits;  // bit k - 1 for each
};
struct ProperDivisorTable {
    ProperDivisors of[kMaxHarmonics + 1];
};
constexpr ProperDivisorTable MakeProperDivisors() {
    ProperDivisorTable table{};
    for (int32_t t = 2; t <= kMaxHarmonics; ++t)
        for (int32_t k = 1; k <= t / 2; ++k)
            if (t % k == 0) {
                table.of[t].values[table.of[t].count++] = uint8_t(k);
                table.of[t].bits |= uint64_t(1) << (k - 1);
            }
    return table;
}
constexpr ProperDivisorTable kProperDivisors = MakeProperDivisors();

bool g_resolveLanes = engine::ProcessorHasAvx2();

// Bit m - 1 set where harmonic m's partial lies in the list's first
// `partials`.
uint64_t HarmonicsOnPartials(const HarmonicHypothesis& h, uint32_t partials) {
    uint64_t bits = 0;
    for (int32_t m = 1; m <= kMaxHarmonics; ++m) {
        const int32_t p = h.harmonics[m - 1].partial;
        if (p >= 0 && uint32_t(p) < partials) bits |= uint64_t(1) << (m - 1);
    }
    return bits;
}

static_assert(sizeof(HarmonicEntry) % sizeof(int32_t) == 0 && kMaxHarmonics % 8 == 0);

MELVANTA_TARGET_AVX2_BEGIN
// Eight harmonics' partials a gather: most harmonics have none, and the
// scalar walk mispredicted on nearly every one of them.
// The first kMaxHarmonics / 2 partials go to `firstPartials` as gathered.
uint64_t HarmonicsOnPartialsLanes(const HarmonicHypothesis& h, uint32_t partials,
                                  int32_t* firstPartials) {
    constexpr int32_t kEntryInts = sizeof(HarmonicEntry) / sizeof(int32_t);
    const int32_t* first = &h.harmonics[0].partial;
    const __m256i offsets = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                               _mm256_set1_epi32(kEntryInts));
    const __m256i end = _mm256_set1_epi32(int32_t(partials));
    const __m256i zero = _mm256_setzero_si256();
    uint64_t bits = 0;
    for (int32_t m = 0; m < kMaxHarmonics; m += 8) {
        const __m256i p = _mm256_i32gather_epi32(first + m * kEntryInts, offsets, 4);
        if (m < kMaxHarmonics / 2)
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(firstPartials + m), p);
        const __m256i inside =
            _mm256_andnot_si256(_mm256_cmpgt_epi32(zero, p), _mm256_cmpgt_epi32(end, p));
        bits |= uint64_t(uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(inside)))) << m;
    }
    return bits;
}
MELVANTA_TARGET_END

void SortOrder(CandidateSearchSection& search, bool byScore) {
    const HarmonicHypothesis* table = search.hypotheses;
    std::sort(search.hypothesisOrder, search.hypothesisOrder + search.hypothesisCount,
              [table, byScore](uint16_t a, uint16_t b) {
                  if (byScore && table[a].score != table[b].score)
                      return table[a].score > table[b].score;
                  if (!byScore && table[a].f0 != table[b].f0) return table[a].f0 < table[b].f0;
                  return a < b;
              });
}

// H's own template at one multiple t with what is already explained taken
// off.  It reads neither E nor anything else ExplainByHigher changes but
// `explained`: the higher hypotheses met at one t share it until one of
// them explains something.
struct OwnTemplate {
    const float* pitches;  // H's
    uint32_t steady;       // FramesForSeconds(0.17)
    bool valid;
    // What stays while H is resolved, taken once: its values up to n and,
    // when lifted, their floors from the traced values.  Its reference up to
    // harmonic t reads neither t nor `explained`: taken once per pass.
    bool lifted;
    bool lowReady;
    double values[kMaxHarmonics];
    double floors[kMaxHarmonics];
    double lowReference[kMaxHarmonics];
    double reference[kMaxHarmonics];
    double capped[kMaxHarmonics];
    double sums[kMaxHarmonics];
    // The template's input; it and the reference are 0 from n's block of
    // four on, set once per hypothesis, and the rows are made below it.
    double input[kMaxHarmonics];
    int32_t blocksEnd;
    // The reference's cap sums: the claims' template caps against the same
    // reference.
    TemplateCapSums capSums;
    // Per harmonic below n, what E's partial there must be for the harmonic
    // to be shared: H's partial, or -1 (E's none) where H has none but a
    // value, and -2 (never) where it has neither.
    int32_t shareKeys[kMaxHarmonics];
};

MELVANTA_TARGET_AVX2_BEGIN
// Zeros in a row of kMaxHarmonics from `from` (at most kMaxHarmonics) on,
// four to a store; the block `from` falls in keeps its lanes below `from`.
// A fill becomes a string store or a library call, whose start-up costs
// more than these few stores.
inline void ZeroHarmonicsFrom(double* row, int32_t from) {
    static_assert(kMaxHarmonics == 48);
    const __m256d zero = _mm256_setzero_pd();
    int32_t block = from / 4;
    if (from % 4 != 0) {
        const __m256i lanes =
            _mm256_add_epi64(_mm256_set1_epi64x(4 * block), _mm256_setr_epi64x(0, 1, 2, 3));
        const __m256d below =
            _mm256_castsi256_pd(_mm256_cmpgt_epi64(_mm256_set1_epi64x(from), lanes));
        _mm256_storeu_pd(row + 4 * block, _mm256_and_pd(_mm256_loadu_pd(row + 4 * block), below));
        ++block;
    }
    // A fixed count of tests: a loop from `block` on becomes a library call too.
#pragma GCC unroll 12
    for (int32_t at = 0; at < kMaxHarmonics / 4; ++at)
        if (at >= block) _mm256_storeu_pd(row + 4 * at, zero);
}
MELVANTA_TARGET_END

template <bool Lanes>
[[gnu::always_inline]] inline void ZeroFrom(double* row, int32_t from) {
    if constexpr (Lanes)
        ZeroHarmonicsFrom(row, from);
    else
        std::fill(row + from, row + kMaxHarmonics, 0.0);
}

template <bool Lanes>
[[gnu::always_inline]] inline void PrepareOwnTemplate(const HarmonicHypothesis& h, int32_t n,
                                                      OwnTemplate* own) {
    own->lifted = h.f0 < 50 && h.persistence >= own->steady;
    KeepOddSums(h.templateValues, &own->capSums);
    // Zeros past n keep the walks below at a fixed length.
    for (int32_t j = 0; j < n; ++j) own->values[j] = h.harmonics[j].value;
    ZeroFrom<Lanes>(own->values, n);
    own->blocksEnd = (n + 3) & ~3;
    ZeroFrom<Lanes>(own->input, own->blocksEnd);
    ZeroFrom<Lanes>(own->reference, own->blocksEnd);
    if (own->lifted) {
        for (int32_t j = 0; j < n; ++j) own->floors[j] = 0.5623413252 * h.tracedValues[j];
        ZeroFrom<Lanes>(own->floors, n);
    }
}

MELVANTA_TARGET_AVX2_BEGIN
// The own template's reference: low below t, the input (lifted to its
// floors where given) from t to n, 0 from n on.  In one pass over the row:
// copies of lengths that vary with t went to the library and cost more.
// Every entry of the rows below `end` (n's block end) is read.  The input
// itself, the values less what is explained, is made and stored on the way.
void ReferenceRowLanes(const double* low, const double* values, const double* explained,
                       const double* floors, int32_t t, int32_t n, int32_t end, double* input,
                       double* reference) {
    const __m256i four = _mm256_set1_epi64x(4);
    const __m256i lowEnd = _mm256_set1_epi64x(t), inputEnd = _mm256_set1_epi64x(n);
    __m256i index = _mm256_setr_epi64x(0, 1, 2, 3);
    for (int32_t j = 0; j < end; j += 4, index = _mm256_add_epi64(index, four)) {
        __m256d above = _mm256_sub_pd(_mm256_loadu_pd(values + j), _mm256_loadu_pd(explained + j));
        _mm256_storeu_pd(input + j, above);
        // max(floor, input) is std::max(input, floor): the input unless the
        // floor lies above it.
        if (floors) above = _mm256_max_pd(_mm256_loadu_pd(floors + j), above);
        const __m256d beforeN = _mm256_castsi256_pd(_mm256_cmpgt_epi64(inputEnd, index));
        const __m256d beforeT = _mm256_castsi256_pd(_mm256_cmpgt_epi64(lowEnd, index));
        const __m256d row =
            _mm256_blendv_pd(_mm256_and_pd(above, beforeN), _mm256_loadu_pd(low + j), beforeT);
        _mm256_storeu_pd(reference + j, row);
    }
}
MELVANTA_TARGET_END

template <bool Lanes>
[[gnu::always_inline]] inline void MakeOwnTemplate(HarmonicHypothesis& h, int32_t t, int32_t n,
                                                   const double* explainedFirst,
                                                   const double explained[kMaxHarmonics],
                                                   const FramePartial* partials, OwnTemplate* own) {
    const bool lifted = own->lifted;
    if (!own->lowReady) {
        for (int32_t j = 0; j < n; ++j) {
            const double value = own->values[j];
            const double v = explainedFirst ? std::max(value - explainedFirst[j], 0.0) : value;
            double low = std::min(v, h.harmonics[j].detunedShare);
            if (lifted) low = std::max(low, own->floors[j]);
            own->lowReference[j] = low;
        }
        ZeroFrom<Lanes>(own->lowReference, n);
        own->lowReady = true;
    }
    // Nothing of the input at or above n is read: the template's count is n
    // (H's harmonics above it are 0 and would end its last positive there).
    // Past n's block both rows are 0 (explained too) and stay as set.
    double* input = own->input;
    // The claims' template reads the reference beyond n, where it is 0.
    double* reference = own->reference;
    if constexpr (Lanes) {
        ReferenceRowLanes(own->lowReference, own->values, explained, lifted ? own->floors : nullptr,
                          t, n, own->blocksEnd, input, reference);
    } else {
        for (int32_t j = 0; j < own->blocksEnd; ++j) input[j] = own->values[j] - explained[j];
        std::copy(own->lowReference, own->lowReference + t, reference);
        if (lifted)
            for (int32_t j = t; j < n; ++j) reference[j] = std::max(input[j], own->floors[j]);
        else
            std::copy(input + t, input + n, reference + t);
        std::fill(reference + n, reference + kMaxHarmonics, 0.0);
    }
    ScoreHarmonicTemplateKeepingSums(input, own->capped, h.f0, h.inharmonicity, own->pitches,
                                     h.templateValues, uint32_t(n), h.templateCache, &h, partials,
                                     false, reference, own->sums, 2, kMaxHarmonics, &own->capSums);
    own->valid = true;
}

// Whether the claims' template, ending where the own one did, is sure to
// hold a claim's `held` at its index: it can only raise its capped value
// there.  Then max(held - recapped, 0) is +0 whatever it holds; not so for
// a held of -0 against a recapped +0, which gives -0.
bool HeldUnderCap(double held, double withClaim, int32_t at, const TemplateCapSums& capSums) {
    if (std::signbit(held) && held == 0) return false;
    return at < capSums.end ? held <= capSums.values[at] && withClaim >= held : held <= 0;
}

// Lanes of four claims m .. m + 3 (HarmonicEntry's fields as gather
// indexes), each lane the scalar operations in their order.
static_assert(sizeof(HarmonicEntry) % sizeof(double) == 0);
constexpr int32_t kEntryFloats = sizeof(HarmonicEntry) / sizeof(float);
constexpr int32_t kEntryDoubles = sizeof(HarmonicEntry) / sizeof(double);

MELVANTA_TARGET_AVX2_BEGIN
// HarmonicFrequency of the harmonic numbers in four lanes, rounded to float
// and back, as the closeness reads it.
__m256d LaneHarmonicFrequencies(float f0, float inharmonicity, __m256d numbers) {
    __m256d e = _mm256_mul_pd(numbers, _mm256_set1_pd(double(f0)));
    if (double(inharmonicity) > 0) {
        const __m256d one = _mm256_set1_pd(1.0);
        const __m256d squares = _mm256_sub_pd(_mm256_mul_pd(numbers, numbers), one);
        e = _mm256_mul_pd(
            e, _mm256_add_pd(one, _mm256_mul_pd(_mm256_set1_pd(double(inharmonicity)), squares)));
    }
    return _mm256_cvtps_pd(_mm256_cvtpd_ps(e));
}

// The lanes of claims m .. m + 3 in a round over claims 1 .. claims: their
// numbers, which of them are claims, and their harmonics' places m t - 1.
struct ClaimRound {
    __m128i numbers, valid32;
    __m256d valid;
    __m128i at;
};

[[gnu::always_inline]] inline ClaimRound MakeClaimRound(int32_t m, int32_t claims, int32_t t) {
    const __m128i numbers = _mm_add_epi32(_mm_set1_epi32(m), _mm_set_epi32(3, 2, 1, 0));
    const __m128i valid32 = _mm_cmpgt_epi32(_mm_set1_epi32(claims + 1), numbers);
    return {numbers, valid32, _mm256_castsi256_pd(_mm256_cvtepi32_epi64(valid32)),
            _mm_sub_epi32(_mm_mullo_epi32(numbers, _mm_set1_epi32(t)), _mm_set1_epi32(1))};
}

// closeness[m] and claim[m] of ExplainByHigher's claims for m = 1 ..
// claims, four a round, each lane the scalar operations in their order;
// lanes past claims read nothing, and the rows take four entries past
// claims.  Returns bit m - 1 for each claim whose value is not 0.
uint64_t ClaimRowLanes(const HarmonicHypothesis& h, const HarmonicHypothesis& e, int32_t t,
                       int32_t claims, bool steadyHigh, double* closeness, double* claim) {
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d signless = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
    const __m256d limit = _mm256_set1_pd(double(kCloseFrequencyLimitHz));
    const __m256d factor = _mm256_set1_pd((t == 2 && h.f0 <= 560) ? 0.316227766 : 1.0);
    const float* hPitches = &h.harmonics[0].pitch;
    const float* ePitches = &e.harmonics[0].pitch;
    const double* eValues = &e.harmonics[0].value;
    uint64_t claimed = 0;
    for (int32_t m = 1; m <= claims; m += 4) {
        const auto [numbers, valid32, valid, at] = MakeClaimRound(m, claims, t);
        const __m128i before = _mm_sub_epi32(numbers, _mm_set1_epi32(1));
        const __m256d mv = _mm256_cvtepi32_pd(numbers);
        const __m256d hPitch = _mm256_cvtps_pd(_mm_mask_i32gather_ps(
            _mm_setzero_ps(), hPitches, _mm_mullo_epi32(at, _mm_set1_epi32(kEntryFloats)),
            _mm_castsi128_ps(valid32), 4));
        const __m256d ePitch = _mm256_cvtps_pd(_mm_mask_i32gather_ps(
            _mm_setzero_ps(), ePitches, _mm_mullo_epi32(before, _mm_set1_epi32(kEntryFloats)),
            _mm_castsi128_ps(valid32), 4));
        const __m256d hFrequency = LaneHarmonicFrequencies(
            h.f0, h.inharmonicity, _mm256_cvtepi32_pd(_mm_mullo_epi32(numbers, _mm_set1_epi32(t))));
        // PitchCloseness(hPitch, ePitch, hFrequency, eFrequency).
        const __m256d distance = _mm256_and_pd(_mm256_sub_pd(hPitch, ePitch), signless);
        // Only a harmonic below the close frequency limit takes its cap from
        // the frequencies, and from 87.5 Hz up no claim's lies there: the
        // division's latency is not waited for.
        __m256d cap = one;
        const __m256d low = _mm256_cmp_pd(hFrequency, limit, _CMP_LT_OQ);
        if (_mm256_movemask_pd(low)) {
            const __m256d eFrequency = LaneHarmonicFrequencies(e.f0, e.inharmonicity, mv);
            const __m256d near = _mm256_min_pd(
                _mm256_div_pd(_mm256_and_pd(_mm256_sub_pd(eFrequency, hFrequency), signless),
                              _mm256_set1_pd(10.1)),
                one);
            cap = _mm256_blendv_pd(one, near, low);
        }
        const __m256d close = _mm256_sub_pd(one, _mm256_min_pd(cap, distance));
        __m256d value = _mm256_mask_i32gather_pd(
            _mm256_setzero_pd(), eValues, _mm_mullo_epi32(before, _mm_set1_epi32(kEntryDoubles)),
            valid, 8);
        if (steadyHigh) {
            // Every claim for t above 2, the first alone for t = 2.
            const __m256d lifted =
                t > 2
                    ? valid
                    : _mm256_and_pd(
                          valid, _mm256_castsi256_pd(_mm256_setr_epi64x(m == 1 ? -1 : 0, 0, 0, 0)));
            const __m256d traced =
                _mm256_maskload_pd(e.tracedValues + (m - 1), _mm256_castpd_si256(valid));
            value = _mm256_blendv_pd(value, _mm256_max_pd(_mm256_mul_pd(factor, traced), value),
                                     lifted);
        }
        _mm256_storeu_pd(closeness + m, close);
        _mm256_storeu_pd(claim + m, value);
        const __m256d zero = _mm256_cmp_pd(value, _mm256_setzero_pd(), _CMP_EQ_OQ);
        claimed |= uint64_t(uint32_t(_mm256_movemask_pd(_mm256_andnot_pd(zero, valid)))) << (m - 1);
    }
    return claimed;
}

// The claims loop of ExplainByHigher over the rows ClaimRowLanes made, four
// claims a round: withClaims[m t - 1] for m = 1 .. claims.  Lanes past
// claims store to withClaims' spare entry past kMaxHarmonics.  Returns
// m t of the last m whose withClaims[m t - 1] lies at or past n and above 0,
// or 0 where none does; *underCap as HeldUnderCap has it for every claim.
int32_t ClaimLanes(int32_t t, int32_t claims, int32_t n, const TemplateCapSums& capSums,
                   const double* closeness, const double* claim, double* withClaims,
                   bool* underCap) {
    const __m128i capEnd = _mm_set1_epi32(capSums.end);
    const __m256i negativeZero = _mm256_set1_epi64x(std::numeric_limits<int64_t>::min());
    int32_t last = 0;
    bool under = true;
    for (int32_t m = 1; m <= claims; m += 4) {
        const auto [numbers, valid32, valid, at] = MakeClaimRound(m, claims, t);
        const __m256d close = _mm256_loadu_pd(closeness + m);
        const __m256d value = _mm256_loadu_pd(claim + m);
        const __m256d held = _mm256_mul_pd(close, value);
        const __m256d raisedLanes = _mm256_max_pd(
            held, _mm256_mask_i32gather_pd(_mm256_setzero_pd(), withClaims, at, valid, 8));
        alignas(32) double raised[4];
        _mm256_store_pd(raised, raisedLanes);
        // Lanes past claims store to the spare entry past the row: a loop
        // over the valid lanes mispredicted at every row's end.
        alignas(16) int32_t places[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(places),
                        _mm_blendv_epi8(_mm_set1_epi32(kMaxHarmonics), at, valid32));
        for (int32_t l = 0; l < 4; ++l) withClaims[places[l]] = raised[l];
        const __m256d pastN =
            _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_cmpgt_epi32(at, _mm_set1_epi32(n - 1))));
        const int positive = _mm256_movemask_pd(
            _mm256_and_pd(_mm256_and_pd(valid, pastN),
                          _mm256_cmp_pd(raisedLanes, _mm256_setzero_pd(), _CMP_GT_OQ)));
        if (positive) last = (m + 31 - std::countl_zero(uint32_t(positive))) * t;
        // HeldUnderCap, lane by lane, until a claim is not.
        if (!under) continue;
        const __m256d belowEnd =
            _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_cmpgt_epi32(capEnd, at)));
        const __m256d sum = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), capSums.values, at,
                                                     _mm256_and_pd(valid, belowEnd), 8);
        const __m256d inside = _mm256_and_pd(_mm256_cmp_pd(held, sum, _CMP_LE_OQ),
                                             _mm256_cmp_pd(raisedLanes, held, _CMP_GE_OQ));
        const __m256d outside = _mm256_cmp_pd(held, _mm256_setzero_pd(), _CMP_LE_OQ);
        const __m256d signedZero =
            _mm256_castsi256_pd(_mm256_cmpeq_epi64(_mm256_castpd_si256(held), negativeZero));
        const int ok = _mm256_movemask_pd(
            _mm256_andnot_pd(signedZero, _mm256_blendv_pd(outside, inside, belowEnd)));
        const int validBits = _mm256_movemask_pd(valid);
        under = (ok & validBits) == validBits;
    }
    *underCap = under;
    return last;
}

// The left amounts and the room terms of claims 1 .. claims, four a round;
// with no recapped row every claim is held (HeldUnderCap).  Also each
// claim's own share of its room, which reads neither sum: its division is
// off the path through them.
void LeftLanes(const double* closeness, const double* claim, const double* recapped,
               const double* sums, int32_t t, int32_t claims, double* left, double* roomTerms,
               double* owns) {
    const __m256d one = _mm256_set1_pd(1.0);
    for (int32_t m = 1; m <= claims; m += 4) {
        const auto [numbers, valid32, valid, at] = MakeClaimRound(m, claims, t);
        const __m256d close = _mm256_loadu_pd(closeness + m);
        const __m256d value = _mm256_loadu_pd(claim + m);
        const __m256d held = _mm256_mul_pd(close, value);
        __m256d unheld = _mm256_setzero_pd();
        if (recapped) {
            const __m256d again =
                _mm256_mask_i32gather_pd(_mm256_setzero_pd(), recapped, at, valid, 8);
            unheld = _mm256_max_pd(_mm256_setzero_pd(), _mm256_sub_pd(held, again));
        }
        const __m256d room = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), sums, at, valid, 8);
        const __m256d leftLanes =
            _mm256_add_pd(unheld, _mm256_mul_pd(_mm256_sub_pd(one, close), value));
        const __m256d product = _mm256_mul_pd(close, room);
        _mm256_storeu_pd(left + m, leftLanes);
        _mm256_storeu_pd(roomTerms + m, product);
        // product != 0 ? std::min(left / product, 1.0) : 1.0; lanes past
        // claims divide 0 by 1.
        const __m256d divisor = _mm256_blendv_pd(one, product, valid);
        const __m256d share =
            _mm256_min_pd(one, _mm256_div_pd(_mm256_and_pd(leftLanes, valid), divisor));
        const __m256d nonzero = _mm256_cmp_pd(product, _mm256_setzero_pd(), _CMP_NEQ_UQ);
        _mm256_storeu_pd(owns + m, _mm256_blendv_pd(one, share, nonzero));
    }
}

// ExplainByHigher's shared harmonics, eight multiples a round: E's first
// partials (any below 0 taken as -1) against H's share keys.
uint64_t SharedLanes(const int32_t* shareKeys, const int32_t* theirs, int32_t t, int32_t n) {
    const int32_t last = n / t;
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i none = _mm256_set1_epi32(-1);
    uint64_t shared = 0;
    for (int32_t m = 1; m <= last; m += 8) {
        const __m256i numbers =
            _mm256_add_epi32(_mm256_set1_epi32(m), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
        const __m256i valid = _mm256_cmpgt_epi32(_mm256_set1_epi32(last + 1), numbers);
        const __m256i at = _mm256_sub_epi32(_mm256_mullo_epi32(numbers, _mm256_set1_epi32(t)), one);
        const __m256i mine =
            _mm256_mask_i32gather_epi32(_mm256_setzero_si256(), shareKeys, at, valid, 4);
        // Entries past last are read but masked off (last is at most
        // kMaxHarmonics / 2).
        const __m256i their = _mm256_max_epi32(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(theirs + (m - 1))), none);
        const __m256i same = _mm256_and_si256(valid, _mm256_cmpeq_epi32(mine, their));
        shared |= uint64_t(uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(same)))) << (m - 1);
    }
    return shared;
}

// H's share keys below n, eight a round (whole rounds: the keys past n are
// never read): its partial, or -1 where it has none but a value (from
// `values`, its values row), -2 where it has neither.
void ShareKeysLanes(const HarmonicHypothesis& h, const double* values, int32_t n,
                    int32_t* shareKeys) {
    constexpr int32_t kEntryInts = sizeof(HarmonicEntry) / sizeof(int32_t);
    const int32_t* first = &h.harmonics[0].partial;
    const __m256i offsets = _mm256_mullo_epi32(_mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7),
                                               _mm256_set1_epi32(kEntryInts));
    const __m256i order = _mm256_setr_epi32(0, 1, 4, 5, 2, 3, 6, 7);
    for (int32_t j = 0; j < n; j += 8) {
        const __m256i partial = _mm256_i32gather_epi32(first + j * kEntryInts, offsets, 4);
        // value != 0 for the eight, each lane's 64-bit mask narrowed to 32.
        const __m256i low = _mm256_castpd_si256(
            _mm256_cmp_pd(_mm256_loadu_pd(values + j), _mm256_setzero_pd(), _CMP_NEQ_UQ));
        const __m256i high = _mm256_castpd_si256(
            _mm256_cmp_pd(_mm256_loadu_pd(values + j + 4), _mm256_setzero_pd(), _CMP_NEQ_UQ));
        const __m256i valued = _mm256_permutevar8x32_epi32(
            _mm256_castps_si256(
                _mm256_shuffle_ps(_mm256_castsi256_ps(low), _mm256_castsi256_ps(high), 0x88)),
            order);
        // -2, raised to -1 where valued; the partial where it is not below 0.
        const __m256i none = _mm256_sub_epi32(_mm256_set1_epi32(-2), valued);
        const __m256i key = _mm256_castps_si256(_mm256_blendv_ps(
            _mm256_castsi256_ps(partial), _mm256_castsi256_ps(none), _mm256_castsi256_ps(partial)));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(shareKeys + j), key);
    }
}

MELVANTA_TARGET_END

// Per harmonic number, the last of E's values (and of its traced values)
// whose bits are not all 0; kMaxHarmonics where not known.
struct ClaimEnds {
    uint8_t value;
    uint8_t traced;
};
constexpr ClaimEnds kUnknownClaimEnds{kMaxHarmonics, kMaxHarmonics};

// What one meeting's claims give in the resolve's first pass that its second
// pass would make again the same: they read neither `explained` nor the own
// template.
struct KeptClaims {
    bool sharedMade;  // shared, claimed and the claims' rows made
    uint64_t shared;
    uint64_t claimed;  // of the shared harmonics, those E claims anything of
    double closeness[kMaxHarmonics + 4], claim[kMaxHarmonics + 4];
};

// The claims of one higher hypothesis E on H's harmonics m x t against H's
// own template, and the amounts of those harmonics H cannot hold.
template <bool Lanes>
[[gnu::always_inline]] inline void ExplainByHigher(
    HarmonicHypothesis& h, const HarmonicHypothesis& e, int32_t t, int32_t n,
    const double* explainedFirst, double explained[kMaxHarmonics], const FramePartial* partials,
    OwnTemplate* ownTemplate, ClaimEnds ends, KeptClaims* kept, const int32_t* ePartials) {
    // Only a harmonic H shares with E can be explained (bit m - 1 here for
    // harmonic m t); with none shared the templates below would change
    // nothing, and they are most of the search's cost here.
    uint64_t shared = 0;
    const bool firstCall = Lanes && !kept->sharedMade;
    if constexpr (Lanes) {
        if (firstCall) {
            kept->shared = SharedLanes(ownTemplate->shareKeys, ePartials, t, n);
            kept->sharedMade = true;
        }
        shared = kept->shared;
    } else {
        for (int32_t m = 1; m <= kMaxHarmonics / t && m * t <= n; ++m) {
            const HarmonicEntry& mine = h.harmonics[m * t - 1];
            const int32_t theirs = e.harmonics[m - 1].partial;
            if ((mine.partial >= 0 && mine.partial == theirs) ||
                (mine.partial < 0 && theirs < 0 && mine.value != 0))
                shared |= uint64_t(1) << (m - 1);
        }
    }
    const bool steadyHigh = e.f0 > 560 && e.persistence >= ownTemplate->steady;
    const double factor = (t == 2 && h.f0 <= 560) ? 0.316227766 : 1.0;
    int32_t claims = kMaxHarmonics / t;
    // A claim past n whose value's bits are all 0 holds +0: it raises no
    // withClaims entry (0 past n), leaves the cap test as it is, and adds +0
    // to the left and room sums.  The lanes stop after the last claim that
    // is not, or at n (past every shared harmonic).
    if constexpr (Lanes) {
        const int32_t lifted = steadyHigh ? (t > 2 ? ends.traced : 1) : 0;
        claims = std::min(claims, std::max<int32_t>(n / t, std::max<int32_t>(ends.value, lifted)));
    }
    // Entries 1 .. claims are written before they are read; clearing the
    // whole arrays cost more than the rest of this loop.  The lanes write
    // up to three entries past claims.
    double closenessRow[kMaxHarmonics + 4], claimRow[kMaxHarmonics + 4];
    double* closeness = Lanes ? kept->closeness : closenessRow;
    double* claim = Lanes ? kept->claim : claimRow;
    // A shared harmonic E claims nothing of, or one whose value is already
    // explained in full, keeps its explained amount whatever the templates
    // give: with none left open they are not made.  The claims themselves
    // read neither, and the lanes make them first: their values tell which
    // shared harmonics E claims anything of.
    uint64_t open = shared;
    if constexpr (Lanes) {
        open = 0;
        if (firstCall) {
            // With nothing shared, nothing is open in either pass.
            kept->claimed =
                shared ? shared & ClaimRowLanes(h, e, t, claims, steadyHigh, closeness, claim) : 0;
        }
        for (uint64_t bits = kept->claimed; bits; bits &= bits - 1) {
            const int32_t at = (std::countr_zero(bits) + 1) * t - 1;
            if (!(h.harmonics[at].value <= explained[at])) open |= bits & -bits;
        }
        if (!open) return;
    }
    if (!ownTemplate->valid)
        MakeOwnTemplate<Lanes>(h, t, n, explainedFirst, explained, partials, ownTemplate);
    const double* capped = ownTemplate->capped;
    const double* sums = ownTemplate->sums;
    const double* reference = ownTemplate->reference;
    const float* pitches = ownTemplate->pitches;
    double withClaims[kMaxHarmonics + 1];  // the lanes' spare entry past the row
    // The own template is 0 from n on: past n only a claim can be positive,
    // and the template below need not look beyond the last that is.
    int32_t count = n;
    const TemplateCapSums& capSums = ownTemplate->capSums;
    bool underCap = true;
    if constexpr (Lanes) {
        engine::CopyHarmonicRow(capped, withClaims);
        // The last claim above 0 past n, as the loop below finds it.
        const int32_t last =
            ClaimLanes(t, claims, n, capSums, closeness, claim, withClaims, &underCap);
        if (last > 0) count = last;
    } else {
        std::copy(capped, capped + kMaxHarmonics, withClaims);
        for (int32_t m = 1; m <= claims; ++m) {
            const int32_t at = m * t - 1;
            closeness[m] =
                PitchCloseness(h.harmonics[at].pitch, e.harmonics[m - 1].pitch,
                               static_cast<float>(HarmonicFrequency(h.f0, h.inharmonicity, m * t)),
                               static_cast<float>(HarmonicFrequency(e.f0, e.inharmonicity, m)));
            claim[m] = e.harmonics[m - 1].value;
            if ((t > 2 || m == 1) && steadyHigh)
                claim[m] = std::max(claim[m], factor * e.tracedValues[m - 1]);
            const double held = closeness[m] * claim[m];
            withClaims[at] = std::max(withClaims[at], held);
            underCap = underCap && HeldUnderCap(held, withClaims[at], at, capSums);
            if (at >= count && withClaims[at] > 0) count = at + 1;
        }
    }
    // With every claim held under the cap the left amounts do not read the
    // claims' template: it is made only when one is not.
    double recappedRow[kMaxHarmonics];
    const double* recapped = nullptr;
    if (!underCap || TemplateEnd(withClaims, uint32_t(count)) != capSums.end) {
        ScoreHarmonicTemplateWithSums(withClaims, recappedRow, h.f0, h.inharmonicity, pitches,
                                      h.templateValues, uint32_t(count), h.templateCache, &h,
                                      partials, false, reference, nullptr, 2, kMaxHarmonics,
                                      capSums);
        recapped = recappedRow;
    }
    double left[kMaxHarmonics + 4], owns[kMaxHarmonics + 4];
    double leftSum = 0, room = 0;
    if constexpr (Lanes) {
        double roomTerms[kMaxHarmonics + 4];
        LeftLanes(closeness, claim, recapped, sums, t, claims, left, roomTerms, owns);
        for (int32_t m = 1; m <= claims; ++m) {
            leftSum += left[m];
            room += roomTerms[m];
        }
    } else {
        for (int32_t m = 1; m <= claims; ++m) {
            const int32_t at = m * t - 1;
            const double held = closeness[m] * claim[m];
            const double unheld = recapped ? std::max(held - recapped[at], 0.0) : 0.0;
            left[m] = unheld + (1 - closeness[m]) * claim[m];
            leftSum += left[m];
            room += closeness[m] * sums[at];
        }
    }
    if (!(leftSum > 0)) return;
    const double overall = room != 0 ? std::min(leftSum / room, 1.0) : 1.0;
    for (; open; open &= open - 1) {
        const int32_t m = std::countr_zero(open) + 1;
        if (claim[m] == 0) continue;
        const int32_t at = m * t - 1;
        double own;
        if constexpr (Lanes) {
            own = owns[m];
        } else {
            const double product = closeness[m] * sums[at];
            own = product != 0 ? std::min(left[m] / product, 1.0) : 1.0;
        }
        const double amount = closeness[m] * claim[m] * (4.0 / 3.0 * overall + own) / (7.0 / 3.0);
        if (amount == 0) continue;
        const HarmonicEntry& mine = h.harmonics[at];
        const double before = explained[at];
        explained[at] =
            std::max(explained[at],
                     std::min(mine.value, std::max(amount - (mine.amplitude - mine.value), 0.0)));
        if (std::memcmp(&before, &explained[at], sizeof before) != 0) ownTemplate->valid = false;
    }
}

// The cell groups a scoring's map uses, as offsets into the map, kept from
// its building for its clearing.
thread_local std::vector<uint32_t> t_usedCells;
// Per partial, bit m - 1 where some cell of harmonic m is in use: the table
// is small and nearly every cell group a resolve would look at is free.
thread_local uint64_t t_usedHarmonics[kMaxFramePartials];
// Per table position, its first kMaxHarmonics / 2 partials side by side, as
// the lanes' map building gathered them: the shared harmonics compare them
// where a gather reached across as many cache lines of the entries.
thread_local int32_t t_firstPartials[kMaxHypotheses][kMaxHarmonics / 2];

}  // namespace

void BuildPartialMap(AnalysisContext* context, uint32_t partialCount) {
    CandidateSearchSection& search = context->search;
    const uint32_t partials = std::min<uint32_t>(partialCount, kMaxFramePartials);
    std::vector<uint32_t>& used = t_usedCells;
    uint64_t* usedHarmonics = t_usedHarmonics;
    used.clear();
    for (uint16_t position = 0; position < search.hypothesisCount; ++position) {
        const HarmonicHypothesis& hypothesis = AtPosition(search, position);
        uint64_t bits = g_resolveLanes ? HarmonicsOnPartialsLanes(hypothesis, partials,
                                                                  t_firstPartials[position])
                                       : HarmonicsOnPartials(hypothesis, partials);
        for (; bits; bits &= bits - 1) {
            const int32_t m = std::countr_zero(bits) + 1;
            const int32_t partial = hypothesis.harmonics[m - 1].partial;
            uint16_t* cells = MapCells(search, partial, m);
            used.push_back(uint32_t(cells - search.partialMap));
            usedHarmonics[partial] |= uint64_t(1) << (m - 1);
            for (int i = 0; i < kPartialMapUsers; ++i)
                if (cells[i] == kPartialMapFree) {
                    cells[i] = position;
                    break;
                }
        }
    }
}

void ClearPartialMap(AnalysisContext* context) {
    CandidateSearchSection& search = context->search;
    uint64_t* usedHarmonics = t_usedHarmonics;
    for (uint32_t offset : t_usedCells) {
        std::fill(search.partialMap + offset, search.partialMap + offset + kPartialMapUsers,
                  kPartialMapFree);
        usedHarmonics[offset / (kMaxHarmonics * kPartialMapUsers)] = 0;
    }
}

namespace {

bool g_pruneLanes = engine::ProcessorHasAvx2();

// Prunes the order's entries from position `from` on that are not pruned yet
// and coincide with an earlier entry's pitch and f0, as PitchesCoincide(pitch,
// f0, pitches[j], f0s[j], 0.5, 6.0), four at a time in doubles (a float's
// difference in doubles is the scalar one); the rest one by one.  A pruned
// entry's f0 becomes 0 in the rows and in the table.
__attribute__((target("avx2"))) void PruneAfterWithLanes(CandidateSearchSection& search,
                                                         uint16_t from, uint16_t count, float pitch,
                                                         float f0, float* f0s,
                                                         const float* pitches) {
    const __m256d pitchA = _mm256_set1_pd(double(pitch));
    const __m256d f0A = _mm256_set1_pd(double(f0));
    uint16_t j = from;
    for (; j + 4 <= count; j += 4) {
        const __m256d pitchB = _mm256_cvtps_pd(_mm_loadu_ps(pitches + j));
        const __m256d f0B = _mm256_cvtps_pd(_mm_loadu_ps(f0s + j));
        const __m256d aHigher = _mm256_cmp_pd(pitchA, pitchB, _CMP_GE_OQ);
        const __m256d pitchDifference =
            _mm256_blendv_pd(_mm256_sub_pd(pitchB, pitchA), _mm256_sub_pd(pitchA, pitchB), aHigher);
        const __m256d f0Difference =
            _mm256_blendv_pd(_mm256_sub_pd(f0B, f0A), _mm256_sub_pd(f0A, f0B), aHigher);
        const __m256d coincide =
            _mm256_or_pd(_mm256_cmp_pd(pitchDifference, _mm256_set1_pd(0.5), _CMP_LT_OQ),
                         _mm256_cmp_pd(f0Difference, _mm256_set1_pd(6.0), _CMP_LT_OQ));
        // Unordered counts as open, as "f0 == 0" is false for a NaN.
        const __m256d open = _mm256_cmp_pd(f0B, _mm256_setzero_pd(), _CMP_NEQ_UQ);
        for (uint32_t bits = uint32_t(_mm256_movemask_pd(_mm256_and_pd(coincide, open))); bits != 0;
             bits &= bits - 1) {
            const uint16_t at = uint16_t(j + std::countr_zero(bits));
            f0s[at] = 0;
            AtPosition(search, at).f0 = 0;
        }
    }
    for (; j < count; ++j) {
        if (f0s[j] == 0 || !PitchesCoincide(pitch, f0, pitches[j], f0s[j], 0.5, 6.0)) continue;
        f0s[j] = 0;
        AtPosition(search, j).f0 = 0;
    }
}

}  // namespace

namespace engine::testing {
void UsePlainPruning(bool plain) {
    g_pruneLanes = !plain && engine::ProcessorHasAvx2();
}
}  // namespace engine::testing

void PruneNearDuplicateHypotheses(AnalysisContext* context) {
    CandidateSearchSection& search = context->search;
    const uint16_t count = std::min<uint16_t>(search.hypothesisCount, kMaxHypotheses);
    // Every pair reads the same three fields of entries 8.5 kB apart: they
    // are read once, in order, and a pruned entry is marked in both places.
    float f0s[kMaxHypotheses], pitches[kMaxHypotheses];
    int16_t balances[kMaxHypotheses];
    for (uint16_t i = 0; i < count; ++i) {
        const HarmonicHypothesis& h = AtPosition(search, i);
        f0s[i] = h.f0;
        pitches[i] = h.harmonics[0].pitch;
        balances[i] = h.balance;
    }
    // With one analysed channel every balance agrees.
    const bool lanes = g_pruneLanes && kAnalysisChannels < 2;
    for (uint16_t i = 0; i < count; ++i) {
        if (f0s[i] == 0) continue;
        // Pruning j leaves the tests of the other later entries as they were.
        if (lanes) {
            PruneAfterWithLanes(search, uint16_t(i + 1), count, pitches[i], f0s[i], f0s, pitches);
            continue;
        }
        for (uint16_t j = i + 1; j < count; ++j) {
            if (f0s[j] == 0 || !BalancesAgree(balances[i], balances[j])) continue;
            if (PitchesCoincide(pitches[i], f0s[i], pitches[j], f0s[j], 0.5, 6.0)) {
                f0s[j] = 0;
                AtPosition(search, j).f0 = 0;
            }
        }
    }
    uint16_t kept = 0;
    for (uint16_t i = 0; i < count; ++i)
        if (f0s[i] != 0) search.hypothesisOrder[kept++] = search.hypothesisOrder[i];
    search.hypothesisCount = kept;
}

void RefreshHypothesisSeries(AnalysisContext* context, const FramePartial* partials,
                             uint32_t partialCount) {
    CandidateSearchSection& search = context->search;
    for (uint16_t i = 0; i < search.hypothesisCount; ++i) {
        HarmonicHypothesis& h = AtPosition(search, i);
        double amplitudes[kMaxHarmonics], shares[kMaxHarmonics];
        float pitches[kMaxHarmonics];
        int32_t indices[kMaxHarmonics];
        pitches[0] = h.harmonics[0].pitch;
        uint32_t count = 0;
        CollectHarmonicSeries(partials, context, partialCount, amplitudes, pitches, indices, shares,
                              h.f0, h.inharmonicity, h.balance, &count);
        h.harmonicCount = static_cast<uint8_t>(count);
    }
}

namespace {

// The band measurements of missing harmonics over a frame's whole search:
// its iterations read the same band signals and noise map at the same
// frame, and a measurement at one frequency comes back the same in each.
// The scoring's own cache stays as it was (a hit there leaves the harmonic
// count alone); this store only stands in for the measuring.
constexpr uint32_t kFrameMeasurements = 256;
struct FrameMeasurement {
    float frequency;
    float phase;
    double amplitude;
    double background;
};
struct FrameMeasurementStore {
    const AnalysisContext* context = nullptr;
    uint32_t stamp = 0;  // the frame search's persistence memo stamp; 0: none kept
    int32_t frame = 0;
    uint32_t count[kBalanceClasses] = {};
    FrameMeasurement entries[kBalanceClasses][kFrameMeasurements];
};
thread_local std::unique_ptr<FrameMeasurementStore> t_frameMeasurements;
bool g_keepFrameMeasurements = true;

}  // namespace

namespace engine::testing {
void KeepFrameMeasurements(bool keep) {
    g_keepFrameMeasurements = keep;
}
}  // namespace engine::testing

void MeasureMissingEvenHarmonics(AnalysisContext* context, int32_t frame) {
    CandidateSearchSection& search = context->search;
    for (uint32_t& count : search.measurementCacheCount) count = 0;
    // Kept only inside a frame's search (its stamp), for that search alone.
    FrameMeasurementStore* store = nullptr;
    if (g_keepFrameMeasurements && search.persistenceMemoStamp != 0) {
        if (!t_frameMeasurements) t_frameMeasurements = std::make_unique<FrameMeasurementStore>();
        store = t_frameMeasurements.get();
        if (store->context != context || store->stamp != search.persistenceMemoStamp ||
            store->frame != frame) {
            store->context = context;
            store->stamp = search.persistenceMemoStamp;
            store->frame = frame;
            std::fill(store->count, store->count + kBalanceClasses, 0u);
        }
    }
    const uint32_t present = FramesForSeconds(0.1);
    for (uint16_t i = 0; i < search.hypothesisCount; ++i) {
        HarmonicHypothesis& h = AtPosition(search, i);
        // The sweeps change nothing where no even harmonic is missing and
        // traced: most entries are passed over before them.
        if (h.persistence < present) continue;
        bool missing = false;
        for (int32_t d = 1; d < kEvenSweep && !missing; d += 2) {
            const HarmonicEntry& entry = h.harmonics[d];
            missing = entry.partial < 0 && entry.amplitude == 0 && h.tracedValues[d] != 0;
        }
        if (!missing) continue;
        const int32_t balanceClass = BalanceClassOf(h.balance);
        CachedMeasurement* cache = search.measurementCache[balanceClass];
        uint32_t& cached = search.measurementCacheCount[balanceClass];
        auto visit = [&](int32_t d, int32_t strong) {
            HarmonicEntry& entry = h.harmonics[d];
            if (d % 2 == 1 && entry.partial < 0 && entry.amplitude == 0 &&
                std::abs(d - strong) <= 2 && h.persistence >= present && h.tracedValues[d] != 0) {
                const double v = HarmonicFrequency(h.f0, h.inharmonicity, d + 1);
                if (v <= 16000) {
                    const double below = HarmonicFrequency(h.f0, h.inharmonicity, d);
                    const double j =
                        PitchCloseness(entry.pitch, h.harmonics[d - 1].pitch, static_cast<float>(v),
                                       static_cast<float>(below));
                    if (j == 0) {
                        const CachedMeasurement* hit = nullptr;
                        for (uint32_t c = 0; c < cached && !hit; ++c)
                            if (cache[c].frequency == static_cast<float>(v)) hit = &cache[c];
                        if (hit) {
                            entry.amplitude = hit->entry.amplitude;
                            entry.measurementWord = hit->entry.measurementWord;
                            entry.value = hit->entry.value;
                            h.templateValues[d] = hit->entry.value;
                        } else if (balanceClass < kAnalysisChannels) {
                            // Both the measurement and the background read
                            // the frequency as a float.
                            const float at = static_cast<float>(v);
                            const FrameMeasurement* kept = nullptr;
                            if (store) {
                                const FrameMeasurement* row = store->entries[balanceClass];
                                const uint32_t stored = store->count[balanceClass];
                                for (uint32_t c = 0; c < stored && !kept; ++c)
                                    if (row[c].frequency == at) kept = &row[c];
                            }
                            FrameMeasurement measured;
                            if (!kept) {
                                PartialEstimate estimate{};
                                estimate.frequency = at;
                                estimate.phase = kPhaseToMeasure;
                                estimate.filterCode = kChooseFilter;
                                EvaluatePartialAt(context->bands[balanceClass], &estimate, frame, 0,
                                                  0);
                                measured = {at, estimate.phase, estimate.amplitude,
                                            BackgroundAt(context, frame, v, balanceClass)};
                                kept = &measured;
                                if (store && store->count[balanceClass] < kFrameMeasurements)
                                    store->entries[balanceClass][store->count[balanceClass]++] =
                                        measured;
                            }
                            const double level =
                                std::max(kept->amplitude - kBackgroundFactor * kept->background,
                                         0.0) *
                                (1 - 0.5 * j);
                            entry.amplitude = entry.value = level;
                            h.templateValues[d] = level;
                            entry.measurementWord = WordOfFloat(kept->phase);
                            h.harmonicCount =
                                static_cast<uint8_t>(std::max<int32_t>(h.harmonicCount, d + 1));
                            if (cached < kMeasurementCacheSize)
                                cache[cached++] = {static_cast<float>(v), entry};
                        }
                    }
                }
            }
            return entry.amplitude >= 1;
        };
        int32_t strong = -1;
        for (int32_t d = 0; d < kEvenSweep; ++d)
            if (visit(d, strong)) strong = d;
        strong = kEvenSweep;
        for (int32_t d = kEvenSweep - 1; d >= 0; --d)
            if (visit(d, strong)) strong = d;
    }
}

namespace {

void DetunedSharesPlain(const HarmonicHypothesis& h, double out[kMaxHarmonics]) {
    std::fill(out, out + kMaxHarmonics, 0.0);
    const int32_t count = std::min<int32_t>(h.harmonicCount, kMaxHarmonics);
    if (count < 1) return;
    out[0] = h.harmonics[0].amplitude;
    const int32_t firstNote = static_cast<int32_t>(h.harmonics[0].pitch + 0.5001);
    const double tolerance = h.f0 < 50 ? 0.6901 : 0.728;
    for (int32_t k = 1; k < count; ++k) {
        const HarmonicEntry& entry = h.harmonics[k];
        const double expected = HarmonicFrequency(h.f0, h.inharmonicity, k + 1);
        const int32_t note = static_cast<int32_t>(entry.pitch + 0.5001);
        if (expected > g_maxF0 || note <= firstNote) {
            out[k] = entry.amplitude;
            continue;
        }
        double cap = 1.0;
        if (expected < kCloseFrequencyLimitHz) {
            const double noteHz = 13.75 * std::pow(2.0, (note - 9) / 12.0);
            const double difference = entry.pitch >= note ? expected - noteHz : noteHz - expected;
            cap = std::min(1.0, difference / 10.1 / tolerance);
        }
        const double onNote = 1 - std::min(std::fabs(double(entry.pitch) - note) / tolerance, cap);
        out[k] = (1 - onNote) * entry.amplitude;
    }
    double copy[kMaxHarmonics];
    std::copy(out, out + kMaxHarmonics, copy);
    for (int32_t k = 1; k < count; ++k) {
        const double amplitude = h.harmonics[k].amplitude;
        if (!(out[k] < amplitude)) continue;
        double neighbours = 0;
        for (int32_t i : {k - 2, k - 1, k + 1, k + 2})
            if (i >= 0 && i < count) neighbours += copy[i];
        out[k] = std::max(out[k], std::min(amplitude, neighbours));
    }
}

MELVANTA_TARGET_AVX2_BEGIN
// DetunedSharesPlain four harmonics a round, each lane the scalar
// operations in their order.  A harmonic near its note below the close
// frequency limit takes its cap from the scalar steps (a power of 2, rare).
// The neighbours' sums add +0 for a neighbour outside the series where the
// plain loop adds nothing: a sum from +0 is never -0, so no bit changes.
void DetunedSharesLanes(const HarmonicHypothesis& h, double out[kMaxHarmonics]) {
    const int32_t count = std::min<int32_t>(h.harmonicCount, kMaxHarmonics);
    if (count < 1) {
        std::fill(out, out + kMaxHarmonics, 0.0);
        return;
    }
    // Two zeros on either side of the first pass's values, in vector stores
    // (an initializer became a string store, slow to start).
    alignas(32) double padded[kMaxHarmonics + 8];
#pragma GCC unroll 14
    for (int32_t j = 0; j < kMaxHarmonics + 8; j += 4)
        _mm256_store_pd(padded + j, _mm256_setzero_pd());
    double* first = padded + 2;
    // The first pass's gathered amplitudes, for the second to read back.
    double gathered[kMaxHarmonics + 4];
    first[0] = h.harmonics[0].amplitude;
    const int32_t firstNote = static_cast<int32_t>(h.harmonics[0].pitch + 0.5001);
    const double tolerance = h.f0 < 50 ? 0.6901 : 0.728;
    const double inharmonicity = h.inharmonicity;
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256d f0 = _mm256_set1_pd(double(h.f0));
    const __m256d tolerances = _mm256_set1_pd(tolerance);
    const __m256d signless = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7fffffffffffffff));
    const float* pitches = &h.harmonics[0].pitch;
    const double* amplitudes = &h.harmonics[0].amplitude;
    const __m128i entryFloats = _mm_set1_epi32(kEntryFloats);
    const __m128i entryDoubles = _mm_set1_epi32(kEntryDoubles);
    for (int32_t k = 1; k < count; k += 4) {
        const __m128i index = _mm_add_epi32(_mm_set1_epi32(k), _mm_setr_epi32(0, 1, 2, 3));
        const __m128i valid32 = _mm_cmpgt_epi32(_mm_set1_epi32(count), index);
        const __m256d valid = _mm256_castsi256_pd(_mm256_cvtepi32_epi64(valid32));
        const __m256d pitch = _mm256_cvtps_pd(
            _mm_mask_i32gather_ps(_mm_setzero_ps(), pitches, _mm_mullo_epi32(index, entryFloats),
                                  _mm_castsi128_ps(valid32), 4));
        const __m256d amplitude = _mm256_mask_i32gather_pd(
            _mm256_setzero_pd(), amplitudes, _mm_mullo_epi32(index, entryDoubles), valid, 8);
        _mm256_storeu_pd(gathered + k, amplitude);
        const __m256d m = _mm256_cvtepi32_pd(_mm_add_epi32(index, _mm_set1_epi32(1)));
        __m256d expected = _mm256_mul_pd(m, f0);
        if (inharmonicity > 0)
            expected = _mm256_mul_pd(
                expected,
                _mm256_add_pd(one, _mm256_mul_pd(_mm256_set1_pd(inharmonicity),
                                                 _mm256_sub_pd(_mm256_mul_pd(m, m), one))));
        const __m128i note = _mm256_cvttpd_epi32(_mm256_add_pd(pitch, _mm256_set1_pd(0.5001)));
        const __m256d noteValue = _mm256_cvtepi32_pd(note);
        // The amplitude itself above the highest fundamental or at or below
        // the first harmonic's note.
        const __m256d whole = _mm256_or_pd(
            _mm256_cmp_pd(expected, _mm256_set1_pd(double(g_maxF0)), _CMP_GT_OQ),
            _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_xor_si128(
                _mm_cmpgt_epi32(note, _mm_set1_epi32(firstNote)), _mm_set1_epi32(-1)))));
        __m256d cap = one;
        const int close = _mm256_movemask_pd(_mm256_andnot_pd(
            whole,
            _mm256_and_pd(valid,
                          _mm256_cmp_pd(expected, _mm256_set1_pd(double(kCloseFrequencyLimitHz)),
                                        _CMP_LT_OQ))));
        if (close) {
            alignas(32) double caps[4] = {1.0, 1.0, 1.0, 1.0};
            for (int32_t l = 0; l < 4; ++l) {
                if (!(close & (1 << l))) continue;
                const HarmonicEntry& entry = h.harmonics[k + l];
                const int32_t n = static_cast<int32_t>(entry.pitch + 0.5001);
                const double e = HarmonicFrequency(h.f0, h.inharmonicity, k + l + 1);
                const double noteHz = 13.75 * std::pow(2.0, (n - 9) / 12.0);
                const double difference = entry.pitch >= n ? e - noteHz : noteHz - e;
                caps[l] = std::min(1.0, difference / 10.1 / tolerance);
            }
            cap = _mm256_load_pd(caps);
        }
        const __m256d off =
            _mm256_div_pd(_mm256_and_pd(_mm256_sub_pd(pitch, noteValue), signless), tolerances);
        const __m256d onNote = _mm256_sub_pd(one, _mm256_min_pd(cap, off));
        const __m256d share = _mm256_mul_pd(_mm256_sub_pd(one, onNote), amplitude);
        // Only the block the count falls in goes through the mask: both rows
        // are read back at once, and a masked store's data is not forwarded
        // to the loads that follow it.
        const __m256d row = _mm256_blendv_pd(share, amplitude, whole);
        if (k + 4 <= count)
            _mm256_storeu_pd(first + k, row);
        else
            _mm256_maskstore_pd(first + k, _mm256_castpd_si256(valid), row);
    }
    engine::CopyHarmonicRow(first, out);
    for (int32_t k = 1; k < count; k += 4) {
        const __m128i index = _mm_add_epi32(_mm_set1_epi32(k), _mm_setr_epi32(0, 1, 2, 3));
        const __m256d valid = _mm256_castsi256_pd(
            _mm256_cvtepi32_epi64(_mm_cmpgt_epi32(_mm_set1_epi32(count), index)));
        const __m256d amplitude = _mm256_loadu_pd(gathered + k);
        const __m256d value = _mm256_loadu_pd(first + k);
        __m256d neighbours = _mm256_add_pd(_mm256_setzero_pd(), _mm256_loadu_pd(first + k - 2));
        neighbours = _mm256_add_pd(neighbours, _mm256_loadu_pd(first + k - 1));
        neighbours = _mm256_add_pd(neighbours, _mm256_loadu_pd(first + k + 1));
        neighbours = _mm256_add_pd(neighbours, _mm256_loadu_pd(first + k + 2));
        const __m256d raised = _mm256_max_pd(_mm256_min_pd(neighbours, amplitude), value);
        const __m256d under = _mm256_cmp_pd(value, amplitude, _CMP_LT_OQ);
        const __m256d row = _mm256_blendv_pd(value, raised, under);
        if (k + 4 <= count)
            _mm256_storeu_pd(out + k, row);
        else
            _mm256_maskstore_pd(out + k, _mm256_castpd_si256(valid), row);
    }
}
MELVANTA_TARGET_END

}  // namespace

void ComputeDetunedShares(const HarmonicHypothesis& h, double out[kMaxHarmonics]) {
    if (g_resolveLanes)
        DetunedSharesLanes(h, out);
    else
        DetunedSharesPlain(h, out);
}

namespace {

// The shared multiples of the previous scoring, kept for the next: between
// a frame's search iterations about half of the table comes back with the
// same inputs, mostly the entries the last choice took nothing from.  An
// entry's resolved values depend on its own fields below and, in order, on
// the higher hypotheses whose claims it meets, as those stand resolved.  A
// record is given back only when all of these are the same to the bit.
constexpr int32_t kResolvedRecords = 256;  // table positions kept, from the top
constexpr uint16_t kNoRecord = 0xFFFF;

// The fields a lookup compares.  A record that matches the previous
// scoring's holds the same slot instead of a copy.
struct RecordInputs {
    uint32_t f0Bits;
    uint32_t inharmonicityBits;
    uint8_t harmonicCount;
    uint8_t persistence;
    uint8_t tracedEnd;  // NonzeroEnd of the traced values (the lanes set it)
    // Whole, as H held them: partials, pitches, values and amplitudes are
    // compared (the shares up to the last harmonic with an amplitude), the
    // other fields never.
    HarmonicEntry harmonics[kMaxHarmonics];
    double tracedValues[kMaxHarmonics];
    double templateValues[kMaxHarmonics];
};

struct ResolvedRecord {
    uint32_t f0Bits;  // its inputs', for the walk down the fundamentals
    uint16_t inputs;  // its slot in the memo's inputs
    // Every hypothesis it met was itself recorded, resolved before it.
    bool reusable;
    uint32_t metFrom, metCount;  // its meetings in the generation's list
    uint8_t resolvedEnd;         // NonzeroEnd of the resolved values (the lanes set it)
    double resolved[kMaxHarmonics];
};

// One scoring's records in the order resolved (falling fundamentals).  A
// meeting is a multiple t and the record of the hypothesis met: t << 16 | record.
struct ResolvedGeneration {
    ResolvedRecord records[kResolvedRecords];
    int32_t count = 0;
    uint32_t steady = 0;
    // With the detuned shares left to the resolve, its records hold none:
    // they follow from the fields compared, under this highest fundamental.
    bool sharesLeft = false;
    uint32_t maxF0Bits = 0;
    bool lanes = false;  // made by the lanes, which alone set the ends
    std::vector<uint32_t> meetings;
};

constexpr int32_t kInputSlots = 2 * kResolvedRecords;

struct ResolvedMemo {
    ResolvedGeneration generations[2];
    int32_t current = 0;
    // Each slot is held by records of either generation or by none.
    RecordInputs inputs[kInputSlots];
    // Per table position: its record in this scoring, and the previous
    // scoring's record it equals, inputs and resolved values (kNoRecord: none).
    uint16_t recordOf[kMaxHypotheses];
    uint16_t sameAs[kMaxHypotheses];
    // Per table position resolved in this scoring and recorded, the ends of
    // its claims as a higher hypothesis.
    ClaimEnds claimEnds[kMaxHypotheses];
};
thread_local std::unique_ptr<ResolvedMemo> t_resolvedMemo;

uint32_t BitsOf(float value) {
    return std::bit_cast<uint32_t>(value);
}
bool SameBits(double a, double b) {
    return std::bit_cast<uint64_t>(a) == std::bit_cast<uint64_t>(b);
}

// n: one past H's last harmonic with an amplitude.  The fields compared
// before the shares fix it; the shares past it are never read.
bool SameInputs(const RecordInputs& record, const HarmonicHypothesis& h, int32_t n, bool shares) {
    if (record.f0Bits != BitsOf(h.f0) || record.inharmonicityBits != BitsOf(h.inharmonicity) ||
        record.harmonicCount != h.harmonicCount || record.persistence != h.persistence)
        return false;
    for (int32_t j = 0; j < kMaxHarmonics; ++j) {
        const HarmonicEntry& entry = h.harmonics[j];
        const HarmonicEntry& kept = record.harmonics[j];
        if (kept.partial != entry.partial || BitsOf(kept.pitch) != BitsOf(entry.pitch) ||
            !SameBits(kept.value, entry.value) || !SameBits(kept.amplitude, entry.amplitude))
            return false;
    }
    for (int32_t j = 0; j < n && shares; ++j)
        if (!SameBits(record.harmonics[j].detunedShare, h.harmonics[j].detunedShare)) return false;
    return std::memcmp(record.tracedValues, h.tracedValues, sizeof h.tracedValues) == 0 &&
           std::memcmp(record.templateValues, h.templateValues, sizeof h.templateValues) == 0;
}

void StoreInputs(const HarmonicHypothesis& h, RecordInputs* record) {
    record->f0Bits = BitsOf(h.f0);
    record->inharmonicityBits = BitsOf(h.inharmonicity);
    record->harmonicCount = h.harmonicCount;
    record->persistence = h.persistence;
    std::copy(h.harmonics, h.harmonics + kMaxHarmonics, record->harmonics);
    std::copy(h.tracedValues, h.tracedValues + kMaxHarmonics, record->tracedValues);
    std::copy(h.templateValues, h.templateValues + kMaxHarmonics, record->templateValues);
}

void StoreResolved(const HarmonicHypothesis& h, ResolvedRecord* record) {
    for (int32_t m = 0; m < kMaxHarmonics; ++m) record->resolved[m] = h.harmonics[m].value;
}

bool SameResolved(const ResolvedRecord& record, const HarmonicHypothesis& h) {
    for (int32_t m = 0; m < kMaxHarmonics; ++m)
        if (!SameBits(record.resolved[m], h.harmonics[m].value)) return false;
    return true;
}

// The resolved values taken from the table entries, four harmonics a round:
// gathers across the 48-byte entries in place of a scalar walk.
static_assert(sizeof(HarmonicEntry) == 48 && offsetof(HarmonicEntry, partial) == 0 &&
              offsetof(HarmonicEntry, value) == 8 && offsetof(HarmonicEntry, detunedShare) == 16 &&
              offsetof(HarmonicEntry, pitch) == 24 && offsetof(HarmonicEntry, amplitude) == 32);

MELVANTA_TARGET_AVX2_BEGIN
// Field `at` (in doubles) of entries j .. j + 3.
__m256i EntryDoubles(const HarmonicHypothesis& h, int32_t j, int32_t at) {
    const __m256d every = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    return _mm256_castpd_si256(_mm256_mask_i32gather_pd(
        _mm256_setzero_pd(), reinterpret_cast<const double*>(h.harmonics + j) + at,
        _mm_setr_epi32(0, 6, 12, 18), every, 8));
}
__m256i LoadDoubles(const double* row) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row));
}

// SameInputs over whole rows: the entries' bytes told apart in place (the
// gathers of their fields cost more than the loads of the bytes between).
bool SameInputsLanes(const RecordInputs& record, const HarmonicHypothesis& h, int32_t n,
                     bool shares) {
    static_assert(sizeof(HarmonicEntry) == 48 && offsetof(HarmonicEntry, generatingPartial) == 4 &&
                  offsetof(HarmonicEntry, measurementWord) == 40);
    if (record.f0Bits != BitsOf(h.f0) || record.inharmonicityBits != BitsOf(h.inharmonicity) ||
        record.harmonicCount != h.harmonicCount || record.persistence != h.persistence)
        return false;
    // Two entries are three loads; the bits that differ, per load of the three.
    const char* mine = reinterpret_cast<const char*>(h.harmonics);
    const char* kept = reinterpret_cast<const char*>(record.harmonics);
    auto differ = [&](int32_t at) {
        return _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(mine + at)),
                                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kept + at)));
    };
    __m256i first = _mm256_setzero_si256(), second = first, third = first;
#pragma GCC unroll 24
    for (int32_t at = 0; at < int32_t(sizeof h.harmonics); at += 96) {
        first = _mm256_or_si256(first, differ(at));
        second = _mm256_or_si256(second, differ(at + 32));
        third = _mm256_or_si256(third, differ(at + 64));
    }
    // The bits compared of an entry's six 8-byte words: the partial's half
    // (not the generating partial's), the value, none of the share (that
    // below), the pitch's half, the amplitude, none of the measurement word.
    const int64_t low = 0xFFFFFFFF, all = -1;
    __m256i rows = _mm256_or_si256(
        _mm256_and_si256(first, _mm256_setr_epi64x(low, all, 0, low)),
        _mm256_or_si256(_mm256_and_si256(second, _mm256_setr_epi64x(all, 0, low, all)),
                        _mm256_and_si256(third, _mm256_setr_epi64x(0, low, all, 0))));
#pragma GCC unroll 12
    for (int32_t j = 0; j < kMaxHarmonics; j += 4) {
        rows = _mm256_or_si256(rows, _mm256_xor_si256(LoadDoubles(h.tracedValues + j),
                                                      LoadDoubles(record.tracedValues + j)));
        rows = _mm256_or_si256(rows, _mm256_xor_si256(LoadDoubles(h.templateValues + j),
                                                      LoadDoubles(record.templateValues + j)));
    }
    if (!_mm256_testz_si256(rows, rows)) return false;
    for (int32_t j = 0; j < n && shares; ++j)
        if (!SameBits(record.harmonics[j].detunedShare, h.harmonics[j].detunedShare)) return false;
    return true;
}

// StoreInputs in whole vectors.
void StoreInputsLanes(const HarmonicHypothesis& h, RecordInputs* record) {
    record->f0Bits = BitsOf(h.f0);
    record->inharmonicityBits = BitsOf(h.inharmonicity);
    record->harmonicCount = h.harmonicCount;
    record->persistence = h.persistence;
    const char* from = reinterpret_cast<const char*>(h.harmonics);
    char* to = reinterpret_cast<char*>(record->harmonics);
#pragma GCC unroll 72
    for (int32_t at = 0; at < int32_t(sizeof h.harmonics); at += 32)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + at),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + at)));
    engine::CopyHarmonicRow(h.tracedValues, record->tracedValues);
    engine::CopyHarmonicRow(h.templateValues, record->templateValues);
}

void StoreResolvedLanes(const HarmonicHypothesis& h, ResolvedRecord* record) {
    for (int32_t m = 0; m < kMaxHarmonics; m += 4)
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(record->resolved + m),
                            EntryDoubles(h, m, 1));
}

// One past the last entry of the row whose bits are not all 0.
int32_t NonzeroEnd(const double* row) {
    uint64_t bits = 0;
    for (int32_t j = 0; j < kMaxHarmonics; j += 4) {
        const __m256i zero = _mm256_cmpeq_epi64(LoadDoubles(row + j), _mm256_setzero_si256());
        bits |= uint64_t(_mm256_movemask_pd(_mm256_castsi256_pd(zero)) ^ 0xF) << j;
    }
    return 64 - std::countl_zero(bits);
}

bool SameResolvedLanes(const ResolvedRecord& record, const HarmonicHypothesis& h) {
    for (int32_t m = 0; m < kMaxHarmonics; m += 4)
        if (_mm256_movemask_epi8(
                _mm256_cmpeq_epi64(EntryDoubles(h, m, 1), LoadDoubles(record.resolved + m))) != -1)
            return false;
    return true;
}

// SameResolved against H's values as another record holds them: two rows,
// no gathers.
bool SameResolvedRows(const ResolvedRecord& record, const ResolvedRecord& now) {
    __m256i differ = _mm256_setzero_si256();
#pragma GCC unroll 12
    for (int32_t m = 0; m < kMaxHarmonics; m += 4)
        differ = _mm256_or_si256(differ, _mm256_xor_si256(LoadDoubles(now.resolved + m),
                                                          LoadDoubles(record.resolved + m)));
    return _mm256_testz_si256(differ, differ);
}
MELVANTA_TARGET_END

// The previous scoring's records, walked down the fundamentals as the
// table is.
struct PreviousRecords {
    const ResolvedGeneration* generation;
    const RecordInputs* inputs;
    bool shares;
    int32_t cursor = 0;

    // The record with H's inputs, or kNoRecord.
    template <bool Lanes>
    [[gnu::always_inline]] inline uint16_t Find(const HarmonicHypothesis& h, int32_t n) {
        const int32_t count = generation ? generation->count : 0;
        const ResolvedRecord* records = generation ? generation->records : nullptr;
        while (cursor < count && std::bit_cast<float>(records[cursor].f0Bits) > h.f0) ++cursor;
        for (int32_t i = cursor; i < count && records[i].f0Bits == BitsOf(h.f0); ++i)
            if (Lanes ? SameInputsLanes(inputs[records[i].inputs], h, n, shares)
                      : SameInputs(inputs[records[i].inputs], h, n, shares))
                return uint16_t(i);
        return kNoRecord;
    }
};

// Per multiple t, the hypotheses met there: gathered once for both passes.
constexpr int32_t MeetingCapacity() {
    int32_t total = 0;
    for (int32_t t = 2; t <= kMaxHarmonics; ++t)
        total += kProperDivisors.of[t].count * kPartialMapUsers;
    return total;
}
struct Meetings {
    uint16_t positions[MeetingCapacity()];
    int32_t end[kMaxHarmonics + 2];  // the meetings of t lie from end[t + 1] to end[t]
    uint64_t multiples;              // bit t for each t with meetings: the walks skip the rest
};

// The highest multiple of a walk's bits, taken off them.
inline int32_t NextMultiple(uint64_t& multiples) {
    const int32_t t = 63 - std::countl_zero(multiples);
    multiples ^= uint64_t(1) << t;
    return t;
}

// Per meeting of the hypothesis resolved, what its first pass kept.
thread_local std::vector<KeptClaims> t_keptClaims;

// Per table position, the stamp of the last gathering that took it.
thread_local uint32_t t_gatheredStamps[kMaxHypotheses];
thread_local uint32_t t_gatherStamp = 0;

// ByUse: only the cell groups in use, as the map's building marked them (the
// others are free).  Otherwise every divisor's group is read.
template <bool ByUse>
void GatherMeetings(CandidateSearchSection& search, const HarmonicHypothesis& h, int32_t n,
                    Meetings* meetings) {
    const uint64_t* usedHarmonics = t_usedHarmonics;
    int32_t count = 0;
    meetings->end[n + 1] = 0;
    meetings->multiples = 0;
    for (int32_t t = n; t >= 2; --t) {
        const int32_t w = h.harmonics[t - 1].partial;
        if (w >= 0 && w < kMaxFramePartials) {
            // Hypotheses whose harmonic k (k divides t) is H's harmonic t.
            uint32_t gathered = 0;
            // A position is known when it holds this gathering's stamp.
            uint32_t stamp = ++t_gatherStamp;
            if (stamp == 0) {
                std::fill(t_gatheredStamps, t_gatheredStamps + kMaxHypotheses, 0u);
                stamp = t_gatherStamp = 1;
            }
            auto gather = [&](int32_t k) {
                const uint16_t* cells = MapCells(search, w, k);
                for (int i = 0; i < kPartialMapUsers && cells[i] != kPartialMapFree; ++i) {
                    uint32_t& seen = t_gatheredStamps[cells[i]];
                    if (seen != stamp && gathered < kMaxHypotheses) {
                        seen = stamp;
                        search.gathered[gathered++] = cells[i];
                    }
                }
            };
            const ProperDivisors& divisors = kProperDivisors.of[t];
            if constexpr (ByUse) {
                for (uint64_t ks = usedHarmonics[w] & divisors.bits; ks; ks &= ks - 1)
                    gather(std::countr_zero(ks) + 1);
                if (gathered == 0) {
                    meetings->end[t] = count;
                    continue;
                }
            } else {
                for (uint8_t d = 0; d < divisors.count; ++d) gather(divisors.values[d]);
            }
            const float hFrequency =
                static_cast<float>(HarmonicFrequency(h.f0, h.inharmonicity, t));
            for (uint32_t g = 0; g < gathered; ++g) {
                const HarmonicHypothesis& e = AtPosition(search, search.gathered[g]);
                if (&e == &h) continue;
                if (PitchCloseness(h.harmonics[t - 1].pitch, e.harmonics[0].pitch, hFrequency,
                                   e.f0) == 0)
                    continue;
                meetings->positions[count++] = search.gathered[g];
            }
            meetings->multiples |= uint64_t(count > meetings->end[t + 1]) << t;
        }
        meetings->end[t] = count;
    }
}

// Returns whether H's values changed; they are then `capped` as well.
template <bool Lanes>
[[gnu::always_inline]] inline bool ResolveOne(CandidateSearchSection& search, HarmonicHypothesis& h,
                                              int32_t n, const Meetings& meetings,
                                              const FramePartial* partials, OwnTemplate& own,
                                              const ClaimEnds* claimEnds,
                                              double capped[kMaxHarmonics]) {
    PrepareOwnTemplate<Lanes>(h, n, &own);
    if constexpr (Lanes) ShareKeysLanes(h, own.values, n, own.shareKeys);
    KeptClaims* kept = nullptr;
    if constexpr (Lanes) {
        // The meetings of every t, end[2] in all.
        const size_t count = size_t(meetings.end[2]);
        if (t_keptClaims.size() < count) t_keptClaims.resize(count);
        kept = t_keptClaims.data();
        for (size_t i = 0; i < count; ++i) kept[i].sharedMade = false;
    }
    // first is written at the end of the first pass, before it is read.
    double first[kMaxHarmonics], explained[kMaxHarmonics];
    for (int pass = 0; pass < 2; ++pass) {
        ZeroFrom<Lanes>(explained, 0);
        own.lowReady = false;
        for (uint64_t multiples = meetings.multiples; multiples != 0;) {
            const int32_t t = NextMultiple(multiples);
            own.valid = false;
            for (int32_t i = meetings.end[t + 1]; i < meetings.end[t]; ++i)
                ExplainByHigher<Lanes>(h, AtPosition(search, meetings.positions[i]), t, n,
                                       pass == 0 ? nullptr : first, explained, partials, &own,
                                       claimEnds[meetings.positions[i]], Lanes ? kept + i : nullptr,
                                       Lanes ? t_firstPartials[meetings.positions[i]] : nullptr);
        }
        if (pass == 0) {
            if constexpr (Lanes)
                engine::CopyHarmonicRow(explained, first);
            else
                std::copy(explained, explained + kMaxHarmonics, first);
            // With nothing explained the second pass would read the same
            // inputs (no value below 0 for its floor to change) and
            // explain nothing again.
            bool second = false;
            for (int32_t m = 0; m < kMaxHarmonics && !second; ++m) second = first[m] != 0;
            for (int32_t m = 0; m < n && !second; ++m) second = h.harmonics[m].value < 0;
            if (!second) break;
        }
    }
    if (std::none_of(explained, explained + kMaxHarmonics,
                     [](double amount) { return amount > 0; }))
        return false;
    double values[kMaxHarmonics];
    for (int m = 0; m < kMaxHarmonics; ++m)
        values[m] = std::max(h.harmonics[m].value - explained[m], 0.0);
    ScoreHarmonicTemplate(values, capped, h.f0, h.inharmonicity, own.pitches, h.templateValues,
                          h.harmonicCount, h.templateCache, &h, partials, false, nullptr, nullptr,
                          2, kMaxHarmonics);
    for (int m = 0; m < kMaxHarmonics; ++m) h.harmonics[m].value = capped[m];
    return true;
}

bool g_keepResolved = true;

// sharesLeft: the table's detuned shares are not made yet; only the
// hypotheses resolved here read them (about half of the table).
template <bool Lanes>
[[gnu::always_inline]] inline void ResolveBody(AnalysisContext* context,
                                               const FramePartial* partials, bool sharesLeft) {
    CandidateSearchSection& search = context->search;
    OwnTemplate own;
    own.steady = FramesForSeconds(0.17);
    float pitches[kMaxHarmonics];
    own.pitches = pitches;
    if (!t_resolvedMemo) t_resolvedMemo = std::make_unique<ResolvedMemo>();
    ResolvedMemo& memo = *t_resolvedMemo;
    memo.current ^= 1;
    ResolvedGeneration& generation = memo.generations[memo.current];
    const ResolvedGeneration& previous = memo.generations[memo.current ^ 1];
    const uint32_t maxF0Bits = BitsOf(g_maxF0);
    const bool comparable = previous.steady == own.steady && previous.sharesLeft == sharesLeft &&
                            (!sharesLeft || previous.maxF0Bits == maxF0Bits) &&
                            previous.lanes == Lanes;
    PreviousRecords earlier{g_keepResolved && comparable ? &previous : nullptr, memo.inputs,
                            !sharesLeft};
    // The slots the previous scoring's records hold stay; the others are free.
    uint64_t freeSlots[kInputSlots / 64];
    std::fill(std::begin(freeSlots), std::end(freeSlots), ~uint64_t(0));
    for (int32_t i = 0; i < previous.count; ++i) {
        const uint16_t slot = previous.records[i].inputs;
        freeSlots[slot / 64] &= ~(uint64_t(1) << (slot % 64));
    }
    int32_t freeWord = 0;
    generation.count = 0;
    generation.steady = own.steady;
    generation.sharesLeft = sharesLeft;
    generation.maxF0Bits = maxF0Bits;
    generation.lanes = Lanes;
    generation.meetings.clear();
    const int32_t tableCount = search.hypothesisCount;
    std::fill(memo.recordOf, memo.recordOf + tableCount, kNoRecord);
    std::fill(memo.sameAs, memo.sameAs + tableCount, kNoRecord);
    std::fill(memo.claimEnds, memo.claimEnds + tableCount, kUnknownClaimEnds);
    Meetings meetings;
    // The highest entry is not resolved: its record holds its values as they are.
    for (int32_t position = tableCount - 1; position >= 0; --position) {
        HarmonicHypothesis& h = AtPosition(search, uint32_t(position));
        int32_t n = std::min<int32_t>(h.harmonicCount, kMaxHarmonics);
        while (n > 0 && h.harmonics[n - 1].amplitude == 0) --n;
        const bool resolved = position < tableCount - 1;
        if (resolved) GatherMeetings<Lanes>(search, h, n, &meetings);
        const uint16_t match = earlier.Find<Lanes>(h, n);

        ResolvedRecord* record = nullptr;
        if (generation.count < kResolvedRecords) {
            memo.recordOf[position] = uint16_t(generation.count);
            record = &generation.records[generation.count++];
            record->f0Bits = BitsOf(h.f0);
            if (match != kNoRecord) {
                record->inputs = previous.records[match].inputs;
            } else {
                // At most kResolvedRecords slots are held by each generation.
                while (freeSlots[freeWord] == 0) ++freeWord;
                const int32_t slot = freeWord * 64 + std::countr_zero(freeSlots[freeWord]);
                freeSlots[freeWord] &= freeSlots[freeWord] - 1;
                record->inputs = uint16_t(slot);
                if constexpr (Lanes) {
                    StoreInputsLanes(h, &memo.inputs[slot]);
                    memo.inputs[slot].tracedEnd = uint8_t(NonzeroEnd(h.tracedValues));
                } else
                    StoreInputs(h, &memo.inputs[slot]);
            }
            record->reusable = resolved;
            record->metFrom = uint32_t(generation.meetings.size());
            record->metCount = 0;
            if (resolved)
                for (uint64_t multiples = meetings.multiples; multiples != 0;) {
                    const int32_t t = NextMultiple(multiples);
                    for (int32_t i = meetings.end[t + 1]; i < meetings.end[t]; ++i) {
                        const uint16_t met = memo.recordOf[meetings.positions[i]];
                        if (met == kNoRecord) record->reusable = false;
                        generation.meetings.push_back(uint32_t(t) << 16 | met);
                        ++record->metCount;
                    }
                }
        }
        bool reused = false;
        // H's values as a row, where they were set from one: the record
        // copies it rather than gathering them back from the entries.
        const double* valuesRow = nullptr;
        double capped[kMaxHarmonics];
        if (resolved && match != kNoRecord && previous.records[match].reusable) {
            const ResolvedRecord& before = previous.records[match];
            bool same = true;
            uint32_t k = before.metFrom;
            const uint32_t end = before.metFrom + before.metCount;
            for (uint64_t multiples = meetings.multiples; multiples != 0 && same;) {
                const int32_t t = NextMultiple(multiples);
                for (int32_t i = meetings.end[t + 1]; i < meetings.end[t] && same; ++i)
                    same = k < end && previous.meetings[k++] ==
                                          (uint32_t(t) << 16 | memo.sameAs[meetings.positions[i]]);
            }
            if (same && k == end) {
                for (int32_t m = 0; m < kMaxHarmonics; ++m)
                    h.harmonics[m].value = before.resolved[m];
                reused = true;
                valuesRow = before.resolved;
            }
        }
        // Meeting no higher hypothesis, H keeps its values.
        if (resolved && !reused && n >= 2 && meetings.end[2] > 0) {
            if (sharesLeft) {
                double shares[kMaxHarmonics];
                ComputeDetunedShares(h, shares);
                for (int32_t m = 0; m < std::min<int32_t>(h.harmonicCount, kMaxHarmonics); ++m)
                    h.harmonics[m].detunedShare = shares[m];
            }
            CopyHarmonicPitches(h, pitches);
            if (ResolveOne<Lanes>(search, h, n, meetings, partials, own, memo.claimEnds, capped))
                valuesRow = capped;
        }
        if (record) {
            if constexpr (Lanes) {
                if (valuesRow)
                    engine::CopyHarmonicRow(valuesRow, record->resolved);
                else
                    StoreResolvedLanes(h, record);
                // A record given back keeps its end with its values.
                record->resolvedEnd = reused ? previous.records[match].resolvedEnd
                                             : uint8_t(NonzeroEnd(record->resolved));
                // Its values stay so for the rest of the scoring.
                memo.claimEnds[position] = {record->resolvedEnd,
                                            memo.inputs[record->inputs].tracedEnd};
            } else {
                StoreResolved(h, record);
            }
        }
        // A record holds H's values as they now stand, to the bit.
        if (match != kNoRecord &&
            (reused || (Lanes ? (record ? SameResolvedRows(previous.records[match], *record)
                                        : SameResolvedLanes(previous.records[match], h))
                              : SameResolved(previous.records[match], h))))
            memo.sameAs[position] = match;
    }
}

MELVANTA_TARGET_AVX2_BEGIN
void ResolveWithLanes(AnalysisContext* context, const FramePartial* partials, bool sharesLeft) {
    ResolveBody<true>(context, partials, sharesLeft);
}
MELVANTA_TARGET_END

void ResolvePlain(AnalysisContext* context, const FramePartial* partials, bool sharesLeft) {
    ResolveBody<false>(context, partials, sharesLeft);
}

bool g_sharesFirst = false;

void Resolve(AnalysisContext* context, const FramePartial* partials, bool sharesLeft) {
    if (context->search.hypothesisCount < 2) return;
    if (g_resolveLanes)
        ResolveWithLanes(context, partials, sharesLeft);
    else
        ResolvePlain(context, partials, sharesLeft);
}

}  // namespace

namespace engine::testing {
void UsePlainSharedMultiples(bool plain) {
    g_resolveLanes = !plain && engine::ProcessorHasAvx2();
}
void KeepResolvedHypotheses(bool keep) {
    g_keepResolved = keep;
}
void MakeDetunedSharesFirst(bool first) {
    g_sharesFirst = first;
}
}  // namespace engine::testing

void ResolveSharedMultiples(AnalysisContext* context, const FramePartial* partials) {
    Resolve(context, partials, false);
}

void ScoreHypotheses(AnalysisContext* context, const PitchCandidate* candidates,
                     uint16_t candidateCount, const FramePartial* partials, uint32_t partialCount,
                     int32_t frame) {
    CandidateSearchSection& search = context->search;
    search.hypothesisCount = std::min<uint16_t>(search.hypothesisCount, kMaxHypotheses);
    for (uint16_t i = 0; i < search.hypothesisCount; ++i) {
        ScoreByValues(&search.hypotheses[i]);
        search.hypothesisOrder[i] = i;
    }
    SortOrder(search, true);
    PruneNearDuplicateHypotheses(context);
    SortOrder(search, false);
    BuildPartialMap(context, partialCount);
    // No series is recollected here: every entry of the table was collected
    // over this run's partial list (a remembered series holds only while no
    // partial was added), and its harmonic count reads nothing else of the
    // partials, so recollecting gives every count back unchanged.
    for (uint16_t i = 0; i < search.hypothesisCount; ++i)
        MeasureHypothesisPersistence(&AtPosition(search, i), context, candidates, candidateCount);
    MeasureMissingEvenHarmonics(context, frame);

    for (uint16_t i = 0; i < search.hypothesisCount; ++i) {
        HarmonicHypothesis& h = AtPosition(search, i);
        const int32_t count = std::min<int32_t>(h.harmonicCount, kMaxHarmonics);
        if (count < 1) continue;
        // Only the rest past the count is cleared: a whole clear went to a
        // string store.
        double amplitudes[kMaxHarmonics];
        std::fill(amplitudes + count, amplitudes + kMaxHarmonics, 0.0);
        for (int32_t m = 0; m < count; ++m) {
            amplitudes[m] = h.harmonics[m].amplitude;
            if (m < 2)
                amplitudes[m] =
                    std::max(amplitudes[m] -
                                 kBackgroundFactor *
                                     BackgroundAt(context, frame,
                                                  HarmonicFrequency(h.f0, h.inharmonicity, m + 1),
                                                  BalanceClassOf(h.balance)),
                             0.0);
        }
        float pitches[kMaxHarmonics];
        CopyHarmonicPitches(h, pitches);
        double values[kMaxHarmonics], shares[kMaxHarmonics];
        ScoreHarmonicTemplate(amplitudes, values, h.f0, h.inharmonicity, pitches, h.templateValues,
                              uint32_t(count), h.templateCache, nullptr, partials, false, nullptr,
                              nullptr, 2, kMaxHarmonics);
        if (g_sharesFirst) ComputeDetunedShares(h, shares);
        for (int32_t m = 0; m < count; ++m) {
            h.harmonics[m].value = values[m];
            if (g_sharesFirst) h.harmonics[m].detunedShare = shares[m];
        }
    }
    Resolve(context, partials, !g_sharesFirst);
    ClearPartialMap(context);
    for (uint16_t i = 0; i < search.hypothesisCount; ++i) ScoreByValues(&AtPosition(search, i));
}
