#include "engine/pitch/pitch_operations.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/internal/engine_math.h"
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
// 128 steps, and the centres' reciprocals.
struct LogSteps {
    double logs[128];
    double reciprocals[128];
};

const LogSteps& LogStepTable() {
    static const LogSteps table = [] {
        LogSteps steps{};
        for (int i = 0; i < 128; ++i) {
            const double centre = 1.0 + (i + 0.5) / 128.0;
            steps.logs[i] = std::log(centre);
            steps.reciprocals[i] = 1.0 / centre;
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
    const double r = (mantissa - centre) * steps.reciprocals[step];
    // log(1 + r) for |r| <= 1/256, to r^5 (the rest is below 1e-15).
    const double series = r * (1.0 + r * (-0.5 + r * (1.0 / 3 + r * (-0.25 + r * 0.2))));
    const double log10 =
        (exponent * 0.6931471805599453 + steps.logs[step] + series) * 0.4342944819032518;
    auto pitchOf = [](double logarithm) {
        return static_cast<float>(12.0 * logarithm / 0.3010299956639812 + 9.0);
    };
    const float low = pitchOf(log10 - kLogMargin);
    if (pitchOf(log10 + kLogMargin) != low) return false;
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

// The pitches of the expected harmonics of one (f0, B).  A frame's search
// collects series for the same few fundamentals over and over, and a
// logarithm per harmonic was most of the work; the memo is per thread, keyed
// by the exact bits of both inputs.  It holds harmonics 2 .. held without a
// gap: the search asks for them in order, and most variants never need the
// pitches of their harmonics above the frame's partials.
struct HarmonicPitchMemo {
    uint32_t f0Bits = 0;
    uint32_t inharmonicityBits = 0;
    int32_t held = 0;  // 0: empty
    float pitches[kMaxHarmonics] = {};
};
// Room for the variants of a whole frame's search, which meets them again
// in later iterations (on the heap: 200 KB is too much for static TLS).
constexpr uint32_t kHarmonicPitchMemoBits = 10;
constexpr uint32_t kHarmonicPitchMemoEntries = 1u << kHarmonicPitchMemoBits;
thread_local std::unique_ptr<HarmonicPitchMemo[]> t_harmonicPitchMemo;

uint32_t FloatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The memo entry of (f0, B), emptied for it when it held another's.
HarmonicPitchMemo* HarmonicPitchEntry(float f0, float inharmonicity) {
    const uint32_t f0Bits = FloatBits(f0);
    const uint32_t bBits = FloatBits(inharmonicity);
    const uint32_t slot =
        ((f0Bits * 2654435761u) ^ (bBits * 2246822519u)) >> (32 - kHarmonicPitchMemoBits);
    if (!t_harmonicPitchMemo)
        t_harmonicPitchMemo.reset(new (std::nothrow) HarmonicPitchMemo[kHarmonicPitchMemoEntries]);
    HarmonicPitchMemo* memo;
    if (t_harmonicPitchMemo) {
        memo = &t_harmonicPitchMemo[slot];
    } else {
        // Without the memo's memory: one entry kept aside, for one caller.
        thread_local HarmonicPitchMemo spare;
        memo = &spare;
        memo->held = 0;
    }
    if (memo->held == 0 || memo->f0Bits != f0Bits || memo->inharmonicityBits != bBits) {
        memo->f0Bits = f0Bits;
        memo->inharmonicityBits = bBits;
        memo->held = 1;
    }
    return memo;
}

// PitchOfFrequency(e) for harmonic k of the entry's (f0, B), e its expected
// frequency.
[[gnu::always_inline]] inline float HarmonicPitch(HarmonicPitchMemo* memo, int32_t k, double e) {
    if (k <= memo->held) return memo->pitches[k - 1];
    const float pitch = PitchOf(e);
    if (k == memo->held + 1) {
        memo->pitches[k - 1] = pitch;
        memo->held = k;
    }
    return pitch;
}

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

int32_t BinStartIndex(double frequency) {
    const double bin = std::min(16000.0, frequency) / kPartialOrderBinHz;
    if (!(bin > 0)) return 0;
    return std::min(static_cast<int32_t>(bin), kPartialOrderBins - 1);
}

}  // namespace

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

// CollectHarmonicSeries; pitches are written only as far as a harmonic's scan
// can meet a partial, or for every harmonic up to 16100 Hz with everyPitch.
// Returns the number of leading pitches written (1: the fundamental's alone).
uint32_t CollectSeries(const FramePartial* partials, AnalysisContext* context, uint32_t count,
                       double amplitudes[kMaxHarmonics], float pitches[kMaxHarmonics],
                       int32_t indices[kMaxHarmonics], double shares[kMaxHarmonics], float f0,
                       float inharmonicity, int16_t balance, uint32_t* harmonicCount,
                       bool everyPitch) {
    // Both are read only below the last harmonic scanned.
    double closeness[kMaxHarmonics];
    double expected[kMaxHarmonics];
    for (int k = 0; k < kMaxHarmonics; ++k) {
        amplitudes[k] = 0;
        shares[k] = 0;
        indices[k] = -1;
    }
    *harmonicCount = 0;
    count = std::min<uint32_t>(count, kMaxFramePartials);
    const uint16_t* order = context ? context->partialOrder : nullptr;
    const uint16_t* starts = context ? context->partialBinStarts : nullptr;
    const OrderedPartial* ordered = context ? context->search.orderedPartials : nullptr;
    HarmonicPitchMemo* memo = HarmonicPitchEntry(f0, inharmonicity);
    // The harmonics scanned: a scan that would start past the last partial
    // meets none, and neither does any above it, whose starts lie no lower.
    int32_t harmonics = 0;
    uint32_t scanStart = 0;
    for (int k = 1; k <= kMaxHarmonics && order && starts; ++k) {
        const double e = HarmonicFrequency(f0, inharmonicity, k);
        if (e > kHighestHarmonicHz || !std::isfinite(e)) break;
        uint32_t position = starts[BinStartIndex(e - std::max(kCloseHz, e / 17.817154))];
        if (position >= count) break;
        expected[k - 1] = e;
        if (k > 1) pitches[k - 1] = HarmonicPitch(memo, k, e);
        harmonics = k;
        const float p = pitches[k - 1];
        position = std::max(position, scanStart);
        bool started = false;
        int32_t best = -1;
        double bestCloseness = 0;
        auto scan = [&](const auto& at) {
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
            scan([&](uint32_t at) -> const OrderedPartial& { return ordered[at]; });
        else
            scan([&](uint32_t at) -> const FramePartial& { return partials[order[at]]; });
        if (best < 0) continue;
        indices[k - 1] = best;
        closeness[k - 1] = bestCloseness;
        amplitudes[k - 1] = partials[best].weight;
        *harmonicCount = static_cast<uint32_t>(k);
    }
    uint32_t pitched = std::max(harmonics, 1);
    for (int k = int(pitched) + 1; everyPitch && k <= kMaxHarmonics; ++k) {
        const double e = HarmonicFrequency(f0, inharmonicity, k);
        if (e > kHighestHarmonicHz || !std::isfinite(e)) break;
        pitches[k - 1] = HarmonicPitch(memo, k, e);
        pitched = uint32_t(k);
    }

    // Harmonics that matched the same partial share it.
    for (int k = 0; k < harmonics;) {
        if (indices[k] < 0) {
            ++k;
            continue;
        }
        int end = k + 1;
        while (end < harmonics && indices[end] == indices[k]) ++end;
        const FramePartial& partial = partials[indices[k]];
        if (end == k + 1) {
            // Alone on its partial, a harmonic's factor below is its closeness
            // over itself: 1, or 0 when the closeness is not above 0.
            const double v = closeness[k] > 0 ? 1.0 : 0.0;
            shares[k] = v * closeness[k];
            amplitudes[k] = v * closeness[k] * partial.weight;
            k = end;
            continue;
        }
        auto factor = [&](double scale, double* sum) {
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
            return *sum > 0 ? std::min(above + below, 1.0) / *sum : 0.0;
        };
        double sum = 0, strictSum = 0;
        double v = factor(1.0, &sum);
        if (v < 1) v = std::max(v, factor(0.625, &strictSum));
        // The stricter factor scales the plain closeness values: keep the
        // run's shares within the partial's weight.
        if (sum > 0) v = std::min(v, 1.0 / sum);
        for (int m = k; m < end; ++m) {
            shares[m] = v * closeness[m];
            amplitudes[m] = v * closeness[m] * partial.weight;
        }
        k = end;
    }
    return pitched;
}

}  // namespace

void CollectHarmonicSeries(const FramePartial* partials, AnalysisContext* context, uint32_t count,
                           double amplitudes[kMaxHarmonics], float pitches[kMaxHarmonics],
                           int32_t indices[kMaxHarmonics], double shares[kMaxHarmonics], float f0,
                           float inharmonicity, int16_t balance, uint32_t* harmonicCount) {
    CollectSeries(partials, context, count, amplitudes, pitches, indices, shares, f0, inharmonicity,
                  balance, harmonicCount, true);
}

uint32_t CollectHarmonicMatches(const FramePartial* partials, AnalysisContext* context,
                                uint32_t count, double amplitudes[kMaxHarmonics],
                                float pitches[kMaxHarmonics], int32_t indices[kMaxHarmonics],
                                double shares[kMaxHarmonics], float f0, float inharmonicity,
                                int16_t balance, uint32_t* harmonicCount) {
    return CollectSeries(partials, context, count, amplitudes, pitches, indices, shares, f0,
                         inharmonicity, balance, harmonicCount, false);
}

void CompleteEntryPitches(float f0, float inharmonicity, uint32_t from,
                          float pitches[kMaxHarmonics]) {
    HarmonicPitchMemo* memo = HarmonicPitchEntry(f0, inharmonicity);
    for (int k = std::max<int>(int(from), 1) + 1; k <= kMaxHarmonics; ++k) {
        const double e = HarmonicFrequency(f0, inharmonicity, k);
        if (e <= kHighestHarmonicHz)
            pitches[k - 1] = HarmonicPitch(memo, k, e);
        else
            pitches[k - 1] = e < g_analysisHighHz ? PitchOf(e) : 255.0f;
    }
}

void CopyHarmonicPitches(const HarmonicHypothesis& hypothesis, float pitches[kMaxHarmonics]) {
    for (int m = 0; m < kMaxHarmonics; ++m) pitches[m] = hypothesis.harmonics[m].pitch;
}
