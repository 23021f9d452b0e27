// Band signals of a job: for every resampling filter of the run (analysis
// setup) a decimated and a full-rate band-limited copy of the job's samples,
// made once per job by fast convolution; the partial measurement runs on them,
// and measured partials are subtracted from them so that later measurements in
// overlapping windows do not find them again.
//
// Units: sample positions of the job buffer at the full rate; band samples of
// a filter's variant count at rate / d.  Values in 16-bit sample units.
//
// Threads: the analysis worker that owns the context; the filter bank is
// read-only during a run.
#pragma once

#include <cstdint>

#include "engine/analysis_setup.h"

struct AnalysisContext;
struct PitchTrack;

// One per analysis channel, in the AnalysisContext.  A filter code addresses
// the signals: -1 the raw samples, 0 .. F-1 the decimated signal of filter c,
// F .. 2F-1 the full-rate signal of filter c - F (F = filterCount).
struct ChannelBandSignals {
    float* raw;            // rawLength samples; the context's sample array (not owned)
    uint32_t rawLength;    // g_jobSamples
    uint32_t filterCount;  // F of the run
    // Filter s: rates[0].jobSamples and rates[1].jobSamples floats, inside
    // storage (owned; one allocation for all of them).
    float* decimated[kResamplingBandCount];
    float* fullRate[kResamplingBandCount];
    float* storage;
};

// One band signal and its sampling: band samples first .. end - 1 cover the
// full-rate range asked for.
struct BandView {
    float* signal;        // null when the code names no signal
    uint32_t length;      // samples of signal; reads outside read 0
    float rate;           // Hz
    uint32_t decimation;  // d: a power of two 1 .. 256
    uint32_t hop;         // hop / d
    int32_t first;        // start / d
    int32_t end;          // end / d
    int32_t filterCode;   // the code after the automatic choice
};

// Allocates the band signals of the run (filter bank and job size of the
// last SetupAnalysisRun) over the raw sample array.  False when memory runs
// out, with nothing allocated.
bool AllocBandSignals(ChannelBandSignals* bands, float* raw);
void FreeBandSignals(ChannelBandSignals* bands);

// One channel's resampled stretch that a job hands to the next: its band
// signals where the next job's range overlaps its own, copied before anything
// subtracts from them, with the inputs of the pieces they were made from so
// that the next job takes over only what it would make to the bit itself.
// Positions count job samples of the job that made it.
struct BandHandOver {
    int64_t origin;       // run sample of the job's sample 0
    int64_t pieceFirst;   // job sample of the first kept piece
    uint32_t pieceCount;  // kept pieces (256 samples apart); 0: nothing kept
    uint32_t filterCount;
    int64_t outputFirst;  // full-rate job samples [outputFirst, outputEnd) of
    int64_t outputEnd;    // every signal, each at its own decimation
    // pieceCount x 256 inputs as read, then per filter the decimated and the
    // full-rate outputs; one allocation of `capacity` floats.
    float* storage;
    size_t capacity;
};

// Fills every band signal of every analysis channel from the raw samples over
// the range the block's measurements can reach; the rest is zero.  Uses the
// context's three 512-point work arrays.  With `previous` (one per analysis
// channel, from the job before) the samples it holds of pieces this job reads
// alike are copied instead of made again.
void BuildBandSignals(AnalysisContext* context, const BandHandOver* previous = nullptr);

// Keeps the stretch of a channel's band signals (as BuildBandSignals left
// them) that the job after it resamples too; `origin` is the run sample of
// the job's sample 0.  Reuses the hand-over's storage when it is large enough.
// False when memory runs out, with nothing kept.
bool KeepBandHandOver(const ChannelBandSignals& bands, int64_t origin, BandHandOver* handOver);
void FreeBandHandOver(BandHandOver* handOver);

// kChooseFilter chooses the filter from the frequency (ChooseBandFilter).
BandView BandSignalView(const ChannelBandSignals& bands, int32_t start, int32_t end,
                        int32_t filterCode, float frequency);

// The gain of a filter's response at a frequency, interpolated between the
// 512-point bins around it.
double FilterGainAt(const ResamplingFilter& filter, float frequency);

// Removes the measured partial of the track's point at frame from the
// full-rate band signal of every filter whose designed band holds it, as a
// triangular fade over two frames centred on the frame's start; outside the
// measured band the amplitude is scaled by the filter's gain there.  The
// decimated signals are left as they are: only the harmonic measurement
// subtracts, it reads the full-rate signals alone, and nothing reads the
// job's band signals after it, so a subtraction there would never be seen.  selector 0 takes the
// point's frequency, levelA and phaseA; 1 levelB and phaseB.  Nothing happens
// when the track has no point at the frame, its frequency is 0, or the
// amplitude is below minimumAmplitude.
void SubtractMeasuredPartial(AnalysisContext* context, const PitchTrack& track, int32_t frame,
                             int32_t selector, double minimumAmplitude);
// A track's point at a frame, whose partial is to be taken out.
struct MeasuredPartial {
    const PitchTrack* track;
    int32_t frame;
};
// SubtractMeasuredPartial for each partial in turn, with the bits of the
// calls one by one.
void SubtractMeasuredPartials(AnalysisContext* context, const MeasuredPartial* partials, int count,
                              int32_t selector, double minimumAmplitude);
// Whether SubtractMeasuredPartial at the frame surely leaves the first
// channel's full-rate signal of filter `filter` as it is over the samples
// [first, end): leaning safe, a filter it might reach counts as reached.
bool SubtractionMisses(const PitchTrack& track, int32_t frame, int32_t filter, int64_t first,
                       int64_t end);
