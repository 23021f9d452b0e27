#include "engine/partials/frame_loop.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/internal/job_output.h"
#include "engine/internal/sine_lookup.h"
#include "engine/partials/frame_partials.h"
#include "engine/partials/internal/frame_loop_steps.h"
#include "engine/partials/internal/key_scan.h"
#include "engine/partials/partial_extraction.h"
#include "engine/partials/partial_measurement.h"
#include "engine/pitch/pitch_operations.h"
#include "engine/spectra/peak_picking.h"
#include "engine/spectra/spectra.h"
#include "engine/wave_open.h"
#include "platform/win32.h"

namespace {

constexpr float kPeakMapTopHz = 16000.0f;
constexpr float kLookAheadReachHz = 30.0f;
constexpr uint32_t kExtractionLimit = 256;
constexpr uint32_t kSinglePitchExtractionLimit = 16;
constexpr uint16_t kHighClearingCount = 140;
constexpr float kHighClearingHz = 3000.0f;
constexpr uint16_t kLowMaskingCount = 116;
constexpr float kLowMaskingBelowHz = 250.0f;
constexpr float kLowMaskingReachHz = 180.0f;
constexpr float kDuplicateHz = 10.0f;
// The fit of a measurement window has side lobes of its own: beside a strong
// partial it finds maxima of explained energy from some 22 dB below it near
// by to 34 dB below it twelve resolution widths away.
constexpr double kLeakReachWidths = 12.0;  // in the window's frequency resolution
constexpr double kLeakNearWidths = 4.0;    // within it the bound is 20 dB
constexpr double kLeakNearDb = -20.0;
constexpr double kLeakDbPerWidth = -1.5;  // beyond it
constexpr float kHumReachHz = 5.0f;
constexpr double kHumCeiling = 128.0;
constexpr uint8_t kRefinedBit = 1;
constexpr uint8_t kNoGapFillingBit = 2;

struct Block {
    int32_t start;      // S
    int32_t end;        // E
    int32_t lookAhead;  // A
    int32_t tail;       // T
};
Block BlockOf(const AnalysisContext* context) {
    return {int32_t(context->coreStartFrame), int32_t(context->coreEndFrame),
            int32_t(g_lookAheadFrames), int32_t(g_trackingTailFrames)};
}

int32_t ArrayFrame(const AnalysisContext* context, int32_t frame) {
    return frame - int32_t(context->coreStartFrame) + int32_t(g_spectrumMarginFrames);
}

// The position of a frequency on the peak map, as every step rounds it.
int32_t PositionOf(float frequency) {
    return static_cast<int32_t>(frequency / g_fftBinHz + 0.5001f);
}

void ClearEntries(PeakMapEntry* row, int32_t first, int32_t count) {
    for (int32_t j = std::max(first, 0); j < count; ++j) row[j] = PeakMapEntry{};
}

bool NearHum(float frequency) {
    return std::fabs(frequency - 50.0f) <= kHumReachHz ||
           std::fabs(frequency - 60.0f) <= kHumReachHz;
}

// p's phase moved by one hop in direction (+1 later, -1 earlier), wrapped
// and kept below 2 pi in single precision.
float PhaseOneHopAway(const FramePartial& p, int32_t direction) {
    const double advance =
        engine::kTwoPi * double(p.frequency) * double(g_runHopSamples) / g_runSampleRate;
    float phase = static_cast<float>(
        engine::WrapPhase2Pi(double(p.measurements[0].firstWord) + direction * advance));
    if (phase > kMaxPhase) phase = kMaxPhase;
    return phase;
}

// Removes entry index of a frame's list; later partials move down.
void RemovePartial(FramePartial* row, uint16_t* count, uint32_t index) {
    if (index + 1 < *count)
        std::memmove(static_cast<void*>(row + index), row + index + 1,
                     sizeof(FramePartial) * (*count - index - 1));
    --*count;
}

// Lowers low entries that do not stand clear of the low-frequency noise map
// (once per frame, when it reaches kLowMaskingCount partials).
void MaskLowEntries(AnalysisContext* context, int32_t frame) {
    PeakMapEntry* row = PeakMapRow(context, 0, ArrayFrame(context, frame));
    const BinRecord* records = FineRecordRow(context, 0, ArrayFrame(context, frame));
    if (!row || !records) return;
    const int32_t n = int32_t(g_fftSize);
    const float halfBin = g_fftBinHz / 2;
    const int32_t reach = static_cast<int32_t>(kLowMaskingReachHz / halfBin + 0.5001f);
    const double clearance = DecibelsToAmplitude(15);
    for (int32_t j = 0; j < n; ++j) {
        PeakMapEntry& entry = row[j];
        if (!(entry.frequency < kLowMaskingBelowHz) || entry.level == 0) continue;
        const int32_t c = static_cast<int32_t>(entry.frequency / halfBin - 1 + 0.5001f);
        if (c < 0 || c >= n) continue;
        double q = 0;
        for (int32_t k = std::max(0, c - reach); k <= std::min(n - 1, c + reach); ++k) {
            const BinRecord& record = records[k];
            if (record.markedLevel != 0 && record.regionLowBin <= c && c <= record.regionHighBin)
                q = std::max(q, record.markedLevel);
        }
        if (q == 0) continue;
        if (entry.level > q * clearance)
            entry.level -= q;
        else
            entry = PeakMapEntry{};
    }
}

// Closeness by frequency falls to 0 from 10.1 Hz apart; the scans below
// reach a little further.
constexpr float kCloseReachHz = 10.25f;
bool g_plainGapScans = false;
bool g_allSpectrumMargins = false;

#if defined(MELVANTA_KEY_SCAN_AVX2)
// VisitNearPitchOrFrequency eight at a time while eight are left, each lane
// the scalar comparisons; returns the first i it did not look at.
template <class Visit>
__attribute__((target("avx2"))) uint32_t VisitNearEitherAvx2(const PartialKeys& keys,
                                                             uint32_t count, const FramePartial& p,
                                                             Visit& visit) {
    const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
    const __m256 pitch = _mm256_set1_ps(p.pitch);
    const __m256 frequency = _mm256_set1_ps(p.frequency);
    const __m256 pitchReach = _mm256_set1_ps(1.0625f);
    const __m256 frequencyReach = _mm256_set1_ps(kCloseReachHz);
    uint32_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m256 byPitch =
            _mm256_and_ps(_mm256_sub_ps(_mm256_loadu_ps(keys.pitches + i), pitch), magnitude);
        const __m256 byFrequency = _mm256_and_ps(
            _mm256_sub_ps(_mm256_loadu_ps(keys.frequencies + i), frequency), magnitude);
        uint32_t hits = uint32_t(_mm256_movemask_ps(
            _mm256_or_ps(_mm256_cmp_ps(byPitch, pitchReach, _CMP_LT_OQ),
                         _mm256_cmp_ps(byFrequency, frequencyReach, _CMP_LT_OQ))));
        for (; hits != 0; hits &= hits - 1) visit(i + uint32_t(__builtin_ctz(hits)));
    }
    return i;
}
#endif

// Calls visit(i), in list order, for the partials of a row within a semitone
// of p's pitch or within the close reach of its frequency by the row's keys
// (with room for the float difference): outside both, closeness by
// frequency is 0.
template <class Visit>
void VisitNearPitchOrFrequency(const PartialKeys& keys, uint32_t count, const FramePartial& p,
                               Visit visit) {
    uint32_t i = 0;
#if defined(MELVANTA_KEY_SCAN_AVX2)
    if (engine::kKeyScanAvx2) i = VisitNearEitherAvx2(keys, count, p, visit);
#endif
    for (; i < count; ++i)
        if (std::fabs(keys.pitches[i] - p.pitch) < 1.0625f ||
            std::fabs(keys.frequencies[i] - p.frequency) < kCloseReachHz)
            visit(i);
}

// Calls visit(i) for the partials of a row whose pitch closeness to p may be
// above 0, in list order: those within a semitone of p's pitch by the row's
// keys (with room for the float difference; the closeness itself decides),
// and when p is low enough for closeness by frequency, those close by
// frequency too.
template <class Visit>
void VisitNearPitch(const PartialKeys& keys, uint16_t count, const FramePartial& p, Visit visit) {
    if (p.frequency < kCloseFrequencyLimitHz) {
        if (g_plainGapScans) {
            for (uint32_t i = 0; i < count; ++i) visit(i);
            return;
        }
        VisitNearPitchOrFrequency(keys, count, p, visit);
        return;
    }
    engine::VisitWithin(keys.pitches, count, p.pitch, 1.0625f, [&](uint32_t i) {
        visit(i);
        return true;
    });
}

// The partial of `row` with the largest weight x closeness to p (bit 1 clear),
// or -1 when no product is above 0.
int32_t ClosestInFrame(const FramePartial* row, const PartialKeys& keys, uint16_t count,
                       const FramePartial& p) {
    int32_t best = -1;
    double bestValue = 0;
    VisitNearPitch(keys, count, p, [&](uint32_t i) {
        const FramePartial& q = row[i];
        if (q.usage[0] & kNoGapFillingBit) return;
        const double value = q.weight * PitchCloseness(p.pitch, q.pitch, p.frequency, q.frequency);
        if (value > bestValue) {
            bestValue = value;
            best = int32_t(i);
        }
    });
    return best;
}

// The partial of the middle frame on the way from p to q, or -1.
int32_t BetweenInFrame(const FramePartial* row, const PartialKeys& keys, uint16_t count,
                       const FramePartial& p, const FramePartial& q) {
    int32_t best = -1;
    double bestValue = 0;
    VisitNearPitch(keys, count, p, [&](uint32_t i) {
        const FramePartial& s = row[i];
        if (s.usage[0] & kNoGapFillingBit) return;
        const double toP = PitchCloseness(p.pitch, s.pitch, p.frequency, s.frequency);
        if (!(toP > 0)) return;
        const double toQ = PitchCloseness(q.pitch, s.pitch, q.frequency, s.frequency);
        const double value = s.weight * std::min(toP, toQ);
        if (value > 0 && value > bestValue) {
            bestValue = value;
            best = int32_t(i);
        }
    });
    return best;
}

// One gap-filling step from frame g in direction d: partials of g that find a
// partner two frames away but none in the frame between get one there.
void FillGapsFrom(AnalysisContext* context, int32_t g, int32_t d) {
    uint16_t *countG = nullptr, *countH = nullptr, *countM = nullptr;
    const FramePartial* rowG = FramePartialRow(context, g, &countG);
    const FramePartial* rowH = FramePartialRow(context, g - 2 * d, &countH);
    const int32_t m = g - d;
    FramePartial* rowM = FramePartialRow(context, m, &countM);
    if (!rowG || !rowH || !rowM || rowM == rowG) return;
    const PartialKeys keysH = PartialKeyRow(context, g - 2 * d);
    const PartialKeys keysM = PartialKeyRow(context, m);
    if (!keysH.pitches || !keysM.pitches) return;
    double* energies = context->framePartials.extractedEnergy +
                       size_t(m - int32_t(context->coreStartFrame)) * kMaxFramePartials;
    for (uint32_t i = 0; i < *countG; ++i) {
        const FramePartial& p = rowG[i];
        if (p.usage[0] & kNoGapFillingBit) continue;
        const int32_t qIndex = ClosestInFrame(rowH, keysH, *countH, p);
        if (qIndex < 0) continue;
        const FramePartial& q = rowH[qIndex];
        const int32_t sIndex = BetweenInFrame(rowM, keysM, *countM, p, q);
        if (sIndex >= 0) {
            FramePartial& s = rowM[sIndex];
            s.weight = std::max(s.weight, p.weight);
            s.measurements[0].amplitude = s.weight;
            continue;
        }
        uint32_t slot = *countM;
        if (*countM >= kMaxFramePartials) {
            int32_t weakest = -1;
            for (uint32_t k = 0; k < *countM; ++k)
                if (!(rowM[k].usage[0] & kNoGapFillingBit) &&
                    (weakest < 0 || rowM[k].weight < rowM[weakest].weight))
                    weakest = int32_t(k);
            if (weakest < 0 || !(p.weight > rowM[weakest].weight)) continue;
            slot = uint32_t(weakest);
        } else {
            ++*countM;
        }
        FramePartial& added = rowM[slot];
        added = p;
        const double pitch =
            (double(q.pitch) * q.weight + double(p.pitch) * p.weight) / (p.weight + q.weight);
        added.pitch = static_cast<float>(pitch);
        added.frequency = static_cast<float>(13.75 * std::pow(2.0, (added.pitch - 9.0) / 12.0));
        added.value = 0;
        added.usage[0] = 0;
        added.weight = p.weight;
        added.measurements[0].amplitude = p.weight;
        added.measurements[0].frequency = added.frequency;
        added.measurements[0].pitch = added.pitch;
        // The partial sits one hop after p in the backward pass and one hop
        // before it in the forward pass: its phase is p's moved by that hop,
        // as a steady sinusoid's would be.
        added.measurements[0].firstWord = PhaseOneHopAway(p, d < 0 ? +1 : -1);
        energies[slot] = 0;
        CopyPartialKey(context, m, slot);
    }
}

void Hash(uint64_t* hash, const void* bytes, size_t size) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < size; ++i) {
        *hash ^= p[i];
        *hash *= 1099511628211ull;
    }
}

float StrongestFrequency(const FramePartial* row, uint32_t count) {
    const FramePartial* strongest = nullptr;
    for (uint32_t i = 0; i < count; ++i)
        if (!strongest || row[i].weight > strongest->weight) strongest = &row[i];
    return strongest ? strongest->frequency : 0.0f;
}

}  // namespace

namespace engine::testing {
void UsePlainGapScans(bool plain) {
    g_plainGapScans = plain;
}
void MakeAllSpectrumMargins(bool all) {
    g_allSpectrumMargins = all;
}
}  // namespace engine::testing

void OrderPeakPositions(AnalysisContext* context, const PeakMapEntry* row) {
    FramePartialSection& section = context->framePartials;
    const int32_t n = int32_t(section.positions);
    int32_t* order = section.indexList;
    // Levels descending, equal levels by position: one order for every run.
    auto before = [row](int32_t a, int32_t b) {
        if (row[a].level != row[b].level) return row[a].level > row[b].level;
        return a < b;
    };
    // Most positions are empty: level 0, last, in position order.  When every
    // other level is above 0 (no NaN, nothing negative to go after the empty
    // ones) only those need sorting, and the order is the one the whole sort
    // gives, as its ordering is total.
    int32_t listed = 0;
    bool levelsAboveZero = true;
    for (int32_t j = 0; j < n && levelsAboveZero; ++j) {
        if (row[j].level > 0)
            order[listed++] = j;
        else
            levelsAboveZero = row[j].level == 0;
    }
    if (levelsAboveZero) {
        int32_t empty = listed;
        for (int32_t j = 0; j < n; ++j)
            if (row[j].level == 0) order[empty++] = j;
        std::sort(order, order + listed, before);
        section.orderedLevels = uint32_t(listed);
        return;
    }
    section.orderedLevels = uint32_t(n);
    for (int32_t j = 0; j < n; ++j) order[j] = j;
    if (n < 2) return;
    // A quicksort on two explicit stacks; the larger part waits on the stack
    // and the smaller is sorted first, so that at most log2 N parts wait.
    int32_t depth = 0;
    section.sortLows[depth] = 0;
    section.sortHighs[depth] = n - 1;
    ++depth;
    while (depth > 0) {
        --depth;
        int32_t low = section.sortLows[depth];
        int32_t high = section.sortHighs[depth];
        while (low < high) {
            if (high - low < 12) {
                for (int32_t i = low + 1; i <= high; ++i) {
                    const int32_t value = order[i];
                    int32_t k = i - 1;
                    while (k >= low && before(value, order[k])) {
                        order[k + 1] = order[k];
                        --k;
                    }
                    order[k + 1] = value;
                }
                break;
            }
            const int32_t pivot = order[low + (high - low) / 2];
            int32_t i = low, k = high;
            while (i <= k) {
                while (before(order[i], pivot)) ++i;
                while (before(pivot, order[k])) --k;
                if (i <= k) std::swap(order[i++], order[k--]);
            }
            if (k - low < high - i) {
                if (i < high && depth < n) {
                    section.sortLows[depth] = i;
                    section.sortHighs[depth] = high;
                    ++depth;
                }
                high = k;
            } else {
                if (low < k && depth < n) {
                    section.sortLows[depth] = low;
                    section.sortHighs[depth] = k;
                    ++depth;
                }
                low = i;
            }
        }
    }
}

void PrepareFramePeaks(AnalysisContext* context, int32_t frame) {
    FramePartialSection& section = context->framePartials;
    PeakMapEntry* row = PeakMapRow(context, 0, ArrayFrame(context, frame));
    const int32_t n = int32_t(g_fftSize);
    if (!row || int32_t(section.positions) != n) return;
    const Block block = BlockOf(context);

    // 1. The look-ahead keeps only what continues the block's last partials.
    if (frame >= block.end) {
        float* near = section.nearFrequencies;
        uint32_t nearCount = 0;
        for (int32_t g : {block.end - 1, block.end - 2}) {
            uint16_t* count = nullptr;
            const FramePartial* partials = FramePartialRow(context, g, &count);
            if (!partials || g < block.start) continue;
            for (uint32_t i = 0; i < *count && nearCount < 2 * kMaxFramePartials; ++i)
                near[nearCount++] = partials[i].frequency;
        }
        std::sort(near, near + nearCount);
        for (int32_t j = 0; j < n; ++j) {
            PeakMapEntry& entry = row[j];
            if (entry.frequency == 0 || entry.level == 0) continue;
            bool kept = false;
            for (const float* x = std::lower_bound(near, near + nearCount,
                                                   entry.frequency - kLookAheadReachHz - 1);
                 x < near + nearCount && *x < entry.frequency + kLookAheadReachHz + 1 && !kept; ++x)
                kept = std::fabs(*x - entry.frequency) < kLookAheadReachHz;
            if (!kept) entry = PeakMapEntry{};
        }
    }

    // 2. Nothing from 16 kHz up.
    ClearEntries(row, PositionOf(kPeakMapTopHz) - 1, n);

    // 3. The previous frame's partials seed empty positions around their bins.
    uint16_t* previousCount = nullptr;
    if (const FramePartial* previous = FramePartialRow(context, frame - 1, &previousCount)) {
        for (uint32_t i = 0; i < *previousCount; ++i) {
            const FramePartial& p = previous[i];
            const int32_t b = PositionOf(p.frequency);
            if (b < 1 || b > n) continue;
            for (int32_t position : {b - 1, b - 2, b}) {
                if (position < 0 || position >= n || row[position].frequency != 0) continue;
                row[position].frequency = p.frequency;
                row[position].level = 2.0 * n * p.weight * 0.707;
                row[position].balance = p.balance;
                break;
            }
        }
    }

    // 4. Empty positions have no level; the rest strongest first.
    for (int32_t j = 0; j < n; ++j)
        if (row[j].frequency == 0) row[j].level = 0;
    OrderPeakPositions(context, row);
}

// Whether a measurement lies in the side lobes of a partial the frame already
// holds: within a few widths of the window's frequency resolution and far
// below it.  Such a measurement is the stronger partial seen through the
// window, not a sound of its own.  frequencies: the partials' frequencies,
// read apart from the partials, which are far larger.
bool IsSideLobeOfStronger(const FramePartial* partials, const float* frequencies, uint16_t count,
                          const PartialEstimate& result) {
    const uint32_t samples = WindowSamplesForFrequency(result.frequency, 0);
    if (samples == 0) return false;
    const double rate = g_runSampleRate > 0 ? g_runSampleRate : 44100.0;
    const double width = rate / samples;
    // Only partials within the reach can answer; the key scan passes over
    // the rest, its reach a little wider than the rule's.  Any one answers:
    // the order they are met in does not matter.
    const auto reach = static_cast<float>(kLeakReachWidths * width * 1.001);
    bool found = false;
    engine::VisitWithin(frequencies, count, result.frequency, reach, [&](uint32_t i) {
        const double widths = std::fabs(frequencies[i] - result.frequency) / width;
        // The bound is 20 dB at the least: most pairs stop here.
        if (!(widths < kLeakReachWidths) || !(result.amplitude < partials[i].weight * 0.1))
            return true;
        const double bound =
            kLeakNearDb + kLeakDbPerWidth * std::max(0.0, widths - kLeakNearWidths);
        found = result.amplitude < partials[i].weight * std::pow(10.0, bound / 20.0);
        return !found;
    });
    return found;
}

uint32_t ExtractFramePartials(AnalysisContext* context, int32_t frame) {
    uint16_t* count = nullptr;
    FramePartial* partials = FramePartialRow(context, frame, &count);
    PeakMapEntry* row = PeakMapRow(context, 0, ArrayFrame(context, frame));
    const int64_t rowIndex = int64_t(frame) - context->coreStartFrame;
    // The keys are kept with the partials as they are added.
    const PartialKeys keys = PartialKeyRow(context, frame);
    if (!partials || !row || rowIndex < 0 || !keys.frequencies) return 0;
    double* energies = context->framePartials.extractedEnergy + rowIndex * kMaxFramePartials;
    const int32_t n = int32_t(g_fftSize);
    uint32_t limit = g_maxSimultaneousPitches == 1 ? kSinglePitchExtractionLimit : kExtractionLimit;
    int32_t cursor = -1;
    uint32_t added = 0;
    while (*count < limit) {
        PartialEstimate result;
        double energy = 0;
        if (!ExtractNextPartial(context, frame, &result, &cursor, &energy)) break;
        if (result.frequency == 0 ||
            IsSideLobeOfStronger(partials, keys.frequencies, *count, result)) {
            --limit;
            continue;
        }
        FramePartial& partial = partials[*count];
        partial = FramePartial{};
        partial.frequency = result.frequency;
        partial.pitch = PitchOfFrequency(result.frequency);
        partial.value = static_cast<float>(result.energy);  // the entry's frequency
        partial.weight = result.amplitude;
        partial.measurements[0] =
            PartialMeasurement{result.phase, result.frequency, partial.pitch, 0, result.amplitude};
        energies[*count] = energy;
        CopyPartialKey(context, frame, *count);
        ++*count;
        ++added;
        if (*count == kHighClearingCount) ClearEntries(row, PositionOf(kHighClearingHz) - 1, n);
        if (*count == kLowMaskingCount) MaskLowEntries(context, frame);
    }
    return added;
}

void FillPartialGaps(AnalysisContext* context) {
    const Block block = BlockOf(context);
    CopyPartialKeys(context);
    for (int32_t g = block.end - 2; g >= block.start - 1; --g) FillGapsFrom(context, g, -1);
    for (int32_t g = block.start + 2; g <= block.end + 1; ++g) FillGapsFrom(context, g, +1);
}

void RefineBlockPartials(AnalysisContext* context) {
    const Block block = BlockOf(context);
    CopyPartialKeys(context);
    for (int32_t f = block.end + block.lookAhead - 1; f >= block.start; --f)
        RefineFramePartials(context, f);
}

void RemoveDuplicatePartials(AnalysisContext* context) {
    FramePartialSection& section = context->framePartials;
    const Block block = BlockOf(context);
    for (int32_t f = block.start; f < block.end + block.tail; ++f) {
        uint16_t* count = nullptr;
        FramePartial* row = FramePartialRow(context, f, &count);
        if (!row || *count == 0) continue;
        uint16_t* order = section.order;
        for (uint16_t i = 0; i < *count; ++i) order[i] = i;
        // Strongest first; equal weights keep their order.
        std::sort(order, order + *count, [row](uint16_t a, uint16_t b) {
            if (row[a].weight != row[b].weight) return row[a].weight > row[b].weight;
            return a < b;
        });
        uint16_t kept = 0;
        for (uint16_t i = 0; i < *count; ++i) {
            const FramePartial& p = row[order[i]];
            bool duplicate = false;
            for (uint16_t k = 0; k < kept && !duplicate; ++k)
                duplicate = std::fabs(section.scratch[k].frequency - p.frequency) < kDuplicateHz;
            if (!duplicate) section.scratch[kept++] = p;
        }
        std::memcpy(static_cast<void*>(row), section.scratch, sizeof(FramePartial) * kept);
        *count = kept;
    }
}

double ReduceMainsHum(AnalysisContext* context) {
    FramePartialSection& section = context->framePartials;
    const Block block = BlockOf(context);
    const int32_t frames = block.end - block.start;
    if (frames <= 0 || uint32_t(frames) > section.frameCount) return 0;
    double* hum = section.humLevels;
    double sum = 0, moment = 0;
    for (int32_t f = block.start; f < block.end; ++f) {
        uint16_t* count = nullptr;
        const FramePartial* row = FramePartialRow(context, f, &count);
        double level = 0;
        for (uint32_t i = 0; row && i < *count; ++i)
            if (NearHum(row[i].frequency) && row[i].weight < kHumCeiling)
                level = std::max(level, row[i].weight);
        hum[f - block.start] = level;
        sum += level;
        moment += double(f - block.start) * level;
    }
    const double centre = sum != 0 ? moment / sum : 0;
    double reduction = 0;
    if (0.35 * frames < centre && centre < 0.65 * frames) {
        std::sort(hum, hum + frames, [](double a, double b) { return a > b; });
        reduction = hum[frames / 2] * DecibelsToAmplitude(5);
    }
    for (int32_t f = block.start; f < block.end + block.tail; ++f) {
        uint16_t* count = nullptr;
        FramePartial* row = FramePartialRow(context, f, &count);
        for (uint32_t i = 0; row && i < *count;) {
            FramePartial& p = row[i];
            if (p.frequency != 0 && p.weight != 0 && NearHum(p.frequency)) {
                p.weight -= reduction;
                if (p.weight < 1.0) {
                    RemovePartial(row, count, i);
                    continue;
                }
            }
            ++i;
        }
    }
    return reduction;
}

void PublishFramePartials(AnalysisContext* context) {
    uint16_t* count = nullptr;
    const FramePartial* last = FramePartialRow(context, int32_t(context->coreEndFrame) - 1, &count);
    WaitForSingleObject(g_blockResultMutex, INFINITE);
    for (BlockResult* node = g_blockResults; node; node = node->next) {
        if (node->jobNumber != context->jobNumber) continue;
        if (node->lastFramePartials && last) {
            std::memcpy(static_cast<void*>(node->lastFramePartials), last,
                        sizeof(FramePartial) * *count);
            node->lastFramePartialCount = *count;
        }
        if (node->stage < kStagePartials) node->stage = kStagePartials;
        break;
    }
    ReleaseMutex(g_blockResultMutex);
    WakePoolWaiters();
}

bool AnalyseBlockFrames(AnalysisContext* context) {
    FramePartialSection& section = context->framePartials;
    if (!section.partials || section.positions != g_fftSize || g_runHopSamples == 0) return false;
    std::fill(section.counts, section.counts + section.frameCount, uint16_t{0});
    section.previousCount = 0;
    const Block block = BlockOf(context);
    const int32_t margin = int32_t(g_spectrumMarginFrames);

    // 1., 2. Spectra with their margins and the look-ahead, and the peaks.
    // Every step reads the rows of the frames the peak picking processes
    // alone (the extraction's within them): the margins past those are not
    // made.
    const int32_t reach =
        g_allSpectrumMargins ? margin : std::min(margin, int32_t(g_peakMarginFrames));
    for (int32_t f = block.start - reach; f < block.end + reach + block.lookAhead; ++f) {
        ComputeMultiResolutionSpectra(context, 0, int64_t(f) * g_runHopSamples);
        FormFrameRegions(context, f);
    }
    if (!PickSpectralPeaks(context, true)) return false;

    // 3. The previous job's last frame becomes frame S - 1.
    if (BlockResult* previous = WaitPreviousBlockResult(context, kStagePartials)) {
        const uint16_t count =
            std::min<uint16_t>(previous->lastFramePartialCount, uint16_t(kMaxFramePartials));
        if (previous->lastFramePartials) {
            std::memcpy(static_cast<void*>(section.previous), previous->lastFramePartials,
                        sizeof(FramePartial) * count);
            section.previousCount = count;
        }
        ReleaseMutex(g_blockResultMutex);
    } else if (context->abandoned) {
        return false;
    }

    // 4. Extraction, frame by frame, each seeded by the one before.
    BeginKeptSearches(context->jobNumber);
    bool added = false;
    for (int32_t f = block.start; f < block.end + block.lookAhead; ++f) {
        PrepareFramePeaks(context, f);
        if (ExtractFramePartials(context, f) > 0) added = true;
    }
    // 5. - 8.
    FillPartialGaps(context);
    RefineBlockPartials(context);
    HandOnKeptSearches(context->jobNumber);
    RemoveDuplicatePartials(context);
    ReduceMainsHum(context);
    PublishFramePartials(context);
    return added;
}

void DescribeFramePartials(AnalysisContext* context, JobOutputRecord* record) {
    const FramePartialSection& section = context->framePartials;
    uint64_t hash = 1469598103934665603ull;
    uint32_t total = 0;
    for (uint32_t index = 0; index < section.frameCount && section.partials; ++index) {
        const uint16_t count = section.counts[index];
        Hash(&hash, &count, sizeof(count));
        total += count;
        for (uint32_t i = 0; i < count; ++i) {
            const FramePartial& p = section.partials[size_t(index) * kMaxFramePartials + i];
            Hash(&hash, &p.frequency, sizeof(p.frequency));
            Hash(&hash, &p.pitch, sizeof(p.pitch));
            Hash(&hash, &p.value, sizeof(p.value));
            Hash(&hash, &p.weight, sizeof(p.weight));
            const PartialMeasurement& m = p.measurements[0];
            Hash(&hash, &m.firstWord, sizeof(m.firstWord));
            Hash(&hash, &m.frequency, sizeof(m.frequency));
            Hash(&hash, &m.pitch, sizeof(m.pitch));
            Hash(&hash, &m.amplitude, sizeof(m.amplitude));
            Hash(&hash, &p.balance, sizeof(p.balance));
            Hash(&hash, &p.usage[0], sizeof(p.usage[0]));
        }
    }
    record->partialDigest = hash;
    record->partialCount = total;
    record->inheritedPartialCount = section.previousCount;
    record->inheritedStrongestHz = StrongestFrequency(section.previous, section.previousCount);
    uint16_t* count = nullptr;
    const FramePartial* last = FramePartialRow(context, int32_t(context->coreEndFrame) - 1, &count);
    record->handedOnPartialCount = last ? *count : 0;
    record->handedOnStrongestHz = last ? StrongestFrequency(last, *count) : 0.0f;
}
