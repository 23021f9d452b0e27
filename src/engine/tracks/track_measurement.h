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

// Lowest amplitude a completed measurement takes out of the band signals.
constexpr double kSubtractMinimumAmplitude = 16.0;
// The least amplitude a completed measurement can take out of any band:
// below it, times any gain of the filters, it stays under the minimum above.
double LeastSubtractedAmplitude(const ChannelBandSignals& bands);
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
