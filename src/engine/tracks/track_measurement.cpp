#include "engine/tracks/track_measurement.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/internal/engine_math.h"
#include "engine/partials/band_signals.h"
#include "engine/partials/partial_measurement.h"
#include "engine/tracks/frame_track_index.h"
#include "engine/vector_kit.h"
#include "model/contour.h"

namespace {

using engine::kTwoPi;
constexpr uint32_t kMeasurePeriods = 10;
constexpr float kNoPhase = -1.0f;

// The frequency that sets a point's analysis window.
float WindowFrequency(const TrackPoint& point) {
    return std::min(8.0f * point.f0, point.measurement.frequency);
}

// First sample a track's windows may reach back to.
int32_t SampleOrigin(const AnalysisContext* context, const PitchTrack& track) {
    return std::max<int32_t>(int32_t(context->coreStartFrame), track.start) *
           int32_t(g_runHopSamples);
}

double SortKey(const TrackPoint& point) {
    return std::isnan(point.cost) ? 0.0 : point.cost;
}

bool OutsideMeasuredRange(const TrackPoint& point) {
    const float frequency = point.measurement.frequency;
    return !(frequency >= g_analysisLowHz) ||
           frequency > std::min(g_analysisHighHz, kMeasureHighestHz);
}

void ClearMeasurement(TrackPoint* point) {
    if (point->flags & kPointFinalised) return;
    point->measurement.levelA = point->measurement.levelB = 0;
    point->measurement.phaseA = point->measurement.phaseB = 0;
}

WindowRange OpenWindow(const AnalysisContext* context, const PitchTrack& track, int32_t frame) {
    const TrackPoint& point = track.points[frame - track.start];
    return WindowFrameRange(frame, SampleOrigin(context, track), WindowFrequency(point), 0);
}

// Partials completed but not yet taken out of the band signals, in order:
// only the fits read the signals, so the partials completed between two fits
// go out together just before the second, their phase walks side by side.
thread_local std::vector<MeasuredPartial> t_completed;

void TakeOutCompleted(AnalysisContext* context) {
    if (t_completed.empty()) return;
    SubtractMeasuredPartials(context, t_completed.data(), int(t_completed.size()), 0,
                             kSubtractMinimumAmplitude);
    t_completed.clear();
}

// Takes an open measurement's partial out of the band signals before the
// next fit.
void Complete(const OpenMeasurement& open) {
    t_completed.push_back({open.track, open.frame});
}

// Completes the open measurements of other tracks whose windows overlap the
// window about to be measured, in list order.
void CompleteOverlapping(AnalysisContext* context, const PitchTrack& track,
                         const WindowRange& next) {
    TrackSmoothingSection& s = context->smoothing;
    auto overlaps = [&](const OpenMeasurement& open) {
        return open.track != &track && next.start < open.windowEnd && next.end > open.windowStart;
    };
    // Entries before the first completed one stay where they are; each run
    // of kept entries after it moves down in one piece.
    uint32_t i = 0;
    while (i < s.openCount && !overlaps(s.openList[i])) ++i;
    uint32_t kept = i;
    while (i < s.openCount) {
        Complete(s.openList[i++]);
        const uint32_t run = i;
        while (i < s.openCount && !overlaps(s.openList[i])) ++i;
        if (i > run) {
            std::memmove(s.openList + kept, s.openList + run, (i - run) * sizeof(OpenMeasurement));
            kept += i - run;
        }
    }
    s.openCount = kept;
}

// WindowFrameRange of the window whose samples are given, without working
// the samples out again.
WindowRange FramesOfSamples(const WindowRange& samples, int32_t frame) {
    const int64_t hop = g_runHopSamples;
    if (hop == 0) return {frame, frame};
    auto floorDiv = [&](int64_t value) { return value / hop - (value % hop < 0 ? 1 : 0); };
    return {static_cast<int32_t>(floorDiv(samples.start)),
            static_cast<int32_t>(-floorDiv(-int64_t(samples.end)))};
}

// A point's fit, set up before it runs: the track, the point's index and
// frame, the window's frames, the window it is listed with and the estimate
// the fit reads and writes.
struct PointFit {
    PitchTrack* track;
    int32_t k;
    int32_t frame;
    WindowRange frames;
    WindowRange open;
    PartialEstimate estimate;
};

// Steps 5.1 to 5.7 for point k of the track, up to the fit.
void PreparePointFit(AnalysisContext* context, PitchTrack& track, int32_t k, PointFit* fit) {
    TrackPoint& point = track.points[k];
    const int32_t frame = track.start + k;
    const int32_t hop = int32_t(g_runHopSamples);
    const double rate = g_runSampleRate;
    PartialEstimate& estimate = fit->estimate;
    estimate = PartialEstimate{};
    estimate.frequency = point.measurement.frequency;
    estimate.phase = kPhaseToMeasure;
    estimate.filterCode =
        int32_t(context->bands[0].filterCount) + ChooseBandFilter(point.measurement.frequency);
    const float windowHz = WindowFrequency(point);
    const int32_t origin = SampleOrigin(context, track);
    const WindowRange samples = WindowSampleRange(frame * hop, origin, windowHz, kMeasurePeriods);
    estimate.windowStart = samples.start;
    estimate.windowEnd = samples.end;
    const WindowRange frames = FramesOfSamples(samples, frame);
    fit->track = &track;
    fit->k = k;
    fit->frame = frame;
    fit->frames = frames;

    // The track's frequency path over the window as chirps, one per frame
    // from the window's first frame, up to the next onset.
    const int32_t jobFrames = int32_t(g_blockFrames + 2 * g_overlapFrames);
    const int32_t last = std::min(frames.end + 2, jobFrames);
    bool first = true;
    for (int32_t f = std::max(0, frames.start); f < last; ++f) {
        const int32_t at = f - track.start;
        const int32_t slot = f - frames.start;
        if (at < 0) continue;
        if (at + 1 >= int32_t(track.count) || slot >= kPartialPathFrames) break;
        if (f > frame && (track.points[at].flags & kPointOnset)) break;
        const float here = track.points[at].measurement.frequency;
        estimate.values[slot] =
            kTwoPi / rate * (track.points[at + 1].measurement.frequency - here) / hop;
        if (first) estimate.frequency = here;
        first = false;
    }
}

// The point's level and phase from its fit.
void FinishPointFit(const PointFit& fit) {
    TrackPoint& point = fit.track->points[fit.k];
    const PartialEstimate& estimate = fit.estimate;
    const int32_t hop = int32_t(g_runHopSamples);
    const double rate = g_runSampleRate;
    // The fit's phase holds at the window start; carry it to the frame.
    double omega = estimate.frequency * kTwoPi / rate;
    double phase = estimate.phase;
    for (int32_t f = fit.frames.start; f < fit.frame; ++f) {
        phase = WrapPhase(phase + hop * omega);
        const int32_t slot = f - fit.frames.start;
        if (slot >= 0 && slot < kPartialPathFrames) omega += hop * estimate.values[slot];
    }
    point.measurement.levelA = point.measurement.levelB = estimate.amplitude;
    if (PointLevel(point) > 1.0) {
        point.measureCount = 1;
        point.measurement.phaseA = point.measurement.phaseB = static_cast<float>(WrapPhase(phase));
    } else {
        // Too weak to count as measured: no phase is claimed for it.
        point.measurement.phaseA = point.measurement.phaseB = kNoPhase;
    }
}

void RunPointFit(AnalysisContext* context, PointFit* fit) {
    TakeOutCompleted(context);
    FitPartialPhaseAndAmplitude(context->bands[0], &fit->estimate, fit->frame, true);
    FinishPointFit(*fit);
}

// Two fits of one frame over one window and filter: their walks are one.
bool ShareWalks(const PointFit& a, const PointFit& b) {
    return a.frame == b.frame && a.estimate.windowStart == b.estimate.windowStart &&
           a.estimate.windowEnd == b.estimate.windowEnd &&
           a.estimate.filterCode == b.estimate.filterCode;
}

// The next frame's fit of the same track over a window of the same length
// and filter: its walks may be the held fit's moved on by a hop.
bool FollowsOnTrack(const PointFit& held, const PointFit& next) {
    return held.track == next.track && next.frame == held.frame + 1 &&
           next.estimate.windowEnd - next.estimate.windowStart ==
               held.estimate.windowEnd - held.estimate.windowStart &&
           next.estimate.filterCode == held.estimate.filterCode;
}

// Whether CompleteOverlapping would take anything out before the window.
bool AnyOverlapping(const TrackSmoothingSection& s, const PitchTrack& track,
                    const WindowRange& next) {
    for (uint32_t i = 0; i < s.openCount; ++i) {
        const OpenMeasurement& open = s.openList[i];
        if (open.track != &track && next.start < open.windowEnd && next.end > open.windowStart)
            return true;
    }
    return false;
}

// A fit over a window of the same length, on any filter and track, whose
// start lies as many hops from the held one's as its frame: one walk may be
// the other moved on.
bool Shifted(const PointFit& held, const PointFit& next) {
    const int64_t length = held.estimate.windowEnd - held.estimate.windowStart;
    const int64_t shift = int64_t(next.estimate.windowStart) - held.estimate.windowStart;
    return next.estimate.windowEnd - next.estimate.windowStart == length &&
           shift == int64_t(next.frame - held.frame) * int64_t(g_runHopSamples) &&
           !ShareWalks(held, next);
}

// The same on another track.
bool ShiftedOnOtherTrack(const PointFit& held, const PointFit& next) {
    return held.track != next.track && Shifted(held, next);
}

// Whether CompleteOverlapping before `next` leaves every sample the held fit
// reads as it is, so that the held fit may run after it.
bool LeavesHeldSamples(const AnalysisContext* context, const TrackSmoothingSection& s,
                       const PitchTrack& track, const WindowRange& next, const PointFit& held) {
    const int32_t filter = held.estimate.filterCode - int32_t(context->bands[0].filterCount);
    if (filter < 0 || filter >= int32_t(context->bands[0].filterCount)) return false;
    for (uint32_t i = 0; i < s.openCount; ++i) {
        const OpenMeasurement& open = s.openList[i];
        if (open.track != &track && next.start < open.windowEnd && next.end > open.windowStart &&
            !CompletionMisses(open, filter, held.estimate.windowStart, held.estimate.windowEnd))
            return false;
    }
    return true;
}

// False while a test has every fit run at its turn, none held back.
bool g_holdFits = true;

}  // namespace

namespace engine::testing {
void HoldTrackFits(bool hold) {
    g_holdFits = hold;
}
}  // namespace engine::testing

bool CompletionMisses(const OpenMeasurement& open, int32_t filter, int32_t first, int32_t end) {
    return SubtractionMisses(*open.track, open.frame, filter, first, end);
}

// The filter gains interpolate between two response bins, so none lies above
// the largest bin by more than rounding, allowed for here.
double LeastSubtractedAmplitude(const ChannelBandSignals& bands) {
    double largest = 1.0;
    for (uint32_t s = 0; s < bands.filterCount; ++s) {
        const double* response = g_resamplingFilters[s].response;
        if (!response) continue;
        for (uint32_t bin = 0; bin <= kFilterResponseBins / 2; ++bin)
            largest = std::max(largest, ComplexMagnitude(response + 2 * bin));
    }
    return kSubtractMinimumAmplitude / (largest * 1.001);
}

void SortPointsByKey(AnalysisContext* context, uint32_t* entries, uint32_t count) {
    const FrameTrackIndex& index = context->smoothing.index;
    auto key = [&](uint32_t entry) {
        const size_t at = entry & kPackedEntryMask;
        const TrackPoint* point = index.points ? index.points[at] : nullptr;
        return point ? SortKey(*point) : 0.0;
    };
    // Each key read once beside its entry, not through the index at every
    // comparison; the order is total, so the outcome is the same.
    struct Keyed {
        double key;
        uint32_t entry;
    };
    thread_local std::vector<Keyed> t_keyed;
    if (t_keyed.size() < count) t_keyed.resize(count);
    Keyed* const keyed = t_keyed.data();
    for (uint32_t i = 0; i < count; ++i) keyed[i] = {key(entries[i]), entries[i]};
    std::sort(keyed, keyed + count, [](const Keyed& a, const Keyed& b) {
        if (a.key != b.key) return a.key > b.key;
        return (a.entry & kPackedEntryMask) < (b.entry & kPackedEntryMask);
    });
    for (uint32_t i = 0; i < count; ++i) entries[i] = keyed[i].entry;
}

void MeasureTrackHarmonics(AnalysisContext* context) {
    TrackSmoothingSection& s = context->smoothing;
    const FrameTrackIndex& index = s.index;
    if (!index.counts || !s.measureList || !s.openList) return;
    // Nothing left over from a run that did not finish.
    t_completed.clear();
    const int32_t coreStart = int32_t(context->coreStartFrame);
    const uint32_t endFrame =
        std::min<uint32_t>(index.frames, context->coreEndFrame + g_trackingTailFrames);

    uint32_t count = 0;
    for (uint32_t frame = context->coreStartFrame; frame < endFrame; ++frame)
        for (uint32_t j = 0; j < index.counts[frame] && count < s.listCapacity; ++j)
            s.measureList[count++] = PackFrameEntry(frame, j);
    SortPointsByKey(context, s.measureList, count);
    s.openCount = 0;
    const double least = LeastSubtractedAmplitude(context->bands[0]);

    // A fit is held back until the band signals are about to change, or
    // until the next fit shares its walks or walks them a frame later: until
    // then it reads what it would have read at its turn.  Fits whose windows
    // are the first's moved on by whole hops, on any track, are held up to
    // three, to walk four at once.
    PointFit fits[4];
    PointFit* held[3] = {};
    int heldCount = 0;
    // Whether a held fit, once listed, may be taken out before a later held
    // one's fit: then nothing else is taken out until the last one's.
    bool replay = false;
    auto list = [&](PitchTrack* track, int32_t frame, const WindowRange& window) {
        const TrackPoint& point = track->points[frame - track->start];
        // Four in five are too weak to take anything out of any band; their
        // levels stay as they are until the end, so they are never listed.
        if (s.openCount < s.listCapacity && point.measurement.levelA >= least) {
            s.openList[s.openCount++] = {track, frame, window.start, window.end};
            return true;
        }
        return false;
    };
    auto finish = [&](const PointFit& fit) {
        FinishPointFit(fit);
        list(fit.track, fit.frame, fit.open);
    };
    // Walked held fits listed in turn, each after the held ones listed
    // before it that its turn takes out: a fit stands where those leave its
    // samples as they were, and is made again otherwise.
    auto replayHeld = [&](PointFit* const* done, int count) {
        const int32_t filters = int32_t(context->bands[0].filterCount);
        OpenMeasurement out[4];
        bool listed[4] = {};
        int outCount = 0;
        for (int i = 0; i < count; ++i) {
            PointFit& fit = *done[i];
            for (int j = 0; j < i; ++j)
                if (listed[j] && done[j]->track != fit.track &&
                    fit.open.start < done[j]->open.end && fit.open.end > done[j]->open.start) {
                    out[outCount++] = {done[j]->track, done[j]->frame, done[j]->open.start,
                                       done[j]->open.end};
                    listed[j] = false;
                }
            if (i > 0) CompleteOverlapping(context, *fit.track, fit.open);
            const int32_t filter = fit.estimate.filterCode - filters;
            bool stands = true;
            for (int r = 0; r < outCount && stands; ++r)
                stands = filter >= 0 && filter < filters &&
                         CompletionMisses(out[r], filter, fit.estimate.windowStart,
                                          fit.estimate.windowEnd);
            if (stands) {
                FinishPointFit(fit);
            } else {
                PreparePointFit(context, *fit.track, fit.k, &fit);
                RunPointFit(context, &fit);
            }
            listed[i] = list(fit.track, fit.frame, fit.open);
        }
    };
    // Fits held along one track run as the pairs they would have made, which
    // leaves at most the last one held.
    auto releasePairs = [&] {
        if (heldCount < 2) return;
        if (replay) {
            TakeOutCompleted(context);
            FitPartialPhaseAndAmplitudeShiftedPair(context->bands[0], &held[0]->estimate,
                                                   held[0]->frame, &held[1]->estimate,
                                                   held[1]->frame, true);
            replayHeld(held, 2);
            // The third, not yet walked, has the first two taken out at its
            // turn, before its walk.
            if (heldCount == 3) CompleteOverlapping(context, *held[2]->track, held[2]->open);
            held[0] = held[2];
            heldCount -= 2;
            replay = false;
            return;
        }
        TakeOutCompleted(context);
        FitPartialPhaseAndAmplitudeShiftedPair(context->bands[0], &held[0]->estimate,
                                               held[0]->frame, &held[1]->estimate, held[1]->frame,
                                               true);
        finish(*held[0]);
        finish(*held[1]);
        held[0] = held[2];
        heldCount -= 2;
    };
    auto release = [&] {
        releasePairs();
        if (heldCount == 0) return;
        RunPointFit(context, held[0]);
        list(held[0]->track, held[0]->frame, held[0]->open);
        heldCount = 0;
    };
    // The held fits are the last three made at most, so the slot of the
    // fit made four fits ago is free.
    uint32_t made = 0;

    uint32_t cursor = 0;
    while (cursor < count) {
        const uint32_t entry = s.measureList[cursor];
        const size_t at = entry & kPackedEntryMask;
        TrackPoint* point = index.points[at];
        PitchTrack* track = index.tracks[at];
        if (!point || !track || !track->points || (point->flags & kPointMeasured)) {
            ++cursor;
            continue;
        }
        if (OutsideMeasuredRange(*point)) {
            ClearMeasurement(point);
            point->flags |= kPointMeasured;
            ++cursor;
            continue;
        }
        // Measure the track forward from its segment start up to this point.
        const int32_t first = std::max(0, coreStart - track->start);
        const int32_t k = int32_t(point - track->points);
        if (k < first || k >= int32_t(track->count)) {
            ++cursor;
            continue;
        }
        int32_t next = k;
        while (next > first && !(track->points[next].flags & kPointOnset) &&
               !(track->points[next - 1].flags & kPointMeasured))
            --next;
        TrackPoint& measured = track->points[next];
        const int32_t frame = track->start + next;
        // The segment may climb out of the analysis range before it reaches
        // the point: such a point is passed over as the point itself would be.
        if (OutsideMeasuredRange(measured)) {
            ClearMeasurement(&measured);
            measured.flags |= kPointMeasured;
            continue;
        }
        const WindowRange window = OpenWindow(context, *track, frame);
        measured.flags |= kPointMeasured;
        if (measured.flags & kPointFinalised) {
            release();
            CompleteOverlapping(context, *track, window);
            list(track, frame, window);
            continue;
        }
        PointFit& fit = fits[made++ % 4];
        PreparePointFit(context, *track, next, &fit);
        fit.open = window;
        // Whatever is taken out before this fit must leave the held fits'
        // samples as they are, and the list must have room for them all then,
        // as it had at their turns.
        auto leavesHeld = [&] {
            if (!AnyOverlapping(s, *track, window)) return true;
            if (s.openCount + uint32_t(heldCount) > s.listCapacity) return false;
            for (int i = 0; i < heldCount; ++i)
                if (!LeavesHeldSamples(context, s, *track, window, *held[i])) return false;
            return true;
        };
        // The fit joins the held ones where what is taken out before it now
        // leaves their samples as they are.  Held fits along this track are
        // never taken out before it; another track's held fit whose window
        // overlaps its own is, if listed, after all else taken out at its
        // turn, so from then on the held fits replay their turns and nothing
        // else may be taken out before the last one.
        auto joins = [&] {
            if (heldCount == 0 || !g_holdFits) return false;
            if (!FollowsOnTrack(*held[heldCount - 1], fit) && !Shifted(*held[0], fit)) return false;
            if (replay) return !AnyOverlapping(s, *track, window);
            if (!leavesHeld()) return false;
            for (int i = 0; i < heldCount; ++i)
                if (held[i]->track != track && window.start < held[i]->open.end &&
                    window.end > held[i]->open.start)
                    replay = true;
            return true;
        };
        if (joins()) {
            CompleteOverlapping(context, *track, window);
            if (heldCount < 3) {
                held[heldCount++] = &fit;
                continue;
            }
            PointFit* const four[4] = {held[0], held[1], held[2], &fit};
            PartialEstimate* const estimates[4] = {&four[0]->estimate, &four[1]->estimate,
                                                   &four[2]->estimate, &four[3]->estimate};
            const int32_t frames[4] = {four[0]->frame, four[1]->frame, four[2]->frame,
                                       four[3]->frame};
            TakeOutCompleted(context);
            FitPartialPhaseAndAmplitudeShiftedQuad(context->bands[0], estimates, frames, true);
            if (replay) {
                replayHeld(four, 4);
            } else {
                for (const PointFit* done : four) finish(*done);
            }
            heldCount = 0;
            replay = false;
            continue;
        }
        releasePairs();
        PointFit* const single = heldCount ? held[0] : nullptr;
        const bool sameFrame = single && ShareWalks(*single, fit);
        const bool shifted = single && !sameFrame &&
                             (FollowsOnTrack(*single, fit) || ShiftedOnOtherTrack(*single, fit));
        // The fit may still join the held one past other tracks' partials
        // taken out first, where none of them reaches the held fit's
        // samples; the held fit is listed after them as it would have been,
        // so it needs room then too.
        if (!(sameFrame || shifted) || !leavesHeld()) {
            release();
            CompleteOverlapping(context, *track, window);
            held[0] = &fit;
            heldCount = 1;
            if (!g_holdFits) release();
            continue;
        }
        CompleteOverlapping(context, *track, window);
        TakeOutCompleted(context);
        if (sameFrame)
            FitPartialPhaseAndAmplitudePair(context->bands[0], &single->estimate, &fit.estimate,
                                            frame, true);
        else
            FitPartialPhaseAndAmplitudeShiftedPair(context->bands[0], &single->estimate,
                                                   single->frame, &fit.estimate, frame, true);
        FinishPointFit(*single);
        // Only another track's listed point is taken out before this fit:
        // the fit stands where that leaves its samples as they are, and is
        // made again otherwise.
        const bool listed = list(single->track, single->frame, single->open);
        const OpenMeasurement was{single->track, single->frame, single->open.start,
                                  single->open.end};
        heldCount = 0;
        if (listed && was.track != track && window.start < was.windowEnd &&
            window.end > was.windowStart) {
            CompleteOverlapping(context, *track, window);
            const int32_t filter = fit.estimate.filterCode - int32_t(context->bands[0].filterCount);
            if (filter >= 0 && filter < int32_t(context->bands[0].filterCount) &&
                CompletionMisses(was, filter, fit.estimate.windowStart, fit.estimate.windowEnd)) {
                FinishPointFit(fit);
            } else {
                PreparePointFit(context, *track, next, &fit);
                RunPointFit(context, &fit);
            }
        } else {
            FinishPointFit(fit);
        }
        list(track, frame, window);
    }
    release();
    for (uint32_t i = 0; i < s.openCount; ++i) Complete(s.openList[i]);
    s.openCount = 0;
    TakeOutCompleted(context);
}
