// Harmonic measurement along a job's pitch tracks: amplitude and phase of the
// harmonic each point stands for, fitted on the job's band signals.  The
// loudest points go first (the quiet ones by harmonic number), each track is
// measured forward from a segment start so that phase carries from frame to
// frame, and a finished measurement is subtracted from the band signals only
// once another track's window is about to overlap it.
//
// Threads: the analysis worker that owns the context; takes no lock.
#pragma once

#include <cstdint>

struct AnalysisContext;
struct ChannelBandSignals;
struct OpenMeasurement;

// Lowest amplitude a completed measurement takes out of the band signals.
constexpr double kSubtractMinimumAmplitude = 16.0;
// The least amplitude a completed measurement can take out of any band:
// below it, times any gain of the filters, it stays under the minimum above.
double LeastSubtractedAmplitude(const ChannelBandSignals& bands);
// Whether taking out `open`'s partial leaves the first channel's full-rate
// signal of band filter `filter` as it is over the samples [first, end).
// SubtractionMisses for the open measurement's point.
bool CompletionMisses(const OpenMeasurement& open, int32_t filter, int32_t first, int32_t end);
// Where a point lies beyond this, or outside the analysis range, it is not
// measured.
constexpr float kMeasureHighestHz = 16000.0f;

// Measures every point of the frame index from the core start to the end of
// the tracked tail once (after the sort keys, onsets and the index are set):
// writes levels, phases (radians at the start of the point's frame, [0, 2 pi);
// -1 when the point stays unmeasured), measureCount and flag kPointMeasured.
void MeasureTrackHarmonics(AnalysisContext* context);

// Orders packed index entries by their point's sort key (the cost field),
// largest first; equal keys by the packed entry, so that every run measures
// in the same order.
void SortPointsByKey(AnalysisContext* context, uint32_t* entries, uint32_t count);

namespace engine::testing {
// Off: every harmonic fit runs at its turn rather than held back to run beside
// the next (the results are the same).
void HoldTrackFits(bool hold);
}  // namespace engine::testing
