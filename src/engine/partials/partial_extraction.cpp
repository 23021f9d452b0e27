#include "engine/partials/partial_extraction.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/partials/frame_partials.h"
#include "engine/partials/internal/key_scan.h"
#include "engine/partials/internal/partial_paths.h"
#include "engine/pitch/pitch_operations.h"
#include "engine/spectra/spectra.h"

namespace {

constexpr float kMinimumStepDivisor = 17732.765625f;
constexpr float kSearchHalfWidthHz = 7.0f;

PeakMapEntry* PeakRow(AnalysisContext* context, int32_t frame) {
    return PeakMapRow(context, 0,
                      frame - int32_t(context->coreStartFrame) + int32_t(g_spectrumMarginFrames));
}

// The first frame past the frames a path may reach forwards.
int32_t ForwardLimit(const AnalysisContext* context, int32_t windowEnd) {
    const int32_t hop = int32_t(g_runHopSamples);
    const int32_t endFrame = (windowEnd + hop - 1) / hop;
    return std::min(endFrame + 2, int32_t(context->coreEndFrame) + int32_t(g_lookAheadFrames));
}

// A follow tolerance: 1.5 bins, narrower below 66 bins' worth of Hz.
float Tolerance(float frequency) {
    return std::min(1.5f * g_fftBinHz, frequency / 44.0f);
}

// Positions of a peak map whose entries can hold frequencies in [low, high].
// An entry's frequency lies within [j - 0.5, j + 2.5] bins of its position j
// (a coarse maximum at most a bin above its bin, a fine one within 1.5 bins,
// a seed up to two positions below its rounded bin); one more on each side
// for rounding.
struct PositionSpan {
    int32_t first;
    int32_t last;  // inclusive
};
PositionSpan PositionsHolding(float low, float high) {
    const double bin = g_fftBinHz;
    const int32_t n = int32_t(g_fftSize);
    const int32_t first = static_cast<int32_t>(std::floor(low / bin - 2.5)) - 1;
    const int32_t last = static_cast<int32_t>(std::ceil(high / bin + 0.5)) + 1;
    return {std::max(first, 0), std::min(last, n - 1)};
}

bool BalancesClose(int32_t a, int32_t b, int32_t tolerance) {
    return std::abs(a - b) <= tolerance;
}

// Whether a partial of a row, by its keys, lies closer to the candidate than
// distance with a balance close to it.  Kept out of line: the peak walk's
// loops stay small enough to be inlined whole.
[[gnu::noinline]] bool KeyCloserThan(const PartialKeys& keys, uint32_t count,
                                     const PeakMapEntry& candidate, float distance) {
    bool closer = false;
    engine::VisitWithin(keys.frequencies, count, candidate.frequency, distance, [&](uint32_t i) {
        closer = BalancesClose(keys.balances[i], candidate.balance, kPeakBalanceTolerance);
        return !closer;
    });
    return closer;
}

// The rejection rule of the peak walk: does another non-empty entry of frame
// (or an extracted partial, when frame is the extraction frame) lie closer to
// the candidate than the walk's current frequency?
bool CloserPeakIn(AnalysisContext* context, int32_t frame, int32_t extractionFrame,
                  const PeakMapEntry& candidate, const PeakMapEntry* lastMatched, float current) {
    const float distance = std::fabs(current - candidate.frequency);
    if (const PeakMapEntry* row = PeakRow(context, frame)) {
        const PositionSpan span =
            PositionsHolding(candidate.frequency - distance, candidate.frequency + distance);
        for (int32_t j = span.first; j <= span.last; ++j) {
            const PeakMapEntry& other = row[j];
            if (&other == lastMatched || other.frequency == 0 || other.level == 0) continue;
            if (!BalancesClose(other.balance, candidate.balance, kPeakBalanceTolerance)) continue;
            if (std::fabs(other.frequency - candidate.frequency) < distance) return true;
        }
    }
    if (frame != extractionFrame) return false;
    uint16_t* count = nullptr;
    const FramePartial* partials = FramePartialRow(context, frame, &count);
    if (!partials) return false;
    // The frame's keys hold what the scan reads in a few cache lines, where
    // the partials spread it over many.
    if (const PartialKeys keys = PartialKeyRow(context, frame); keys.frequencies)
        return KeyCloserThan(keys, *count, candidate, distance);
    for (uint32_t i = 0; i < *count; ++i) {
        const FramePartial& partial = partials[i];
        if (!BalancesClose(partial.balance, candidate.balance, kPeakBalanceTolerance)) continue;
        if (std::fabs(partial.frequency - candidate.frequency) < distance) return true;
    }
    return false;
}

}  // namespace

void FollowPeakPath(AnalysisContext* context, int32_t frame, const PeakMapEntry* entry,
                    int32_t firstFrame, int32_t frameLimit, double* path) {
    const int32_t n = int32_t(g_fftSize);
    const float binHz = g_fftBinHz;
    float current = entry->frequency;
    int32_t balance = entry->balance;
    int32_t misses = 0;
    const PeakMapEntry* lastMatched = entry;
    for (int32_t g = frame + 1; g - firstFrame <= kPartialPathFrames - 1 && g < frameLimit; ++g) {
        const PeakMapEntry* row = PeakRow(context, g);
        if (!row) break;
        const float tolerance = Tolerance(current);
        const int32_t b = static_cast<int32_t>(current / binHz + 0.5001f);
        const PeakMapEntry* match = nullptr;
        int32_t matchPosition = 0;
        float matchDistance = 0;
        auto consider = [&](int32_t position) {
            const PeakMapEntry& c = row[position];
            if (c.frequency == 0 || c.level == 0) return;
            if (!BalancesClose(c.balance, balance, kPeakBalanceTolerance)) return;
            const float distance = std::fabs(c.frequency - current);
            if (!(distance < tolerance)) return;
            if (match && (distance > matchDistance ||
                          (distance == matchDistance && position > matchPosition)))
                return;
            for (int32_t k = g - misses - 1; k <= g - 1; ++k)
                if (CloserPeakIn(context, k, frame, c, lastMatched, current)) return;
            match = &c;
            matchPosition = position;
            matchDistance = distance;
        };
        // The neighbourhood: from b - 1 down and from b up, each side ending
        // before the first entry that lies outside the tolerance (b - 1
        // always belongs to it).
        auto far = [&](int32_t position) {
            return row[position].frequency != 0 &&
                   !(std::fabs(row[position].frequency - current) < tolerance);
        };
        for (int32_t position = b - 1; position >= std::max(0, b - 5); --position) {
            if (position >= n) continue;
            if (far(position)) break;
            consider(position);
        }
        for (int32_t position = std::max(b, 0); position <= std::min(b + 3, n - 1); ++position) {
            if (far(position)) break;
            consider(position);
        }
        if (!match) {
            if (++misses > 1) break;
            continue;
        }
        for (int32_t k = g - misses; k <= g; ++k) {
            const double t = double(g - k) / (misses + 1);
            path[k - firstFrame] = current * t + match->frequency * (1 - t);
        }
        current = match->frequency;
        balance = match->balance;
        lastMatched = match;
        misses = 0;
    }
}

namespace {

// FollowPartialPath over the rows' keys, which must be current.  The partial
// is index of frame's row, or any index the row has no partial at (then it
// is no partial of the row and claims nothing there).
void FollowKeyedPath(AnalysisContext* context, const FramePartial* partial, int64_t index,
                     int32_t frame, int32_t direction, int32_t firstFrame, int32_t limit,
                     double* path) {
    float current = partial->frequency;
    int32_t balance = partial->balance;
    int64_t lastMatched = index;
    int32_t previousFrame = frame;
    for (int32_t g = frame + direction;; g += direction) {
        const int32_t at = g - firstFrame;
        if (direction > 0 ? (at > kPartialPathFrames - 1 || g >= limit) : (at < 0 || g < limit))
            break;
        uint16_t* count = nullptr;
        uint16_t* previousCount = nullptr;
        const FramePartial* row = FramePartialRow(context, g, &count);
        const FramePartial* previousRow = FramePartialRow(context, previousFrame, &previousCount);
        const PartialKeys keys = PartialKeyRow(context, g);
        const PartialKeys previousKeys = PartialKeyRow(context, previousFrame);
        if (!row || !previousRow || !keys.frequencies || !previousKeys.frequencies) break;
        // The closest partial within the tolerance and the balance that no
        // other partial of the previous frame lies closer to; the first of
        // equally close ones.
        int64_t match = -1;
        float matchDistance = 0;
        engine::VisitWithin(keys.frequencies, *count, current, Tolerance(current), [&](uint32_t i) {
            const float frequency = keys.frequencies[i];
            const float distance = std::fabs(frequency - current);
            if (!BalancesClose(keys.balances[i], balance, kPartialBalanceTolerance)) return true;
            if (match >= 0 && !(distance < matchDistance)) return true;
            bool rejected = false;
            engine::VisitWithin(
                previousKeys.frequencies, *previousCount, frequency, distance, [&](uint32_t k) {
                    rejected = int64_t(k) != lastMatched &&
                               BalancesClose(previousKeys.balances[k], keys.balances[i],
                                             kPartialBalanceTolerance);
                    return !rejected;
                });
            if (rejected) return true;
            match = i;
            matchDistance = distance;
            return true;
        });
        if (match < 0) break;
        // The keys are the row's own values; the partial itself lies far
        // from them in memory.
        path[at] = keys.frequencies[match];
        current = keys.frequencies[match];
        balance = keys.balances[match];
        lastMatched = match;
        previousFrame = g;
    }
}

// Where partial lies in frame's row; -1 when it is not one of the row's.
int64_t IndexInRow(AnalysisContext* context, const FramePartial* partial, int32_t frame) {
    uint16_t* count = nullptr;
    const FramePartial* row = FramePartialRow(context, frame, &count);
    if (!row) return -1;
    const auto address = reinterpret_cast<uintptr_t>(partial);
    const auto first = reinterpret_cast<uintptr_t>(row);
    if (address < first || address >= first + *count * sizeof(FramePartial)) return -1;
    return int64_t((address - first) / sizeof(FramePartial));
}

// RefineFramePartial over the rows' keys, which must be current; keeps them
// so.
bool RefineKeyedPartial(AnalysisContext* context, FramePartial* partial, int32_t frame);

}  // namespace

void FollowPartialPath(AnalysisContext* context, const FramePartial* partial, int32_t frame,
                       int32_t direction, int32_t firstFrame, int32_t limit, double* path) {
    CopyPartialKeys(context);
    FollowKeyedPath(context, partial, IndexInRow(context, partial, frame), frame, direction,
                    firstFrame, limit, path);
}

bool ExtractNextPartial(AnalysisContext* context, int32_t frame, PartialEstimate* result,
                        int32_t* cursor, double* explainedEnergy) {
    *result = PartialEstimate{};
    if (explainedEnergy) *explainedEnergy = 0;
    const int32_t n = int32_t(g_fftSize);
    const FramePartialSection& section = context->framePartials;
    PeakMapEntry* row = PeakRow(context, frame);
    const int32_t hop = int32_t(g_runHopSamples);
    if (!row || !section.indexList || int32_t(section.positions) != n || hop == 0) return false;

    // 1. The strongest entry left.  Entries empty when ordered never gain a
    // level, so the search ends where they begin.
    PeakMapEntry* entry = nullptr;
    const int32_t ordered = int32_t(std::min<uint32_t>(section.orderedLevels, uint32_t(n)));
    while (*cursor + 1 < ordered) {
        ++*cursor;
        const int32_t position = section.indexList[*cursor];
        if (position < 0 || position >= n) continue;
        PeakMapEntry& candidate = row[position];
        if (candidate.frequency != 0 && candidate.level != 0) {
            entry = &candidate;
            break;
        }
    }
    if (!entry) {
        *cursor = n;
        return false;
    }
    if (entry->level / (2.0 * n) / 0.707 < 1.0) return false;

    // 2., 3. Its path.
    const float fe = entry->frequency;
    const float low = g_analysisLowHz;
    const float high = g_analysisHighHz;
    const float windowHz = std::max(fe - 21.0f, low);
    const float minimumStep = 2.0f * std::max(0.0f, windowHz / kMinimumStepDivisor);
    const WindowRange window = WindowSampleRange(frame * hop, 0, windowHz, 0);
    const int32_t firstFrame = window.start / hop;
    double path[kPartialPathFrames] = {};
    if (frame - firstFrame >= 0 && frame - firstFrame < kPartialPathFrames) {
        path[frame - firstFrame] = fe;
        FollowPeakPath(context, frame, entry, firstFrame, ForwardLimit(context, window.end), path);
    }

    // 4. The measurement around the entry.
    PartialEstimate estimate{};
    estimate.frequency = fe;
    estimate.filterCode = kChooseFilter;
    std::copy(path, path + kPartialPathFrames, estimate.values);
    const int32_t outcome =
        MeasurePartial(context->bands[0], &estimate, frame, std::max(fe - kSearchHalfWidthHz, low),
                       std::min(fe + kSearchHalfWidthHz, high), minimumStep, 3, 0, 0.0, windowHz);

    // 5. The entry is used up whatever the outcome.
    entry->level = 0;
    const bool counts = outcome == 0 && estimate.energy > 0;
    if (!counts || estimate.frequency == 0 || estimate.amplitude < 1.0) return true;
    if (explainedEnergy) *explainedEnergy = estimate.energy;
    *result = estimate;
    result->energy = fe;
    result->balance = 0;
    return true;
}

bool RefineFramePartial(AnalysisContext* context, FramePartial* partial, int32_t frame) {
    CopyPartialKeys(context);
    return RefineKeyedPartial(context, partial, frame);
}

void RefineFramePartials(AnalysisContext* context, int32_t frame) {
    uint16_t* count = nullptr;
    FramePartial* row = FramePartialRow(context, frame, &count);
    if (!row) return;
    for (uint32_t i = 0; i < *count; ++i)
        if (row[i].frequency != 0) RefineKeyedPartial(context, &row[i], frame);
}

namespace {

bool RefineKeyedPartial(AnalysisContext* context, FramePartial* partial, int32_t frame) {
    partial->usage[0] &= static_cast<uint8_t>(~1u);
    const int32_t hop = int32_t(g_runHopSamples);
    if (hop == 0) return false;
    const float fe = partial->frequency;
    const float low = g_analysisLowHz;
    const float high = g_analysisHighHz;
    const float windowHz = std::max(fe - 14.0f, low);
    const float minimumStep = std::max(0.0f, windowHz / kMinimumStepDivisor);

    // 1., 2. The path through the neighbouring frames' partials.
    const WindowRange window = WindowSampleRange(frame * hop, 0, windowHz, 0);
    const int32_t firstFrame = window.start / hop;
    if (frame - firstFrame < 0 || frame - firstFrame >= kPartialPathFrames) return false;
    double path[kPartialPathFrames] = {};
    path[frame - firstFrame] = fe;
    const int64_t own = IndexInRow(context, partial, frame);
    FollowKeyedPath(context, partial, own, frame, +1, firstFrame, ForwardLimit(context, window.end),
                    path);
    FollowKeyedPath(context, partial, own, frame, -1, firstFrame,
                    std::max(int32_t(context->coreStartFrame), firstFrame), path);

    // 3. Only a path that changes is worth a new measurement.
    bool changes = false;
    for (int i = 0; i + 1 < kPartialPathFrames && !changes; ++i)
        changes = path[i] != 0 && path[i + 1] != 0 && path[i] != path[i + 1];
    if (!changes) return false;
    const float searchLow = std::max(fe - kSearchHalfWidthHz, low);
    const float searchHigh = std::min(fe + kSearchHalfWidthHz, high);
    if (searchLow > searchHigh) return false;
    PartialEstimate estimate{};
    estimate.frequency = fe;
    estimate.filterCode = kChooseFilter;
    std::copy(path, path + kPartialPathFrames, estimate.values);
    MeasurePartial(context->bands[0], &estimate, frame, searchLow, searchHigh, minimumStep, 2, 0,
                   0.0, windowHz);

    // 4. Keep it when it is stronger, explains more than the extraction did
    // and differs by more than the search step or one unit of amplitude.
    double ownEnergy = 0;
    uint16_t* count = nullptr;
    const FramePartial* row = FramePartialRow(context, frame, &count);
    double* energies = nullptr;
    int64_t index = -1;
    if (row && partial >= row && partial < row + *count) {
        index = partial - row;
        const int64_t rowIndex = int64_t(frame) - context->coreStartFrame;
        if (rowIndex >= 0 && context->framePartials.extractedEnergy) {
            energies = context->framePartials.extractedEnergy + rowIndex * kMaxFramePartials;
            ownEnergy = energies[index];
        }
    }
    const double weight = partial->weight;
    if (!(estimate.amplitude > weight) || !(estimate.energy > ownEnergy)) return false;
    if (!(std::fabs(estimate.frequency - fe) > minimumStep) && !(estimate.amplitude > weight + 1.0))
        return false;
    partial->frequency = estimate.frequency;
    partial->pitch = PitchOfFrequency(estimate.frequency);
    partial->value = static_cast<float>(estimate.energy);
    partial->weight = estimate.amplitude;
    partial->measurements[0] = PartialMeasurement{estimate.phase, estimate.frequency,
                                                  partial->pitch, 0, estimate.amplitude};
    partial->usage[0] |= 1;
    partial->balance = 0;
    if (energies) energies[index] = estimate.energy;
    if (index >= 0) CopyPartialKey(context, frame, uint32_t(index));
    return true;
}

}  // namespace
