#include "engine/pitch/pitch_persistence.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>

#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/pitch/candidate_search.h"
#include "engine/pitch/harmonic_template.h"
#include "engine/pitch/pitch_operations.h"
#include "engine/internal/engine_math.h"

namespace {

constexpr double kDefaultToleranceSemitones = 0.75;
constexpr double kStrictToleranceSemitones = 0.45;
constexpr double kFollowHz = 6.0;

using engine::BalancesAgree;

// Balance factor of a candidate against a balance; 1 with fewer than three
// channels.
double BalanceFactor(int16_t a, int16_t b) {
    if (kAnalysisChannels < 3) return 1.0;
    return 1.0 - std::max(0, std::abs(int32_t(a) - b) - kBalanceSpread) / 36862.0;
}

double SumOf(const double* values, int count) {
    double sum = 0;
    for (int i = 0; i < count; ++i) sum += values[i];
    return sum;
}

// The traced values a candidate contributes as evidence: only with a
// persistence of 2 or more, 4 dB (below 50 Hz) or 5 dB down.
double TracedEvidence(const PitchCandidate& candidate, int32_t slot) {
    if (candidate.persistence < 2) return 0.0;
    return candidate.traced[slot] *
           (candidate.f0 < 50 ? DecibelsToAmplitude(-4) : DecibelsToAmplitude(-5));
}

// 1 for equal pitches, 0 from a distance of 1, else the wide Hann window's
// value at that distance.
double WindowWeight(double distance) {
    if (distance <= 0) return 1.0;
    if (distance >= 1) return 0.0;
    const uint32_t length = g_wideHannWindowLength;
    if (!g_wideHannWindow || length == 0) return 0.5 + 0.5 * std::cos(M_PI * distance);
    const int32_t index = static_cast<int32_t>(length / 2.0 - distance * length / 2.0);
    return g_wideHannWindow[std::clamp<int32_t>(index, 0, int32_t(length) - 1)];
}

// The traced values' loss with age: 2 dB a frame.
double AgeFactor(int32_t age) {
    constexpr int32_t kAges = 32;
    static const auto factors = [] {
        std::array<double, kAges> made;
        for (int32_t a = 0; a < kAges; ++a) made[a] = std::pow(10.0, -2.0 * a / 20.0);
        return made;
    }();
    return age < kAges ? factors[age] : std::pow(10.0, -2.0 * age / 20.0);
}

// A history frame the trace did not reach: every measurement missing.
struct MissingMeasurements {
    PartialMeasurement measurements[kMaxHarmonics][2];
};
const MissingMeasurements& MissingFrame() {
    static const MissingMeasurements missing = [] {
        MissingMeasurements made;
        for (auto& pair : made.measurements) pair[0] = pair[1] = {-1.0f, 0, 0, 0, 0};
        return made;
    }();
    return missing;
}

struct SlotSpan {
    int32_t first;
    int32_t last;
};
// The harmonics of (f0, B) within halfWidth of the harmonic number of
// frequency.
[[gnu::always_inline]] inline SlotSpan SpanAround(double frequency, double f0, double inharmonicity,
                                                  double halfWidth) {
    const double e = HarmonicNumberOf(frequency, f0, inharmonicity);
    if (!std::isfinite(e)) return {1, 0};
    const int32_t first =
        std::max(1, static_cast<int32_t>(std::clamp(e - halfWidth + 0.5, 0.0, 1e6)));
    const int32_t last = std::min<int32_t>(
        kMaxHarmonics, static_cast<int32_t>(std::clamp(e + halfWidth + 0.5, 0.0, 1e6)));
    return {first, last};
}

// Bit j - 1 for each harmonic j of span.
uint64_t SpanBits(SlotSpan span) {
    if (span.first > span.last) return 0;
    return (~uint64_t(0) >> (63 - (span.last - span.first))) << (span.first - 1);
}

// What a walk through the history found: the frames it follows the pitch
// over, the summaries it met in the frames an output keeps (null: not
// reached) and, once a frame gives some, the values of its first frames.
struct TraceWalk {
    uint32_t length = 0;
    const CandidateSummary* kept[kHypothesisHistoryFrames] = {};
    bool gathered = false;
    // Where the values go: the walk's own row, or a memo row they are kept
    // in, which then need no copy either way.
    double ownValues[kMaxHarmonics];
    double* values = ownValues;
    TraceWalk() = default;
    TraceWalk(const TraceWalk&) = delete;
    TraceWalk& operator=(const TraceWalk&) = delete;
};

// TracePitchInHistory's walk; with valuesAlongside, a whole-history walk
// collects the values of its first frames too, as the walk with limit 0
// would: both follow the same path over those frames.
void WalkHistory(const AnalysisContext* context, float pitch, float f0, int16_t balance,
                 int32_t frameLimit, double tolerance, bool valuesAlongside, TraceWalk* walk) {
    const bool collectValues = frameLimit == 0;
    const int32_t outputFrames = frameLimit >= 0 && frameLimit < 2 ? 1 : 2;
    const bool defaultTolerance = !(tolerance > 0);
    const double semitones = defaultTolerance ? kDefaultToleranceSemitones : tolerance;
    const CandidateHistoryFrame* history = context->search.history;
    if (f0 == 0 || !history) return;
    int64_t limit = context->search.historyLength;
    if (frameLimit == 0) limit = std::min<int64_t>(limit, FramesForSeconds(0.1));
    if (frameLimit > 0) limit = std::min<int64_t>(limit, frameLimit);
    const int64_t valueFrames =
        collectValues || valuesAlongside
            ? std::min<int64_t>(context->search.historyLength, FramesForSeconds(0.1))
            : 0;
    float referenceF0 = f0;
    float referencePitch = pitch;
    int16_t referenceBalance = balance;
    int32_t misses = 0;
    int32_t lastMiss = 0;
    const uint32_t youngAge = FramesForSeconds(0.05);
    double* values = walk->values;
    const int64_t length = context->search.historyLength;
    int64_t at = length > 0 ? context->search.historyNewest % length : 0;
    for (int32_t j = 0; j < limit; ++j, at = at + 1 == length ? 0 : at + 1) {
        if (misses > 0 && j - lastMiss > 3) {
            --misses;
            lastMiss = j;
        }
        const CandidateHistoryFrame& frame = history[at];
        const CandidateSummary* nearest = nullptr;
        for (uint16_t i = 0; i < std::min<uint16_t>(frame.count, kMaxPitchCandidates); ++i) {
            const CandidateSummary& summary = frame.summaries[i];
            if (summary.valid != 1 || !BalancesAgree(summary.balance, referenceBalance)) continue;
            if (!nearest ||
                std::fabs(summary.f0 - referenceF0) < std::fabs(nearest->f0 - referenceF0))
                nearest = &summary;
        }
        if (nearest && PitchesCoincide(nearest->pitches[0], nearest->f0, referencePitch,
                                       referenceF0, semitones, kFollowHz)) {
            walk->length = std::min<uint32_t>(uint32_t(j) + 1, 255);
            referenceBalance = nearest->balance;
            if (defaultTolerance) {
                referenceF0 = nearest->f0;
                referencePitch = nearest->pitches[0];
            }
            const bool keepFrame = collectValues ? j == 0 : j < outputFrames;
            if (keepFrame) walk->kept[collectValues ? 0 : j] = nearest;
            if (j < valueFrames) {
                const int32_t young = nearest->f0 > 880 ? int32_t(youngAge) : 0;
                const int32_t age = std::max(0, j - young);
                const double factor = AgeFactor(age);
                if (!walk->gathered) std::fill(values, values + kMaxHarmonics, 0.0);
                walk->gathered = true;
                for (int k = 0; k < kMaxHarmonics; ++k)
                    values[k] = std::max(values[k], nearest->values[k] * factor);
            }
            continue;
        }
        ++misses;
        const int32_t allowed = (j == 0 || !defaultTolerance) ? 1 : 2;
        if (misses >= allowed) break;
        lastMiss = j;
    }
}

// Writes what a walk found into the outputs: each kept frame whole, the
// others missing, and the traced values less what the candidates explain.
// pitchOf(k) is harmonic k + 1's pitch, read only where a candidate's slot
// is compared.
template <typename PitchOf>
void WriteTrace(const TraceWalk& walk, int32_t frameLimit, const PitchOf& pitchOf, float f0,
                float inharmonicity, const TraceOutputs& outputs) {
    const int32_t outputFrames = frameLimit >= 0 && frameLimit < 2 ? 1 : 2;
    for (int32_t block = 0; block < outputFrames; ++block) {
        const CandidateSummary* nearest = walk.kept[block];
        if (nearest) {
            if (outputs.measurements)
                std::memcpy(outputs.measurements[block], nearest->measurements,
                            sizeof nearest->measurements);
            if (outputs.frequencies)
                std::copy(nearest->frequencies, nearest->frequencies + kMaxHarmonics,
                          outputs.frequencies[block]);
            if (outputs.pitches)
                std::copy(nearest->pitches, nearest->pitches + kMaxHarmonics,
                          outputs.pitches[block]);
            continue;
        }
        if (outputs.measurements)
            std::memcpy(outputs.measurements[block], MissingFrame().measurements,
                        sizeof MissingFrame().measurements);
        if (outputs.frequencies)
            std::fill(outputs.frequencies[block], outputs.frequencies[block] + kMaxHarmonics, 0.0f);
        if (outputs.pitches)
            std::fill(outputs.pitches[block], outputs.pitches[block] + kMaxHarmonics, 0.0f);
    }
    if (!outputs.values) return;
    if (!walk.gathered) {
        std::fill(outputs.values, outputs.values + kMaxHarmonics, 0.0);
        return;
    }
    for (int k = 0; k < kMaxHarmonics; ++k) {
        double kept = walk.values[k];
        if (!(kept > 0) || outputs.candidateCount == 0 || !outputs.candidates) {
            outputs.values[k] = kept;
            continue;
        }
        const double expected = HarmonicFrequency(f0, inharmonicity, k + 1);
        const float pitch = pitchOf(k);
        for (uint16_t c = 0; c < outputs.candidateCount && kept > 0; ++c) {
            const PitchCandidate& candidate = outputs.candidates[c];
            const FramePartial& slot = candidate.slots[k];
            // A slot without weight takes nothing: its closeness is finite
            // unless the pitches' distance is not a number.
            if (slot.weight == 0 && !std::isnan(double(pitch) - slot.pitch)) continue;
            const double closeness =
                PitchCloseness(pitch, slot.pitch, static_cast<float>(expected),
                               static_cast<float>(HarmonicFrequency(
                                   candidate.f0, candidate.inharmonicity, k + 1)));
            kept = std::max(kept - closeness * slot.weight, 0.0);
        }
        outputs.values[k] = kept;
    }
}

thread_local bool t_tracedFramesDeferred = false;

// The hypothesis's pitch of harmonic k + 1, read in place: a trace compares
// only the harmonics that kept a value, and a gathered copy of all 48 cost
// more than those reads.
struct EntryPitches {
    const HarmonicHypothesis& hypothesis;
    float operator()(int k) const { return hypothesis.harmonics[k].pitch; }
};

// The traced frames of the strict walk into the hypothesis.
void WriteTracedFrames(const TraceWalk& strict, HarmonicHypothesis* hypothesis) {
    TraceOutputs traced{};
    traced.measurements = hypothesis->tracedMeasurements;
    traced.frequencies = hypothesis->tracedFrequencies;
    traced.pitches = hypothesis->tracedPitches;
    WriteTrace(strict, kAllHistoryFrames, EntryPitches{*hypothesis}, hypothesis->f0,
               hypothesis->inharmonicity, traced);
}

// The memo entry of a hypothesis's traces in this frame's search: *known
// when the same pitch was traced before in it, else the entry now taken for
// it.  Null outside a frame's search.
PersistenceMemoEntry* PersistenceMemoSlot(CandidateSearchSection& search, float f0,
                                          float inharmonicity, int16_t balance, float pitch,
                                          bool* known) {
    *known = false;
    if (!search.persistenceMemo || search.persistenceMemoStamp == 0) return nullptr;
    const uint32_t f0Bits = std::bit_cast<uint32_t>(f0);
    const uint32_t bBits = std::bit_cast<uint32_t>(inharmonicity);
    const uint32_t pitchBits = std::bit_cast<uint32_t>(pitch);
    uint32_t hash = f0Bits * 2654435761u ^ bBits * 2246822519u ^ pitchBits * 3266489917u ^
                    uint32_t(uint16_t(balance)) * 668265263u;
    hash ^= hash >> 15;
    const uint32_t at = hash & (kPersistenceMemoEntries - 1);
    PersistenceMemoEntry& entry = search.persistenceMemo[at];
    if (entry.stamp == search.persistenceMemoStamp && entry.f0Bits == f0Bits &&
        entry.inharmonicityBits == bBits && entry.pitchBits == pitchBits &&
        entry.balance == balance) {
        *known = true;
        return &entry;
    }
    entry.stamp = search.persistenceMemoStamp;
    entry.f0Bits = f0Bits;
    entry.inharmonicityBits = bBits;
    entry.pitchBits = pitchBits;
    entry.balance = balance;
    entry.values = search.persistenceValues + size_t(at) * kMaxHarmonics;
    return &entry;
}

}  // namespace

void DeferTracedFrames(bool deferred) {
    t_tracedFramesDeferred = deferred;
}

uint32_t TracePitchInHistory(const AnalysisContext* context, const float pitches[kMaxHarmonics],
                             float f0, float inharmonicity, int16_t balance, int32_t frameLimit,
                             double tolerance, const TraceOutputs& outputs) {
    TraceWalk walk;
    WalkHistory(context, pitches[0], f0, balance, frameLimit, tolerance, false, &walk);
    WriteTrace(
        walk, frameLimit, [pitches](int k) { return pitches[k]; }, f0, inharmonicity, outputs);
    return walk.length;
}

void MeasureHypothesisPersistence(HarmonicHypothesis* hypothesis, AnalysisContext* context,
                                  const PitchCandidate* candidates, uint16_t candidateCount) {
    if (hypothesis->persistence != 255) return;
    const float pitch = hypothesis->harmonics[0].pitch;
    const float f0 = hypothesis->f0;
    const float b = hypothesis->inharmonicity;
    const int16_t balance = hypothesis->balance;
    // The walks read f0, B, the balance, the pitch of harmonic 1 and the
    // history alone, and the history stays as it is over a frame's search,
    // where the table meets most of its pitches again in every iteration.
    bool known = false;
    PersistenceMemoEntry* memo =
        PersistenceMemoSlot(context->search, f0, b, balance, pitch, &known);
    // The whole-history walk gives the persistence and the traced values;
    // the strict one the traced frames.
    TraceWalk first, strict;
    if (memo) first.values = memo->values;
    uint32_t octave = 0;
    if (known) {
        first.length = memo->persistence;
        first.gathered = memo->gathered;
        strict.length = memo->strictPersistence;
        std::copy(memo->kept, memo->kept + kHypothesisHistoryFrames, strict.kept);
        octave = memo->octavePersistence;
    } else {
        WalkHistory(context, pitch, f0, balance, kAllHistoryFrames, kDefaultTraceTolerance, true,
                    &first);
        WalkHistory(context, pitch, f0, balance, kAllHistoryFrames, kStrictToleranceSemitones,
                    false, &strict);
        TraceWalk octaveWalk;
        WalkHistory(context, pitch + 12, 2 * f0 * (1 + 3 * b), balance, kAllHistoryFrames,
                    kDefaultTraceTolerance, false, &octaveWalk);
        octave = octaveWalk.length;
        if (memo) {
            memo->persistence = static_cast<uint8_t>(first.length);
            memo->gathered = first.gathered;
            memo->strictPersistence = static_cast<uint8_t>(strict.length);
            std::copy(strict.kept, strict.kept + kHypothesisHistoryFrames, memo->kept);
            memo->octavePersistence = static_cast<uint8_t>(octave);
        }
    }
    TraceOutputs values{};
    values.values = hypothesis->tracedValues;
    values.candidates = candidates;
    values.candidateCount = candidateCount;
    WriteTrace(first, kAllHistoryFrames, EntryPitches{*hypothesis}, f0, b, values);
    if (!t_tracedFramesDeferred) WriteTracedFrames(strict, hypothesis);
    hypothesis->persistence = static_cast<uint8_t>(first.length);
    hypothesis->strictPersistence = static_cast<uint8_t>(strict.length);
    hypothesis->octavePersistence = static_cast<uint8_t>(octave);
    hypothesis->templateCacheCount = 0;
}

namespace {

// The kept spans of candidate c's harmonics over candidate q's, emptied
// when either differs from the candidates they were worked out for.
CandidateSpans* SpansOf(CandidateSpans* kept, const PitchCandidate* candidates, uint16_t c,
                        uint16_t q) {
    if (!kept || c >= kSpanCandidates || q >= kSpanCandidates) return nullptr;
    CandidateSpans& spans = kept[c * kSpanCandidates + q];
    const uint32_t keys[4] = {std::bit_cast<uint32_t>(candidates[c].f0),
                              std::bit_cast<uint32_t>(candidates[c].inharmonicity),
                              std::bit_cast<uint32_t>(candidates[q].f0),
                              std::bit_cast<uint32_t>(candidates[q].inharmonicity)};
    if (!std::equal(keys, keys + 4, spans.keys)) {
        std::copy(keys, keys + 4, spans.keys);
        std::fill(spans.first, spans.first + kMaxHarmonics, uint8_t(0));
    }
    return &spans;
}

// What the strength reads of the hypothesis alone.
struct StrengthInputs {
    double original[kMaxHarmonics];
    double traced[kMaxHarmonics];
    double tolerance;
    uint64_t matched;
    int32_t matchedPast;  // without inharmonicity, one past the highest matched harmonic
};

StrengthInputs InputsOf(const HarmonicHypothesis& hypothesis) {
    StrengthInputs inputs;
    const bool steady = hypothesis.persistence >= 2;
    double factor;
    if (hypothesis.f0 < 50)
        factor = steady ? 0.8912509381 : 0.7943282347;
    else
        factor = steady ? 0.7943282347 : 0.7079457844;
    for (int k = 0; k < kMaxHarmonics; ++k) {
        inputs.original[k] = hypothesis.harmonics[k].value;
        inputs.traced[k] = hypothesis.tracedValues[k] * factor;
    }
    inputs.tolerance = hypothesis.persistence < FramesForSeconds(0.1) ? 1.3 : 1.0;
    inputs.matched = 0;
    for (int k = 0; k < kMaxHarmonics; ++k)
        if (hypothesis.harmonics[k].partial >= 0) inputs.matched |= uint64_t(1) << k;
    inputs.matchedPast =
        hypothesis.inharmonicity == 0 ? 64 - std::countl_zero(inputs.matched) : INT32_MAX;
    return inputs;
}

// The hypothesis's matched harmonics each slot of a candidate weighs (up to
// 6 a slot, own: the balance factor) and the share of their values it takes,
// for the slots below `end`; the slots above weigh none.
struct OwnShares {
    int32_t end;
    int32_t weighted[kMaxHarmonics][6];
    double weights[kMaxHarmonics][6];
    int weightedCount[kMaxHarmonics];
    double share[kMaxHarmonics];
};

void WeighOwnHarmonics(const HarmonicHypothesis& hypothesis, const StrengthInputs& inputs,
                       const PitchCandidate& candidate, double own, OwnShares* shares) {
    const double ownHalfWidth = std::min(2.0, 0.5 * candidate.f0 / hypothesis.f0);
    shares->end = kMaxHarmonics;
    for (int32_t a = 1; a <= kMaxHarmonics; ++a) {
        const FramePartial& slot = candidate.slots[a - 1];
        const double f = HarmonicFrequency(candidate.f0, candidate.inharmonicity, a);
        const SlotSpan span = SpanAround(f, hypothesis.f0, hypothesis.inharmonicity, ownHalfWidth);
        int& weightedCount = shares->weightedCount[a - 1];
        weightedCount = 0;
        shares->share[a - 1] = 0;
        for (uint64_t rest = inputs.matched & SpanBits(span); rest != 0 && weightedCount < 6;
             rest &= rest - 1) {
            const int32_t j = std::countr_zero(rest) + 1;
            const HarmonicEntry& entry = hypothesis.harmonics[j - 1];
            const double expected = HarmonicFrequency(hypothesis.f0, hypothesis.inharmonicity, j);
            double distance = std::fabs(double(slot.pitch) - entry.pitch) / inputs.tolerance;
            if (f < kCloseFrequencyLimitHz)
                distance = std::min(distance, std::fabs(f - expected) / 10.1 / inputs.tolerance);
            const double weight = own * WindowWeight(distance);
            if (!(weight > 0)) continue;
            shares->weighted[a - 1][weightedCount] = j - 1;
            shares->weights[a - 1][weightedCount] = weight;
            ++weightedCount;
            shares->share[a - 1] += std::min(inputs.traced[j - 1], inputs.original[j - 1]) * weight;
        }
        // Without inharmonicity the span only rises with the slot.
        if (span.first > inputs.matchedPast) {
            shares->end = a;
            break;
        }
    }
}

// Each candidate lowers a value to its original less what the candidate's
// template leaves unexplained of a slot's share, at most the share (the
// template never lifts a value above its input): a floor of the strength
// without the references and templates.
double StrengthFloor(const HarmonicHypothesis& hypothesis, const StrengthInputs& inputs,
                     const PitchCandidate* candidates, uint16_t count) {
    double values[kMaxHarmonics];
    std::copy(inputs.original, inputs.original + kMaxHarmonics, values);
    OwnShares shares;
    for (uint16_t c = 0; c < count; ++c) {
        const PitchCandidate& candidate = candidates[c];
        const double own = BalanceFactor(candidate.balance, hypothesis.balance);
        if (!(own > 0) || !(candidate.f0 > 0)) continue;
        WeighOwnHarmonics(hypothesis, inputs, candidate, own, &shares);
        for (int a = 0; a < shares.end; ++a) {
            if (shares.weightedCount[a] == 0) continue;
            const double weightSum = SumOf(shares.weights[a], shares.weightedCount[a]);
            for (int i = 0; i < shares.weightedCount[a]; ++i) {
                const int32_t j = shares.weighted[a][i];
                values[j] = std::min(
                    values[j], std::max(inputs.original[j] -
                                            shares.share[a] * shares.weights[a][i] / weightSum,
                                        0.0));
            }
        }
    }
    return SumOf(values, kMaxHarmonics);
}

// HypothesisStrength; with `stopping`, it may return as soon as the sum of its
// values is at most `bound`, with that sum.  Each candidate only lowers
// values (a min), so the final sum, added in the same order, lies at or below
// it: the answer to "above bound?" is the same.
double Strength(const HarmonicHypothesis& hypothesis, const StrengthInputs& inputs,
                const PitchCandidate* candidates, uint16_t candidateCount, bool stopping,
                double bound, CandidateSpans* keptSpans) {
    double values[kMaxHarmonics];
    const double* original = inputs.original;
    std::copy(original, original + kMaxHarmonics, values);
    const uint16_t count = std::min<uint16_t>(candidateCount, kMaxPitchCandidates);
    float f0s[kMaxPitchCandidates];
    for (uint16_t q = 0; q < count; ++q) f0s[q] = candidates[q].f0;
    const uint64_t matched = inputs.matched;
    // Only a matched harmonic whose slot holds weight in another candidate
    // adds to a reference: a candidate with none needs no span at all.
    uint64_t shared[kMaxPitchCandidates];
    // Without inharmonicity a candidate's span only rises with the slot: once
    // it starts past the highest shared harmonic it meets none again.
    int32_t sharedPast[kMaxPitchCandidates];
    for (uint16_t q = 0; q < count; ++q) {
        shared[q] = 0;
        if (!(f0s[q] > 0)) continue;
        for (uint64_t rest = matched; rest != 0; rest &= rest - 1) {
            const int k = std::countr_zero(rest);
            if (candidates[q].slots[k].weight != 0) shared[q] |= uint64_t(1) << k;
        }
        sharedPast[q] =
            candidates[q].inharmonicity == 0 ? 64 - std::countl_zero(shared[q]) : INT32_MAX;
    }

    OwnShares shares;
    for (uint16_t c = 0; c < count; ++c) {
        const PitchCandidate& candidate = candidates[c];
        const double own = BalanceFactor(candidate.balance, hypothesis.balance);
        if (!(own > 0) || !(candidate.f0 > 0)) continue;
        uint16_t others[kMaxPitchCandidates];
        double halfWidths[kMaxPitchCandidates];
        CandidateSpans* spans[kMaxPitchCandidates];
        uint16_t otherCount = 0;
        for (uint16_t q = 0; q < count; ++q) {
            if (q == c || shared[q] == 0) continue;
            others[otherCount++] = q;
            halfWidths[q] = std::min(2.0, 0.5 * candidate.f0 / candidates[q].f0);
            spans[q] = SpansOf(keptSpans, candidates, c, q);
        }
        WeighOwnHarmonics(hypothesis, inputs, candidate, own, &shares);
        std::fill(shares.share + shares.end, shares.share + kMaxHarmonics, 0.0);
        const double* share = shares.share;
        double reference[kMaxHarmonics];
        for (int32_t a = 1; a <= kMaxHarmonics; ++a) {
            const FramePartial& slot = candidate.slots[a - 1];
            const double f = HarmonicFrequency(candidate.f0, candidate.inharmonicity, a);
            double r = std::max(TracedEvidence(candidate, a - 1), slot.weight);
            const double reach = f + std::max(f / 16.817154, 10.1);
            uint16_t kept = 0;
            for (uint16_t i = 0; i < otherCount; ++i) {
                const uint16_t q = others[i];
                others[kept++] = q;
                if (!(f0s[q] <= reach)) continue;
                const PitchCandidate& other = candidates[q];
                SlotSpan span;
                if (CandidateSpans* kept = spans[q]) {
                    if (kept->first[a - 1] == 0) {
                        const SlotSpan made =
                            SpanAround(f, other.f0, other.inharmonicity, halfWidths[q]);
                        kept->first[a - 1] = static_cast<uint8_t>(std::min(made.first, 255));
                        kept->last[a - 1] = static_cast<uint8_t>(made.last);
                    }
                    span = {kept->first[a - 1], kept->last[a - 1]};
                } else {
                    span = SpanAround(f, other.f0, other.inharmonicity, halfWidths[q]);
                }
                if (span.first > sharedPast[q]) {
                    --kept;
                    continue;
                }
                for (uint64_t rest = shared[q] & SpanBits(span); rest != 0; rest &= rest - 1) {
                    const int32_t j = std::countr_zero(rest) + 1;
                    const FramePartial& otherSlot = other.slots[j - 1];
                    const double otherFrequency =
                        HarmonicFrequency(other.f0, other.inharmonicity, j);
                    r += std::max(TracedEvidence(other, j - 1), otherSlot.weight) *
                         PitchCloseness(slot.pitch, otherSlot.pitch, static_cast<float>(f),
                                        static_cast<float>(otherFrequency)) *
                         BalanceFactor(other.balance, candidate.balance);
                }
            }
            otherCount = kept;
            reference[a - 1] = r;
        }
        double total[kMaxHarmonics], capped[kMaxHarmonics];
        float pitches[kMaxHarmonics];
        for (int a = 0; a < kMaxHarmonics; ++a) {
            total[a] = reference[a] + share[a];
            pitches[a] = candidate.slots[a].pitch;
        }
        ScoreHarmonicTemplate(total, capped, candidate.f0, candidate.inharmonicity, pitches,
                              nullptr, kMaxHarmonics, nullptr, nullptr, nullptr, false, nullptr,
                              nullptr, 2, kMaxHarmonics);
        for (int a = 0; a < shares.end; ++a) {
            if (shares.weightedCount[a] == 0) continue;
            const double unexplained =
                std::max(share[a] - (reference[a] + share[a] - capped[a]), 0.0);
            const double weightSum = SumOf(shares.weights[a], shares.weightedCount[a]);
            for (int i = 0; i < shares.weightedCount[a]; ++i) {
                const int32_t j = shares.weighted[a][i];
                values[j] = std::min(
                    values[j],
                    std::max(original[j] - unexplained * shares.weights[a][i] / weightSum, 0.0));
            }
        }
        if (stopping) {
            const double sum = SumOf(values, kMaxHarmonics);
            if (!(sum > bound)) return sum;
        }
    }
    return SumOf(values, kMaxHarmonics);
}

}  // namespace

double HypothesisStrength(const HarmonicHypothesis& hypothesis, const PitchCandidate* candidates,
                          uint16_t candidateCount) {
    return Strength(hypothesis, InputsOf(hypothesis), candidates, candidateCount, false, 0,
                    nullptr);
}

bool HypothesisStrengthAbove(const HarmonicHypothesis& hypothesis, const PitchCandidate* candidates,
                             uint16_t candidateCount, double bound, CandidateSpans* keptSpans) {
    // The candidates only lower the values: their own sum is a ceiling.
    double ceiling = 0;
    for (int k = 0; k < kMaxHarmonics; ++k) ceiling += hypothesis.harmonics[k].value;
    if (!(ceiling > bound)) return false;
    const StrengthInputs inputs = InputsOf(hypothesis);
    const uint16_t count = std::min<uint16_t>(candidateCount, kMaxPitchCandidates);
    if (StrengthFloor(hypothesis, inputs, candidates, count) > bound) return true;
    return Strength(hypothesis, inputs, candidates, candidateCount, true, bound, keptSpans) > bound;
}

HarmonicHypothesis* ChooseBestHypothesis(const PitchCandidate* candidates, AnalysisContext* context,
                                         uint16_t candidateCount, const FramePartial* partials,
                                         uint8_t* confirmation) {
    *confirmation = kUnconfirmed;
    CandidateSearchSection& search = context->search;
    const uint16_t count = std::min<uint16_t>(search.hypothesisCount, kMaxHypotheses);
    double best = 0;
    HarmonicHypothesis* chosen = nullptr;
    const uint32_t frames05 = FramesForSeconds(0.05);
    const uint32_t frames07 = FramesForSeconds(0.07);
    const uint32_t frames12 = FramesForSeconds(0.12);
    const uint32_t frames17 = FramesForSeconds(0.17);
    for (uint16_t position = 0; position < count; ++position) {
        HarmonicHypothesis& q = search.hypotheses[search.hypothesisOrder[position]];
        const double s = q.score;
        if (s > best) {
            best = s;
            chosen = &q;
            continue;
        }
        if (s <= 0.1 * best) continue;
        bool weak = q.strictPersistence < frames07 ||
                    (q.persistence < frames12 && SumOf(q.tracedValues, kMaxHarmonics) < 768);
        if (q.f0 > 233.082f && q.f0 < 466.164f && q.persistence > frames05 && s > 0.794 * best)
            weak = false;
        bool strict = weak;
        if (!weak) {
            // Is q a harmonic of a lower persistent hypothesis?  From 140 Hz
            // only the octave is asked: the short windows of the upper bands
            // catch a note's second harmonic before its fundamental, and the
            // octave, once chosen, would otherwise outlast its note as a
            // pitch of its own.
            for (uint16_t earlier = 0; earlier < position && !strict; ++earlier) {
                const HarmonicHypothesis& p = search.hypotheses[search.hypothesisOrder[earlier]];
                if (p.persistence < 2 || !(p.f0 > 0)) continue;
                const int32_t u = static_cast<int32_t>(q.f0 / p.f0 + 0.5001);
                if (u < 2 || u > kMaxHarmonics || (q.f0 >= 140 && u != 2)) continue;
                strict = std::fabs(double(q.harmonics[0].pitch) - p.harmonics[u - 1].pitch) <= 0.75;
            }
        }
        if (strict) {
            if (s <= 0.562 * best || q.persistence < frames17 ||
                (chosen && chosen->score > s && chosen->f0 < 75))
                continue;
        }
        chosen = &q;
    }
    if (!chosen) return nullptr;

    // A last look at the octave above, with the history's evidence.
    float pitches[kMaxHarmonics];
    CopyHarmonicPitches(*chosen, pitches);
    if (t_tracedFramesDeferred) {
        // The history stays as it was when the chosen one was measured.
        TraceWalk strict;
        WalkHistory(context, pitches[0], chosen->f0, chosen->balance, kAllHistoryFrames,
                    kStrictToleranceSemitones, false, &strict);
        WriteTracedFrames(strict, chosen);
    }
    double values[kMaxHarmonics], rescored[kMaxHarmonics];
    for (int k = 0; k < kMaxHarmonics; ++k) values[k] = chosen->harmonics[k].value;
    ScoreHarmonicTemplate(values, rescored, chosen->f0, chosen->inharmonicity, pitches,
                          chosen->templateValues, chosen->harmonicCount, chosen->templateCache,
                          chosen, partials, true, nullptr, nullptr, 2, 2);
    for (int k = 0; k < kMaxHarmonics; ++k) chosen->harmonics[k].value = rescored[k];

    double threshold;
    const uint8_t persistence = chosen->persistence;
    if (persistence >= 3)
        threshold = 1;
    else if (persistence == 2)
        threshold = 8;
    else if (persistence == 1 && chosen->f0 > 1000)
        threshold = 20;
    else if (persistence == 1 && chosen->f0 > 900)
        threshold = 28;
    else
        threshold = chosen->f0 < 125 ? 80 : 36;
    double totals = 0;
    for (uint16_t c = 0; c < std::min<uint16_t>(candidateCount, kMaxPitchCandidates); ++c)
        totals += candidates[c].total;
    double own = 0;
    for (int k = 0; k < kMaxHarmonics; ++k) own += chosen->harmonics[k].value;
    // Strength above the threshold, and above 288 too unless the pitch lasts
    // or is not negligible: one bound.
    const double bound = persistence >= frames05 || own > 0.0177827941 * totals
                             ? threshold
                             : std::max(threshold, 288.0);
    if (HypothesisStrengthAbove(*chosen, candidates, candidateCount, bound, search.candidateSpans))
        *confirmation = kConfirmed;
    return chosen;
}
