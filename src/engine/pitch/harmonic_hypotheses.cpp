#include "engine/pitch/harmonic_hypotheses.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <memory>

#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/internal/engine_math.h"
#include "engine/internal/processor_features.h"
#include "engine/internal/simd_target.h"
#include "engine/pitch/candidate_search.h"
#include "engine/pitch/harmonic_template.h"
#include "engine/pitch/internal/completion_testing.h"
#include "engine/pitch/internal/harmonic_rows.h"
#include "engine/pitch/internal/search_memo_testing.h"
#include "engine/pitch/pitch_operations.h"

namespace {

constexpr double kTopHarmonicHz = 16000.0;
constexpr double kSearchStepHz = 10.1;
constexpr double kNeighbourGapHz = 6.0;
constexpr int kListedPerSide = 16;
constexpr double kFloorFactor = 0.316227766;  // -10 dB
constexpr double kReliableMargin = 16.0;
constexpr float kTemplateAlternativeLimitHz = 750.0f;

using engine::BalanceClassOf;
using engine::BalancesAgree;

struct Window {
    double bottom = 0;
    double top = 0;
};

// AdvanceTableGeneration for a change the completion makes itself.
void NextTableGeneration(CandidateSearchSection& search);

// Sets of partials, bit p for partial p.
constexpr int kPartialWords = kMaxFramePartials / 64;
using PartialSet = uint64_t[kPartialWords];

inline void AddPartial(PartialSet set, uint32_t p) {
    set[p >> 6] |= uint64_t(1) << (p & 63);
}

// A set of partials per assignment slot, with bit 8 j + w of `words` set
// where word w of slot j's set may hold a partial: clearing, merging and
// meeting them read only those words, few of the 64.
struct SlotSets {
    PartialSet sets[kAssignmentSlots];
    uint64_t words;
};
static_assert(kAssignmentSlots * kPartialWords == 64);

inline void AddSlotPartial(SlotSets& into, int32_t slot, uint32_t p) {
    AddPartial(into.sets[slot], p);
    into.words |= uint64_t(1) << (uint32_t(slot) * kPartialWords + (p >> 6));
}

inline uint64_t& SlotWord(SlotSets& of, int bit) {
    return of.sets[bit / kPartialWords][bit % kPartialWords];
}

inline uint64_t SlotWord(const SlotSets& of, int bit) {
    return of.sets[bit / kPartialWords][bit % kPartialWords];
}

inline void ClearSlotSets(SlotSets& sets) {
    for (uint64_t bits = sets.words; bits != 0; bits &= bits - 1)
        SlotWord(sets, __builtin_ctzll(bits)) = 0;
    sets.words = 0;
}

inline void MergeSlotSets(SlotSets& into, const SlotSets& from) {
    for (uint64_t bits = from.words; bits != 0; bits &= bits - 1) {
        const int bit = __builtin_ctzll(bits);
        SlotWord(into, bit) |= SlotWord(from, bit);
    }
    into.words |= from.words;
}

// True: some slot's sets share a partial.
inline bool SlotSetsMeet(const SlotSets& a, const SlotSets& b) {
    for (uint64_t bits = a.words & b.words; bits != 0; bits &= bits - 1) {
        const int bit = __builtin_ctzll(bits);
        if ((SlotWord(a, bit) & SlotWord(b, bit)) != 0) return true;
    }
    return false;
}

// Bit s: slot s of the assignment holds a partial.
uint32_t KnownSlots(const int32_t assignment[kAssignmentSlots]) {
    uint32_t known = 0;
    for (int32_t s = 0; s < kAssignmentSlots; ++s) known |= uint32_t(assignment[s] >= 0) << s;
    return known;
}

// The search window of the next slot below `lowest` (downward) or above
// `highest` (upward), from the two known slots nearest to that end: of
// `lowest` .. 7 downward, of `highest` .. 0 upward.
[[gnu::always_inline]] inline Window SideWindow(const FramePartial* partials,
                                                const int32_t assignment[kAssignmentSlots],
                                                uint32_t knownSlots, int32_t lowest,
                                                int32_t highest, bool downward) {
    int32_t known[2] = {-1, -1};
    int found = 0;
    if (downward) {
        for (uint32_t bits = knownSlots >> lowest << lowest; bits != 0 && found < 2;
             bits &= bits - 1)
            known[found++] = __builtin_ctz(bits);
    } else {
        for (uint32_t bits = knownSlots & ((2u << highest) - 1); bits != 0 && found < 2;
             bits &= ~(1u << known[found - 1]))
            known[found++] = 31 - __builtin_clz(bits);
    }
    Window window;
    if (found == 0) return window;
    const int32_t m = known[0];
    const double fm = partials[assignment[m]].frequency;
    double spacing, expected;
    if (found == 2) {
        const int32_t o = known[1];
        spacing = (partials[assignment[o]].frequency - fm) / double(o - m);
        expected = downward ? fm - spacing * (m - lowest + 1) : fm + spacing * (highest - m + 1);
    } else {
        // A single-partial seed: the spacing is its frequency per harmonic.
        spacing = fm / (m + 1);
        expected = downward ? spacing * lowest : spacing * (highest + 2);
    }
    window.bottom = expected - std::max(spacing / 17.817154, kSearchStepHz);
    window.top = expected + std::max(spacing / 16.817154, kSearchStepHz);
    if (downward)
        window.top = std::min(window.top, fm - kNeighbourGapHz);
    else
        window.bottom = std::max(window.bottom, fm + kNeighbourGapHz);
    return window;
}

// Lists up to 16 acceptable partials of the window for harmonic `harmonic`,
// starting no earlier than *position; *position becomes where the scan ended.
// read (null: not kept) gains the partials whose weight or usage the scan's
// outcome depends on.
[[gnu::always_inline]] inline int ListWindow(const AnalysisContext* context,
                                             const FramePartial* partials, uint32_t count,
                                             const Window& window, int32_t harmonic,
                                             int32_t balance, uint32_t* position,
                                             int32_t listed[kListedPerSide], SlotSets* read,
                                             int32_t slot) {
    if (!(window.top > 0)) return 0;
    const double bottom = std::max(0.0, window.bottom);
    const double bin = std::min(kTopHarmonicHz, bottom) / kPartialOrderBinHz;
    const int32_t index = std::min(static_cast<int32_t>(bin), kPartialOrderBins - 1);
    const uint32_t start = std::max<uint32_t>(*position, context->partialBinStarts[index]);
    uint32_t at = start;
    int found = 0;
    // The frequencies in order lie together, the whole partials far apart:
    // those the scan passes by are not read from the partials.
    const OrderedPartial* ordered = context->search.orderedPartials;
    for (; at < count; ++at) {
        const uint32_t p = context->partialOrder[at];
        const FramePartial& partial = partials[p];
        const float frequency = ordered ? ordered[at].frequency : partial.frequency;
        if (frequency < window.bottom) continue;
        // Every partial the scan tested for weight and usage, and the one it
        // stopped at, decides what it lists.
        if (read) AddSlotPartial(*read, slot, p);
        if (frequency > window.top) break;
        if (!(partial.weight >= 1) || !BalancesAgree(partial.balance, balance) ||
            partial.usage[harmonic] >= 2)
            continue;
        if (found == kListedPerSide) break;
        listed[found++] = int32_t(p);
    }
    *position = at;
    return found;
}

int16_t MeanBalance(const FramePartial* partials, const int32_t assignment[kAssignmentSlots],
                    int32_t lowest, int32_t highest) {
    if (kAnalysisChannels < 2) return 0;
    double sum = 0, weights = 0;
    for (int32_t s = lowest; s <= highest; ++s) {
        if (assignment[s] < 0) continue;
        sum += partials[assignment[s]].weight * partials[assignment[s]].balance;
        weights += partials[assignment[s]].weight;
    }
    if (!(weights > 0)) return 0;
    return static_cast<int16_t>(std::clamp(std::round(sum / weights), -32767.0, 32767.0));
}

// What the weighted means and inharmonicity fits of one assignment read of
// its frequencies and floors, taken once for all of them.
struct FitSlots {
    double perHarmonic[kAssignmentSlots];    // frequency / harmonic, a float quotient
    double reliableAbove[kAssignmentSlots];  // floor + kReliableMargin
};

// Four floats read one at a time: the fits write their arrays a slot at a
// time just before, and a wide load over several pending narrow stores
// waits for all of them to reach the cache.
inline __m128 LoadSlotsSingly(const float* at) {
    const __m128 low = _mm_unpacklo_ps(_mm_load_ss(at), _mm_load_ss(at + 1));
    const __m128 high = _mm_unpacklo_ps(_mm_load_ss(at + 2), _mm_load_ss(at + 3));
    return _mm_movelh_ps(low, high);
}

inline __m128d LoadSlotsSingly(const double* at) {
    __m128d low = _mm_load_sd(at);
    // Kept from being merged with the next load into one wide load.
    asm("" : "+x"(low));
    return _mm_loadh_pd(low, at + 1);
}

FitSlots MakeFitSlots(const float frequencies[kAssignmentSlots],
                      const double floors[kAssignmentSlots]) {
    static_assert(kAssignmentSlots == 8);
    FitSlots slots;
    // frequency / harmonic as a float quotient, lane by lane.
    const __m128 low =
        _mm_div_ps(LoadSlotsSingly(frequencies), _mm_setr_ps(1.0f, 2.0f, 3.0f, 4.0f));
    const __m128 high =
        _mm_div_ps(LoadSlotsSingly(frequencies + 4), _mm_setr_ps(5.0f, 6.0f, 7.0f, 8.0f));
    _mm_storeu_pd(slots.perHarmonic, _mm_cvtps_pd(low));
    _mm_storeu_pd(slots.perHarmonic + 2, _mm_cvtps_pd(_mm_movehl_ps(low, low)));
    _mm_storeu_pd(slots.perHarmonic + 4, _mm_cvtps_pd(high));
    _mm_storeu_pd(slots.perHarmonic + 6, _mm_cvtps_pd(_mm_movehl_ps(high, high)));
    const __m128d margin = _mm_set1_pd(kReliableMargin);
    for (int j = 0; j < kAssignmentSlots; j += 2)
        _mm_storeu_pd(slots.reliableAbove + j, _mm_add_pd(LoadSlotsSingly(floors + j), margin));
    return slots;
}

// Weighted mean of frequency / harmonic over the slots above their floors
// (or over every slot with a weight when none is).  *reliable (unless null)
// gains bit j where weights[j] > slots.reliableAbove[j].
[[gnu::always_inline]] inline double WeightedFundamental(const FitSlots& slots,
                                                         const double weights[kAssignmentSlots],
                                                         uint32_t* reliable = nullptr) {
    // Which slots count follows no pattern a branch could learn: a slot that
    // does not count adds +0 instead (through a mask: the compiler turns a
    // select back into a branch), which leaves both sums as they are, since
    // they start at +0 and so are never -0.  The terms are taken two slots at
    // a time, the sums one slot at a time in slot order.
    static_assert(kAssignmentSlots % 2 == 0);
    for (int pass = 0; pass < 2; ++pass) {
        __m128d sum = _mm_setzero_pd(), total = _mm_setzero_pd();
        for (int j = 0; j < kAssignmentSlots; j += 2) {
            const __m128d weight = _mm_loadu_pd(weights + j);
            const __m128d counts = pass == 0
                                       ? _mm_cmpgt_pd(weight, _mm_loadu_pd(slots.reliableAbove + j))
                                       : _mm_cmpneq_pd(weight, _mm_setzero_pd());
            if (pass == 0 && reliable) *reliable |= uint32_t(_mm_movemask_pd(counts)) << j;
            const __m128d terms =
                _mm_and_pd(counts, _mm_mul_pd(_mm_loadu_pd(slots.perHarmonic + j), weight));
            const __m128d counted = _mm_and_pd(counts, weight);
            sum = _mm_add_sd(_mm_add_sd(sum, terms), _mm_unpackhi_pd(terms, terms));
            total = _mm_add_sd(_mm_add_sd(total, counted), _mm_unpackhi_pd(counted, counted));
        }
        if (_mm_cvtsd_f64(total) > 0) return _mm_cvtsd_f64(sum) / _mm_cvtsd_f64(total);
    }
    return 0;
}

// What the inharmonicity fits over one set of weights share: the weighted
// mean, whether enough slots are reliable, and the sums that do not depend
// on the fundamental, with each weighted slot's factors of the two that do,
// every product taken in the order a single fit takes it.
struct StretchFit {
    double mean;
    bool enough;
    double s1, s2, s3, denominator;
    int weighted;  // slots with a weight, in slot order
    int slot[kAssignmentSlots];
    double harmonic[kAssignmentSlots];
    double lFactor[kAssignmentSlots];  // r^2 k
    double mFactor[kAssignmentSlots];  // r^2 k (k^2 - 1)
};

StretchFit MakeStretchFit(const FitSlots& slots, const double weights[kAssignmentSlots]) {
    StretchFit fit;
    // The mean's first pass compares every slot with its floor already.
    uint32_t reliable = 0;
    fit.mean = WeightedFundamental(slots, weights, &reliable);
    static_assert(kAssignmentSlots == 8);
    uint32_t bits = reliable - ((reliable >> 1) & 0x55);
    bits = (bits & 0x33) + ((bits >> 2) & 0x33);
    const int reliableCount = int((bits + (bits >> 4)) & 0x0F);
    int needed = 4;
    if (fit.mean > 1000 && (reliable & 1) != 0 && weights[1] + weights[2] > slots.reliableAbove[1])
        needed = 2;
    else if (fit.mean > 650)
        needed = 3;
    fit.enough = reliableCount >= needed;
    if (!fit.enough) return fit;
    fit.s1 = fit.s2 = fit.s3 = 0;
    fit.weighted = 0;
    for (int j = 0; j < kAssignmentSlots; ++j) {
        if (weights[j] == 0) continue;
        const double k = j + 1;
        const double r2 = weights[j] * weights[j];
        const double stretch = k * k - 1;
        const double r2k = r2 * k;
        const double r2kk = r2k * k;
        fit.s1 += r2kk;
        fit.s2 += r2kk * stretch;
        fit.s3 += r2kk * stretch * stretch;
        fit.slot[fit.weighted] = j;
        fit.harmonic[fit.weighted] = k;
        fit.lFactor[fit.weighted] = r2k;
        fit.mFactor[fit.weighted] = r2k * stretch;
        ++fit.weighted;
    }
    fit.denominator = fit.s2 * fit.s2 - fit.s1 * fit.s3;
    return fit;
}

// FitInharmonicity over a StretchFit of the same frequencies.
float FitStretch(const StretchFit& fit, const float frequencies[kAssignmentSlots], float* f0) {
    const bool given = *f0 > 0;
    if (!fit.enough) {
        if (!given) *f0 = static_cast<float>(fit.mean);
        return 0;
    }
    double l = 0, m = 0;
    auto sums = [&](double current) {
        l = m = 0;
        for (int n = 0; n < fit.weighted; ++n) {
            const float frequency = frequencies[fit.slot[n]];
            const double observed =
                current > 0 ? std::max<double>(frequency, fit.harmonic[n] * current) : frequency;
            l += fit.lFactor[n] * observed;
            m += fit.mFactor[n] * observed;
        }
    };
    auto solve = [&] {
        return fit.denominator != 0 ? (m * fit.s2 - l * fit.s3) / fit.denominator : fit.mean;
    };
    double fundamental = given ? *f0 : 0;
    if (given) {
        sums(fundamental);
    } else {
        sums(0);
        fundamental = solve();
        sums(fundamental);
        fundamental = solve();
    }
    double b = 0;
    if (fundamental > 0 && fit.s3 != 0) b = (m - fundamental * fit.s2) / (fundamental * fit.s3);
    const double highest =
        fundamental > 110 ? (fundamental - 110) * (fundamental - 110) * 1e-9 : 0.0;
    if (!(b >= 1.0 / (1108.2979 * 575) && b <= highest)) b = 0;
    if (!given) *f0 = static_cast<float>(b != 0 ? fundamental : fit.mean);
    return static_cast<float>(b);
}

using Series = VariantSeries;

// The least of partial p's remaining[0 .. m]: from the search's table where
// it keeps one (leastRemaining, null outside a frame's search), else taken
// here in the same order.
double LeastRemaining(const FramePartial* partials, const double* leastRemaining, int32_t p,
                      int32_t m) {
    if (leastRemaining) return leastRemaining[size_t(p) * kMaxHarmonics + size_t(m)];
    double least = partials[p].remaining[0];
    for (int32_t k = 1; k <= m; ++k) least = std::min(least, partials[p].remaining[k]);
    return least;
}

const double* LeastRemainingTable(const AnalysisContext* context) {
    const CandidateSearchSection& search = context->search;
    return search.leastRemainingOn ? search.leastRemaining : nullptr;
}

// The remaining values behind a variant's alternatives, harmonics 1 ..
// series.count.
void VariantRemaining(const FramePartial* partials, const double* leastRemaining,
                      const Series& series, double remaining[kMaxHarmonics]) {
    for (uint32_t m = 0; m < series.count; ++m) {
        const int32_t p = series.partials[m];
        remaining[m] =
            p < 0 ? 0.0
                  : LeastRemaining(partials, leastRemaining, p, int32_t(m)) * series.shares[m];
    }
}

// The template of the remaining values, a variant's alternative amplitudes.
void MakeVariantAlternatives(const double* remaining, const Series& series, float f0,
                             float inharmonicity, double alternatives[kMaxHarmonics]) {
    ScoreHarmonicTemplate(remaining, alternatives, f0, inharmonicity, series.pitches, nullptr,
                          series.count, nullptr, nullptr, nullptr, false, nullptr, nullptr, 3,
                          kMaxHarmonics);
}

bool SamePartials(const HarmonicHypothesis& hypothesis, const int32_t partials[kMaxHarmonics]) {
    for (int m = 0; m < kMaxHarmonics; ++m)
        if (hypothesis.harmonics[m].partial != partials[m]) return false;
    return true;
}

// Bit m: harmonic m + 1 has a matched partial.
uint64_t MatchedHarmonics(const int32_t partials[kMaxHarmonics]) {
    static_assert(kMaxHarmonics % 4 == 0 && kMaxHarmonics <= 64);
    const __m128i none = _mm_set1_epi32(-1);
    uint64_t matched = 0;
    for (int m = 0; m < kMaxHarmonics; m += 4) {
        const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(partials + m));
        matched |= uint64_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(four, none)))) << m;
    }
    return matched;
}

uint32_t MatchKey(const int32_t partials[kMaxHarmonics], uint64_t matched, bool last) {
    if (matched == 0) return kNoMatchKey;
    const uint32_t m =
        last ? uint32_t(63 - __builtin_clzll(matched)) : uint32_t(__builtin_ctzll(matched));
    return (m << 16) | uint32_t(partials[m] & 0xFFFF);
}

bool KeyAgrees(uint32_t key, const int32_t partials[kMaxHarmonics]) {
    return key == kNoMatchKey || partials[key >> 16] == int32_t(key & 0xFFFF);
}

// Related: it has no partial that differs from the variant's over the larger
// of the two harmonic counts.
bool Related(const HarmonicHypothesis& hypothesis, const Series& series) {
    const uint32_t span = std::min<uint32_t>(
        std::max<uint32_t>(std::min<uint32_t>(hypothesis.harmonicCount, kMaxHarmonics),
                           series.count),
        kMaxHarmonics);
    for (uint32_t m = 0; m < span; ++m) {
        const int32_t own = hypothesis.harmonics[m].partial;
        if (own >= 0 && own != series.partials[m]) return false;
    }
    return true;
}

MELVANTA_TARGET_AVX2_BEGIN
// Bit r: entry last - r (r < 8) has a first key that agrees with the
// series, as KeyAgrees takes it (a key's harmonic is below 48).
inline uint32_t FirstKeysAgreeLanes(const uint32_t* keys, int32_t last,
                                    const int32_t partials[kMaxHarmonics]) {
    const int32_t first = last - 7;
    const __m256 low = _mm256_loadu_ps(reinterpret_cast<const float*>(keys + 2 * first));
    const __m256 high = _mm256_loadu_ps(reinterpret_cast<const float*>(keys + 2 * first + 8));
    // The first keys of the pairs, which the shuffle leaves in the entry
    // order 0 1 4 5 2 3 6 7, from the last entry down.
    const __m256i firstKeys = _mm256_permutevar8x32_epi32(
        _mm256_castps_si256(_mm256_shuffle_ps(low, high, _MM_SHUFFLE(2, 0, 2, 0))),
        _mm256_setr_epi32(7, 6, 3, 2, 5, 4, 1, 0));
    const __m256i missing = _mm256_cmpeq_epi32(firstKeys, _mm256_set1_epi32(-1));
    const __m256i one = _mm256_set1_epi32(1);
    const __m256i shifted = _mm256_srli_epi32(firstKeys, 16);
    // Most entries' first matched harmonic is the first or the second: their
    // partials come from two broadcasts, not from a gather, which takes many
    // steps.  A missing key's lane counts as agreeing whatever it reads.
    const __m256i beyond = _mm256_andnot_si256(missing, _mm256_cmpgt_epi32(shifted, one));
    __m256i own;
    if (_mm256_testz_si256(beyond, beyond)) {
        own = _mm256_blendv_epi8(_mm256_set1_epi32(partials[0]), _mm256_set1_epi32(partials[1]),
                                 _mm256_cmpeq_epi32(shifted, one));
    } else {
        // A missing key's lane reads the last harmonic.
        own = _mm256_i32gather_epi32(
            partials, _mm256_min_epu32(shifted, _mm256_set1_epi32(kMaxHarmonics - 1)), 4);
    }
    const __m256i agree = _mm256_or_si256(
        missing, _mm256_cmpeq_epi32(own, _mm256_and_si256(firstKeys, _mm256_set1_epi32(0xFFFF))));
    return uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(agree)));
}

// Related, eight harmonics to a gather; lanes past the span read -1.
inline bool RelatedLanes(const HarmonicHypothesis& hypothesis, const Series& series) {
    const uint32_t span = std::min<uint32_t>(
        std::max<uint32_t>(std::min<uint32_t>(hypothesis.harmonicCount, kMaxHarmonics),
                           series.count),
        kMaxHarmonics);
    constexpr int kStride = int(sizeof(HarmonicEntry) / sizeof(int32_t));
    static_assert(sizeof(HarmonicEntry) % sizeof(int32_t) == 0);
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i none = _mm256_set1_epi32(-1);
    const int* own = &hypothesis.harmonics[0].partial;
    for (uint32_t m = 0; m < span; m += 8) {
        const __m256i harmonic = _mm256_add_epi32(_mm256_set1_epi32(int32_t(m)), lane);
        const __m256i inside = _mm256_cmpgt_epi32(_mm256_set1_epi32(int32_t(span)), harmonic);
        const __m256i owned = _mm256_mask_i32gather_epi32(
            none, own, _mm256_mullo_epi32(harmonic, _mm256_set1_epi32(kStride)), inside, 4);
        const __m256i theirs =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(series.partials + m));
        const __m256i differ =
            _mm256_andnot_si256(_mm256_cmpeq_epi32(owned, theirs), _mm256_cmpgt_epi32(owned, none));
        if (!_mm256_testz_si256(differ, differ)) return false;
    }
    return true;
}

// What the turn-away reads of a table entry (its score, harmonic count and
// partials), copied when the body writes the entry: the partials lie 48
// bytes apart there, here in two lines.  writtenAt: the entry's generation
// at that write, which marks the copy as the entry's own.
struct alignas(64) RelationRow {
    int16_t partials[kMaxHarmonics];
    float score;
    uint32_t writtenAt;
    uint8_t harmonicCount;
};
static_assert(kMaxFramePartials <= INT16_MAX && kMaxHarmonics % 16 == 0);

// The variant's partials as a row holds them.
inline void PackRowPartials(const Series& series, int16_t packed[kMaxHarmonics]) {
    for (int m = 0; m < kMaxHarmonics; m += 16) {
        const __m256i low =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(series.partials + m));
        const __m256i high =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(series.partials + m + 8));
        // The pack works within each half: put the quarters back in order.
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(packed + m),
                            _mm256_permute4x64_epi64(_mm256_packs_epi32(low, high), 0xD8));
    }
}

// Related, from the entry's row and the variant's packed partials.
inline bool RelatedRowLanes(const RelationRow& row, const int16_t packed[kMaxHarmonics],
                            uint32_t seriesCount) {
    const uint32_t span = std::min<uint32_t>(
        std::max<uint32_t>(std::min<uint32_t>(row.harmonicCount, kMaxHarmonics), seriesCount),
        kMaxHarmonics);
    const __m256i lane = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m256i none = _mm256_set1_epi16(-1);
    __m256i differ = _mm256_setzero_si256();
    for (int m = 0; m < kMaxHarmonics; m += 16) {
        const __m256i own = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(row.partials + m));
        const __m256i theirs = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(packed + m));
        const __m256i inside =
            _mm256_cmpgt_epi16(_mm256_set1_epi16(int16_t(span)),
                               _mm256_add_epi16(_mm256_set1_epi16(int16_t(m)), lane));
        differ = _mm256_or_si256(
            differ, _mm256_and_si256(inside, _mm256_andnot_si256(_mm256_cmpeq_epi16(own, theirs),
                                                                 _mm256_cmpgt_epi16(own, none))));
    }
    return _mm256_testz_si256(differ, differ);
}

// A table entry's harmonics from the variant's series, as the plain write in
// EvaluateVariantBody makes them (generating partials from the assignment for
// harmonics 1 .. 8, -1 above; value, detuned share 0, pitch, amplitude,
// measurement word 0), four to an iteration in two whole stores each: the
// padding after the pitch and after the measurement word is written as 0.
inline void WriteHarmonicsLanes(HarmonicEntry* entries, const Series& series, const double* values,
                                const int32_t assignment[kAssignmentSlots]) {
    static_assert(
        sizeof(HarmonicEntry) == 48 && offsetof(HarmonicEntry, generatingPartial) == 4 &&
        offsetof(HarmonicEntry, value) == 8 && offsetof(HarmonicEntry, detunedShare) == 16 &&
        offsetof(HarmonicEntry, pitch) == 24 && offsetof(HarmonicEntry, amplitude) == 32 &&
        offsetof(HarmonicEntry, measurementWord) == 40);
    static_assert(kMaxHarmonics % 4 == 0 && kAssignmentSlots % 4 == 0);
    const __m256i zero = _mm256_setzero_si256();
    for (int m = 0; m < kMaxHarmonics; m += 4) {
        const __m128i partials =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(series.partials + m));
        const __m128i generating =
            m < kAssignmentSlots ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(assignment + m))
                                 : _mm_set1_epi32(-1);
        // Entry e's first 16 bytes of each pair in lane e % 2 of the half e / 2.
        const __m256d heads = _mm256_castsi256_pd(_mm256_set_m128i(
            _mm_unpackhi_epi32(partials, generating), _mm_unpacklo_epi32(partials, generating)));
        const __m256d value = _mm256_loadu_pd(values + m);
        const __m256i pitches = _mm256_cvtepu32_epi64(
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(series.pitches + m)));
        const __m256d amplitude = _mm256_loadu_pd(series.amplitudes + m);
        // [head, value | 0, pitch] and [amplitude, 0] of entries 0 and 2
        // (low) and of 1 and 3 (high).
        const __m256i evenFront = _mm256_castpd_si256(_mm256_unpacklo_pd(heads, value));
        const __m256i oddFront = _mm256_castpd_si256(_mm256_unpackhi_pd(heads, value));
        const __m256i evenBack = _mm256_unpacklo_epi64(zero, pitches);
        const __m256i oddBack = _mm256_unpackhi_epi64(zero, pitches);
        const __m256d evenTail = _mm256_unpacklo_pd(amplitude, _mm256_setzero_pd());
        const __m256d oddTail = _mm256_unpackhi_pd(amplitude, _mm256_setzero_pd());
        HarmonicEntry* four = entries + m;
        auto store = [](HarmonicEntry* entry, __m256i front, __m128d tail) {
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(entry), front);
            _mm_storeu_pd(&entry->amplitude, tail);
        };
        store(four, _mm256_permute2x128_si256(evenFront, evenBack, 0x20),
              _mm256_castpd256_pd128(evenTail));
        store(four + 1, _mm256_permute2x128_si256(oddFront, oddBack, 0x20),
              _mm256_castpd256_pd128(oddTail));
        store(four + 2, _mm256_permute2x128_si256(evenFront, evenBack, 0x31),
              _mm256_extractf128_pd(evenTail, 1));
        store(four + 3, _mm256_permute2x128_si256(oddFront, oddBack, 0x31),
              _mm256_extractf128_pd(oddTail, 1));
    }
}

// A new entry's template cache emptied in two stores: the loop's clear is a
// string store, slow to start.
inline void ClearTemplateCacheLanes(HarmonicHypothesis& hypothesis) {
    static_assert(sizeof hypothesis.templateCache == 48);
    auto* cache = reinterpret_cast<char*>(hypothesis.templateCache);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(cache), _mm256_setzero_si256());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(cache + 32), _mm_setzero_si128());
}

// A new entry's template values, copied in wide stores, not by a call.
inline void CopyTemplateValuesLanes(const double* values, HarmonicHypothesis& hypothesis) {
    engine::CopyHarmonicRow(values, hypothesis.templateValues);
}

// Lanes of four harmonics below series.count with a matched partial.
inline __m256d MatchedLanes(const VariantSeries& series, uint32_t m, __m128i* partials) {
    *partials = _mm_loadu_si128(reinterpret_cast<const __m128i*>(series.partials + m));
    const __m128i harmonic = _mm_add_epi32(_mm_set1_epi32(int32_t(m)), _mm_setr_epi32(0, 1, 2, 3));
    const __m128i use =
        _mm_andnot_si128(_mm_cmpgt_epi32(_mm_set1_epi32(0), *partials),
                         _mm_cmpgt_epi32(_mm_set1_epi32(int32_t(series.count)), harmonic));
    return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(use));
}

// A matched entry's amplitudes made again from the partials' weights, as the
// plain loop in EvaluateVariantBody makes them; true when each is as it was
// to the bit.
inline bool RefreshAmplitudesLanes(VariantSeries& series, const FramePartial* partials) {
    static_assert(sizeof(FramePartial) % sizeof(double) == 0 &&
                  kMaxFramePartials * (sizeof(FramePartial) / sizeof(double)) < (1u << 31));
    const __m128i stride = _mm_set1_epi32(int32_t(sizeof(FramePartial) / sizeof(double)));
    __m256i differ = _mm256_setzero_si256();
    for (uint32_t m = 0; m < series.count; m += 4) {
        __m128i p;
        const __m256d use = MatchedLanes(series, m, &p);
        const __m256d before = _mm256_loadu_pd(series.amplitudes + m);
        const __m256d weight = _mm256_mask_i32gather_pd(_mm256_setzero_pd(), &partials[0].weight,
                                                        _mm_mullo_epi32(p, stride), use, 8);
        const __m256d amplitude = _mm256_blendv_pd(
            before, _mm256_mul_pd(_mm256_loadu_pd(series.shares + m), weight), use);
        differ = _mm256_or_si256(
            differ, _mm256_xor_si256(_mm256_castpd_si256(amplitude), _mm256_castpd_si256(before)));
        _mm256_storeu_pd(series.amplitudes + m, amplitude);
    }
    return _mm256_testz_si256(differ, differ);
}

// Whether the remaining values a score was taken with (kept) are those the
// search's table of least remainders gives now, to the bit.
inline bool SameRemaindersLanes(const VariantSeries& series, const double* leastRemaining,
                                const double* kept) {
    __m256i differ = _mm256_setzero_si256();
    for (uint32_t m = 0; m < series.count; m += 4) {
        __m128i p;
        const __m256d use = MatchedLanes(series, m, &p);
        const __m128i at =
            _mm_add_epi32(_mm_mullo_epi32(p, _mm_set1_epi32(kMaxHarmonics)),
                          _mm_add_epi32(_mm_set1_epi32(int32_t(m)), _mm_setr_epi32(0, 1, 2, 3)));
        const __m256d least =
            _mm256_mask_i32gather_pd(_mm256_setzero_pd(), leastRemaining, at, use, 8);
        const __m256d value = _mm256_mul_pd(least, _mm256_loadu_pd(series.shares + m));
        differ = _mm256_or_si256(
            differ,
            _mm256_and_si256(
                _mm256_castpd_si256(use),
                _mm256_xor_si256(_mm256_castpd_si256(value),
                                 _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kept + m)))));
    }
    return _mm256_testz_si256(differ, differ);
}

// VariantRemaining from the search's table of least remainders, four
// harmonics to a gather: the scalar loop's branch on unmatched harmonics
// mispredicts, and each value is still one product.  Past series.count
// nothing is written.
void VariantRemainingLanes(const VariantSeries& series, const double* leastRemaining,
                           double remaining[kMaxHarmonics]) {
    const uint32_t count = series.count;
    const __m128i lane = _mm_setr_epi32(0, 1, 2, 3);
    auto values = [&](uint32_t m, __m128i p, __m256d use) {
        const __m128i harmonic = _mm_add_epi32(_mm_set1_epi32(int32_t(m)), lane);
        const __m128i at =
            _mm_add_epi32(_mm_mullo_epi32(p, _mm_set1_epi32(kMaxHarmonics)), harmonic);
        const __m256d least =
            _mm256_mask_i32gather_pd(_mm256_setzero_pd(), leastRemaining, at, use, 8);
        return _mm256_and_pd(use, _mm256_mul_pd(least, _mm256_loadu_pd(series.shares + m)));
    };
    // The blocks below the count in whole stores, the one that straddles it
    // through a mask: the template reads the values right after, and a
    // masked store holds up the loads behind it.
    uint32_t m = 0;
    for (; m + 4 <= count; m += 4) {
        const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(series.partials + m));
        const __m256d use =
            _mm256_castsi256_pd(_mm256_cvtepi32_epi64(_mm_cmpgt_epi32(p, _mm_set1_epi32(-1))));
        _mm256_storeu_pd(remaining + m, values(m, p, use));
    }
    if (m < count) {
        __m128i p;
        const __m256d use = MatchedLanes(series, m, &p);
        const __m128i harmonic = _mm_add_epi32(_mm_set1_epi32(int32_t(m)), lane);
        const __m256i inside =
            _mm256_cvtepi32_epi64(_mm_cmpgt_epi32(_mm_set1_epi32(int32_t(count)), harmonic));
        _mm256_maskstore_pd(remaining + m, inside, values(m, p, use));
    }
}
MELVANTA_TARGET_END

// The score of a variant: its amplitudes through the template, with the
// template of the partials' remaining values as alternative amplitudes below
// 750 Hz.
// With alternatives, remaining gains the values they are taken from,
// harmonics 1 .. series.count, and *made tells whether alternatives holds
// them: the score's template reads them only for its octave budget, which
// most variants never ask for, so they are made there or by
// MakeVariantAlternatives when a table entry needs them.
double VariantScore(const FramePartial* partials, const double* leastRemaining,
                    const Series& series, float f0, float inharmonicity,
                    double values[kMaxHarmonics], double alternatives[kMaxHarmonics],
                    bool* withAlternatives, double remaining[kMaxHarmonics], bool* made,
                    bool lanes) {
    *withAlternatives = f0 < kTemplateAlternativeLimitHz;
    *made = true;
    if (!*withAlternatives) {
        ScoreHarmonicTemplate(series.amplitudes, values, f0, inharmonicity, series.pitches, nullptr,
                              series.count, nullptr, nullptr, nullptr, false, nullptr, nullptr, 2,
                              kMaxHarmonics);
    } else {
        if (lanes && leastRemaining)
            VariantRemainingLanes(series, leastRemaining, remaining);
        else
            VariantRemaining(partials, leastRemaining, series, remaining);
        LazyAlternative lazy{remaining,    f0, inharmonicity, series.pitches,
                             series.count, 3,  alternatives};
        ScoreHarmonicTemplateLazy(series.amplitudes, values, f0, series.pitches, &lazy,
                                  series.count, 2, kMaxHarmonics);
        *made = lazy.made;
    }
    double score = 0;
    // One add chain whatever the unrolling: only the loop's own steps go.
#pragma GCC unroll 4
    for (uint32_t m = 0; m < series.count; ++m) score += values[m];
    return score;
}

bool g_hypothesisLanes = engine::ProcessorHasAvx2();

uint32_t BitsOfFloat(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The remaining values a memo entry's score was taken with (its
// alternatives), kept by memo index on the thread that scored it.  A frame's
// search runs on one thread and takes each entry afresh (unscored) before
// it can be matched, so a scored entry of this search has its values here.
struct ScoredRemainders {
    const VariantMemoEntry* entry;  // whose score they are
    bool alternativesMade;          // the entry's alternatives made of them
    double remaining[kMaxHarmonics];
};

// About 0.8 MB, made on a thread's first scored variant.
thread_local std::unique_ptr<ScoredRemainders[]> g_scoredRemainders;

// The rows of the table entries the body wrote on this thread (about
// 330 kB, made on a thread's first write); a row serves only while its
// writtenAt is its entry's generation of this run.
thread_local std::unique_ptr<RelationRow[]> g_relationRows;

inline bool BitsEqual(double a, double b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The memo entry of a variant: *known when it was met before and still
// holds, else the entry now taken for it (one of four a variant may take;
// the variant it held is dropped).  *matched: not known, but the entry
// is the same variant's over the same set of partials, so its matches and
// shares hold and only the weights behind its amplitudes may have changed.
// Null outside an iteration.
inline __attribute__((always_inline)) VariantMemoEntry* VariantMemoSlot(
    CandidateSearchSection& search, float f0, float inharmonicity, int16_t balance, bool* known,
    bool* matched, VariantMemoKey** keyOut) {
    *known = false;
    *matched = false;
    *keyOut = nullptr;
    // A run's stamp is given only with all of the memo's arrays.
    if (!search.variantMemo || search.variantMemoStamp == 0) return nullptr;
    const uint32_t f0Bits = BitsOfFloat(f0);
    const uint32_t bBits = BitsOfFloat(inharmonicity);
    uint32_t hash =
        f0Bits * 2654435761u ^ bBits * 2246822519u ^ uint32_t(uint16_t(balance)) * 3266489917u;
    hash ^= hash >> 15;
    // Four entries a variant may take, its own and the others of its group:
    // a frame's search meets more variants than the table holds one to a
    // place, and the ones it drops it meets again.
    constexpr uint32_t kWays = 4;
    static_assert(kVariantMemoEntries % kWays == 0 &&
                  kVariantMemoLookupAlignment % (kWays * sizeof(VariantMemoLookup)) == 0);
    const uint32_t own = hash & (kVariantMemoEntries - 1);
    // The group's keys share a line: a way's key lies at the own one's
    // address with the way's bits flipped.
    VariantMemoLookup* const ownKey = search.variantMemoLookups + own;
    auto keyOf = [&](uint32_t w) {
        return reinterpret_cast<VariantMemoLookup*>(reinterpret_cast<uintptr_t>(ownKey) ^
                                                    uintptr_t(w) * sizeof(VariantMemoLookup));
    };
    auto holds = [&](const VariantMemoLookup& key) {
        return key.f0Bits == f0Bits && key.inharmonicityBits == bBits && key.balance == balance &&
               key.stamp >= search.variantMemoValidFrom && key.stamp != 0;
    };
    uint32_t way = 0;
    bool found = holds(*ownKey);
    for (uint32_t w = 1; w < kWays && !found; ++w) {
        found = holds(*keyOf(w));
        if (found) way = w;
    }
    // Else the one taken in the earliest run: an empty or void entry's stamp
    // is below every live one's.
    for (uint32_t w = 1; w < kWays && !found; ++w)
        if (keyOf(w)->stamp < keyOf(way)->stamp) way = w;
    const uint32_t at = own ^ way;
    VariantMemoLookup& lookup = *keyOf(way);
    VariantMemoKey& key = search.variantMemoKeys[at];
    VariantMemoEntry& entry = search.variantMemo[at];
    *keyOut = &key;
    if (found) {
        // Partials change only between runs: an entry of this run holds.
        if (lookup.stamp == search.variantMemoStamp) {
            *known = true;
            return &entry;
        }
        bool unchanged = true;
        for (uint32_t m = 0; m < entry.series.count && unchanged; ++m) {
            const int32_t p = entry.series.partials[m];
            unchanged = p < 0 || search.partialChangeStamps[p] < lookup.stamp;
        }
        if (unchanged) {
            *known = true;
            return &entry;
        }
        // The matching reads the partials' frequencies, pitches and
        // balances, which no take changes.
        *matched = true;
    }
    lookup.stamp = search.variantMemoStamp;
    lookup.f0Bits = f0Bits;
    lookup.inharmonicityBits = bBits;
    lookup.balance = balance;
    key.rejectedAt = 0;
    key.writtenAt = 0;
    // A matched entry's score may still hold: the caller decides.
    if (!*matched) entry.scored = 0;
    return &entry;
}

}  // namespace

namespace {

// Counts the calls of AdvanceTableGeneration, each the start of a search run
// or a change made outside the search, on this thread: the completion
// replay's records hold over runs only as far as it has seen each start.
thread_local uint64_t g_tableEpoch = 0;

}  // namespace

void AdvanceTableGeneration(CandidateSearchSection& search) {
    ++g_tableEpoch;
    NextTableGeneration(search);
}

namespace {

void NextTableGeneration(CandidateSearchSection& search) {
    if (++search.tableGeneration != 0) return;
    // At the wrap no entry may keep a generation that could come round
    // again; nothing counts as turned away until the next run starts.
    for (int i = 0; search.variantMemoKeys && i < kVariantMemoEntries; ++i) {
        search.variantMemoKeys[i].rejectedAt = 0;
        search.variantMemoKeys[i].writtenAt = 0;
    }
    for (int i = 0; search.entryWrittenAt && i < kMaxHypotheses; ++i) search.entryWrittenAt[i] = 0;
    search.tableGeneration = 1;
    search.runStartGeneration = 0xFFFFFFFFu;
}

// Inlined into each twin, so that the lanes' build compiles it, and the
// vector helpers inside it, for AVX2.  EvaluateVariant has made the early
// tests and looked the memo entry up; pitch is the variant's only with a
// choice made.
template <bool kLanes>
__attribute__((always_inline)) inline void EvaluateVariantBody(
    AnalysisContext* context, const FramePartial* partials, uint32_t count,
    const int32_t assignment[kAssignmentSlots], int16_t balance, float f0, float inharmonicity,
    float pitch, VariantMemoEntry* memo, VariantMemoKey* key, bool known, bool matched) {
    CandidateSearchSection& search = context->search;
    const bool pitchMade = search.chosenCount != 0;
    auto reject = [&](int32_t by) {
        if (!key) return;
        key->rejectedAt = search.tableGeneration;
        key->rejectedBy = uint16_t(by);
    };
    // A memo entry holds the series and the score themselves: nothing is
    // copied in or out.
    Series local;
    Series* series = memo ? &memo->series : &local;
    double collected = 0;
    if (known) {
        collected = memo->collected;
    } else if (matched) {
        // The score reads the amplitudes and, with alternatives, the
        // remaining values: with both the same to the bit it holds.
        const ScoredRemainders* kept = memo->scored && g_scoredRemainders
                                           ? &g_scoredRemainders[size_t(memo - search.variantMemo)]
                                           : nullptr;
        bool scoreHolds = kept && kept->entry == memo;
        // Each amplitude is its share of the partial's weight, as the
        // collection makes it.
        if (kLanes) {
            scoreHolds = RefreshAmplitudesLanes(*series, partials) && scoreHolds;
#pragma GCC unroll 4
            for (uint32_t m = 0; m < series->count; ++m) collected += series->amplitudes[m];
        } else {
            for (uint32_t m = 0; m < series->count; ++m) {
                const int32_t p = series->partials[m];
                if (p >= 0) {
                    const double amplitude = series->shares[m] * partials[p].weight;
                    scoreHolds = scoreHolds && BitsEqual(amplitude, series->amplitudes[m]);
                    series->amplitudes[m] = amplitude;
                }
                collected += series->amplitudes[m];
            }
        }
        memo->collected = collected;
        if (scoreHolds && memo->withAlternatives) {
            const double* leastRemaining = LeastRemainingTable(context);
            if (kLanes && leastRemaining) {
                scoreHolds = SameRemaindersLanes(*series, leastRemaining, kept->remaining);
            } else {
                for (uint32_t m = 0; m < series->count && scoreHolds; ++m) {
                    const int32_t p = series->partials[m];
                    scoreHolds =
                        p < 0 || BitsEqual(LeastRemaining(partials, leastRemaining, p, int32_t(m)) *
                                               series->shares[m],
                                           kept->remaining[m]);
                }
            }
        }
        if (!scoreHolds) memo->scored = 0;
    } else {
        series->pitches[0] = pitchMade ? pitch : PitchOfFundamental(f0);
        series->pitched = CollectHarmonicMatches(partials, context, count, series->amplitudes,
                                                 series->pitches, series->partials, series->shares,
                                                 f0, inharmonicity, balance, &series->count);
#pragma GCC unroll 4
        for (uint32_t m = 0; m < series->count; ++m) collected += series->amplitudes[m];
        if (memo) memo->collected = collected;
    }

    double localValues[kMaxHarmonics], localAlternatives[kMaxHarmonics];
    double* values = memo ? memo->values : localValues;
    double* alternatives = memo ? memo->alternatives : localAlternatives;
    bool withAlternatives = false;
    // Without a memo entry the remaining values behind the alternatives are
    // kept here until the write, which may have to make them.
    double localRemaining[kMaxHarmonics];
    bool localMade = true;
    bool scored = false;
    double score = 0;
    // The score of a recurring variant is the one it got first.
    auto scoreVariant = [&] {
        if (memo && memo->scored) {
            score = memo->score;
            withAlternatives = memo->withAlternatives != 0;
            return;
        }
        ScoredRemainders* kept = nullptr;
        if (memo) {
            if (!g_scoredRemainders)
                g_scoredRemainders = std::make_unique<ScoredRemainders[]>(kVariantMemoEntries);
            kept = &g_scoredRemainders[size_t(memo - search.variantMemo)];
            kept->entry = memo;
        }
        score =
            VariantScore(partials, LeastRemainingTable(context), *series, f0, inharmonicity, values,
                         alternatives, &withAlternatives, kept ? kept->remaining : localRemaining,
                         kept ? &kept->alternativesMade : &localMade, kLanes);
        if (!memo) return;
        memo->score = score;
        memo->withAlternatives = withAlternatives ? 1 : 0;
        memo->scored = 1;
    };
    int32_t beaten = -1;
    float beatenScore = 0;  // the score of entry beaten, which the scan does not change
    // Entries the body wrote in this run on this thread are read from their
    // rows.
    RelationRow* const rows = kLanes && search.variantMemoStamp != 0 && search.entryWrittenAt
                                  ? g_relationRows.get()
                                  : nullptr;
    int16_t packed[kMaxHarmonics];
    bool packedMade = false;
    // Entry i, whose first matched partial is the variant's there: true when
    // it turns the variant away.
    auto turnsAway = [&](int32_t i) __attribute__((always_inline)) {
        const HarmonicHypothesis& existing = search.hypotheses[i];
        const uint32_t writtenAt = rows ? search.entryWrittenAt[i] : 0;
        const RelationRow* row =
            rows && writtenAt >= search.runStartGeneration && rows[i].writtenAt == writtenAt
                ? &rows[i]
                : nullptr;
        const float existingScore = row ? row->score : existing.score;
        // Once scored, an entry below both of the variant's values and not
        // below the one beaten so far changes nothing, related or not: most
        // related entries of a dense table are such.
        if (scored && existingScore < collected && existingScore < score &&
            !(existingScore < beatenScore))
            return false;
        if (!KeyAgrees(search.hypothesisKeys[2 * i + 1], series->partials)) return false;
        if (row) {
            if (!packedMade) {
                PackRowPartials(*series, packed);
                packedMade = true;
            }
            if (!RelatedRowLanes(*row, packed, series->count)) return false;
        } else if (kLanes ? !RelatedLanes(existing, *series) : !Related(existing, *series)) {
            return false;
        }
        // Asked only on a tie of the scores: comparing all the partials cost
        // more than the rest of this loop.
        auto same = [&] { return SamePartials(existing, series->partials); };
        if (existingScore > collected || (existingScore == collected && same())) {
            reject(i);
            return true;
        }
        if (!scored) {
            scoreVariant();
            scored = true;
        }
        if (existingScore > score || (existingScore == score && same())) {
            reject(i);
            return true;
        }
        if (beaten < 0 || existingScore < beatenScore) {
            beaten = i;
            beatenScore = existingScore;
        }
        return false;
    };
    // From the newest entry down; most first keys disagree.
    int32_t i = int32_t(search.hypothesisCount) - 1;
    for (; kLanes && i >= 7; i -= 8) {
        for (uint32_t agree = FirstKeysAgreeLanes(search.hypothesisKeys, i, series->partials);
             agree != 0; agree &= agree - 1)
            if (turnsAway(i - __builtin_ctz(agree))) return;
    }
    for (; i >= 0; --i)
        if (KeyAgrees(search.hypothesisKeys[2 * i], series->partials) && turnsAway(i)) return;
    if (beaten < 0 && search.hypothesisCount >= kMaxHypotheses)
        return reject(kTurnedAwayByFullTable);
    if (!scored) scoreVariant();
    // The variant beating its own entry, written from this memo entry in
    // this run and not since: all of it stands but the generating partials.
    const bool ownEntry = key && beaten >= 0 && key->writtenAt >= search.runStartGeneration &&
                          key->writtenSlot == uint32_t(beaten) && search.entryWrittenAt &&
                          search.entryWrittenAt[beaten] == key->writtenAt;
    NextTableGeneration(search);

    const int32_t slot = beaten >= 0 ? beaten : search.hypothesisCount++;
    if (search.entryWrittenAt) search.entryWrittenAt[slot] = search.tableGeneration;
    HarmonicHypothesis& hypothesis = search.hypotheses[slot];
    // Every write by either twin keeps the entry's row.
    RelationRow* row = nullptr;
    if (search.entryWrittenAt) {
        if (!g_relationRows) g_relationRows = std::make_unique<RelationRow[]>(kMaxHypotheses);
        row = &g_relationRows[slot];
        row->writtenAt = search.tableGeneration;
    }
    if (key) {
        key->writtenSlot = uint16_t(slot);
        key->writtenAt = search.tableGeneration;
    }
    // Met again while the entry stands, the variant reaches it (unless a
    // newer entry turns it away first) and is turned away there whenever
    // the rounded score is not below both of its own.
    const float rounded = static_cast<float>(score);
    if (rounded >= collected || rounded >= score) reject(slot);
    if (ownEntry) {
        for (int32_t m = 0; m < kAssignmentSlots; ++m)
            hypothesis.harmonics[m].generatingPartial = assignment[m];
        return;
    }
    // Every field is written here but the traced history, which the
    // persistence measurement writes (persistence 255) before anything reads
    // it: for every entry, or during a frame's search for the chosen one
    // only; clearing all of the entry cost more than the rest of this
    // function.
    hypothesis.f0 = f0;
    hypothesis.inharmonicity = inharmonicity;
    hypothesis.score = static_cast<float>(score);
    hypothesis.balance = balance;
    hypothesis.harmonicCount = static_cast<uint8_t>(series->count);
    if (row) {
        row->score = hypothesis.score;
        row->harmonicCount = hypothesis.harmonicCount;
        if (kLanes) {
            PackRowPartials(*series, row->partials);
        } else {
            for (int m = 0; m < kMaxHarmonics; ++m) row->partials[m] = int16_t(series->partials[m]);
        }
    }
    hypothesis.persistence = 255;
    hypothesis.strictPersistence = 0;
    hypothesis.octavePersistence = 0;
    hypothesis.templateCacheCount = 0;
    if constexpr (kLanes) {
        ClearTemplateCacheLanes(hypothesis);
    } else {
        for (TemplateCacheEntry& cached : hypothesis.templateCache) cached = {};
    }
    const uint64_t harmonicsMatched = MatchedHarmonics(series->partials);
    search.hypothesisKeys[2 * slot] = MatchKey(series->partials, harmonicsMatched, false);
    search.hypothesisKeys[2 * slot + 1] = MatchKey(series->partials, harmonicsMatched, true);
    if (series->pitched < kMaxHarmonics) {
        CompleteEntryPitches(f0, inharmonicity, series->pitched, series->pitches);
        series->pitched = kMaxHarmonics;
    }
    static_assert(offsetof(HarmonicEntry, detunedShare) == offsetof(HarmonicEntry, value) + 8);
    auto write = [&](int32_t m, int32_t generating) {
        HarmonicEntry& entry = hypothesis.harmonics[m];
        entry.partial = series->partials[m];
        entry.generatingPartial = generating;
        // The value and a detuned share of 0 in one store.
        _mm_storeu_pd(&entry.value, _mm_load_sd(values + m));
        entry.amplitude = series->amplitudes[m];
        entry.measurementWord = 0;
        entry.pitch = series->pitches[m];
    };
    if (kLanes) {
        WriteHarmonicsLanes(hypothesis.harmonics, *series, values, assignment);
    } else {
        for (int32_t m = 0; m < kAssignmentSlots; ++m) write(m, assignment[m]);
        for (int32_t m = kAssignmentSlots; m < kMaxHarmonics; ++m) write(m, -1);
    }
    if (withAlternatives) {
        ScoredRemainders* kept = memo && g_scoredRemainders
                                     ? &g_scoredRemainders[size_t(memo - search.variantMemo)]
                                     : nullptr;
        if (!memo) {
            if (!localMade)
                MakeVariantAlternatives(localRemaining, *series, f0, inharmonicity, alternatives);
        } else if (kept && kept->entry == memo) {
            if (!kept->alternativesMade) {
                MakeVariantAlternatives(kept->remaining, *series, f0, inharmonicity, alternatives);
                kept->alternativesMade = true;
            }
        } else {
            // The kept values are not this entry's (not met: a frame's
            // search scores its entries on its own thread): taken afresh.
            VariantRemaining(partials, LeastRemainingTable(context), *series, localRemaining);
            MakeVariantAlternatives(localRemaining, *series, f0, inharmonicity, alternatives);
        }
    }
    const double* templateValues = withAlternatives ? alternatives : values;
    if constexpr (kLanes)
        CopyTemplateValuesLanes(templateValues, hypothesis);
    else
        std::copy(templateValues, templateValues + kMaxHarmonics, hypothesis.templateValues);
}

MELVANTA_TARGET_AVX2_BEGIN
__attribute__((noinline)) void EvaluateVariantWithLanes(
    AnalysisContext* context, const FramePartial* partials, uint32_t count,
    const int32_t assignment[kAssignmentSlots], int16_t balance, float f0, float inharmonicity,
    float pitch, VariantMemoEntry* memo, VariantMemoKey* key, bool known, bool matched) {
    EvaluateVariantBody<true>(context, partials, count, assignment, balance, f0, inharmonicity,
                              pitch, memo, key, known, matched);
}
MELVANTA_TARGET_END

__attribute__((noinline)) void EvaluateVariantPlain(AnalysisContext* context,
                                                    const FramePartial* partials, uint32_t count,
                                                    const int32_t assignment[kAssignmentSlots],
                                                    int16_t balance, float f0, float inharmonicity,
                                                    float pitch, VariantMemoEntry* memo,
                                                    VariantMemoKey* key, bool known, bool matched) {
    EvaluateVariantBody<false>(context, partials, count, assignment, balance, f0, inharmonicity,
                               pitch, memo, key, known, matched);
}

// Most variants end at these tests: made in the callers, out of the body,
// they do not pay for its frame.
__attribute__((always_inline)) inline void EvaluateVariant(
    AnalysisContext* context, const FramePartial* partials, uint32_t count,
    const int32_t assignment[kAssignmentSlots], int16_t balance, float f0, float inharmonicity) {
    CandidateSearchSection& search = context->search;
    // Without a choice yet only a new series needs the pitch.
    const uint32_t chosenCount = std::min<uint32_t>(search.chosenCount, kMaxChosenPitches);
    const float pitch = chosenCount != 0 ? PitchOfFundamental(f0) : 0.0f;
    for (uint32_t i = 0; i < chosenCount; ++i)
        if (PitchesCoincide(pitch, f0, search.chosen[i].pitch, search.chosen[i].f0, 0.5, 6.0))
            return;

    bool known = false, matched = false;
    VariantMemoKey* key = nullptr;
    VariantMemoEntry* memo =
        VariantMemoSlot(search, f0, inharmonicity, balance, &known, &matched, &key);
    // Turning a variant away reads only its series and scores and the
    // table: with neither changed where it matters, the answer is the same.
    if (known && key->rejectedAt >= search.runStartGeneration) {
        if (key->rejectedAt == search.tableGeneration) return;
        if (key->rejectedBy != kTurnedAwayByFullTable && search.entryWrittenAt &&
            search.entryWrittenAt[key->rejectedBy] <= key->rejectedAt)
            return;
    }
    if (g_hypothesisLanes)
        EvaluateVariantWithLanes(context, partials, count, assignment, balance, f0, inharmonicity,
                                 pitch, memo, key, known, matched);
    else
        EvaluateVariantPlain(context, partials, count, assignment, balance, f0, inharmonicity,
                             pitch, memo, key, known, matched);
}

// A completion of a frame's search, kept so that a later run can do again
// what it did while nothing it read has changed: the assignments it
// evaluated and their variants, in order; the partials its windows tested
// for weight and usage as the slot's harmonic, by slot (each window's as far
// as its scan went), since a window's outcome reads no other harmonic's
// usage; and the partials it assigned to each slot, whose weights and least
// remainders as that slot's harmonic its fits read.  The partials' frequencies, balances and order,
// and the frame's background, stay as they are while the partials' count does.
struct CompletionCall {
    float f0;
    float inharmonicity;
};

// One complete assignment a completion evaluated, with the number of
// variants it evaluated (their calls follow its earlier ones').
struct CompletionAssignment {
    int32_t assignment[kAssignmentSlots];
    uint32_t callCount;
    int16_t balance;
};

constexpr int kCompletionRecords = 4096;
constexpr uint32_t kCompletionCalls = 1u << 16;
constexpr uint32_t kCompletionAssignments = 1u << 16;
constexpr uint32_t kBookRuns = kSearchIterations + 1;

struct CompletionRecord {
    SlotSets tested;    // by the slot whose window tested them
    SlotSets assigned;  // by slot
    int32_t seed[kAssignmentSlots];
    int32_t lowest;
    int32_t highest;
    uint32_t firstCall;
    uint32_t firstAssignment;
    uint32_t assignmentCount;
    uint32_t book;  // the book's generation; other generations' records are void
    uint32_t run;   // the book's run (from 1) it holds as of, 0 = none
};

// What a window's test and a fit read of one partial.
struct PartialView {
    // Bit h - 1: usage[h] >= 2 (h 1 .. 8); bit 8: weight >= 1.
    uint32_t open;
    double weight;
    double least[kAssignmentSlots];
};

// One frame search's completions on this thread: the runs it has seen
// (each a stamp of the variant memo, started by AdvanceTableGeneration),
// per run the partials changed since, and each partial as the last run
// started saw it.  About 7.7 MB, made on a thread's first search.
struct CompletionBook {
    const AnalysisContext* context = nullptr;
    const FramePartial* partials = nullptr;
    uint32_t count = 0;
    int32_t frame = 0;
    uint32_t validFrom = 0;
    uint32_t stamp = 0;
    uint64_t epoch = 0;
    uint32_t generation = 0;
    uint32_t runs = 0;
    // By slot j: the partials whose usage as harmonic j + 1 changed between
    // below two and two or more, or whose weight between below one and one
    // or more: what the windows for slot j test.
    SlotSets openChangedAfter[kBookRuns] = {};
    // By slot j: the partials whose weight or least remainder j changed.
    SlotSets readChangedAfter[kBookRuns] = {};
    PartialView views[kMaxFramePartials] = {};
    CompletionRecord records[kCompletionRecords] = {};
    CompletionCall calls[kCompletionCalls];
    uint32_t callsUsed = 0;
    CompletionAssignment assignments[kCompletionAssignments];
    uint32_t assignmentsUsed = 0;
    uint64_t replays = 0;  // for the tests
};

// While a completion is recorded: its record, and whether its calls fitted.
struct CompletionRecorder {
    CompletionBook* book;
    CompletionRecord* record;
    bool overflow;
};

bool g_completionReplay = true;
bool g_assignmentReplay = true;

// OpenBits: bit j, usage as harmonic j + 1 of two or more (what slot j's
// windows test); kWeightOpenBit, weight of one or more (what every slot's
// windows test).
constexpr uint32_t kSlotOpenBits = 0xFF;
constexpr uint32_t kWeightOpenBit = 1u << 8;

uint32_t OpenBits(const FramePartial& partial) {
    static_assert(kAssignmentSlots == 8 && kMaxHarmonics >= 8);
    const __m128i usage = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(partial.usage + 1));
    const __m128i two = _mm_set1_epi8(2);
    const uint32_t taken =
        uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(usage, two), two))) & kSlotOpenBits;
    return taken | (partial.weight >= 1 ? kWeightOpenBit : 0);
}

// Partial p's view; a fit reads its least remainders from the search's table
// (leastRemainingOn while a book is kept).
void TakeView(const CandidateSearchSection& search, const FramePartial& partial, uint32_t p,
              PartialView* view) {
    view->open = OpenBits(partial);
    view->weight = partial.weight;
    std::copy(search.leastRemaining + size_t(p) * kMaxHarmonics,
              search.leastRemaining + size_t(p) * kMaxHarmonics + kAssignmentSlots, view->least);
}

thread_local std::unique_ptr<CompletionBook> g_completionBook;

void ClearBookRun(CompletionBook& book, uint32_t run) {
    ClearSlotSets(book.openChangedAfter[run]);
    ClearSlotSets(book.readChangedAfter[run]);
}

// The book of this frame search's run, null where none is kept (outside a
// frame's search or with the memos off).
CompletionBook* CompletionBookFor(const AnalysisContext* context, const FramePartial* partials,
                                  uint32_t count, int32_t frame) {
    const CandidateSearchSection& search = context->search;
    if (!g_completionReplay || search.variantMemoStamp == 0 || !search.partialChangeStamps ||
        !search.pairGeometryOn || !search.leastRemainingOn || !search.leastRemaining ||
        count > kMaxFramePartials)
        return nullptr;
    if (!g_completionBook) g_completionBook = std::make_unique<CompletionBook>();
    CompletionBook& book = *g_completionBook;
    const bool sameSearch = book.runs > 0 && book.context == context && book.partials == partials &&
                            book.count == count && book.frame == frame &&
                            book.validFrom == search.fitMemoValidFrom;
    if (sameSearch && book.epoch == g_tableEpoch && book.stamp == search.variantMemoStamp)
        return &book;
    if (sameSearch && book.epoch != g_tableEpoch && book.stamp < search.variantMemoStamp &&
        book.runs < kBookRuns) {
        // A new run: partials change only between runs, and a weight or a
        // remainder only with a change stamp of the runs since.
        SlotSets opened = {}, read = {};
        for (uint32_t p = 0; p < count; ++p) {
            PartialView& view = book.views[p];
            const uint32_t open = OpenBits(partials[p]);
            if (open != view.open) {
                const uint32_t changed = open ^ view.open;
                for (uint32_t slots = changed & kWeightOpenBit ? kSlotOpenBits : changed;
                     slots != 0; slots &= slots - 1)
                    AddSlotPartial(opened, __builtin_ctz(slots), p);
            }
            if (search.partialChangeStamps[p] < book.stamp) {
                view.open = open;
                continue;
            }
            PartialView now;
            TakeView(search, partials[p], p, &now);
            const bool weight = std::memcmp(&now.weight, &view.weight, sizeof now.weight) != 0;
            for (int j = 0; j < kAssignmentSlots; ++j)
                if (weight || std::memcmp(&now.least[j], &view.least[j], sizeof now.least[j]) != 0)
                    AddSlotPartial(read, j, p);
            view = now;
        }
        for (uint32_t r = 0; r < book.runs; ++r) {
            MergeSlotSets(book.openChangedAfter[r], opened);
            MergeSlotSets(book.readChangedAfter[r], read);
        }
        ClearBookRun(book, book.runs);
        ++book.runs;
    } else {
        if (++book.generation == 0) {
            for (int i = 0; i < kCompletionRecords; ++i) book.records[i].book = 0;
            book.generation = 1;
        }
        book.context = context;
        book.partials = partials;
        book.count = count;
        book.frame = frame;
        book.validFrom = search.fitMemoValidFrom;
        book.runs = 1;
        ClearBookRun(book, 0);
        for (uint32_t p = 0; p < count; ++p) TakeView(search, partials[p], p, &book.views[p]);
        book.callsUsed = 0;
        book.assignmentsUsed = 0;
    }
    book.stamp = search.variantMemoStamp;
    book.epoch = g_tableEpoch;
    return &book;
}

CompletionRecord& CompletionRecordOf(CompletionBook& book, int32_t lowest, int32_t highest,
                                     const int32_t seed[kAssignmentSlots]) {
    uint64_t words[4];
    std::memcpy(words, seed, sizeof words);
    const uint64_t hash =
        (words[0] * 0x9E3779B97F4A7C15u ^ words[1] * 0xC2B2AE3D27D4EB4Fu ^
         words[2] * 0x165667B19E3779F9u ^ words[3] * 0xD6E8FEB86659FD93u) +
        uint64_t(uint32_t(lowest) << 8 | (uint32_t(highest) & 0xFF)) * 0x94D049BB133111EBu;
    static_assert((kCompletionRecords & (kCompletionRecords - 1)) == 0 &&
                  kCompletionRecords == 4096);
    return book.records[(hash ^ hash >> 29) >> 52];
}

// What of a record still holds for the seed: nothing, its windows' lists
// (and so its assignments, in order), or all of it.
enum class RecordState { kVoid, kSameAssignments, kSame };

RecordState RecordStateOf(const CompletionBook& book, const CompletionRecord& record,
                          int32_t lowest, int32_t highest, const int32_t seed[kAssignmentSlots]) {
    if (record.book != book.generation || record.run == 0 || record.lowest != lowest ||
        record.highest != highest || !std::equal(seed, seed + kAssignmentSlots, record.seed))
        return RecordState::kVoid;
    const uint32_t run = record.run - 1;
    if (SlotSetsMeet(record.tested, book.openChangedAfter[run])) return RecordState::kVoid;
    return SlotSetsMeet(record.assigned, book.readChangedAfter[run]) ? RecordState::kSameAssignments
                                                                     : RecordState::kSame;
}

// True: some slot's partial is in that slot's set.
bool AssignmentMeets(const int32_t assignment[kAssignmentSlots], const SlotSets& sets) {
    for (int s = 0; s < kAssignmentSlots; ++s) {
        const int32_t p = assignment[s];
        if (p >= 0 && (sets.sets[s][uint32_t(p) >> 6] >> (uint32_t(p) & 63) & 1) != 0) return true;
    }
    return false;
}

// Takes the next assignment entry of the recorder's book, null (and the
// recording given up) when the book is full.
CompletionAssignment* RecordAssignment(CompletionRecorder* recorder,
                                       const int32_t assignment[kAssignmentSlots],
                                       int16_t balance) {
    if (!recorder || recorder->overflow) return nullptr;
    CompletionBook& book = *recorder->book;
    if (book.assignmentsUsed == kCompletionAssignments) {
        recorder->overflow = true;
        return nullptr;
    }
    CompletionAssignment& entry = book.assignments[book.assignmentsUsed++];
    std::memcpy(entry.assignment, assignment, sizeof entry.assignment);
    entry.callCount = 0;
    entry.balance = balance;
    return &entry;
}

// Takes the next call of the recorder's book into entry's calls.
void RecordCall(CompletionRecorder* recorder, CompletionAssignment* entry, float f0,
                float inharmonicity) {
    if (!entry || recorder->overflow) return;
    CompletionBook& book = *recorder->book;
    if (book.callsUsed == kCompletionCalls) {
        recorder->overflow = true;
        return;
    }
    book.calls[book.callsUsed++] = {f0, inharmonicity};
    ++entry->callCount;
}

void EvaluateAssignment(AnalysisContext* context, const FramePartial* partials,
                        uint32_t partialCount, const int32_t assignment[kAssignmentSlots],
                        int16_t balance, int32_t frame, CompletionRecorder* recorder);

// The completion of the record's seed, whose assignments are as recorded,
// recorded again.
void ReplayAssignments(AnalysisContext* context, const FramePartial* partials,
                       uint32_t partialCount, int32_t frame, CompletionBook* book,
                       CompletionRecord* record);

// The lanes of one assignment slot in the assignment's two halves.
struct SlotLanes {
    __m128i low;
    __m128i high;
};

SlotLanes SlotLanesOf(int32_t slot) {
    static_assert(kAssignmentSlots == 8);
    alignas(64) static constexpr int32_t kSelect[16] = {0, 0, 0, 0, 0, 0, 0, -1};
    return {_mm_loadu_si128(reinterpret_cast<const __m128i*>(kSelect + 7 - slot)),
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSelect + 11 - slot))};
}

// An assignment held in two registers, stored whole: what reads it next
// (the fit memo's key, a copy) reads it in wide loads, which a narrow store
// of one slot before would stall until it reached the cache.
struct AssignmentLanes {
    __m128i low;
    __m128i high;

    explicit AssignmentLanes(const int32_t assignment[kAssignmentSlots])
        : low(_mm_loadu_si128(reinterpret_cast<const __m128i*>(assignment))),
          high(_mm_loadu_si128(reinterpret_cast<const __m128i*>(assignment + 4))) {}

    void Set(const SlotLanes& lanes, int32_t value) {
        const __m128i v = _mm_set1_epi32(value);
        low = _mm_or_si128(_mm_andnot_si128(lanes.low, low), _mm_and_si128(lanes.low, v));
        high = _mm_or_si128(_mm_andnot_si128(lanes.high, high), _mm_and_si128(lanes.high, v));
    }

    void Store(int32_t assignment[kAssignmentSlots]) const {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(assignment), low);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(assignment + 4), high);
    }
};

// ExtendHarmonicHypothesis with the assignment's known slots (KnownSlots),
// which each level changes only where it fills a slot.
void ExtendFrom(AnalysisContext* context, const FramePartial* partials, uint32_t partialCount,
                int32_t lowest, int32_t highest, const int32_t assignment[kAssignmentSlots],
                uint32_t knownSlots, int32_t frame, CompletionRecorder* recorder) {
    // Most levels find no partial in their windows and go on with the slots
    // left empty, their only way on: such a level is taken in this loop, in
    // this copy of the assignment, not by a call of its own.
    int32_t chain[kAssignmentSlots];
    for (;;) {
        lowest = std::clamp(lowest, 0, kAssignmentSlots - 1);
        highest = std::clamp(highest, lowest, kAssignmentSlots - 1);
        const bool below = lowest >= 1;
        const bool above = highest < kAssignmentSlots - 1;
        const Window down =
            below ? SideWindow(partials, assignment, knownSlots, lowest, highest, true) : Window{};
        const Window up =
            above ? SideWindow(partials, assignment, knownSlots, lowest, highest, false) : Window{};
        const int16_t balance = MeanBalance(partials, assignment, lowest, highest);

        const bool downComplete = !below || down.top <= g_minF0;
        if (downComplete && (!above || up.bottom > kTopHarmonicHz)) {
            EvaluateAssignment(context, partials, partialCount, assignment, balance, frame,
                               recorder);
            return;
        }
        int32_t downListed[kListedPerSide], upListed[kListedPerSide];
        int downCount = 0, upCount = 0;
        uint32_t position = 0;
        if (below && down.top > g_minF0)
            downCount =
                ListWindow(context, partials, partialCount, down, lowest, balance, &position,
                           downListed, recorder ? &recorder->record->tested : nullptr, lowest - 1);
        if (above && up.bottom < kTopHarmonicHz)
            upCount =
                ListWindow(context, partials, partialCount, up, highest + 2, balance, &position,
                           upListed, recorder ? &recorder->record->tested : nullptr, highest + 1);
        if (recorder) {
            // Each listed partial is assigned in some completion below.
            CompletionRecord& record = *recorder->record;
            for (int i = 0; i < downCount; ++i)
                AddSlotPartial(record.assigned, lowest - 1, downListed[i]);
            for (int i = 0; i < upCount; ++i)
                AddSlotPartial(record.assigned, highest + 1, upListed[i]);
        }
        // No three missing harmonics in a row at the top.
        const bool upEmptyAllowed = !(upCount > 0 && lowest < highest && assignment[highest] < 0 &&
                                      assignment[highest - 1] < 0);

        const int32_t nextLowest = below ? lowest - 1 : lowest;
        const int32_t nextHighest = above ? highest + 1 : highest;
        const uint32_t downSlot = below ? 1u << (lowest - 1) : 0;
        const uint32_t upSlot = above ? 1u << (highest + 1) : 0;
        const uint32_t keptKnown = knownSlots & ~(downSlot | upSlot);
        // With every slot reached a level has no window left to search: its
        // assignment is evaluated here, without the call.
        const bool filled = nextLowest == 0 && nextHighest == kAssignmentSlots - 1;
        const int dFirst = below ? -1 : 0;
        const int dEnd = below ? downCount : 1;
        const int uFirst = above ? (upEmptyAllowed ? -1 : 0) : 0;
        const int uEnd = above ? upCount : 1;
        const SlotLanes downLanes = SlotLanesOf(below ? lowest - 1 : 0);
        const SlotLanes upLanes = SlotLanesOf(above ? highest + 1 : 0);
        if (!filled && dEnd - dFirst == 1 && uEnd - uFirst == 1) {
            AssignmentLanes lanes(assignment);
            if (below) lanes.Set(downLanes, dFirst < 0 ? -1 : downListed[dFirst]);
            if (above) lanes.Set(upLanes, uFirst < 0 ? -1 : upListed[uFirst]);
            lanes.Store(chain);
            knownSlots = keptKnown | (dFirst >= 0 ? downSlot : 0) | (uFirst >= 0 ? upSlot : 0);
            lowest = nextLowest;
            highest = nextHighest;
            assignment = chain;
            continue;
        }
        // The levels below read the assignment only while they run, so one
        // copy serves every pair of filled slots.
        int32_t next[kAssignmentSlots];
        AssignmentLanes lanes(assignment);
        for (int d = dFirst; d < dEnd; ++d) {
            if (below) lanes.Set(downLanes, d < 0 ? -1 : downListed[d]);
            const uint32_t downKnown = keptKnown | (d >= 0 ? downSlot : 0);
            for (int u = uFirst; u < uEnd; ++u) {
                AssignmentLanes filledUp = lanes;
                if (above) filledUp.Set(upLanes, u < 0 ? -1 : upListed[u]);
                filledUp.Store(next);
                if (filled)
                    EvaluateAssignment(context, partials, partialCount, next,
                                       MeanBalance(partials, next, 0, kAssignmentSlots - 1), frame,
                                       recorder);
                else
                    ExtendFrom(context, partials, partialCount, nextLowest, nextHighest, next,
                               downKnown | (u >= 0 ? upSlot : 0), frame, recorder);
            }
        }
        return;
    }
}

}  // namespace

void ExtendHarmonicHypothesis(AnalysisContext* context, const FramePartial* partials,
                              uint32_t partialCount, int32_t lowest, int32_t highest,
                              const int32_t assignment[kAssignmentSlots], int32_t frame) {
    CompletionBook* book = CompletionBookFor(context, partials, partialCount, frame);
    if (!book) {
        ExtendFrom(context, partials, partialCount, lowest, highest, assignment,
                   KnownSlots(assignment), frame, nullptr);
        return;
    }
    // Every run of a frame meets the same seeds, most with nothing they read
    // changed: their variants meet the table as before, the windows and fits
    // that found them are not made again.
    CompletionRecord& record = CompletionRecordOf(*book, lowest, highest, assignment);
    const RecordState state = RecordStateOf(*book, record, lowest, highest, assignment);
    if (state == RecordState::kSame) {
        record.run = book->runs;
        ++book->replays;
        const CompletionCall* call = book->calls + record.firstCall;
        const CompletionAssignment* entries = book->assignments + record.firstAssignment;
        for (uint32_t i = 0; i < record.assignmentCount; ++i)
            for (uint32_t c = 0; c < entries[i].callCount; ++c, ++call)
                EvaluateVariant(context, partials, partialCount, entries[i].assignment,
                                entries[i].balance, call->f0, call->inharmonicity);
        return;
    }
    // The windows list what they did and the same assignments follow, but
    // some read a weight or remainder that changed: those are evaluated
    // again, the others' variants meet the table as before.  (A balance
    // read from the weights would change the windows.)
    if (kAnalysisChannels < 2 && g_assignmentReplay && state == RecordState::kSameAssignments) {
        ReplayAssignments(context, partials, partialCount, frame, book, &record);
        return;
    }
    record.book = book->generation;
    record.run = 0;
    record.lowest = lowest;
    record.highest = highest;
    std::copy(assignment, assignment + kAssignmentSlots, record.seed);
    ClearSlotSets(record.tested);
    ClearSlotSets(record.assigned);
    for (int32_t s = 0; s < kAssignmentSlots; ++s)
        if (assignment[s] >= 0 && uint32_t(assignment[s]) < partialCount)
            AddSlotPartial(record.assigned, s, uint32_t(assignment[s]));
    record.firstCall = book->callsUsed;
    record.firstAssignment = book->assignmentsUsed;
    CompletionRecorder recorder{book, &record, false};
    ExtendFrom(context, partials, partialCount, lowest, highest, assignment, KnownSlots(assignment),
               frame, &recorder);
    if (recorder.overflow) return;
    record.assignmentCount = book->assignmentsUsed - record.firstAssignment;
    record.run = book->runs;
}

namespace {

// The weights and least remainders of the assignment's partials, 0 for an
// empty slot or one beyond the partials.
// Bit j: slot j holds one of the partials, which a fit reads (it leaves the
// others out).  Which slots do follows no pattern a branch could learn: the
// fits' loops run over these bits alone.
inline uint32_t FittedSlots(const int32_t assignment[kAssignmentSlots], uint32_t partialCount) {
    static_assert(kAssignmentSlots == 8);
    // Unsigned compares as signed ones with the sign bits flipped.
    const __m128i flip = _mm_set1_epi32(INT32_MIN);
    const __m128i count = _mm_xor_si128(_mm_set1_epi32(int32_t(partialCount)), flip);
    auto below = [&](const int32_t* four) {
        const __m128i slots =
            _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(four)), flip);
        return uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(count, slots))));
    };
    return below(assignment) | below(assignment + 4) << 4;
}

void FitWeights(const AnalysisContext* context, const FramePartial* partials, uint32_t partialCount,
                const int32_t assignment[kAssignmentSlots], double weights[kAssignmentSlots],
                double least[kAssignmentSlots]) {
    const double* leastRemaining = LeastRemainingTable(context);
    const uint32_t fitted = FittedSlots(assignment, partialCount);
    if (fitted == 0) {
        std::fill(weights, weights + kAssignmentSlots, 0.0);
        std::fill(least, least + kAssignmentSlots, 0.0);
        return;
    }
    // Written two slots to a store, as the fit reads them right after: a
    // slot left out reads partial 0 (there is one) under a zero mask.  The
    // masks and the partials read come from FittedSlots' compare, four
    // slots at a time, not from its bits one at a time.
    static_assert(kAssignmentSlots % 4 == 0);
    const __m128i flip = _mm_set1_epi32(INT32_MIN);
    const __m128i count = _mm_xor_si128(_mm_set1_epi32(int32_t(partialCount)), flip);
    for (int j = 0; j < kAssignmentSlots; j += 4) {
        const __m128i slots = _mm_loadu_si128(reinterpret_cast<const __m128i*>(assignment + j));
        const __m128i in = _mm_cmpgt_epi32(count, _mm_xor_si128(slots, flip));
        alignas(16) int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_and_si128(slots, in));
        const __m128d masks[2] = {_mm_castsi128_pd(_mm_unpacklo_epi32(in, in)),
                                  _mm_castsi128_pd(_mm_unpackhi_epi32(in, in))};
        for (int k = 0; k < 4; k += 2) {
            const int32_t p = at[k], q = at[k + 1];
            _mm_storeu_pd(
                weights + j + k,
                _mm_and_pd(masks[k / 2], _mm_setr_pd(partials[p].weight, partials[q].weight)));
            _mm_storeu_pd(
                least + j + k,
                _mm_and_pd(masks[k / 2],
                           _mm_setr_pd(LeastRemaining(partials, leastRemaining, p, j + k),
                                       LeastRemaining(partials, leastRemaining, q, j + k + 1))));
        }
    }
}

// A partial's floor as the fits read it: the frame's marked background at
// its frequency, 10 dB down.
double FitFloor(AnalysisContext* context, int32_t frame, const FramePartial& partial) {
    return SpectralBackgroundAt(context, frame, partial.frequency, BalanceClassOf(partial.balance),
                                true) *
           kFloorFactor;
}

// The floors of one frame search's partials, each taken at its first fit: a
// partial's frequency and balance and the frame's background hold over the
// search (as they do for the fit memo), and the fits read each floor many
// times over.
struct FitFloors {
    const AnalysisContext* context = nullptr;
    const FramePartial* partials = nullptr;
    int32_t frame = 0;
    uint32_t validFrom = 0;
    uint32_t lastStamp = 0;
    uint32_t generation = 0;  // of the search the floors are of; 0 = none
    uint32_t takenIn[kMaxFramePartials] = {};
    double floors[kMaxFramePartials] = {};
};

thread_local std::unique_ptr<FitFloors> g_fitFloors;
bool g_keepFitFloors = true;

// This frame search's floors, null outside a search run.
FitFloors* FitFloorsFor(const AnalysisContext* context, const FramePartial* partials,
                        int32_t frame) {
    const CandidateSearchSection& search = context->search;
    if (!g_keepFitFloors || search.variantMemoStamp == 0 || !search.fitMemo ||
        search.fitMemoPartials != partials || search.fitMemoFrame != frame)
        return nullptr;
    if (!g_fitFloors) g_fitFloors = std::make_unique<FitFloors>();
    FitFloors& kept = *g_fitFloors;
    // The stamps only grow but at their wrap, which starts afresh.
    if (kept.generation == 0 || kept.context != context || kept.partials != partials ||
        kept.frame != frame || kept.validFrom != search.fitMemoValidFrom ||
        search.variantMemoStamp < kept.lastStamp) {
        if (++kept.generation == 0) {
            std::fill(kept.takenIn, kept.takenIn + kMaxFramePartials, 0u);
            kept.generation = 1;
        }
        kept.context = context;
        kept.partials = partials;
        kept.frame = frame;
        kept.validFrom = search.fitMemoValidFrom;
    }
    kept.lastStamp = search.variantMemoStamp;
    return &kept;
}

// The fundamental and inharmonicity variants of an assignment (one or two),
// from FitWeights' values.  Inlined into its one caller, which meets every
// assignment: a call of its own costs about what the shared cap saves.
[[gnu::always_inline]] inline int FitAssignment(AnalysisContext* context,
                                                const FramePartial* partials, uint32_t partialCount,
                                                const int32_t assignment[kAssignmentSlots],
                                                int32_t frame,
                                                const double weights[kAssignmentSlots],
                                                const double least[kAssignmentSlots],
                                                float f0Variants[2], float bVariants[2]) {
    float frequencies[kAssignmentSlots] = {};
    double floors[kAssignmentSlots] = {};
    FitFloors* kept = FitFloorsFor(context, partials, frame);
    for (uint32_t slots = FittedSlots(assignment, partialCount); slots != 0; slots &= slots - 1) {
        const int j = __builtin_ctz(slots);
        const int32_t p = assignment[j];
        const FramePartial& partial = partials[p];
        frequencies[j] = partial.frequency;
        if (!kept || p >= kMaxFramePartials) {
            floors[j] = FitFloor(context, frame, partial);
            continue;
        }
        if (kept->takenIn[p] != kept->generation) {
            kept->floors[p] = FitFloor(context, frame, partial);
            kept->takenIn[p] = kept->generation;
        }
        floors[j] = kept->floors[p];
    }
    const FitSlots slots = MakeFitSlots(frequencies, floors);
    float f0 = static_cast<float>(WeightedFundamental(slots, weights));

    // The template with B = 0 over the assignment, at the first f0 and again
    // at the f0 its octave pass suggests.  Both of the weights share one cap,
    // and that of the remainders too while no partial has lost any.
    double remainingTemplate[kMaxHarmonics], capped[kMaxHarmonics];
    TemplateCap leastCap, weightsCap;
    const bool sameCap = std::memcmp(least, weights, kAssignmentSlots * sizeof(double)) == 0;
    if (sameCap) {
        ScoreHarmonicTemplateKeepingCap(least, remainingTemplate, f0, nullptr, kAssignmentSlots, 3,
                                        kMaxHarmonics, &leastCap);
        ScoreHarmonicTemplateFromCap(weights, capped, f0, remainingTemplate, kAssignmentSlots, 2, 2,
                                     leastCap);
        f0 = static_cast<float>(WeightedFundamental(slots, capped));
        ScoreHarmonicTemplateFromCap(weights, capped, f0, remainingTemplate, kAssignmentSlots, 2,
                                     kMaxHarmonics, leastCap);
    } else {
        // The remainders' own template serves only as the octave budget's
        // alternative, which most fits never ask for.
        LazyAlternative remainders{least, f0, 0, nullptr, kAssignmentSlots, 3, remainingTemplate};
        ScoreHarmonicTemplateKeepingCapLazy(weights, capped, f0, nullptr, &remainders,
                                            kAssignmentSlots, 2, 2, &weightsCap);
        f0 = static_cast<float>(WeightedFundamental(slots, capped));
        ScoreHarmonicTemplateFromCapLazy(weights, capped, f0, nullptr, &remainders,
                                         kAssignmentSlots, 2, kMaxHarmonics, weightsCap);
    }

    // Both variants fit over the same weights.
    const StretchFit stretch = MakeStretchFit(slots, capped);
    float first = 0, firstB = 0;
    if (assignment[0] >= 0) {
        first = frequencies[0];
        firstB = FitStretch(stretch, frequencies, &first);
    }
    float fitted = 0;
    const float fittedB = FitStretch(stretch, frequencies, &fitted);
    const bool two = assignment[0] >= 0 && !(first == fitted && firstB == fittedB);
    // Each pair in one store, which the memo's copy reads whole: two
    // stores under one wider load would stall it.
    const __m128 f0s =
        two ? _mm_unpacklo_ps(_mm_set_ss(first), _mm_set_ss(fitted)) : _mm_set_ss(fitted);
    const __m128 bs =
        two ? _mm_unpacklo_ps(_mm_set_ss(firstB), _mm_set_ss(fittedB)) : _mm_set_ss(fittedB);
    _mm_storel_pi(reinterpret_cast<__m64*>(f0Variants), f0s);
    _mm_storel_pi(reinterpret_cast<__m64*>(bVariants), bs);
    return two ? 2 : 1;
}

// The memo entry of an assignment: *known when it was fitted before in this
// frame's search and none of its partials changed since; else the entry now
// taken for it, *refit when it holds the same assignment's fit from before a
// change of its partials (whose weights and remainders may still be the
// same).  Null outside a search run.
FitMemoEntry* FitMemoSlot(CandidateSearchSection& search, uint32_t partialCount,
                          const int32_t assignment[kAssignmentSlots], bool* known, bool* refit) {
    *known = false;
    *refit = false;
    if (!search.fitMemo || !search.partialChangeStamps || search.variantMemoStamp == 0)
        return nullptr;
    // A slot beyond the partials is left out of the fit, which a later,
    // longer list would not do.
    static_assert(kAssignmentSlots == 8);
    const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(assignment));
    const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(assignment + 4));
    const __m128i last =
        _mm_set1_epi32(int32_t(std::min<uint32_t>(partialCount, kMaxFramePartials)) - 1);
    if (_mm_movemask_epi8(_mm_or_si128(_mm_cmpgt_epi32(low, last), _mm_cmpgt_epi32(high, last))))
        return nullptr;
    // The slots two to a word, each word through its own odd factor; the
    // top bits mix every slot.
    uint64_t words[4];
    std::memcpy(words, assignment, sizeof words);
    const uint64_t hash = words[0] * 0x9E3779B97F4A7C15u ^ words[1] * 0xC2B2AE3D27D4EB4Fu ^
                          words[2] * 0x165667B19E3779F9u ^ words[3] * 0xD6E8FEB86659FD93u;
    static_assert((kFitMemoEntries & (kFitMemoEntries - 1)) == 0 && kFitMemoEntries == 4096);
    FitMemoEntry& entry = search.fitMemo[(hash ^ hash >> 29) >> 52];
    if (entry.stamp != 0 && entry.stamp >= search.fitMemoValidFrom &&
        std::equal(assignment, assignment + kAssignmentSlots, entry.assignment)) {
        if (entry.stamp == search.variantMemoStamp) {
            *known = true;
            return &entry;
        }
        bool unchanged = true;
        for (int s = 0; s < kAssignmentSlots && unchanged; ++s) {
            const int32_t p = assignment[s];
            unchanged = p < 0 || search.partialChangeStamps[p] < entry.stamp;
        }
        if (unchanged) {
            *known = true;
            return &entry;
        }
        *refit = true;
    }
    entry.stamp = search.variantMemoStamp;
    std::memcpy(entry.assignment, assignment, sizeof entry.assignment);
    return &entry;
}

}  // namespace

namespace {

void EvaluateAssignment(AnalysisContext* context, const FramePartial* partials,
                        uint32_t partialCount, const int32_t assignment[kAssignmentSlots],
                        int16_t balance, int32_t frame, CompletionRecorder* recorder) {
    float f0Variants[2] = {};
    float bVariants[2] = {};
    int variants = 0;
    // The fit reads only the assigned partials: an unchanged assignment
    // fits as before, and the search meets the same ones every iteration.
    bool known = false, refit = false;
    FitMemoEntry* memo = FitMemoSlot(context->search, partialCount, assignment, &known, &refit);
    double weights[kAssignmentSlots], least[kAssignmentSlots];
    if (!known) {
        FitWeights(context, partials, partialCount, assignment, weights, least);
        // The fit reads nothing else that a search changes.
        known = refit && std::memcmp(weights, memo->weights, sizeof weights) == 0 &&
                std::memcmp(least, memo->leastRemaining, sizeof least) == 0;
    }
    // Copies of a fixed size, which the compiler makes in a few stores.
    static_assert(sizeof f0Variants == sizeof memo->f0Variants &&
                  sizeof bVariants == sizeof memo->inharmonicityVariants &&
                  sizeof weights == sizeof memo->weights &&
                  sizeof least == sizeof memo->leastRemaining);
    if (known) {
        std::memcpy(f0Variants, memo->f0Variants, sizeof f0Variants);
        std::memcpy(bVariants, memo->inharmonicityVariants, sizeof bVariants);
        variants = memo->variants;
    } else {
        variants = FitAssignment(context, partials, partialCount, assignment, frame, weights, least,
                                 f0Variants, bVariants);
        if (memo) {
            std::memcpy(memo->f0Variants, f0Variants, sizeof f0Variants);
            std::memcpy(memo->inharmonicityVariants, bVariants, sizeof bVariants);
            memo->variants = variants;
            std::memcpy(memo->weights, weights, sizeof weights);
            std::memcpy(memo->leastRemaining, least, sizeof least);
        }
    }
    CompletionAssignment* entry = RecordAssignment(recorder, assignment, balance);
    for (int v = 0; v < variants; ++v) {
        if (!(f0Variants[v] > 0 && std::isfinite(f0Variants[v]))) continue;
        RecordCall(recorder, entry, f0Variants[v], bVariants[v]);
        EvaluateVariant(context, partials, partialCount, assignment, balance, f0Variants[v],
                        bVariants[v]);
    }
}

void ReplayAssignments(AnalysisContext* context, const FramePartial* partials,
                       uint32_t partialCount, int32_t frame, CompletionBook* book,
                       CompletionRecord* record) {
    const SlotSets& changed = book->readChangedAfter[record->run - 1];
    // The earlier entries lie below every one taken here: they are read as
    // they were, also when the book fills up.
    const CompletionAssignment* old = book->assignments + record->firstAssignment;
    const CompletionCall* calls = book->calls + record->firstCall;
    const uint32_t count = record->assignmentCount;
    record->run = 0;
    record->firstCall = book->callsUsed;
    record->firstAssignment = book->assignmentsUsed;
    CompletionRecorder recorder{book, record, false};
    for (uint32_t i = 0; i < count; ++i) {
        const CompletionAssignment& was = old[i];
        if (AssignmentMeets(was.assignment, changed)) {
            EvaluateAssignment(context, partials, partialCount, was.assignment, was.balance, frame,
                               &recorder);
        } else {
            CompletionAssignment* entry = RecordAssignment(&recorder, was.assignment, was.balance);
            for (uint32_t c = 0; c < was.callCount; ++c) {
                RecordCall(&recorder, entry, calls[c].f0, calls[c].inharmonicity);
                EvaluateVariant(context, partials, partialCount, was.assignment, was.balance,
                                calls[c].f0, calls[c].inharmonicity);
            }
        }
        calls += was.callCount;
    }
    ++book->replays;
    if (recorder.overflow) return;
    record->assignmentCount = book->assignmentsUsed - record->firstAssignment;
    record->run = book->runs;
}

}  // namespace

void EvaluateHarmonicHypothesis(AnalysisContext* context, const FramePartial* partials,
                                uint32_t partialCount, const int32_t assignment[kAssignmentSlots],
                                int16_t balance, int32_t frame) {
    EvaluateAssignment(context, partials, partialCount, assignment, balance, frame, nullptr);
}

float FitInharmonicity(float* f0, const float frequencies[kAssignmentSlots],
                       const double weights[kAssignmentSlots],
                       const double floors[kAssignmentSlots]) {
    return FitStretch(MakeStretchFit(MakeFitSlots(frequencies, floors), weights), frequencies, f0);
}

namespace engine::testing {
void UsePlainHypothesisLanes(bool plain) {
    g_hypothesisLanes = !plain && engine::ProcessorHasAvx2();
}
void UseCompletionReplay(bool replay) {
    g_completionReplay = replay;
}
void UseAssignmentReplay(bool replay) {
    g_assignmentReplay = replay;
}
void KeepFitFloors(bool keep) {
    g_keepFitFloors = keep;
}
uint64_t CompletionReplays() {
    return g_completionBook ? g_completionBook->replays : 0;
}
bool FirstKeysAgree(const uint32_t* keys, int32_t last, const int32_t* partials, bool lanes,
                    uint32_t* agree) {
    if (!lanes) {
        *agree = 0;
        for (int32_t r = 0; r < 8; ++r)
            *agree |= uint32_t(KeyAgrees(keys[2 * (last - r)], partials)) << r;
        return true;
    }
    if (!engine::ProcessorHasAvx2()) return false;
    *agree = FirstKeysAgreeLanes(keys, last, partials);
    return true;
}
bool VariantRemainders(const VariantSeries& series, const double* leastRemaining, bool lanes,
                       double* remaining) {
    if (!lanes) {
        VariantRemaining(nullptr, leastRemaining, series, remaining);
        return true;
    }
    if (!engine::ProcessorHasAvx2()) return false;
    VariantRemainingLanes(series, leastRemaining, remaining);
    return true;
}
}  // namespace engine::testing
