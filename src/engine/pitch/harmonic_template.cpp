#include "engine/pitch/harmonic_template.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include "engine/analysis_setup.h"
#include "engine/internal/engine_math.h"
#include "engine/internal/processor_features.h"
#include "engine/internal/simd_target.h"
#include "engine/partials/partial_measurement.h"
#include "engine/pitch/internal/harmonic_rows.h"
#include "engine/pitch/internal/template_testing.h"
#include "engine/pitch/pitch_operations.h"

namespace {

using engine::kTwoPi;
constexpr uint8_t kOctaveShareKind = 2;

float WordAsFloat(uint32_t word) {
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

double WrapLimited(double phase) {
    if (!std::isfinite(phase)) return 0.0;
    double wrapped = std::fmod(phase, kTwoPi);
    if (wrapped < 0) wrapped += kTwoPi;
    return std::min(wrapped, double(kMaxPhase));
}

// The neighbour sum of index j (harmonic j + 1) over values r[0 .. g-1].
[[gnu::always_inline]] inline double NeighbourSum(const double* r, int32_t j, int32_t g) {
    auto at = [&](int32_t i) { return r[i]; };
    auto inside = [&](int32_t i) { return i >= 0 && i < g; };
    double sum = 0;
    if (j % 2 == 0) {  // odd harmonic number
        if (inside(j - 1)) sum += std::min(at(j - 1), at(j));
        if (inside(j - 2)) sum += at(j - 2);
        if (inside(j + 1)) sum += std::min(at(j + 1), at(j));
        if (inside(j + 2)) sum += at(j + 2);
    } else {  // even harmonic number
        if (inside(j - 1)) sum += at(j - 1);
        if (inside(j - 2)) sum += std::min(at(j - 2), at(j - 1));
        if (inside(j + 1)) sum += at(j + 1);
        if (inside(j + 2)) sum += std::min(at(j + 2), at(j + 1));
    }
    return sum;
}

// The indexes each order n raises: n - 1 and every 2n after it for the odd
// orders, every odd index for the octave order.
static_assert(kMaxHarmonics < 64, "the orders' index sets are 64-bit masks");
struct RaisePositionTable {
    uint64_t of[16];
};
constexpr RaisePositionTable MakeRaisePositions() {
    RaisePositionTable table{};
    for (int32_t n = 2; n < 16; ++n) {
        if (n != 2 && n % 2 == 0) continue;
        const int32_t step = n >= 3 ? 2 * n : n;
        for (int32_t k = n - 1; k < kMaxHarmonics; k += step) table.of[n] |= uint64_t(1) << k;
    }
    return table;
}
constexpr RaisePositionTable kRaisePositions = MakeRaisePositions();

// The odd orders that raise any of a byte's indexes (bit n for order n),
// per byte of the indexes a template's odd orders can reach (below
// kMaxHarmonics / 2).
constexpr int32_t kOrderBytes = 3;
struct OrderByteTable {
    uint16_t of[kOrderBytes][256];
};
constexpr OrderByteTable MakeOddOrdersOfByte() {
    OrderByteTable table{};
    for (int32_t b = 0; b < kOrderBytes; ++b)
        for (int32_t byte = 0; byte < 256; ++byte)
            for (int32_t n = 3; n < 16; n += 2)
                if ((kRaisePositions.of[n] >> (8 * b)) & uint64_t(byte))
                    table.of[b][byte] |= uint16_t(1u << n);
    return table;
}
constexpr OrderByteTable kOddOrdersOfByte = MakeOddOrdersOfByte();

// Per index, the odd orders that raise it (bit n for order n).
struct OrderTable {
    uint32_t of[kMaxHarmonics];
};
constexpr OrderTable MakeOddOrders() {
    OrderTable table{};
    for (int32_t n = 3; n < 16; n += 2)
        for (int32_t k = 0; k < kMaxHarmonics; ++k)
            if (kRaisePositions.of[n] & (uint64_t(1) << k)) table.of[k] |= uint32_t(1) << n;
    return table;
}
constexpr OrderTable kOddOrdersOf = MakeOddOrders();

// Lanes l < k set from kEdgeWindow + 8 - k, for k from -1 to 7.
alignas(64) constexpr int64_t kEdgeWindow[16] = {-1, -1, -1, -1, -1, -1, -1, -1,
                                                 0,  0,  0,  0,  0,  0,  0,  0};

MELVANTA_TARGET_AVX_BEGIN
// The smoothness cap of indexes j .. j + 3 (from 2 on).  Odd and even
// harmonic numbers alternate lane by lane, and each lane adds its terms in
// the scalar sum's order.  std::min(a, b) is (b < a) ? b : a, which
// _mm256_min_pd(b, a) gives for zeros and NaNs alike.  Near g (Edge) the
// lanes at or past g read and write nothing, and a term NeighbourSum leaves
// out adds +0 instead: a sum that starts at +0 is never -0, so that changes
// no bit.  Returns the lanes whose capped value stays under the input.
// At the edge a lane past g gives +0 to out and the sums, which hold +0
// there already, and kept is read only below g: an edge block inside the
// rows (Whole) stores all four lanes, as a masked store costs more and holds
// up the loads of what it wrote.
template <bool Edge, bool Keep, bool Whole = false>
[[gnu::always_inline]] inline int CapBlock(const double* in, const double* r, double* out,
                                           double* neighbourSums, double* kept, int32_t j,
                                           int32_t g) {
    const __m256d zero = _mm256_setzero_pd();
    __m256d before2, before1, at, after1, after2, input;
    __m256d inside0 = zero, inside1 = zero, inside2 = zero;
    if constexpr (Edge) {
        // Lane l's index j + l + o below g, for each offset o read: a window
        // into kEdgeWindow (j < g <= j + 5 keeps o = -2 .. 2 inside it).
        const int64_t* window = kEdgeWindow + 8 - g + j;
        auto below = [&](int32_t offset) {
            return _mm256_castsi256_pd(
                _mm256_loadu_si256(reinterpret_cast<const __m256i*>(window + offset)));
        };
        inside0 = below(0);
        inside1 = below(1);
        inside2 = below(2);
        auto load = [&](const double* p, __m256d mask) {
            return _mm256_maskload_pd(p, _mm256_castpd_si256(mask));
        };
        before2 = load(r + j - 2, below(-2));
        before1 = load(r + j - 1, below(-1));
        at = load(r + j, inside0);
        after1 = load(r + j + 1, inside1);
        after2 = load(r + j + 2, inside2);
        input = load(in + j, inside0);
    } else {
        before2 = _mm256_loadu_pd(r + j - 2);
        before1 = _mm256_loadu_pd(r + j - 1);
        at = _mm256_loadu_pd(r + j);
        after1 = _mm256_loadu_pd(r + j + 1);
        after2 = _mm256_loadu_pd(r + j + 2);
        input = _mm256_loadu_pd(in + j);
    }
    __m256d oddAfter1 = _mm256_min_pd(at, after1);
    __m256d evenAfter2 = _mm256_min_pd(after1, after2);
    if constexpr (Edge) {
        oddAfter1 = _mm256_and_pd(oddAfter1, inside1);
        evenAfter2 = _mm256_and_pd(evenAfter2, inside2);
    }
    // The terms are chosen lane by lane before one chain of adds, so that
    // only four adds reach the ports both sums would share.  An even lane's
    // min of its two lower neighbours is the odd lane below's min of its
    // value and lower neighbour, operands in the same order: duplicated
    // within each half rather than taken again.
    const __m256d oddBefore1 = _mm256_min_pd(at, before1);
    const __m256d evenBefore2 = _mm256_movedup_pd(oddBefore1);
    __m256d sum = _mm256_add_pd(zero, _mm256_blend_pd(oddBefore1, before1, 0b1010));
    sum = _mm256_add_pd(sum, _mm256_blend_pd(before2, evenBefore2, 0b1010));
    sum = _mm256_add_pd(sum, _mm256_blend_pd(oddAfter1, after1, 0b1010));
    sum = _mm256_add_pd(sum, _mm256_blend_pd(after2, evenAfter2, 0b1010));
    const __m256d isZero = _mm256_cmp_pd(input, zero, _CMP_EQ_OQ);
    const __m256d value = _mm256_andnot_pd(isZero, _mm256_min_pd(sum, input));
    const __m256d sums = _mm256_andnot_pd(isZero, sum);
    if constexpr (Edge && !Whole) {
        const __m256i store = _mm256_castpd_si256(inside0);
        _mm256_maskstore_pd(out + j, store, value);
        if (neighbourSums) _mm256_maskstore_pd(neighbourSums + j, store, sums);
        if constexpr (Keep) _mm256_maskstore_pd(kept + j, store, sum);
    } else {
        _mm256_storeu_pd(out + j, value);
        if (neighbourSums) _mm256_storeu_pd(neighbourSums + j, sums);
        if constexpr (Keep) _mm256_storeu_pd(kept + j, sum);
    }
    return _mm256_movemask_pd(_mm256_cmp_pd(value, input, _CMP_LT_OQ));
}

// The smoothness cap of every index from `from` (even, 2 or more) below g in
// blocks of four: whole blocks while all their neighbours lie below g, then
// the edge.  Sets in *below the indexes whose capped value stays under the
// input; kept (when given) takes the sums whatever the input.  One copy per
// call (Sums): each has one caller and is inlined there.
template <bool Keep, int Sums>
inline void CapLanes(const double* in, const double* r, double* out, double* neighbourSums,
                     double* kept, int32_t g, uint64_t* below, int32_t from = 2) {
    // A keeping cap (the resolve's own templates, all with neighbour sums)
    // writes them aside when not given: a store costs less than a test in
    // every block.  The others mostly have none, and there a test is less.
    double aside[kMaxHarmonics];
    double* sums = Keep && !neighbourSums ? aside : neighbourSums;
    uint64_t lowered = 0;
    int32_t j = from;
    for (; j + 5 < g; j += 4)
        lowered |= uint64_t(CapBlock<false, Keep>(in, r, out, sums, kept, j, g)) << j;
    // j is even: below g = 47 every edge block ends inside the rows.
    if (g <= kMaxHarmonics - 2)
        for (; j < g; j += 4)
            lowered |= uint64_t(CapBlock<true, Keep, true>(in, r, out, sums, kept, j, g)) << j;
    else
        for (; j < g; j += 4)
            lowered |= uint64_t(CapBlock<true, Keep>(in, r, out, sums, kept, j, g)) << j;
    *below |= lowered;
}

// The cap of every index from 1 below g from sums already taken: four at a
// time, the last block's lanes at or past g reading and writing nothing.
// One copy per call (Site), inlined there as CapLanes is.
template <int Site>
void CapFromSums(const double* in, const double* kept, double* out, double* neighbourSums,
                 int32_t g, uint64_t* below) {
    const __m256d zero = _mm256_setzero_pd();
    uint64_t lowered = 0;
    auto block = [&](int32_t j, __m256d input, __m256d sum, auto store) {
        const __m256d isZero = _mm256_cmp_pd(input, zero, _CMP_EQ_OQ);
        const __m256d value = _mm256_andnot_pd(isZero, _mm256_min_pd(sum, input));
        store(out + j, value);
        if (neighbourSums) store(neighbourSums + j, _mm256_andnot_pd(isZero, sum));
        lowered |= uint64_t(_mm256_movemask_pd(_mm256_cmp_pd(value, input, _CMP_LT_OQ))) << j;
    };
    int32_t j = 1;
    for (; j + 4 <= g; j += 4)
        block(j, _mm256_loadu_pd(in + j), _mm256_loadu_pd(kept + j),
              [](double* p, __m256d v) { _mm256_storeu_pd(p, v); });
    if (j < g) {
        // Past g the lanes give +0, as out and the sums hold there: a
        // block inside the rows stores them whole, as CapBlock does.
        const __m256i inside =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(kEdgeWindow + 8 - g + j));
        const __m256d input = _mm256_maskload_pd(in + j, inside);
        const __m256d sum = _mm256_maskload_pd(kept + j, inside);
        if (j + 4 <= kMaxHarmonics)
            block(j, input, sum, [](double* p, __m256d v) { _mm256_storeu_pd(p, v); });
        else
            block(j, input, sum,
                  [inside](double* p, __m256d v) { _mm256_maskstore_pd(p, inside, v); });
    }
    *below |= lowered;
}

// One past the last input above 0 (NaN is not) below count, four at a time
// from the top.
int32_t PositiveEnd(const double* in, int32_t count) {
    int32_t g = count;
    for (; g >= 4; g -= 4) {
        const int above = _mm256_movemask_pd(
            _mm256_cmp_pd(_mm256_loadu_pd(in + g - 4), _mm256_setzero_pd(), _CMP_GT_OQ));
        if (above) return g - 4 + (32 - std::countl_zero(uint32_t(above)));
    }
    while (g > 0 && !(in[g - 1] > 0)) --g;
    return g;
}

// Written out: as a loop the compiler makes it a string store, which costs
// more than twelve vector stores.
static_assert(kMaxHarmonics == 48);
void ZeroHarmonics(double* values) {
    const __m256d zero = _mm256_setzero_pd();
    _mm256_storeu_pd(values, zero);
    _mm256_storeu_pd(values + 4, zero);
    _mm256_storeu_pd(values + 8, zero);
    _mm256_storeu_pd(values + 12, zero);
    _mm256_storeu_pd(values + 16, zero);
    _mm256_storeu_pd(values + 20, zero);
    _mm256_storeu_pd(values + 24, zero);
    _mm256_storeu_pd(values + 28, zero);
    _mm256_storeu_pd(values + 32, zero);
    _mm256_storeu_pd(values + 36, zero);
    _mm256_storeu_pd(values + 40, zero);
    _mm256_storeu_pd(values + 44, zero);
}

MELVANTA_TARGET_END

// The octave share of harmonic j against harmonic 2: cached, or measured and
// cached while there is room.
double OctaveShare(const TemplateRecord& record, HarmonicHypothesis* hypothesis, int32_t j) {
    const uint8_t count = std::min<uint8_t>(hypothesis->templateCacheCount, kTemplateCacheEntries);
    for (uint8_t i = 0; i < count; ++i) {
        const TemplateCacheEntry& entry = hypothesis->templateCache[i];
        if (entry.valid != 1) continue;
        if ((entry.kind == kOctaveShareKind && entry.harmonic == j) ||
            (entry.kind == j && entry.harmonic == kOctaveShareKind))
            return entry.value;
    }
    const float share = HarmonicPhaseShare(record, 2, 2, 2, j);
    if (count < kTemplateCacheEntries) {
        hypothesis->templateCache[count] = {kOctaveShareKind, static_cast<uint8_t>(j), 1, share};
        hypothesis->templateCacheCount = static_cast<uint8_t>(count + 1);
    }
    return share;
}

// Advances a phase over the frames from `from` down to `to` + 1 with the
// expected frequency of a harmonic in each (the last non-zero one where 0).
double AdvancePhase(double phase, const float* frequencies[3], int32_t from, int32_t to) {
    const double step = kTwoPi * g_runHopSamples / g_runSampleRate;
    double last = 0;
    for (int32_t w = from; w > to; --w) {
        const double f = frequencies[w] ? *frequencies[w] : 0.0;
        if (f != 0) last = f;
        phase = WrapLimited(phase + step * last);
    }
    return phase;
}

// 10^(dB / 20) for the octave budget.  The same hypothesis meets this
// many times in a row with the same pitch: the last result is kept.
double OddGain(double decibels) {
    thread_local double lastDecibels = std::numeric_limits<double>::quiet_NaN();
    thread_local double lastGain = 0;
    if (decibels != lastDecibels) {
        lastGain = std::pow(10.0, decibels / 20.0);
        lastDecibels = decibels;
    }
    return lastGain;
}

}  // namespace

void InitTemplateCache(TemplateRecord* record, const HarmonicHypothesis& hypothesis) {
    for (int m = 0; m < kMaxHarmonics; ++m)
        for (int i = 0; i < 2; ++i) record->measurements[0][m][i] = {-1.0f, 0, 0, 0, 0};
    std::fill(record->frequencies[0], record->frequencies[0] + kMaxHarmonics, 0.0f);
    std::fill(record->pitches[0], record->pitches[0] + kMaxHarmonics, 0.0f);
    // Only the current frame is cleared; the history frames, laid out alike,
    // are copied whole: cleared first and copied element by element they
    // cost more than the rest of the record.
    static_assert(kHypothesisHistoryFrames == 2);
    static_assert(sizeof record->measurements[1] * kHypothesisHistoryFrames ==
                  sizeof hypothesis.tracedMeasurements);
    static_assert(sizeof record->frequencies[1] * kHypothesisHistoryFrames ==
                  sizeof hypothesis.tracedFrequencies);
    static_assert(sizeof record->pitches[1] * kHypothesisHistoryFrames ==
                  sizeof hypothesis.tracedPitches);
    std::memcpy(record->measurements[1], hypothesis.tracedMeasurements,
                sizeof hypothesis.tracedMeasurements);
    std::memcpy(record->frequencies[1], hypothesis.tracedFrequencies,
                sizeof hypothesis.tracedFrequencies);
    std::memcpy(record->pitches[1], hypothesis.tracedPitches, sizeof hypothesis.tracedPitches);
    record->persistence = hypothesis.persistence;
    record->octavePersistence = hypothesis.octavePersistence;
}

bool OctaveAmbiguityTest(const TemplateRecord& record, int32_t harmonic) {
    if (record.persistence == 0) return true;
    if (harmonic < 1 || harmonic > kMaxHarmonics) return false;
    auto first = [&](int frame, int m) -> const PartialMeasurement& {
        return record.measurements[frame][m - 1][0];
    };
    auto closeness = [&](const PartialMeasurement& a, const PartialMeasurement& b) {
        if (a.amplitude == 0 || b.amplitude == 0) return 0.0;
        return PitchCloseness(a.pitch, b.pitch, a.frequency, b.frequency);
    };
    // Harmonic j grew from frame `older` to frame `newer` while harmonic 1 did not.
    auto grew = [&](int older, int newer) {
        const PartialMeasurement& oldJ = first(older, harmonic);
        const PartialMeasurement& newJ = first(newer, harmonic);
        const PartialMeasurement& old1 = first(older, 1);
        const PartialMeasurement& new1 = first(newer, 1);
        return oldJ.amplitude < newJ.amplitude * closeness(oldJ, newJ) &&
               old1.amplitude >= new1.amplitude * closeness(old1, new1);
    };
    if (grew(1, 0)) return true;
    return record.persistence >= 2 && grew(2, 1);
}

float HarmonicPhaseShare(const TemplateRecord& record, int32_t historyFrames, int32_t lowest,
                         int32_t highest, int32_t harmonic,
                         const float (*secondFrequencies)[kMaxHarmonics],
                         const float (*secondPitches)[kMaxHarmonics]) {
    if (lowest == highest && highest == harmonic) return 0.0f;
    if (!secondFrequencies) secondFrequencies = record.frequencies;
    if (!secondPitches) secondPitches = record.pitches;
    const int32_t n = std::clamp(historyFrames, 0, 2);
    lowest = std::max(lowest, 1);
    highest = std::min(highest, kMaxHarmonics);
    if (harmonic < 1 || harmonic > kMaxHarmonics || lowest > highest) return 1.0f;
    double share = 1.0;
    double gate = -1.0;
    if (lowest != highest)
        for (int32_t k = lowest + 1; k <= highest; ++k)
            gate = std::max(gate,
                            DecibelsToAmplitude(-7) * record.measurements[0][k - 1][0].amplitude);
    const double lowFactor = DecibelsToAmplitude(-5);
    const double highFactor = DecibelsToAmplitude(10);
    const int32_t j = harmonic - 1;
    const double currentJ = record.measurements[0][j][0].amplitude;
    for (int32_t u = 0; u <= n; ++u)
        for (int32_t v = 0; v <= n; ++v)
            for (int32_t k = lowest; k <= highest; ++k) {
                const double currentK = record.measurements[0][k - 1][0].amplitude;
                for (int ia = 0; ia < 2; ++ia) {
                    const PartialMeasurement& a = record.measurements[u][k - 1][ia];
                    if (!(a.firstWord >= 0) || a.frequency == 0 || a.amplitude == 0 ||
                        !(a.amplitude > gate) || a.amplitude < lowFactor * currentK ||
                        a.amplitude > highFactor * currentK)
                        continue;
                    for (int ib = 0; ib < 2; ++ib) {
                        const PartialMeasurement& b = record.measurements[v][j][ib];
                        if (!(b.firstWord >= 0) || b.frequency == 0 || b.amplitude == 0 ||
                            b.amplitude < lowFactor * currentJ ||
                            b.amplitude > highFactor * currentJ)
                            continue;
                        double phaseA = a.firstWord;
                        double phaseB = b.firstWord;
                        if (u < v) {
                            const float* frequencies[3] = {&secondFrequencies[0][j],
                                                           &secondFrequencies[1][j],
                                                           &secondFrequencies[2][j]};
                            phaseB = AdvancePhase(phaseB, frequencies, v, u);
                        } else if (v < u) {
                            const float* frequencies[3] = {&record.frequencies[0][k - 1],
                                                           &record.frequencies[1][k - 1],
                                                           &record.frequencies[2][k - 1]};
                            phaseA = AdvancePhase(phaseA, frequencies, u, v);
                        }
                        const double ca = PitchCloseness(a.pitch, record.pitches[u][k - 1],
                                                         a.frequency, record.frequencies[u][k - 1]);
                        const double cb = PitchCloseness(b.pitch, secondPitches[v][j], b.frequency,
                                                         secondFrequencies[v][j]);
                        const bool bLower = b.frequency <= a.frequency;
                        const double lowPhase = bLower ? phaseB : phaseA;
                        const double lowFrequency = bLower ? b.frequency : a.frequency;
                        const double highPhase = bLower ? phaseA : phaseB;
                        const double highFrequency = bLower ? a.frequency : b.frequency;
                        const double predicted = lowPhase * highFrequency / lowFrequency;
                        double delta = WrapLimited(predicted) - WrapLimited(highPhase);
                        if (delta > M_PI) delta -= kTwoPi;
                        if (delta < -M_PI) delta += kTwoPi;
                        const double r = std::min(1.0, std::fabs(delta) / M_PI);
                        const double s = std::max(0.0, r - 0.25);
                        const double pair = 1.0 - (1.0 - s) *
                                                      (cb * b.amplitude + ca * a.amplitude) /
                                                      (b.amplitude + a.amplitude);
                        share = std::min(share, pair);
                    }
                }
            }
    return static_cast<float>(std::clamp(share, 0.0, 1.0));
}

namespace {

// What a body does with the reference's cap sums.
enum class CapSums { kTake, kKeep, kReuse };
// What a body does with a kept cap.
enum class CapStage { kNone, kKeep, kFrom };
template <CapStage Stage>
using KeptCap = std::conditional_t<Stage == CapStage::kKeep, TemplateCap*, const TemplateCap*>;

// The odd orders from 3.
constexpr uint32_t kOddOrderBits = 0xAAA8;

// The highest order a template runs: the least of f0's top order, g and
// highestOrder.
int32_t HighestOrder(float f0, int32_t g, int32_t highestOrder) {
    const int32_t top = f0 > 125 ? 15 : (f0 < 50 ? 3 : 2);
    return std::min({top, g, highestOrder});
}

// The orders a template runs, bit n for order n: from lowestOrder (2 at the
// least) to its HighestOrder, `highest`.
uint32_t OrdersInRange(int32_t lowestOrder, int32_t highest) {
    const int32_t lowest = std::max(lowestOrder, 2);
    return lowest <= highest ? ((2u << highest) - 1) & ~((1u << lowest) - 1) : 0;
}

// values[0 .. g - 1] into to, in blocks of four: values at or past g are 0 in
// every row copied (out from its start, the kept rows from it), so the last
// block's tail carries only zeros.
[[gnu::always_inline]] inline void CopyStage(const double* values, double* to, int32_t g) {
    for (int32_t j = 0; j < g; j += 4) std::memcpy(to + j, values + j, 4 * sizeof(double));
}

// Sums over a template's values in their order of additions, from index
// `from` to g, run on to the end of their last round of four: the values
// past g are +0 and leave a sum that starts at +0 as it is.
[[gnu::always_inline]] inline double RunningSum(const double* values, int32_t from, int32_t g) {
    double sum = 0;
    int32_t k = from;
    // from is even: two alone bring it to a round's start, and the rounds
    // then end at 48 at the most.
    if (k % 4 != 0) {
        sum += values[k];
        sum += values[k + 1];
        k += 2;
    }
    // The rounds from k to the end of g's round, entered at their count: as
    // a loop the compiler steps a counter and an address apart, more steps
    // than the adds themselves.
    static_assert(kMaxHarmonics == 48);
    const int32_t end = (g + 3) & ~3;
    const double* last = values + end;
    auto round = [&](int32_t r) __attribute__((always_inline)) {
        sum += last[-4 * r];
        sum += last[-4 * r + 1];
        sum += last[-4 * r + 2];
        sum += last[-4 * r + 3];
    };
    switch ((end - k) >> 2) {  // k is below g
        case 12:
            round(12);
            [[fallthrough]];
        case 11:
            round(11);
            [[fallthrough]];
        case 10:
            round(10);
            [[fallthrough]];
        case 9:
            round(9);
            [[fallthrough]];
        case 8:
            round(8);
            [[fallthrough]];
        case 7:
            round(7);
            [[fallthrough]];
        case 6:
            round(6);
            [[fallthrough]];
        case 5:
            round(5);
            [[fallthrough]];
        case 4:
            round(4);
            [[fallthrough]];
        case 3:
            round(3);
            [[fallthrough]];
        case 2:
            round(2);
            [[fallthrough]];
        case 1:
            round(1);
            break;
        default:
            break;
    }
    return sum;
}
// The odd indexes' sum (the even harmonic numbers).
[[gnu::always_inline]] inline double EvenSum(const double* values, int32_t g) {
    double sum = 0;
    for (int32_t k = 1; k < g; k += 8) {
        sum += values[k];
        sum += values[k + 2];
        sum += values[k + 4];
        sum += values[k + 6];
    }
    return sum;
}

// The sums a body writes when it keeps them, else only reads.
template <CapSums Sums>
using KeptCapSums =
    std::conditional_t<Sums == CapSums::kKeep, TemplateCapSums*, const TemplateCapSums*>;

// The template's body, compiled with the vector lanes and VEX encoding where
// the processor has AVX, and plain; each way for every use of the sums.
template <bool Lanes, CapSums Sums, CapStage Stage = CapStage::kNone, bool Lazy = false>
[[gnu::always_inline]] inline void TemplateBody(
    const double* in, double out[kMaxHarmonics], float f0, float inharmonicity,
    const float* pitches, const double* alternative, uint32_t count, TemplateCacheEntry* cache,
    HarmonicHypothesis* hypothesis, const FramePartial* partials, bool octaveTest,
    const double* reference, double neighbourSums[kMaxHarmonics], int32_t lowestOrder,
    int32_t highestOrder, KeptCapSums<Sums> kept, KeptCap<Stage> stage = nullptr,
    LazyAlternative* lazy = nullptr) {
    // g: one past the last positive input.
    int32_t g = static_cast<int32_t>(std::min<uint32_t>(count, kMaxHarmonics));
    if constexpr (Lanes) {
        if (neighbourSums) ZeroHarmonics(neighbourSums);
        // Nothing at or above g is computed: zeroed here, the rest below.
        ZeroHarmonics(out);
        if constexpr (Stage == CapStage::kFrom)
            g = stage->end;
        else
            g = PositiveEnd(in, g);
    } else {
        if (neighbourSums) std::fill(neighbourSums, neighbourSums + kMaxHarmonics, 0.0);
        if constexpr (Stage == CapStage::kFrom)
            g = stage->end;
        else
            while (g > 0 && !(in[g - 1] > 0)) --g;
        std::fill(out + g, out + kMaxHarmonics, 0.0);
    }
    if (neighbourSums) neighbourSums[0] = 32767;
    if constexpr (Sums == CapSums::kKeep) kept->end = g;
    if constexpr (Stage == CapStage::kKeep) stage->end = g;
    if (g == 0) {
        if constexpr (!Lanes) std::fill(out, out + kMaxHarmonics, 0.0);
        return;
    }
    // Reference values (the input by default); nothing at or above g is read.
    const double* r = reference ? reference : in;

    // The octave test's record: built only when that test runs.
    TemplateRecord record;
    const bool withRecord = cache && hypothesis && octaveTest;
    auto buildRecord = [&] {
        InitTemplateCache(&record, *hypothesis);
        for (int32_t j = kMaxHarmonics; j >= 1; --j) {
            const HarmonicEntry& entry = hypothesis->harmonics[j - 1];
            const double e = HarmonicFrequency(f0, inharmonicity, j);
            const float pitch = pitches ? pitches[j - 1] : PitchOfFrequency(e);
            record.frequencies[0][j - 1] = static_cast<float>(e);
            record.pitches[0][j - 1] = pitch;
            if (partials && entry.partial >= 0 && entry.partial < kMaxFramePartials)
                record.measurements[0][j - 1][0] = partials[entry.partial].measurements[0];
            else
                record.measurements[0][j - 1][0] = {WordAsFloat(entry.measurementWord),
                                                    static_cast<float>(e), entry.pitch, 0,
                                                    entry.amplitude};
        }
    };

    // Smoothness cap.  Every call of the search comes here: the indexes
    // with all four neighbours inside take the sum without the tests of
    // NeighbourSum, in its order of additions.  Only an index left below its
    // input can be raised: `below` marks those, so that the orders visit
    // nothing else.
    out[0] = in[0];
    uint64_t below = 0;
    auto cap = [&](int32_t j, double sum) {
        if constexpr (Sums == CapSums::kKeep) kept->values[j] = sum;
        if (in[j] == 0) {
            out[j] = 0;
            return;
        }
        out[j] = std::min(in[j], sum);
        if (neighbourSums) neighbourSums[j] = sum;
        if (out[j] < in[j]) below |= uint64_t(1) << j;
    };
    auto oddSum = [&](int32_t j) {  // j even: odd harmonic number
        double sum = 0;
        sum += std::min(r[j - 1], r[j]);
        sum += r[j - 2];
        sum += std::min(r[j + 1], r[j]);
        sum += r[j + 2];
        return sum;
    };
    auto evenSum = [](const double* v, int32_t j) {
        double sum = 0;
        sum += v[j - 1];
        sum += std::min(v[j - 2], v[j - 1]);
        sum += v[j + 1];
        sum += std::min(v[j + 2], v[j + 1]);
        return sum;
    };
    const int32_t interiorEnd = g - 2;  // j + 2 < g
    double* keptSums = nullptr;
    if constexpr (Sums == CapSums::kKeep) keptSums = kept->values;
    // Where the ends differ, a kept sum whose neighbours all lie below both
    // read the same values and is still good: only the last few are taken,
    // from an even index as the lanes' blocks start.
    const int32_t shared = Sums == CapSums::kReuse ? (std::min(g, kept->end) - 2) & ~1 : 0;
    // The odd orders' raises read only the capped values: the same ones
    // leave the values as the kept ones.
    const int32_t highest = HighestOrder(f0, g, highestOrder);
    const uint32_t inRange = OrdersInRange(lowestOrder, highest);
    bool oddKept = false;
    if constexpr (Stage == CapStage::kFrom) {
        oddKept = (inRange & kOddOrderBits) == stage->oddOrders;
        CopyStage(oddKept ? stage->oddValues : stage->capValues, out, g);
        below = oddKept ? stage->oddBelow : stage->capBelow;
    } else if (Sums == CapSums::kReuse && kept->end == g) {
        if constexpr (Lanes)
            CapFromSums<0>(in, kept->values, out, neighbourSums, g, &below);
        else
            for (int32_t j = 1; j < g; ++j) cap(j, kept->values[j]);
    } else if (Sums == CapSums::kReuse && shared >= 2) {
        if constexpr (Lanes) {
            CapFromSums<1>(in, kept->values, out, neighbourSums, shared, &below);
            CapLanes<false, 3>(in, r, out, neighbourSums, nullptr, g, &below, shared);
        } else {
            for (int32_t j = 1; j < shared; ++j) cap(j, kept->values[j]);
            for (int32_t j = shared; j < g; ++j) cap(j, NeighbourSum(r, j, g));
        }
    } else if constexpr (Lanes) {
        for (int32_t j = 1; j < std::min(2, g); ++j) cap(j, NeighbourSum(r, j, g));
        CapLanes<Sums == CapSums::kKeep, int(Sums)>(in, r, out, neighbourSums, keptSums, g, &below);
    } else {
        for (int32_t j = 1; j < std::min(2, g); ++j) cap(j, NeighbourSum(r, j, g));
        for (int32_t j = 2; j < interiorEnd; j += 2) cap(j, oddSum(j));
        for (int32_t j = 3; j < interiorEnd; j += 2) cap(j, evenSum(r, j));
        for (int32_t j = std::max(2, interiorEnd); j < g; ++j) cap(j, NeighbourSum(r, j, g));
    }
    if constexpr (Stage == CapStage::kKeep) {
        CopyStage(out, stage->capValues, g);
        stage->capBelow = below;
    }

    // The odd orders from 3 cap a raise by the sum of the capped values over
    // the multiples of the harmonic raised.  Few raises happen: each sum is
    // taken when one asks for it, over the values as they were before any
    // (out itself until the first raise of an odd order copies them aside).
    double capped[kMaxHarmonics];
    const double* before = out;
    auto multiples = [&](int32_t j) {
        double sum = 0;
#pragma GCC unroll 4
        for (int32_t k = j; k < g; k += j + 1) sum += before[k];
        return sum;
    };
    // Gives back what the cap took, at most the input, at the order's
    // indexes below g that are still under their input.  An index whose
    // limit (its multiples' or even neighbours' sum) is at or under its
    // value takes nothing whatever the budget, and many orders have no
    // other: the budget (`budgetOf`, long add chains) is taken at the first
    // index that can rise.  A template over reused sums mostly has one at
    // once, and there the test costs more than it saves.
    constexpr bool kLazyBudget = Sums != CapSums::kReuse;
    double running = 0;
    auto raise = [&](int32_t n, uint64_t positions, auto&& budgetOf)
        __attribute__((always_inline)) {
        bool known = !kLazyBudget;
        double budget = kLazyBudget ? 0 : budgetOf();
        for (uint64_t visit = positions; visit && (kLazyBudget || budget > 0); visit &= visit - 1) {
            const int32_t k = std::countr_zero(visit);
            const double held = out[k];
            // k is odd for order 2: the even harmonic numbers' sum, inside
            // when k + 2 < g.
            const bool limited = n >= 3 || k >= 2;
            double limit = 0;
            if (n >= 3)
                limit = multiples(k);
            else if (k >= 2)
                limit = k + 2 < g ? evenSum(out, k) : NeighbourSum(out, k, g);
            if constexpr (kLazyBudget) {
                if (limited && limit <= held) continue;
                if (!known) {
                    budget = budgetOf();
                    known = true;
                }
                if (!(budget > 0)) return;
            }
            double raised = std::min(held + budget, in[k]);
            if (limited) raised = std::min(raised, limit);
            if (raised > held) {
                if (n >= 3 && before == out) {
                    if constexpr (Lanes)
                        engine::CopyHarmonicRow(out, capped);
                    else
                        std::copy(out, out + g, capped);
                    before = capped;
                }
                out[k] = raised;
                if (!(raised < in[k])) below &= ~(uint64_t(1) << k);
                running += raised - held;
                // Only a raise of the order's first index widens its sum.
                if (neighbourSums && k == n - 1)
                    neighbourSums[k] = std::max(budget + raised, neighbourSums[k]);
                budget -= raised - held;
            }
        }
    };
    const uint64_t inside = (uint64_t(1) << g) - 1;
    // Most odd orders find no index of theirs left below its input, and then
    // their budget is never spent: only the others are visited, from the
    // highest down.  The running sum is taken at the first of them whose
    // budget is asked for, with the pairs the orders passed over would have
    // added (nothing was raised in between).  An index k whose next multiple
    // 2k + 1 lies at or past g has its own value as its multiples' sum,
    // which no raise can pass: it is left out, and with it every order that
    // has no other.
    const uint64_t raisable = inside & ((uint64_t(2) << (std::max(g - 2, 0) / 2)) - 1);
    uint32_t orders = 0;
    if (!oddKept && (inRange & ~0b111u)) {
        const uint64_t open = below & raisable;
        if constexpr (Sums != CapSums::kTake) {
            // The resolve's templates, against a reference apart from their
            // input, leave many indexes open: a byte of them looked up at a
            // time costs less there than the walk, which ends in a
            // mispredicted exit.
            static_assert(kMaxHarmonics / 2 <= kOrderBytes * 8);
            for (int32_t b = 0; b < kOrderBytes; ++b)
                orders |= kOddOrdersOfByte.of[b][(open >> (8 * b)) & 0xFF];
        } else {
            for (uint64_t rest = open; rest; rest &= rest - 1)
                orders |= kOddOrdersOf.of[std::countr_zero(rest)];
        }
    }
    orders &= inRange;
    const int32_t runningFrom = highest % 2 == 1 ? highest : highest - 1;  // the first odd order
    int32_t runningAt = 0;  // the last odd order the running sum holds
    // Order 2's indexes (with inRange holding it), and whether its budget
    // weighs the octave test's shares.
    auto octaveOrder = [&](uint64_t* positions, bool* octaveRecord) {
        *positions = below & kRaisePositions.of[2] & inside;
        // Capped against the input itself, an index k >= 2 still under its
        // input holds its even neighbours' sum over the input, and the same
        // sum over the values, none above its input (finite amplitudes;
        // adding and min round monotonically), limits it to no more: only
        // harmonic 2 can rise.
        if (Sums != CapSums::kReuse && r == in) *positions &= uint64_t(1) << 1;
        // The octave test's shares are cached as they are met: that path
        // stays as it was.
        *octaveRecord = highestOrder == 2 && octaveTest && withRecord;
    };
    // The keeping template nearly always takes both budgets: their serial
    // sums start here, where their add chains overlap each other and the
    // orders' work instead of holding up the raises.  Order 2 raises only odd
    // indexes, which no odd order raises: its sum of them is known here too.
    constexpr bool kEarlySums = Sums == CapSums::kKeep;
    uint64_t earlyPositions = 0;
    bool earlyRecord = false;
    double earlyEven = 0;
    if constexpr (kEarlySums) {
        if (orders) {
            running = RunningSum(out, runningFrom - 3, g);
            runningAt = runningFrom;
        }
        if (inRange & (1u << 2)) {
            octaveOrder(&earlyPositions, &earlyRecord);
            if (earlyPositions || earlyRecord) earlyEven = EvenSum(out, g);
        }
    }
    while (orders) {
        const int32_t n = 31 - std::countl_zero(orders);
        orders &= ~(1u << n);
        // An earlier order's raises may have taken its last index.
        const uint64_t positions = below & kRaisePositions.of[n] & raisable;
        if (!positions) continue;
        // The orders' running sum of the values from n - 3, less those the
        // order takes.
        auto budget = [&]() __attribute__((always_inline)) {
            if (runningAt == 0) {
                running = RunningSum(out, runningFrom - 3, g);
                runningAt = runningFrom;
            }
            for (int32_t m = runningAt - 2; m >= n; m -= 2) running += out[m - 3] + out[m - 2];
            runningAt = n;
            double taken = 0;
#pragma GCC unroll 4
            for (int32_t k = n - 1; k < g; k += n) taken += out[k];
            return running - taken;
        };
        raise(n, positions, budget);
    }
    if constexpr (Stage == CapStage::kKeep) {
        stage->oddOrders = inRange & kOddOrderBits;
        CopyStage(out, stage->oddValues, g);
        stage->oddBelow = below;
    }
    if (!(inRange & (1u << 2))) return;
    uint64_t positions = earlyPositions;
    bool octaveRecord = earlyRecord;
    if constexpr (!kEarlySums) octaveOrder(&positions, &octaveRecord);
    if (!positions && !octaveRecord) return;
    // The budget of the odd harmonics over the even ones.
    auto octaveBudget = [&]() __attribute__((always_inline)) {
        const float pitch = pitches ? pitches[0] : PitchOfFundamental(f0);
        double weight = 0;
        if (octaveRecord && pitch >= 60) {
            buildRecord();
            if (OctaveAmbiguityTest(record, 2) || record.octavePersistence >= 2)
                weight = 1;
            else if (record.persistence < std::max<uint32_t>(1, FramesForSeconds(0.05)))
                weight = 0.3;
        }
        // Both sums in one walk: each keeps its order of additions, and the two
        // chains overlap.
        const double* oddValues = alternative && f0 < 750 ? alternative : out;
        if constexpr (Lazy) oddValues = f0 < 750 ? lazy->Values() : out;
        double odd = 0, even = 0;
        const double* oddSums = nullptr;
        if constexpr (Sums != CapSums::kTake)
            if (oddValues == kept->oddOf) oddSums = kept->oddSums;
        auto sharedOdd = [&] {
            for (int32_t i = 0; i < g; i += 2) {
                double value = oddValues[i];
                if (i + 1 <= 11) value *= 1.0 - OctaveShare(record, hypothesis, i + 1) * weight;
                odd += value;
            }
        };
        if constexpr (kEarlySums) {
            even = earlyEven;
            if (weight == 0 && oddSums) {
                odd = oddSums[(g + 1) / 2];
            } else if (weight > 0) {
                sharedOdd();
            } else {
#pragma GCC unroll 4
                for (int32_t i = 0; i < g; i += 2) odd += oddValues[i];
            }
        } else if (weight == 0 && oddSums) {
            // The same running sum as the walk below: only the even one is taken.
            odd = oddSums[(g + 1) / 2];
            even = EvenSum(out, g);
        } else if (weight > 0) {
            sharedOdd();
            for (int32_t i = 1; i < g; i += 2) even += out[i];
        } else {
            int32_t i = 0;
#pragma GCC unroll 4
            for (; i + 1 < g; i += 2) {
                odd += oddValues[i];
                even += out[i + 1];
            }
            if (i < g) odd += oddValues[i];
        }
        const double decibels = std::min(std::max(double(pitch) - 53.0, 6.0), 15.0);
        return odd * OddGain(decibels) - even;
    };
    if (octaveRecord) {
        const double budget = octaveBudget();
        raise(2, positions, [budget] { return budget; });
    } else {
        raise(2, positions, octaveBudget);
    }
}

#define TEMPLATE_PARAMETERS                                                                      \
    const double *in, double out[kMaxHarmonics], float f0, float inharmonicity,                  \
        const float *pitches, const double *alternative, uint32_t count,                         \
        TemplateCacheEntry *cache, HarmonicHypothesis *hypothesis, const FramePartial *partials, \
        bool octaveTest, const double *reference, double neighbourSums[kMaxHarmonics],           \
        int32_t lowestOrder, int32_t highestOrder
#define TEMPLATE_ARGUMENTS                                                                \
    in, out, f0, inharmonicity, pitches, alternative, count, cache, hypothesis, partials, \
        octaveTest, reference, neighbourSums, lowestOrder, highestOrder

#define LEAN_PARAMETERS                                                               \
    const double *in, double out[kMaxHarmonics], float f0, const double *alternative, \
        uint32_t count, int32_t lowestOrder, int32_t highestOrder
// A template with no octave test, pitches, reference or neighbour sums.
#define LEAN_ARGUMENTS                                                                      \
    in, out, f0, 0, nullptr, alternative, count, nullptr, nullptr, nullptr, false, nullptr, \
        nullptr, lowestOrder, highestOrder

#define LAZY_PARAMETERS                                                          \
    const double *in, double out[kMaxHarmonics], float f0, const float *pitches, \
        LazyAlternative *lazy, uint32_t count, int32_t lowestOrder, int32_t highestOrder
// A lean template with pitches, its alternative made when read.
#define LAZY_ARGUMENTS                                                                           \
    in, out, f0, 0, pitches, nullptr, count, nullptr, nullptr, nullptr, false, nullptr, nullptr, \
        lowestOrder, highestOrder

MELVANTA_TARGET_AVX_BEGIN
void TemplateWithLanes(TEMPLATE_PARAMETERS) {
    TemplateBody<true, CapSums::kTake>(TEMPLATE_ARGUMENTS, nullptr);
}
void KeepingWithLanes(TEMPLATE_PARAMETERS, TemplateCapSums* kept) {
    TemplateBody<true, CapSums::kKeep>(TEMPLATE_ARGUMENTS, kept);
}
void ReusingWithLanes(TEMPLATE_PARAMETERS, const TemplateCapSums* kept) {
    TemplateBody<true, CapSums::kReuse>(TEMPLATE_ARGUMENTS, kept);
}
void KeepingCapWithLanes(LEAN_PARAMETERS, TemplateCap* kept) {
    TemplateBody<true, CapSums::kTake, CapStage::kKeep>(LEAN_ARGUMENTS, nullptr, kept);
}
void FromCapWithLanes(LEAN_PARAMETERS, const TemplateCap* kept) {
    TemplateBody<true, CapSums::kTake, CapStage::kFrom>(LEAN_ARGUMENTS, nullptr, kept);
}
void LazyWithLanes(LAZY_PARAMETERS) {
    TemplateBody<true, CapSums::kTake, CapStage::kNone, true>(LAZY_ARGUMENTS, nullptr, nullptr,
                                                              lazy);
}
void KeepingCapLazyWithLanes(LAZY_PARAMETERS, TemplateCap* kept) {
    TemplateBody<true, CapSums::kTake, CapStage::kKeep, true>(LAZY_ARGUMENTS, nullptr, kept, lazy);
}
void FromCapLazyWithLanes(LAZY_PARAMETERS, const TemplateCap* kept) {
    TemplateBody<true, CapSums::kTake, CapStage::kFrom, true>(LAZY_ARGUMENTS, nullptr, kept, lazy);
}
MELVANTA_TARGET_END

void TemplateWithoutLanes(TEMPLATE_PARAMETERS) {
    TemplateBody<false, CapSums::kTake>(TEMPLATE_ARGUMENTS, nullptr);
}
void KeepingWithoutLanes(TEMPLATE_PARAMETERS, TemplateCapSums* kept) {
    TemplateBody<false, CapSums::kKeep>(TEMPLATE_ARGUMENTS, kept);
}
void ReusingWithoutLanes(TEMPLATE_PARAMETERS, const TemplateCapSums* kept) {
    TemplateBody<false, CapSums::kReuse>(TEMPLATE_ARGUMENTS, kept);
}
void KeepingCapWithoutLanes(LEAN_PARAMETERS, TemplateCap* kept) {
    TemplateBody<false, CapSums::kTake, CapStage::kKeep>(LEAN_ARGUMENTS, nullptr, kept);
}
void FromCapWithoutLanes(LEAN_PARAMETERS, const TemplateCap* kept) {
    TemplateBody<false, CapSums::kTake, CapStage::kFrom>(LEAN_ARGUMENTS, nullptr, kept);
}
void LazyWithoutLanes(LAZY_PARAMETERS) {
    TemplateBody<false, CapSums::kTake, CapStage::kNone, true>(LAZY_ARGUMENTS, nullptr, nullptr,
                                                               lazy);
}
void KeepingCapLazyWithoutLanes(LAZY_PARAMETERS, TemplateCap* kept) {
    TemplateBody<false, CapSums::kTake, CapStage::kKeep, true>(LAZY_ARGUMENTS, nullptr, kept, lazy);
}
void FromCapLazyWithoutLanes(LAZY_PARAMETERS, const TemplateCap* kept) {
    TemplateBody<false, CapSums::kTake, CapStage::kFrom, true>(LAZY_ARGUMENTS, nullptr, kept, lazy);
}

using TemplateFunction = void (*)(TEMPLATE_PARAMETERS);
using KeepingTemplateFunction = void (*)(TEMPLATE_PARAMETERS, TemplateCapSums* kept);
using ReusingTemplateFunction = void (*)(TEMPLATE_PARAMETERS, const TemplateCapSums* kept);
using KeepingCapFunction = void (*)(LEAN_PARAMETERS, TemplateCap* kept);
using FromCapFunction = void (*)(LEAN_PARAMETERS, const TemplateCap* kept);
using LazyFunction = void (*)(LAZY_PARAMETERS);
using KeepingCapLazyFunction = void (*)(LAZY_PARAMETERS, TemplateCap* kept);
using FromCapLazyFunction = void (*)(LAZY_PARAMETERS, const TemplateCap* kept);

// Chosen at start-up, so that a call jumps straight to its body; a call from
// another unit's start-up before that takes the plain one.
TemplateFunction g_template = TemplateWithoutLanes;
KeepingTemplateFunction g_keepingTemplate = KeepingWithoutLanes;
ReusingTemplateFunction g_reusingTemplate = ReusingWithoutLanes;
KeepingCapFunction g_keepingCap = KeepingCapWithoutLanes;
FromCapFunction g_fromCap = FromCapWithoutLanes;
LazyFunction g_lazy = LazyWithoutLanes;
KeepingCapLazyFunction g_keepingCapLazy = KeepingCapLazyWithoutLanes;
FromCapLazyFunction g_fromCapLazy = FromCapLazyWithoutLanes;
void ChooseTemplates(bool lanes) {
    g_lazy = lanes ? LazyWithLanes : LazyWithoutLanes;
    g_keepingCapLazy = lanes ? KeepingCapLazyWithLanes : KeepingCapLazyWithoutLanes;
    g_fromCapLazy = lanes ? FromCapLazyWithLanes : FromCapLazyWithoutLanes;
    g_keepingCap = lanes ? KeepingCapWithLanes : KeepingCapWithoutLanes;
    g_fromCap = lanes ? FromCapWithLanes : FromCapWithoutLanes;
    g_template = lanes ? TemplateWithLanes : TemplateWithoutLanes;
    g_keepingTemplate = lanes ? KeepingWithLanes : KeepingWithoutLanes;
    g_reusingTemplate = lanes ? ReusingWithLanes : ReusingWithoutLanes;
}
[[maybe_unused]] const bool g_templateChosen = (ChooseTemplates(engine::ProcessorHasAvx()), true);

}  // namespace

void KeepOddSums(const double* alternative, TemplateCapSums* kept) {
    double odd = 0;
    kept->oddSums[0] = odd;
    // Unrolled: the loop's own steps cost more than its adds and stores.
#pragma GCC unroll 24
    for (int32_t i = 0; i < kMaxHarmonics; i += 2) kept->oddSums[i / 2 + 1] = odd += alternative[i];
    kept->oddOf = alternative;
}

namespace engine::testing {
void UsePlainTemplateLanes(bool plain) {
    ChooseTemplates(!plain && engine::ProcessorHasAvx());
}
}  // namespace engine::testing

void ScoreHarmonicTemplate(TEMPLATE_PARAMETERS) {
    g_template(TEMPLATE_ARGUMENTS);
}

void ScoreHarmonicTemplateKeepingSums(TEMPLATE_PARAMETERS, TemplateCapSums* kept) {
    g_keepingTemplate(TEMPLATE_ARGUMENTS, kept);
}

int32_t TemplateEnd(const double* in, uint32_t count) {
    int32_t g = static_cast<int32_t>(std::min<uint32_t>(count, kMaxHarmonics));
    while (g > 0 && !(in[g - 1] > 0)) --g;
    return g;
}

void ScoreHarmonicTemplateWithSums(TEMPLATE_PARAMETERS, const TemplateCapSums& kept) {
    g_reusingTemplate(TEMPLATE_ARGUMENTS, &kept);
}

void ScoreHarmonicTemplateKeepingCap(LEAN_PARAMETERS, TemplateCap* kept) {
    g_keepingCap(in, out, f0, alternative, count, lowestOrder, highestOrder, kept);
}

void ScoreHarmonicTemplateFromCap(LEAN_PARAMETERS, const TemplateCap& kept) {
    g_fromCap(in, out, f0, alternative, count, lowestOrder, highestOrder, &kept);
}

const double* LazyAlternative::Values() {
    if (!made) {
        ScoreHarmonicTemplate(in, values, f0, inharmonicity, pitches, nullptr, count, nullptr,
                              nullptr, nullptr, false, nullptr, nullptr, lowestOrder,
                              kMaxHarmonics);
        made = true;
    }
    return values;
}

void ScoreHarmonicTemplateLazy(LAZY_PARAMETERS) {
    g_lazy(in, out, f0, pitches, lazy, count, lowestOrder, highestOrder);
}

void ScoreHarmonicTemplateKeepingCapLazy(LAZY_PARAMETERS, TemplateCap* kept) {
    g_keepingCapLazy(in, out, f0, pitches, lazy, count, lowestOrder, highestOrder, kept);
}

void ScoreHarmonicTemplateFromCapLazy(LAZY_PARAMETERS, const TemplateCap& kept) {
    g_fromCapLazy(in, out, f0, pitches, lazy, count, lowestOrder, highestOrder, &kept);
}

#undef TEMPLATE_PARAMETERS
#undef TEMPLATE_ARGUMENTS
#undef LEAN_PARAMETERS
#undef LEAN_ARGUMENTS
#undef LAZY_PARAMETERS
#undef LAZY_ARGUMENTS
