/*
 * Finds the pitches of one frame by a repeated search over its spectral partials. An iteration
 * turns pairs of partials into harmonic hypotheses, scores them and picks one, which becomes a new
 * candidate or is merged into existing ones; the energy it explains is then taken from the
 * partials, so the next iteration works on what is left. The shared state lies in the context's
 * CandidateSearchSection: the hypothesis table, the history ring and memos that hold only under
 * their stamps. Virtual partials must be added before the subtraction, which looks them up in the
 * frequency order. After the search the confirmed candidates are written to the history ring.
 */
#include "engine/pitch/candidate_search.h"

#include <immintrin.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/internal/engine_math.h"
#include "engine/internal/processor_features.h"
#include "engine/pitch/harmonic_hypotheses.h"
#include "engine/pitch/harmonic_template.h"
#include "engine/pitch/hypothesis_scoring.h"
#include "engine/pitch/internal/search_memo_testing.h"
#include "engine/pitch/pitch_operations.h"
#include "engine/pitch/pitch_persistence.h"
#include "engine/wave_open.h"

namespace {

// Two different partials closer together than this give no seed, so their spacing is never taken
// for a fundamental.
constexpr float kMinPairSpacingHz = 15.0f;
// When the lower partial of a pair lies above this, PairGeometry accepts only low harmonic numbers
// for both partials.
constexpr double kHighPartialHz = 3000.0;

// Switches the search to its direct path: no variant or fit memo, no pair geometry, no seed rows,
// no least remainders and no persistence memo.
bool g_plainHypothesisSearch = false;
// Seeds BuildPairGeometry may store; it must not exceed kPairGeometryEntries, the size of the
// allocated table.
uint32_t g_pairGeometryLimit = kPairGeometryEntries;

// Takes the word's bits as a float, not its numeric value; memcpy does this without breaking the
// aliasing rules.
float FloatOfWord(uint32_t word) {
    float value;
    std::memcpy(&value, &word, sizeof value);
    return value;
}

using engine::BalancesAgree;

// The least remainders of partial `index` from harmonic index `from` on,
// after a change of remainder `from` alone: each least one reads only the one
// before and its own remainder, so once one comes out with the bits it had,
// every one after it does too.
void TakeLeastRemaining(CandidateSearchSection& search, const FramePartial& partial, uint32_t index,
                        int32_t from) {
    if (!search.leastRemainingOn || !search.leastRemaining) return;
    double* least = search.leastRemaining + size_t(index) * kMaxHarmonics;
    // Index 0 has no predecessor to take the minimum with, so it is set on its own and the loop
    // starts at 1.
    if (from == 0) least[0] = partial.remaining[0];
    for (int32_t k = std::max(from, 1); k < kMaxHarmonics; ++k) {
        // Remainders 5, 5, 5 with the second falling to 3 give least values 5, 3, 3. Had the
        // stored row been 2, 2, 2, a second remainder of 3 would give min(2, 3) = 2, the bits
        // already there, and the loop would stop.
        const double taken = std::min(least[k - 1], partial.remaining[k]);
        if (std::bit_cast<uint64_t>(taken) == std::bit_cast<uint64_t>(least[k])) break;
        least[k] = taken;
    }
}

// TakeLeastRemaining of a partial whose remainders all still hold its weight:
// each least one is the weight too.
void StartLeastRemaining(CandidateSearchSection& search, const FramePartial& partial,
                         uint32_t index) {
    if (!search.leastRemainingOn || !search.leastRemaining) return;
    double* least = search.leastRemaining + size_t(index) * kMaxHarmonics;
    std::fill(least, least + kMaxHarmonics, partial.weight);
}

int32_t BinStartOf(const AnalysisContext* context, double frequency) {
    // 440 Hz gives 8.8 and so bin 8. Frequencies from 16000 Hz up give 320, which the next line
    // lowers to the last bin, 319; a frequency of zero or below goes to bin 0.
    const double bin = std::min(16000.0, frequency) / kPartialOrderBinHz;
    const int32_t index = bin > 0 ? std::min(static_cast<int32_t>(bin), kPartialOrderBins - 1) : 0;
    return context->partialBinStarts[index];
}

// The measurement a slot takes from harmonic m of a hypothesis: its
// partial's first one, or one made from the entry.
PartialMeasurement EntryMeasurement(const FramePartial* partials, const HarmonicEntry& entry,
                                    double expected) {
    if (entry.partial >= 0 && entry.partial < kMaxFramePartials &&
        partials[entry.partial].measurementCount >= 1)
        return partials[entry.partial].measurements[0];
    // Without a measured partial the series itself stands in: the expected frequency, the entry's
    // pitch and amplitude, and the entry's measurement word carried over bit for bit.
    return {FloatOfWord(entry.measurementWord), static_cast<float>(expected), entry.pitch, 0,
            entry.amplitude};
}

// Where harmonic m of the hypothesis falls in the candidate's series: the
// slot range and each slot's closeness.  Returns the closeness sum.
struct SlotRange {
    // Slot numbers count from 1, hence the extra element of closeness. Only closeness[first ..
    // last] is written, and the range is empty when last is below first.
    int32_t first;
    int32_t last;
    double closeness[kMaxHarmonics + 1];
};
double MatchSlots(const PitchCandidate& candidate, const HarmonicHypothesis& hypothesis, int32_t m,
                  double expected, bool everySlot, SlotRange* range) {
    const double f0c = candidate.f0;
    // An empty range, so that a caller looping over it after an early return does nothing and
    // reads no unwritten closeness.
    range->first = 1;
    range->last = 0;
    if (!(f0c > 0)) return 0;
    // The hypothesis's harmonic is expressed as a fractional harmonic number of the candidate, and
    // the range reaches half a hypothesis spacing to either side, at most 2. Without
    // inharmonicity, a hypothesis of 100 Hz at harmonic 3 against a candidate of 200 Hz gives e =
    // 1.5 and half = 0.25: first = int(1.75) = 1, last = int(2.25) = 2.
    const double e = HarmonicNumberOf(expected, f0c, candidate.inharmonicity);
    const double half = std::min(2.0, 0.5 * hypothesis.f0 / f0c);
    if (!std::isfinite(e)) return 0;
    range->first = std::max(1, static_cast<int32_t>(std::max(0.0, e - half + 0.5)));
    // The limits of 0 and 1e6 are applied before the cast because converting a double that does
    // not fit an int32_t is undefined.
    range->last = std::min<int32_t>(
        kMaxHarmonics, static_cast<int32_t>(std::min(1e6, std::max(0.0, e + half + 0.5))));
    double sum = 0;
    for (int32_t i = range->first; i <= range->last; ++i) {
        const FramePartial& slot = candidate.slots[i - 1];
        range->closeness[i] = 0;
        // Without everySlot a slot that holds no energy counts as no match, but its closeness is
        // still set to 0 because callers read the whole range.
        if (!everySlot && slot.weight == 0) continue;
        const double slotFrequency = HarmonicFrequency(f0c, candidate.inharmonicity, i);
        range->closeness[i] =
            PitchCloseness(slot.pitch, hypothesis.harmonics[m - 1].pitch,
                           static_cast<float>(slotFrequency), static_cast<float>(expected));
        sum += range->closeness[i];
    }
    return sum;
}

// The hypothesis's harmonics that hold a value, ascending, with their
// expected frequencies: a merge meets them again for every candidate.
struct ValuedHarmonics {
    // Only the first count elements of both arrays are set; harmonics holds harmonic numbers from
    // 1, not indexes.
    int32_t count = 0;
    int32_t harmonics[kMaxHarmonics];
    double expected[kMaxHarmonics];
};
void ListValuedHarmonics(const HarmonicHypothesis& hypothesis, ValuedHarmonics* valued) {
    valued->count = 0;
    for (int32_t m = 1; m <= kMaxHarmonics; ++m) {
        // Harmonics without a value have nothing to share, so leaving them out here spares the
        // slot matching for every candidate.
        if (hypothesis.harmonics[m - 1].value == 0) continue;
        valued->harmonics[valued->count] = m;
        valued->expected[valued->count] =
            HarmonicFrequency(hypothesis.f0, hypothesis.inharmonicity, m);
        ++valued->count;
    }
}

// The slots each valued harmonic falls on (range n for the n-th valued
// harmonic) and the closeness sums.  Returns the overlap with the existing
// values.
double MatchValuedHarmonics(const PitchCandidate& candidate, const HarmonicHypothesis& hypothesis,
                            const ValuedHarmonics& valued, bool everySlot,
                            SlotRange ranges[kMaxHarmonics], double sums[kMaxHarmonics]) {
    double overlap = 0;
    for (int32_t n = 0; n < valued.count; ++n) {
        SlotRange& range = ranges[n];
        sums[n] = MatchSlots(candidate, hypothesis, valued.harmonics[n], valued.expected[n],
                             everySlot, &range);
        // A sum of zero means the harmonic meets no slot; ShareIntoSlots tests the same sum before
        // it divides by it.
        if (sums[n] == 0) continue;
        for (int32_t i = range.first; i <= range.last; ++i) {
            if (!everySlot && candidate.slots[i - 1].weight == 0) continue;
            // Closeness times the energy already in the slot: a candidate whose matching slots are
            // all empty gets no overlap and is not considered for a merge.
            overlap += range.closeness[i] * candidate.slots[i - 1].weight;
        }
    }
    return overlap;
}

// The candidate's slot values with the given hypothesis amounts shared into
// the slots each harmonic falls on, as matched.
void ShareIntoSlots(const PitchCandidate& candidate, const ValuedHarmonics& valued,
                    const double amounts[kMaxHarmonics], bool everySlot,
                    const SlotRange ranges[kMaxHarmonics], const double sums[kMaxHarmonics],
                    double values[kMaxHarmonics]) {
    // The result starts from what the slots hold now and the candidate itself is not changed, so a
    // merge can be tried before it is decided.
    for (int i = 0; i < kMaxHarmonics; ++i) values[i] = candidate.slots[i].weight;
    for (int32_t n = 0; n < valued.count; ++n) {
        const SlotRange& range = ranges[n];
        const double sum = sums[n];
        if (sum == 0) continue;
        const double amount = amounts[valued.harmonics[n] - 1];
        for (int32_t i = range.first; i <= range.last; ++i) {
            const double c = range.closeness[i];
            if (!everySlot && candidate.slots[i - 1].weight == 0) continue;
            // When a harmonic falls on several slots and the closenesses add up to more than 1,
            // they are scaled down so the energy is not counted twice. An amount of 90 with
            // closenesses 1 and 0.5 has sum 1.5: the slots get 90 x 1/1.5 = 60 and 45 x 0.5/1.5 =
            // 15. With a sum of 1 or less each slot gets closeness times amount.
            values[i - 1] += c * amount * (sum > 1 ? c / sum : 1.0);
        }
    }
}

void CapBySlotTemplate(const PitchCandidate& candidate, const double values[kMaxHarmonics],
                       double out[kMaxHarmonics]) {
    // The template takes the pitches as one row, while the candidate keeps one in each slot, so
    // they are gathered first.
    float pitches[kMaxHarmonics];
    for (int i = 0; i < kMaxHarmonics; ++i) pitches[i] = candidate.slots[i].pitch;
    ScoreHarmonicTemplate(values, out, candidate.f0, candidate.inharmonicity, pitches, nullptr,
                          kMaxHarmonics, nullptr, nullptr, nullptr, false, nullptr, nullptr, 2,
                          kMaxHarmonics);
}

void AppendSlotMeasurement(FramePartial* slot, const FramePartial* partials,
                           const HarmonicEntry& entry, double expected) {
    // A full slot drops further measurements; its energy still grows, since the caller adds to the
    // weight separately.
    if (slot->measurementCount >= kPartialMeasurements) return;
    slot->measurements[slot->measurementCount] = EntryMeasurement(partials, entry, expected);
    // Sources run parallel to the measurements, so both are written at the same index before the
    // count moves. An entry that matched no partial leaves -1.
    slot->measurementSources[slot->measurementCount] = entry.partial;
    ++slot->measurementCount;
}

// Works in two passes. The first tries the hypothesis on every candidate it overlaps and ranks
// them by how much the harmonic template would cut off; the second hands the energy out in that
// order, each candidate taking what its template allows and leaving the rest to the next. On
// return the hypothesis holds only the energy that was placed, which is what
// SubtractExplainedEnergy then takes from the partials.
void MergeIntoCandidates(AnalysisContext* context, const FramePartial* partials,
                         PitchCandidate* candidates, uint16_t count,
                         const bool duplicates[kMaxPitchCandidates],
                         HarmonicHypothesis* hypothesis) {
    CandidateSearchSection& search = context->search;
    MergeEntry* list = search.mergeList;
    uint16_t entries = 0;
    double amounts[kMaxHarmonics];
    for (int m = 0; m < kMaxHarmonics; ++m) amounts[m] = hypothesis->harmonics[m].value;
    ValuedHarmonics valued;
    ListValuedHarmonics(*hypothesis, &valued);
    static_assert(kMaxPitchCandidates <= 65535);
    for (uint16_t c = 0; c < count; ++c) {
        double values[kMaxHarmonics], capped[kMaxHarmonics], sums[kMaxHarmonics];
        SlotRange ranges[kMaxHarmonics];
        const double overlap =
            MatchValuedHarmonics(candidates[c], *hypothesis, valued, false, ranges, sums);
        // Written as a negation so that a NaN overlap is left out as well as zero.
        if (!(overlap > 0)) continue;
        ShareIntoSlots(candidates[c], valued, amounts, false, ranges, sums, values);
        CapBySlotTemplate(candidates[c], values, capped);
        double excess = 0;
        for (int i = 0; i < kMaxHarmonics; ++i) excess += values[i] - capped[i];
        // An excess of up to 0.1 counts as none: 0.03 and 0.08 both score 0, and the candidate
        // with the higher f0 then goes first.
        list[entries++] = {c, std::max(excess - 0.1, 0.0), uint8_t(duplicates[c] ? 1 : 0)};
    }
    // Duplicates first, then the least excess; the higher f0 first on equal
    // scores and the lower index after that, so every run merges alike.
    std::stable_sort(list, list + entries, [candidates](const MergeEntry& a, const MergeEntry& b) {
        if (a.duplicate != b.duplicate) return a.duplicate > b.duplicate;
        if (a.score != b.score) return a.score < b.score;
        if (candidates[a.candidate].f0 != candidates[b.candidate].f0)
            return candidates[a.candidate].f0 > candidates[b.candidate].f0;
        return a.candidate < b.candidate;
    });

    double remainder[kMaxHarmonics];
    for (int m = 0; m < kMaxHarmonics; ++m) remainder[m] = hypothesis->harmonics[m].value;
    // Earlier entries get the first claim on the energy, so the sort order decides where it ends
    // up.
    for (uint16_t e = 0; e < entries; ++e) {
        if (std::none_of(remainder, remainder + kMaxHarmonics, [](double r) { return r > 0; }))
            break;
        PitchCandidate& candidate = candidates[list[e].candidate];
        double values[kMaxHarmonics], capped[kMaxHarmonics], sums[kMaxHarmonics];
        SlotRange ranges[kMaxHarmonics];
        // Now every slot counts, also those without energy: a candidate picked for its overlap may
        // gain harmonics it did not have.
        MatchValuedHarmonics(candidate, *hypothesis, valued, true, ranges, sums);
        // Shares the remainder, not the original values, so a later candidate is only offered what
        // the earlier ones left.
        ShareIntoSlots(candidate, valued, remainder, true, ranges, sums, values);
        CapBySlotTemplate(candidate, values, capped);
        for (int32_t n = 0; n < valued.count; ++n) {
            const int32_t m = valued.harmonics[n];
            const HarmonicEntry& entry = hypothesis->harmonics[m - 1];
            const SlotRange& range = ranges[n];
            const double expected = valued.expected[n];
            // Stops as soon as the harmonic's energy is used up; the slots after that stay as they
            // are.
            for (int32_t i = range.first; i <= range.last && remainder[m - 1] > 0; ++i) {
                // A slot the harmonic does not fall on takes none of it.
                if (!(range.closeness[i] > 0)) continue;
                // What the template cuts off the slot is held back from the harmonic's remainder.
                // With a remainder of 50, a trial value of 120 and a cap of 100, 20 is held back
                // and 30 taken; the next slot in the range starts from a remainder of 20.
                const double taken =
                    std::max(remainder[m - 1] - (values[i - 1] - capped[i - 1]), 0.0);
                if (taken == 0) continue;
                FramePartial& slot = candidate.slots[i - 1];
                // Slot weight, candidate total and remainder move by the same amount, which keeps
                // the total equal to the sum of the slots up to rounding.
                slot.weight += taken;
                candidate.total = static_cast<float>(candidate.total + taken);
                AppendSlotMeasurement(&slot, partials, entry, expected);
                remainder[m - 1] = std::max(remainder[m - 1] - taken, 0.0);
            }
        }
    }
    // A harmonic that came with 50 and has 20 left now holds 30. When no candidate overlaps, every
    // value becomes 0.
    for (int m = 0; m < kMaxHarmonics; ++m)
        hypothesis->harmonics[m].value =
            std::max(hypothesis->harmonics[m].value - remainder[m], 0.0);
}

// Partials for the harmonics of the chosen hypothesis that matched none, so
// that the energy it explains there can be subtracted too.
void AddVirtualPartials(AnalysisContext* context, FramePartial* partials, uint32_t* count,
                        HarmonicHypothesis* hypothesis) {
    // The new partials are appended from here on; IndexPartialsByFrequency is given this index to
    // tell them from those already ordered.
    const uint32_t firstNew = *count;
    // A full partial table ends the additions; the remaining unmatched harmonics then keep partial
    // -1 and the subtraction passes over them.
    for (int32_t m = 1; m <= kMaxHarmonics && *count < kMaxFramePartials; ++m) {
        HarmonicEntry& entry = hypothesis->harmonics[m - 1];
        // Harmonics with a matched partial already have something to subtract from, and those
        // without amplitude have nothing to subtract.
        if (entry.amplitude == 0 || entry.partial >= 0) continue;
        FramePartial& partial = partials[*count];
        std::memset(static_cast<void*>(&partial), 0, sizeof partial);
        partial.frequency =
            static_cast<float>(HarmonicFrequency(hypothesis->f0, hypothesis->inharmonicity, m));
        partial.pitch = entry.pitch;
        partial.weight = entry.amplitude;
        partial.balance = hypothesis->balance;
        partial.measurements[0] = {FloatOfWord(entry.measurementWord), partial.frequency,
                                   partial.pitch, 0, entry.amplitude};
        for (int32_t& source : partial.measurementSources) source = -1;
        // Same starting state as a measured partial at the start of the search: the whole weight
        // is open to every harmonic number, which StartLeastRemaining below relies on.
        for (double& remaining : partial.remaining) remaining = partial.weight;
        // SeedOpen requires a usage below 2, so 255 throughout keeps a virtual partial from ever
        // seeding a hypothesis; the counter is saturated and stays there.
        std::memset(partial.usage, 255, sizeof partial.usage);
        StartLeastRemaining(context->search, partial, *count);
        // Links the harmonic to its new partial, which is how SubtractExplainedEnergy finds it.
        entry.partial = static_cast<int32_t>(*count);
        ++*count;
    }
    // The frequency order and its bin starts must cover the new partials before anything is
    // subtracted from them.
    if (*count > firstNew) IndexPartialsByFrequency(context, partials, *count, firstNew);
}

// Takes the energy the hypothesis explains from its partials and from their
// neighbours as far as they lie close to each harmonic.
void SubtractExplainedEnergy(AnalysisContext* context, FramePartial* partials, uint32_t count,
                             const HarmonicHypothesis& hypothesis) {
    const uint16_t* order = context->partialOrder;
    // Series collected before this change no longer hold for these partials.
    uint32_t* changes = context->search.partialChangeStamps;
    // GenerateHypothesisPairs has set variantMemoStamp back to 0 by now, so the stamp of the run
    // just finished is read from lastVariantMemoStamp.
    const uint32_t changeStamp = context->search.lastVariantMemoStamp;
    // Carries the last harmonic's position over to the next, which relies on matched partials not
    // falling in the frequency order as the harmonic number rises.
    uint32_t start = 0;
    for (int32_t t = 1; t <= kMaxHarmonics; ++t) {
        const HarmonicEntry& entry = hypothesis.harmonics[t - 1];
        const int32_t p = entry.partial;
        if (p < 0 || uint32_t(p) >= count) continue;
        const float expected =
            static_cast<float>(HarmonicFrequency(hypothesis.f0, hypothesis.inharmonicity, t));
        // The closeness of the harmonic's own partial is the measure for its neighbours. At zero
        // the harmonic takes nothing, which also keeps the division in take from dividing by zero.
        const double own =
            PitchCloseness(partials[p].pitch, entry.pitch, partials[p].frequency, expected);
        if (own == 0) continue;
        // Starts at the partial's frequency bin or at the last position, whichever is later, so
        // the scan for its exact place stays short.
        uint32_t position = std::max<uint32_t>(start, BinStartOf(context, partials[p].frequency));
        while (position < count && order[position] != p) ++position;
        if (position >= count) return;
        start = position;
        // Takes the harmonic's share from one partial and returns false when that partial is too
        // far away, which ends the walk in that direction. With own = 0.8, a neighbour of
        // closeness 0.4 gets share 0.5 and loses half the harmonic's value; one closer than the
        // harmonic's own partial is held at 1.
        auto take = [&](uint32_t at) {
            const uint16_t q = order[at];
            FramePartial& partial = partials[q];
            double share = 1.0;
            if (q != p)
                share = std::min(
                    PitchCloseness(partial.pitch, entry.pitch, partial.frequency, expected) / own,
                    1.0);
            if (share == 0) return false;
            double& remaining = partial.remaining[t - 1];
            const double remainingBefore = remaining, weightBefore = partial.weight;
            remaining = std::max(0.0, remaining - entry.value * share);
            // The weight follows the lowest remainder reached. A weight of 100 that loses 60 as
            // harmonic 2 has 40 left there and weight 40; losing 30 later as harmonic 3 leaves a
            // remainder of 70 there, and the weight stays 40.
            partial.weight = std::min(partial.weight, remaining);
            // The memos read a partial's weight and remainders, not its
            // usage: a take that left both as they were changes no series.
            if (changes && (std::memcmp(&remaining, &remainingBefore, sizeof remaining) != 0 ||
                            std::memcmp(&partial.weight, &weightBefore, sizeof weightBefore) != 0))
                changes[q] = changeStamp;
            if (std::memcmp(&remaining, &remainingBefore, sizeof remaining) != 0)
                TakeLeastRemaining(context->search, partial, q, t - 1);
            // Counts the use even when the harmonic's value was 0. This is what closes a seed
            // after two uses although no energy was removed.
            if (partial.usage[t] != 255) ++partial.usage[t];
            return true;
        };
        // Walks down from the partial just below position, then up from position itself, so the
        // harmonic's own partial is taken exactly once.
        for (uint32_t at = position; at-- > 0;)
            if (!take(at)) break;
        for (uint32_t at = position; at < count; ++at)
            if (!take(at)) break;
    }
}

// Newest first: where a seed was met before, a recent entry holds it more
// often than an early one.
[[gnu::always_inline]] inline bool SeedInTable(const CandidateSearchSection& search, int32_t lo,
                                               int32_t c, int32_t hi, int32_t h) {
    for (uint16_t i = search.hypothesisCount; i-- > 0;) {
        const HarmonicEntry* entries = search.hypotheses[i].harmonics;
        // The rows hold an entry's completed assignment, so a seed also counts as tried when
        // another seed's extension put the same two partials at the same harmonics.
        if (entries[c - 1].generatingPartial == lo && entries[h - 1].generatingPartial == hi)
            return true;
    }
    return false;
}

// Read once at program start. The functions compiled for AVX2 may only be called when this is
// true: on a processor without it their instructions are illegal.
const bool g_seedLanes = engine::ProcessorHasAvx2();

// Below this many entries the table is asked in place: its few lines cost
// less than bringing the copy up to date.
constexpr uint32_t kSeedRowsFrom = 32;

// Copies entry i's generating partials into the seed rows.
void CopySeedRow(CandidateSearchSection& search, uint32_t i) {
    const HarmonicEntry* entries = search.hypotheses[i].harmonics;
    // The copy is turned round: each harmonic has its own row with the entries side by side, so a
    // seed test reads two dense rows instead of whole hypotheses.
    for (int32_t m = 0; m < kAssignmentSlots; ++m)
        search.seedRows[size_t(m) * kMaxHypotheses + i] = entries[m].generatingPartial;
}

// Lanes i .. i + 7 below `count`, as a vector mask.
__attribute__((target("avx2"))) inline __m256i LanesBelow(uint32_t i, uint32_t count) {
    // Needed for the last block. With count 35 and i = 32 the lanes stand for 32 .. 39 and only
    // the first three pass; the others belong to entries the table does not hold.
    const __m256i index =
        _mm256_add_epi32(_mm256_set1_epi32(int32_t(i)), _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(int32_t(count)), index);
}

// The entries below `count` written after generation `since`, eight at a
// time (every array holds kMaxHypotheses).
__attribute__((target("avx2"))) void CopyWrittenSeedRowsLanes(CandidateSearchSection& search,
                                                              uint32_t count, uint32_t since) {
    // Unsigned "above since" as a signed comparison, both sides flipped.
    const __m256i flip = _mm256_set1_epi32(int32_t(0x80000000u));
    const __m256i floor = _mm256_xor_si256(_mm256_set1_epi32(int32_t(since)), flip);
    for (uint32_t i = 0; i < count; i += 8) {
        const __m256i stamps =
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(search.entryWrittenAt + i));
        const __m256i written = _mm256_and_si256(
            _mm256_cmpgt_epi32(_mm256_xor_si256(stamps, flip), floor), LanesBelow(i, count));
        // One bit per lane: each round copies the entry of the lowest set bit and then clears it.
        // Bits 1 and 4 set copy entries i + 1 and i + 4.
        for (uint32_t bits = uint32_t(_mm256_movemask_ps(_mm256_castsi256_ps(written))); bits != 0;
             bits &= bits - 1)
            CopySeedRow(search, i + uint32_t(std::countr_zero(bits)));
    }
}

// Brings the seed rows up to the table: the entries are 8.5 kB apart, so a
// scan of the table itself misses the cache at nearly every entry.  Each
// write of an entry takes one generation; when the table grew by as many
// entries as generations went by, the new entries were all the writes.
void UpdateSeedRows(CandidateSearchSection& search, uint32_t count) {
    const uint32_t generation = search.tableGeneration;
    // Generations only rise within a run but for a wrap, which starts
    // them again from 1 with every entry's at 0.
    const bool whole = search.seedRowsWhole || generation < search.seedRowsGeneration;
    // No write since the last update, so the rows still match the table.
    if (!whole && generation == search.seedRowsGeneration) return;
    const uint32_t since = search.seedRowsGeneration;
    const uint32_t before = search.seedRowsCount;
    search.seedRowsGeneration = generation;
    search.seedRowsCount = count;
    search.seedRowsWhole = false;
    // From generation 40 to 43 with the table growing from 10 to 13 entries, all three writes were
    // new entries and only 10 .. 12 are copied. A replaced older entry would make it four
    // generations for three entries, and the stamps have to be searched.
    if (!whole && count > before && generation - since == count - before) {
        for (uint32_t i = before; i < count; ++i) CopySeedRow(search, i);
        return;
    }
    if (!whole && g_seedLanes) return CopyWrittenSeedRowsLanes(search, count, since);
    for (uint32_t i = 0; i < count; ++i)
        if (whole || search.entryWrittenAt[i] > since) CopySeedRow(search, i);
}

// Whether one of entries from .. from + 7 holds lo at row `low` and hi at
// row `high`.
__attribute__((target("avx2"))) inline bool EightHoldSeed(const int32_t* low, const int32_t* high,
                                                          uint32_t from, __m256i lo, __m256i hi) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(low + from));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(high + from));
    const __m256i both = _mm256_and_si256(_mm256_cmpeq_epi32(a, lo), _mm256_cmpeq_epi32(b, hi));
    // testz gives 1 when no bit is set in any lane, so its negation means at least one lane
    // matched both partials.
    return !_mm256_testz_si256(both, both);
}

// Whether an entry below `count` (at least 8) holds lo at row `low` and hi
// at row `high`, eight at a time from the newest down; the oldest eight
// close the scan, over entries met already where `count` is no multiple of
// eight.
__attribute__((target("avx2"))) bool SeedInRowsLanes(const int32_t* low, const int32_t* high,
                                                     uint32_t count, int32_t lo, int32_t hi) {
    const __m256i loLanes = _mm256_set1_epi32(lo);
    const __m256i hiLanes = _mm256_set1_epi32(hi);
    uint32_t i = count;
    // With count 35 the blocks start at 27, 19, 11 and 3; i is then 3 and the closing block covers
    // 0 .. 7, meeting 3 .. 7 again. Below 8 entries that closing block would read rows past the
    // count.
    for (; i >= 8; i -= 8)
        if (EightHoldSeed(low, high, i - 8, loLanes, hiLanes)) return true;
    return i > 0 && EightHoldSeed(low, high, 0, loLanes, hiLanes);
}

// SeedAlreadyTried over the seed rows, `count` entries at least
// kSeedRowsFrom.
bool SeedInRows(CandidateSearchSection& search, uint32_t count, int32_t lo, int32_t c, int32_t hi,
                int32_t h) {
    // The rows may lag behind the table, since entries can be written between two questions, so
    // they are brought up to date first.
    UpdateSeedRows(search, count);
    // Harmonic numbers count from 1 and rows from 0. Both c and h must be within 1 ..
    // kAssignmentSlots, which PairGeometry ensures for its seeds.
    const int32_t* low = search.seedRows + size_t(c - 1) * kMaxHypotheses;
    const int32_t* high = search.seedRows + size_t(h - 1) * kMaxHypotheses;
    if (g_seedLanes) return SeedInRowsLanes(low, high, count, lo, hi);
    for (uint32_t i = count; i-- > 0;)
        if (low[i] == lo && high[i] == hi) return true;
    return false;
}

[[gnu::always_inline]] inline bool SeedAlreadyTried(CandidateSearchSection& search, int32_t lo,
                                                    int32_t c, int32_t hi, int32_t h) {
    const uint32_t count = std::min<uint32_t>(search.hypothesisCount, kMaxHypotheses);
    // Small tables and the plain search ask the table itself, and so does a section without the
    // rows or the write stamps that keep them current. Both ways give the same answer.
    if (count < kSeedRowsFrom || g_plainHypothesisSearch || !search.seedRows ||
        !search.entryWrittenAt)
        return SeedInTable(search, lo, c, hi, h);
    return SeedInRows(search, count, lo, c, hi, h);
}

}  // namespace

namespace engine::testing {
// Set it between searches, not during one: the switch is read at several points of a frame's
// search.
void UsePlainHypothesisSearch(bool plain) {
    g_plainHypothesisSearch = plain;
}
bool SeedTried(CandidateSearchSection& search, int32_t lo, int32_t c, int32_t hi, int32_t h) {
    return SeedAlreadyTried(search, lo, c, hi, h);
}
// Lets a test make the pair table run full early, so that rows left to direct pairing occur. Zero,
// or anything from the table's size up, restores the full size.
void LimitPairGeometry(uint32_t entries) {
    g_pairGeometryLimit = entries > 0 && entries < uint32_t(kPairGeometryEntries)
                              ? entries
                              : uint32_t(kPairGeometryEntries);
}
}  // namespace engine::testing

namespace {

// The seeds of partials j and k by their frequencies and balances alone;
// PairSeeds adds the tests of weight and usage, which change in a search.
int32_t PairGeometry(const FramePartial* partials, uint32_t j, uint32_t k, PairSeed seeds[2]) {
    const FramePartial& a = partials[j];
    const FramePartial& b = partials[k];
    // A partial paired with itself has its own frequency as spacing, which makes it a seed of
    // harmonic 1 at both ends.
    double spacing = j == k ? a.frequency : std::fabs(double(b.frequency) - a.frequency);
    if (j != k && !(spacing >= kMinPairSpacingHz)) return 0;
    if (!BalancesAgree(a.balance, b.balance)) return 0;
    // Orders the pair by frequency, as partials are not stored that way; for j equal to k both
    // ends are the same partial.
    const uint32_t lo = b.frequency <= a.frequency ? k : j;
    const uint32_t hi = lo == k ? j : k;
    const double low = partials[lo].frequency;
    const double high = partials[hi].frequency;
    // The spacing in units of the lower frequency, rounded. 200 and 300 Hz give 0.5 + 0.5001 and
    // so w = 1; 100 and 400 Hz give w = 3.
    const int32_t w = static_cast<int32_t>(std::max(0.0, spacing / low + 0.5001));
    // Up to w = 1 a pair of different partials gets a second reading an octave lower. 200 and 400
    // Hz give harmonics 1 and 2 of 200 Hz, then harmonics 2 and 4 of 100 Hz. With two passes at
    // most, two seeds are enough room.
    const int passes = (w <= 1 && j != k) ? 2 : 1;
    int32_t found = 0;
    for (int pass = 1; pass <= passes; ++pass) {
        // A wider gap gives no seed: 100 and 600 Hz have a spacing of 500 Hz and w = 5.
        if (w > 4) break;
        // The spacing covers w steps of the fundamental. For 100 and 400 Hz, 300 / 3 = 100 Hz,
        // which makes the partials harmonics 1 and 4. Only one pass runs in this case, so the
        // division happens once.
        if (w >= 2) spacing /= w;
        if (pass == 2) spacing /= 2;
        const double f0 = spacing;
        if (!(f0 >= g_minF0 && f0 <= g_maxF0)) continue;
        const int32_t c = static_cast<int32_t>(std::max(0.0, low / f0 + 0.5001));
        // The second pass is only for harmonics 2 and 4; other pairs of harmonics with this halved
        // fundamental are not seeded.
        if (pass == 2 && c != 2) continue;
        if (c < 1 || c > kAssignmentSlots) continue;
        // High up, the lower partial must be harmonic 1 in the first pass and at most 2 in the
        // second.
        if (low > kHighPartialHz && c > (pass == 1 ? 1 : 2)) continue;
        if (w >= 2 && c % 2 == 0) continue;
        const double deviation = low - c * f0;
        // The lower partial may miss its harmonic by a part of f0, but 10.1 Hz is always allowed.
        // At 100 Hz f0 / 16.8 is only 5.9, so the 10.1 applies: 210 and 310 Hz miss harmonic 2 by
        // 10 Hz and pass, 211 and 311 Hz miss it by 11 and do not. At 400 Hz the limits are 23.8
        // Hz above and 22.5 Hz below.
        const double allowed = std::max(deviation >= 0 ? f0 / 16.817154 : f0 / 17.817154, 10.1);
        if (std::fabs(deviation) > allowed) continue;
        const int32_t h = static_cast<int32_t>(std::max(0.0, high / f0 + 0.5001));
        if (pass == 2 && h != c + 2) continue;
        if (h < 1 || h > kAssignmentSlots) continue;
        if (low > kHighPartialHz && h > (pass == 1 ? 3 : 4)) continue;
        seeds[found++] = {int32_t(lo), c, int32_t(hi), h, static_cast<float>(f0)};
    }
    return found;
}

bool SeedOpen(const FramePartial* partials, const PairSeed& seed) {
    const FramePartial& low = partials[seed.low];
    const FramePartial& high = partials[seed.high];
    // A partial that has already been explained twice as the harmonic it would take here starts no
    // further hypothesis in that role; it may still seed as another harmonic.
    return low.weight >= 1 && high.weight >= 1 && low.usage[seed.lowHarmonic] < 2 &&
           high.usage[seed.highHarmonic] < 2;
}

// No seed of a partial used twice as each harmonic a seed may take (a
// virtual partial carries 255 throughout) is open, whatever it pairs with.
bool OpensNoSeed(const FramePartial& partial) {
    for (int32_t h = 1; h <= kAssignmentSlots; ++h)
        if (partial.usage[h] < 2) return false;
    return true;
}

// Keeps the open seeds of a geometry, in order.
int32_t OpenSeeds(const FramePartial* partials, PairSeed seeds[2], int32_t found) {
    int32_t open = 0;
    // Compacts in place: open never passes i, so no seed is overwritten before it is tested.
    for (int32_t i = 0; i < found; ++i)
        if (SeedOpen(partials, seeds[i])) seeds[open++] = seeds[i];
    return open;
}

// The pair geometry of the frame's first `count` partials, row by row, as
// far as it fits.
void BuildPairGeometry(CandidateSearchSection& search, const FramePartial* partials,
                       uint32_t count) {
    uint32_t used = 0;
    uint32_t rows = 0;
    for (; rows < count; ++rows) {
        // Set before the weight test, so a row left out for its weight is an empty range instead
        // of an undefined one.
        search.pairRowStarts[rows] = used;
        if (!(partials[rows].weight >= 1)) continue;
        bool full = false;
        for (uint32_t k = rows; k < count && !full; ++k) {
            if (!(partials[k].weight >= 1)) continue;
            PairSeed seeds[2];
            const int32_t found = PairGeometry(partials, rows, k, seeds);
            full = used + uint32_t(found) > g_pairGeometryLimit;
            for (int32_t i = 0; i < found && !full; ++i) search.pairGeometry[used++] = seeds[i];
        }
        // A row that does not fit whole is left to be paired directly.
        if (full) {
            // Gives back what the broken row had stored, so the stored rows are whole and row
            // `rows` onwards is paired directly.
            used = search.pairRowStarts[rows];
            break;
        }
    }
    // Closes the last row: readers take pairRowStarts[j + 1] as its end, which is why the array
    // has one element more than there are partials.
    search.pairRowStarts[rows] = used;
    search.pairGeometryRows = rows;
    // Partials at this index and above are in no row; GenerateHypothesisPairs pairs them
    // separately.
    search.pairGeometryBase = count;
    search.pairGeometryPartials = partials;
}

}  // namespace

int32_t PairSeeds(const FramePartial* partials, uint32_t j, uint32_t k, PairSeed seeds[2]) {
    // The cheap weight test comes first; most of the work is in the geometry.
    if (!(partials[j].weight >= 1) || !(partials[k].weight >= 1)) return 0;
    return OpenSeeds(partials, seeds, PairGeometry(partials, j, k, seeds));
}

// Seeds the empty hypothesis table from all pairs of partials. The pairs come from the stored
// geometry where it reaches and are worked out directly elsewhere, but in the same order either
// way: for each j, k rises from j. The order matters because a seed is skipped when an entry
// already in the table holds it.
void GenerateHypothesisPairs(AnalysisContext* context, const FramePartial* partials, uint32_t count,
                             int32_t frame) {
    count = std::min<uint32_t>(count, kMaxFramePartials);
    CandidateSearchSection& search = context->search;
    if (!g_plainHypothesisSearch && search.variantMemo && search.variantMemoKeys &&
        search.variantMemoLookups && search.partialChangeStamps) {
        // At the wrap of the stamps the memo is emptied for real.
        if (++search.lastVariantMemoStamp == 0) {
            for (int i = 0; i < kVariantMemoEntries; ++i) search.variantMemoLookups[i].stamp = 0;
            for (int i = 0; search.fitMemo && i < kFitMemoEntries; ++i)
                search.fitMemo[i].stamp = 0;
            std::fill(search.partialChangeStamps, search.partialChangeStamps + kMaxFramePartials,
                      0u);
            search.lastVariantMemoStamp = 1;
            search.keepVariantMemo = false;
        }
        // A stamp other than 0 marks the memo as in use; it goes back to 0 at the end of this
        // function.
        search.variantMemoStamp = search.lastVariantMemoStamp;
        // When the set of partials changed or a new frame began, entries of earlier runs are
        // voided by moving the limit up to this run, with no need to clear them.
        if (!search.keepVariantMemo) search.variantMemoValidFrom = search.variantMemoStamp;
        // The table starts empty, whatever turned a variant away before.
        AdvanceTableGeneration(search);
        search.runStartGeneration = search.tableGeneration;
        // Fits outlive added partials, not the frame.
        if (search.iteration == 0 || search.fitMemoPartials != partials ||
            search.fitMemoFrame != frame)
            search.fitMemoValidFrom = search.variantMemoStamp;
        search.fitMemoPartials = partials;
        search.fitMemoFrame = frame;
    }
    // Holds for one run only; the caller must grant it again after each iteration that added no
    // partial.
    search.keepVariantMemo = false;
    // The table was emptied since the last run, so no row copied earlier can be relied on.
    search.seedRowsWhole = true;
    // Completes one seed into a hypothesis: its two partials are put at their harmonics, the other
    // slots are left at -1, and ExtendHarmonicHypothesis goes on from there.
    auto complete = [&](const PairSeed& seed) {
        if (SeedAlreadyTried(search, seed.low, seed.lowHarmonic, seed.high, seed.highHarmonic))
            return;
        int32_t assignment[kAssignmentSlots];
        std::fill(assignment, assignment + kAssignmentSlots, -1);
        // For a partial paired with itself both assignments write the same slot, harmonic 1.
        assignment[seed.lowHarmonic - 1] = seed.low;
        assignment[seed.highHarmonic - 1] = seed.high;
        ExtendHarmonicHypothesis(context, partials, count, seed.lowHarmonic - 1,
                                 seed.highHarmonic - 1, assignment, frame);
    };
    // Every iteration of a frame meets the same pairs: their geometry is
    // taken once, and only the tests of weight and usage are made again.
    const bool geometry = !g_plainHypothesisSearch && search.pairGeometryOn &&
                          search.pairGeometry && search.pairRowStarts;
    // The first run of a frame always builds, because the search clears pairGeometryPartials at
    // its start; the pointer alone would not tell two frames in the same array apart.
    if (geometry && (search.pairGeometryPartials != partials || search.pairGeometryBase > count))
        BuildPairGeometry(search, partials, count);
    const uint32_t rows = geometry ? search.pairGeometryRows : 0;
    const uint32_t base = geometry ? search.pairGeometryBase : 0;
    // The partials added since the geometry was taken are mostly virtual:
    // those that open no seed are left out of every row's direct pairs.
    uint16_t added[kMaxFramePartials];
    uint32_t addedCount = 0;
    if (geometry)
        for (uint32_t k = base; k < count; ++k)
            if (!OpensNoSeed(partials[k])) added[addedCount++] = uint16_t(k);
    for (uint32_t j = 0; j < count; ++j) {
        if (!(partials[j].weight >= 1)) continue;
        if (j < rows) {
            // The stored pairs passed the weight test when the geometry was built, but weights and
            // usage have moved since, so each one is tested again.
            for (uint32_t at = search.pairRowStarts[j]; at < search.pairRowStarts[j + 1]; ++at)
                if (SeedOpen(partials, search.pairGeometry[at])) complete(search.pairGeometry[at]);
            // Partials added since come after the row's own pairs.
            for (uint32_t i = 0; i < addedCount; ++i) {
                PairSeed seeds[2];
                const int32_t found = PairSeeds(partials, j, added[i], seeds);
                for (int32_t n = 0; n < found; ++n) complete(seeds[n]);
            }
            // Stored pairs and added partials together cover the whole row, so the direct loop
            // below must not run for it.
            continue;
        }
        // Reached by rows that did not fit the pair table and by partials added after it was
        // built.
        if (geometry && OpensNoSeed(partials[j])) continue;
        for (uint32_t k = j; k < count; ++k) {
            if (geometry && k >= base && OpensNoSeed(partials[k])) continue;
            PairSeed seeds[2];
            const int32_t found = PairSeeds(partials, j, k, seeds);
            for (int32_t i = 0; i < found; ++i) complete(seeds[i]);
        }
    }
    // Takes the memo out of use until the next run. The run's stamp stays readable in
    // lastVariantMemoStamp.
    search.variantMemoStamp = 0;
}

namespace {

void SummariseCandidate(const PitchCandidate& candidate, CandidateSummary* summary) {
    std::memset(static_cast<void*>(summary), 0, sizeof *summary);
    summary->f0 = candidate.f0;
    summary->total = candidate.total;
    summary->inharmonicity = candidate.inharmonicity;
    summary->balance = candidate.balance;
    summary->valid = candidate.valid;
    // The negative first word marks a measurement as missing, so a reader of the history can tell
    // it from a real phase of 0.
    const PartialMeasurement missing = {-1.0f, 0, 0, 0, 0};
    for (int m = 0; m < kMaxHarmonics; ++m) {
        const FramePartial& slot = candidate.slots[m];
        summary->values[m] = slot.weight;
        summary->pitches[m] = slot.pitch;
        summary->frequencies[m] =
            static_cast<float>(HarmonicFrequency(candidate.f0, candidate.inharmonicity, m + 1));
        // A slot keeps up to kPartialMeasurements measurements, of which the history takes the
        // first two in the order they were added.
        summary->measurements[m][0] = slot.measurementCount >= 1 ? slot.measurements[0] : missing;
        summary->measurements[m][1] = slot.measurementCount >= 2 ? slot.measurements[1] : missing;
    }
}

}  // namespace

// Makes every buffer of the section and sets the memos to their empty state. It gives all or
// nothing: if one allocation fails, the others are released and the result is false.
bool AllocCandidateSearch(CandidateSearchSection* section) {
    section->hypotheses =
        static_cast<HarmonicHypothesis*>(std::calloc(kMaxHypotheses, sizeof(HarmonicHypothesis)));
    section->hypothesisOrder =
        static_cast<uint16_t*>(std::calloc(kMaxHypotheses, sizeof(uint16_t)));
    section->hypothesisKeys =
        static_cast<uint32_t*>(std::calloc(2 * kMaxHypotheses, sizeof(uint32_t)));
    section->mergeList =
        static_cast<MergeEntry*>(std::calloc(kMaxPitchCandidates, sizeof(MergeEntry)));
    const size_t mapCells = size_t(kMaxFramePartials) * kMaxHarmonics * kPartialMapUsers;
    // Not calloc, because a free cell is kPartialMapFree and not zero.
    section->partialMap = static_cast<uint16_t*>(std::malloc(mapCells * sizeof(uint16_t)));
    // Free throughout: each scoring clears only the cells it wrote.
    if (section->partialMap)
        std::fill(section->partialMap, section->partialMap + mapCells, kPartialMapFree);
    section->gathered = static_cast<uint16_t*>(std::calloc(kMaxHypotheses, sizeof(uint16_t)));
    section->variantMemo = static_cast<VariantMemoEntry*>(
        std::calloc(kVariantMemoEntries, sizeof(VariantMemoEntry)));
    section->variantMemoKeys =
        static_cast<VariantMemoKey*>(std::calloc(kVariantMemoEntries, sizeof(VariantMemoKey)));
    // aligned_alloc wants a size that is a multiple of the alignment: 2048 entries of 16 bytes are
    // 512 lines of 64. The memory comes uncleared, so the stamps are zeroed below to make every
    // entry empty.
    section->variantMemoLookups = static_cast<VariantMemoLookup*>(std::aligned_alloc(
        kVariantMemoLookupAlignment, kVariantMemoEntries * sizeof(VariantMemoLookup)));
    if (section->variantMemoLookups)
        std::memset(section->variantMemoLookups, 0,
                    kVariantMemoEntries * sizeof(VariantMemoLookup));
    section->partialChangeStamps =
        static_cast<uint32_t*>(std::calloc(kMaxFramePartials, sizeof(uint32_t)));
    section->fitMemo =
        static_cast<FitMemoEntry*>(std::calloc(kFitMemoEntries, sizeof(FitMemoEntry)));
    section->orderedPartials =
        static_cast<OrderedPartial*>(std::calloc(kMaxFramePartials, sizeof(OrderedPartial)));
    section->pairGeometry =
        static_cast<PairSeed*>(std::calloc(kPairGeometryEntries, sizeof(PairSeed)));
    section->pairRowStarts =
        static_cast<uint32_t*>(std::calloc(kMaxFramePartials + 1, sizeof(uint32_t)));
    section->leastRemaining = static_cast<double*>(
        std::calloc(size_t(kMaxFramePartials) * kMaxHarmonics, sizeof(double)));
    section->leastRemainingOn = false;
    section->persistenceMemo = static_cast<PersistenceMemoEntry*>(
        std::calloc(kPersistenceMemoEntries, sizeof(PersistenceMemoEntry)));
    section->persistenceValues = static_cast<double*>(
        std::calloc(size_t(kPersistenceMemoEntries) * kMaxHarmonics, sizeof(double)));
    section->persistenceMemoStamp = 0;
    section->lastPersistenceMemoStamp = 0;
    section->candidateSpans = static_cast<CandidateSpans*>(
        std::calloc(size_t(kSpanCandidates) * kSpanCandidates, sizeof(CandidateSpans)));
    section->pairGeometryRows = 0;
    section->pairGeometryBase = 0;
    section->pairGeometryPartials = nullptr;
    section->pairGeometryOn = false;
    section->fitMemoValidFrom = 0;
    section->fitMemoPartials = nullptr;
    section->fitMemoFrame = 0;
    // No run is active; the first one raises lastVariantMemoStamp to 1, so the zeroed entries
    // never look current.
    section->variantMemoStamp = 0;
    section->lastVariantMemoStamp = 0;
    section->variantMemoValidFrom = 0;
    section->keepVariantMemo = false;
    section->tableGeneration = 0;
    section->runStartGeneration = 0xFFFFFFFFu;
    section->entryWrittenAt = static_cast<uint32_t*>(std::calloc(kMaxHypotheses, sizeof(uint32_t)));
    section->seedRows = static_cast<int32_t*>(
        std::calloc(size_t(kAssignmentSlots) * kMaxHypotheses, sizeof(int32_t)));
    section->seedRowsGeneration = 0;
    section->seedRowsCount = 0;
    // Makes the first update copy every entry, since the zeroed rows would otherwise read as
    // partial 0.
    section->seedRowsWhole = true;
    bool made = section->hypotheses && section->hypothesisOrder && section->hypothesisKeys &&
                section->mergeList && section->partialMap && section->gathered &&
                section->variantMemo && section->variantMemoKeys && section->partialChangeStamps &&
                section->fitMemo && section->entryWrittenAt && section->orderedPartials &&
                section->pairGeometry && section->pairRowStarts && section->leastRemaining &&
                section->persistenceMemo && section->persistenceValues && section->candidateSpans &&
                section->seedRows && section->variantMemoLookups;
    // Every cache is assigned even after an earlier failure, so each pointer is either valid or
    // null when FreeCandidateSearch goes over them.
    for (CachedMeasurement*& cache : section->measurementCache) {
        cache = static_cast<CachedMeasurement*>(
            std::calloc(kMeasurementCacheSize, sizeof(CachedMeasurement)));
        made = made && cache;
    }
    if (!made) FreeCandidateSearch(section);
    return made;
}

// Also serves a section that was only partly made, as free ignores null. All pointers are null
// afterwards, so a second call does nothing harmful.
void FreeCandidateSearch(CandidateSearchSection* section) {
    std::free(section->hypotheses);
    std::free(section->hypothesisOrder);
    std::free(section->hypothesisKeys);
    std::free(section->mergeList);
    std::free(section->partialMap);
    std::free(section->gathered);
    std::free(section->variantMemo);
    std::free(section->variantMemoKeys);
    std::free(section->variantMemoLookups);
    std::free(section->partialChangeStamps);
    std::free(section->fitMemo);
    section->fitMemo = nullptr;
    std::free(section->orderedPartials);
    section->orderedPartials = nullptr;
    std::free(section->pairGeometry);
    section->pairGeometry = nullptr;
    std::free(section->pairRowStarts);
    section->pairRowStarts = nullptr;
    std::free(section->leastRemaining);
    section->leastRemaining = nullptr;
    section->leastRemainingOn = false;
    std::free(section->persistenceMemo);
    section->persistenceMemo = nullptr;
    std::free(section->persistenceValues);
    section->persistenceValues = nullptr;
    section->persistenceMemoStamp = 0;
    std::free(section->candidateSpans);
    section->candidateSpans = nullptr;
    section->pairGeometryPartials = nullptr;
    section->pairGeometryOn = false;
    std::free(section->entryWrittenAt);
    section->entryWrittenAt = nullptr;
    std::free(section->seedRows);
    section->seedRows = nullptr;
    section->seedRowsWhole = true;
    section->fitMemoPartials = nullptr;
    section->variantMemo = nullptr;
    section->variantMemoKeys = nullptr;
    section->variantMemoLookups = nullptr;
    section->partialChangeStamps = nullptr;
    section->variantMemoStamp = 0;
    section->keepVariantMemo = false;
    for (CachedMeasurement*& cache : section->measurementCache) {
        std::free(cache);
        cache = nullptr;
    }
    section->hypotheses = nullptr;
    section->hypothesisOrder = nullptr;
    section->hypothesisKeys = nullptr;
    section->mergeList = nullptr;
    section->partialMap = nullptr;
    section->gathered = nullptr;
    section->hypothesisCount = 0;
}

double HarmonicNumberOf(double frequency, double f0, double inharmonicity) {
    // Without inharmonicity the cubic below would divide by zero. Up to the eighth harmonic the
    // stretch is ignored and the plain ratio returned: 800 Hz over 100 Hz gives 8 whatever B is.
    if (inharmonicity == 0 || f0 >= frequency / 8) return frequency / f0;
    // Solves f = f0 n (1 + B (n^2 - 1)) for n as the cubic n^3 + p n + q = 0. For B between 0 and
    // 1, p is positive and there is one real root. With f0 = 100, B = 0.001 and f = 1099 Hz, p =
    // 999 and q = -10990, which n = 10 solves; the plain ratio would say 10.99.
    const double p = (1 - inharmonicity) / inharmonicity;
    const double q = -frequency / (f0 * inharmonicity);
    const double root = std::sqrt(q * q / 4 + p * p * p / 27);
    return std::cbrt(root - q / 2) - std::cbrt(root + q / 2);
}

bool PitchesCoincide(float pitchA, float f0A, float pitchB, float f0B, double semitones,
                     double hertz) {
    const bool aHigher = pitchA >= pitchB;
    const double pitchDifference = aHigher ? double(pitchA) - pitchB : double(pitchB) - pitchA;
    // Taken in the order of the pitches, so it is negative when the f0 values run the other way,
    // and a negative difference is below any positive limit.
    const double f0Difference = aHigher ? double(f0A) - f0B : double(f0B) - f0A;
    // Either test is enough. With the limits AddPitchCandidate uses, 1/128 semitone and 5 Hz,
    // fundamentals of 100 and 104 Hz coincide by the second one although they are more than half a
    // semitone apart.
    return pitchDifference < semitones || f0Difference < hertz;
}

// A confirmed hypothesis that coincides with no candidate becomes a new one while there is room;
// all others are merged, which may lower the hypothesis's values. Returns false when the new
// candidate fills the allowed number, and the caller then ends the frame's search.
bool AddPitchCandidate(AnalysisContext* context, const FramePartial* partials,
                       PitchCandidate* candidates, uint16_t* candidateCount, uint8_t confirmation,
                       HarmonicHypothesis* hypothesis) {
    const uint16_t count = std::min<uint16_t>(*candidateCount, kMaxPitchCandidates);
    bool duplicates[kMaxPitchCandidates] = {};
    bool anyDuplicate = false;
    const float pitch = hypothesis->harmonics[0].pitch;
    for (uint16_t i = 0; i < count; ++i) {
        duplicates[i] = PitchesCoincide(pitch, hypothesis->f0, candidates[i].slots[0].pitch,
                                        candidates[i].f0, 1.0 / 128, 5.0);
        anyDuplicate = anyDuplicate || duplicates[i];
    }
    // The setting may be larger than the array, so the smaller of the two counts.
    const uint32_t limit = std::min<uint32_t>(g_maxSimultaneousPitches, kMaxPitchCandidates);
    // An unconfirmed hypothesis never creates a candidate; it can only add energy to those already
    // there.
    if (confirmation != 0 && !anyDuplicate && count < kMaxPitchCandidates) {
        PitchCandidate& candidate = candidates[count];
        std::memset(static_cast<void*>(&candidate), 0, sizeof candidate);
        candidate.f0 = hypothesis->f0;
        candidate.inharmonicity = hypothesis->inharmonicity;
        candidate.balance = hypothesis->balance;
        candidate.persistence = hypothesis->persistence;
        std::copy(hypothesis->tracedValues, hypothesis->tracedValues + kMaxHarmonics,
                  candidate.traced);
        candidate.valid = 1;
        candidate.confirmation = confirmation;
        double total = 0;
        for (int32_t m = 1; m <= kMaxHarmonics; ++m) {
            const HarmonicEntry& entry = hypothesis->harmonics[m - 1];
            FramePartial& slot = candidate.slots[m - 1];
            const double expected = HarmonicFrequency(hypothesis->f0, hypothesis->inharmonicity, m);
            slot.weight = entry.value;
            slot.frequency = static_cast<float>(expected);
            slot.pitch = entry.pitch;
            slot.balance = hypothesis->balance;
            for (int32_t& source : slot.measurementSources) source = -1;
            // Source and measurement share index 0. A harmonic without a partial keeps source -1
            // but still gets a measurement, made from the entry, so every slot starts with one.
            slot.measurementSources[0] = entry.partial;
            slot.measurements[0] = EntryMeasurement(partials, entry, expected);
            slot.measurementCount = 1;
            total += entry.value;
        }
        candidate.total = static_cast<float>(total);
        *candidateCount = static_cast<uint16_t>(count + 1);
        // With a limit of 10, the tenth candidate returns false and the search stops; a merge
        // never does.
        return *candidateCount < limit;
    }
    MergeIntoCandidates(context, partials, candidates, count, duplicates, hypothesis);
    return true;
}

// Runs the whole search of one frame: resets the partials' working fields, opens the per-frame
// memos, iterates until nothing is chosen or the candidates are full, and closes the memos again.
// The partials are changed: their weights fall and virtual ones may be appended, so the array must
// have room for kMaxFramePartials.
void GenerateCandidatesFromPeaks(AnalysisContext* context, FramePartial* partials,
                                 uint32_t* partialCount, PitchCandidate* candidates,
                                 uint16_t* candidateCount, int32_t frame,
                                 CandidateHistoryFrame* history, uint32_t historyLength,
                                 uint32_t historyNewest) {
    if (*partialCount == 0) return;
    *partialCount = std::min<uint32_t>(*partialCount, kMaxFramePartials);
    *candidateCount = 0;
    for (uint32_t i = 0; i < *partialCount; ++i) {
        FramePartial& partial = partials[i];
        std::fill(partial.remaining, partial.remaining + kMaxHarmonics, partial.weight);
        // Starts at 1 because entry 0 belongs to the frame loop and must survive the search.
        std::fill(partial.usage + 1, partial.usage + kMaxHarmonics + 1, 0);
    }
    CandidateSearchSection& search = context->search;
    search.history = history;
    search.historyLength = historyLength;
    search.historyNewest = historyNewest;
    search.chosenCount = 0;
    IndexPartialsByFrequency(context, partials, *partialCount, 0);
    search.pairGeometryOn = true;
    // Forces a new geometry: the array often lies at the same address as the last frame's, with
    // other partials in it.
    search.pairGeometryPartials = nullptr;
    // Must be set before StartLeastRemaining, which does nothing while it is false.
    search.leastRemainingOn = !g_plainHypothesisSearch;
    for (uint32_t i = 0; i < *partialCount; ++i) StartLeastRemaining(search, partials[i], i);
    // The history stays as it is until the frame's search ends.
    if (search.persistenceMemo && !g_plainHypothesisSearch) {
        // Stamp 0 means empty, so when the counter wraps to 0 all entries are cleared and counting
        // restarts at 1; an old entry could otherwise carry the same stamp as this search.
        if (++search.lastPersistenceMemoStamp == 0) {
            for (int i = 0; i < kPersistenceMemoEntries; ++i) search.persistenceMemo[i].stamp = 0;
            search.lastPersistenceMemoStamp = 1;
        }
        search.persistenceMemoStamp = search.lastPersistenceMemoStamp;
    }
    DeferTracedFrames(!g_plainHypothesisSearch);
    for (search.iteration = 0; search.iteration < kSearchIterations; ++search.iteration) {
        search.hypothesisCount = 0;
        GenerateHypothesisPairs(context, partials, *partialCount, frame);
        ScoreHypotheses(context, candidates, *candidateCount, partials, *partialCount, frame);
        uint8_t confirmation = kUnconfirmed;
        HarmonicHypothesis* chosen =
            ChooseBestHypothesis(candidates, context, *candidateCount, partials, &confirmation);
        // Nothing worth choosing is left in this frame; both breaks lead to the closing steps
        // below the loop.
        if (!chosen) break;
        if (confirmation == kUnconfirmed && search.chosenCount < kMaxChosenPitches)
            search.chosen[search.chosenCount++] = {chosen->harmonics[0].pitch, chosen->f0};
        // Must come before the subtraction: a merge cuts the hypothesis's values to what the
        // candidates accepted, and only that much may leave the partials.
        if (!AddPitchCandidate(context, partials, candidates, candidateCount, confirmation, chosen))
            break;
        const uint32_t before = *partialCount;
        // Harmonics without a partial get one here, which the next line then subtracts from.
        AddVirtualPartials(context, partials, partialCount, chosen);
        SubtractExplainedEnergy(context, partials, *partialCount, *chosen);
        // New partials can change any series; otherwise the memo carries on.
        search.keepVariantMemo = *partialCount == before;
    }
    // Everything opened for the frame is closed here, since the partials and the history may
    // change before the next search.
    DeferTracedFrames(false);
    search.keepVariantMemo = false;
    search.pairGeometryOn = false;
    search.pairGeometryPartials = nullptr;
    search.leastRemainingOn = false;
    search.persistenceMemoStamp = 0;
}

// Searches one frame and then stores its confirmed candidates as the newest history frame. The
// search leaves *candidateCount untouched when partials is null or there are none, so the caller
// must have set it. The history is written only after the search, which reads it.
void FindPitchCandidatesForFrame(AnalysisContext* context, FramePartial* partials,
                                 uint32_t* partialCount, PitchCandidate* candidates,
                                 uint16_t* candidateCount, int32_t frame,
                                 CandidateHistoryFrame* history, uint32_t historyLength,
                                 uint32_t* historyNewest) {
    // The modulo brings any index the caller passes into the ring; without a history 0 is passed
    // on.
    const uint32_t at = history && historyLength > 0 ? *historyNewest % historyLength : 0;
    if (partials)
        GenerateCandidatesFromPeaks(context, partials, partialCount, candidates, candidateCount,
                                    frame, history, historyLength, at);
    // Without a history the candidates are the only result, and historyNewest is neither read nor
    // written.
    if (!history || historyLength == 0) return;
    // The oldest frame falls out and takes the newest: the others stay put.
    *historyNewest = at == 0 ? historyLength - 1 : at - 1;
    CandidateHistoryFrame& newest = history[*historyNewest];
    // The frame still holds the oldest entry's summaries; setting the count to 0 voids them
    // without clearing.
    newest.count = 0;
    const uint16_t count = std::min<uint16_t>(*candidateCount, kMaxPitchCandidates);
    for (uint16_t i = 0; i < count && newest.count < kMaxPitchCandidates; ++i) {
        // Only confirmed candidates are kept, and they are packed, so a summary's index can differ
        // from its candidate's.
        if (candidates[i].valid != 1 || candidates[i].confirmation <= 1) continue;
        SummariseCandidate(candidates[i], &newest.summaries[newest.count++]);
    }
}
