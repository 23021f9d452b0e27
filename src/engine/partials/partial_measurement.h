// Partial measurement: a partial (a sinusoid of slowly changing frequency) is
// measured on the band signals of a job by fitting a chirped sine to the
// samples around a frame.  The fit finds the phase from four quadrature error
// sums and the amplitude from a parabola of the squared error; a search over
// trial frequencies keeps the one that explains the most signal energy.
//
// Units: frequencies in Hz; positions are samples of the job buffer (frame f
// starts at f x hop), sample rate and hop those of the run (analysis_setup.h);
// amplitudes and energies in 16-bit sample units; phases in radians [0, 2 pi).
//
// Threads: the analysis worker that owns the band signals; nothing here takes
// a lock or allocates, but for the one-time making of the fit's paired sine
// table at its first use in the process, the growth of the calling thread's
// fit arrays: the samples made ahead of the sample loops, to the longest
// window it has fitted, and the window weights of up to 128 window
// geometries of each of the fit's two walks (the last four of each of 32
// sets), kept from fit to fit and from run to run; and the searches kept
// for the next job (BeginKeptSearches), handed from job to job under their
// own mutex.  The windows of the run set-up and g_sineTable are read-only
// while a run is in progress, and each window is the Hann window of its
// length: the kept weights know a window by its address and length.
#pragma once

#include <cstdint>

struct ChannelBandSignals;

constexpr float kPhaseToMeasure = -999999.0f;  // PartialEstimate::phase not measured yet
constexpr int32_t kChooseFilter = -999999;     // filter code chosen from the frequency
constexpr int32_t kRawSamples = -1;            // filter code of the raw job samples
constexpr int kPartialPathFrames = 32;
// The largest phase kept: the single-precision value just below 2 pi.
constexpr float kMaxPhase = 6.283185207179586f;

// One measurement.
struct PartialEstimate {
    float frequency;   // Hz
    float phase;       // radians [0, 2 pi); kPhaseToMeasure = still to be measured
    double energy;     // explained energy; 0 = nothing explained
    double amplitude;  // 0 .. 32767
    uint32_t word;     // cleared by each evaluation
    int16_t balance;
    // One per frame of the window from its first frame.  MeasurePartial reads
    // the frequency path here (Hz, 0 = no value); the evaluation reads the
    // chirp of each frame (radians per sample per sample, 0 = none).
    double values[kPartialPathFrames];
    int32_t windowStart;  // samples of the job buffer
    int32_t windowEnd;
    // kRawSamples, 0 .. F-1 the decimated and F .. 2F-1 the full-rate signal of
    // a filter (F = g_resamplingFilterCount), or kChooseFilter.
    int32_t filterCode;
};

struct WindowRange {
    int32_t start;
    int32_t end;
};

// Analysis window length in samples for a frequency over `periods` periods (0
// means 28), between 25 ms and a longest duration that falls from 150 ms below
// 65 Hz to 80 ms from 350 Hz.  0 for a frequency that is not positive.
uint32_t WindowSamplesForFrequency(float frequency, uint32_t periods);
// The window around position: it starts a whole number of frames before the
// position (not before lowerBound) and is cut at the end of the job buffer.
WindowRange WindowSampleRange(int32_t position, int32_t lowerBound, float frequency,
                              uint32_t periods);
// First frame = start / hop and last frame = ceil(end / hop) of the window at
// frame x hop.
WindowRange WindowFrameRange(int32_t frame, int32_t lowerBound, float frequency, uint32_t periods);

// The band filter for a frequency: from the highest filter down to filter 1,
// the first whose measured upper edge minus 40 Hz lies above it; else 0.
int32_t ChooseBandFilter(float frequency);

// Searches [lowHz, highHz] for the frequency that explains the most energy at
// frame, steering each trial along the frequency path in estimate->values and
// halving the interval until it is at most 0.9 x minimumStep.  With
// extensionSteps > 1 the first step may move the interval outwards while the
// energy keeps rising that way.  Leaves the best evaluation in the estimate.
// Returns 0 when the search narrowed from both sides (a maximum inside), +1
// when only from below, -1 otherwise; 0 with nothing explained when the first
// probes' amplitudes stay below 0.8 x referenceAmplitude.
int32_t MeasurePartial(const ChannelBandSignals& bands, PartialEstimate* estimate, int32_t frame,
                       float lowHz, float highHz, float minimumStep, int32_t extensionSteps,
                       uint32_t periods, double referenceAmplitude, float windowFrequency);
// The searches of a job's look-ahead frames are kept for the next job, which
// searches the same frames again as its first core frames: between
// BeginKeptSearches and HandOnKeptSearches on a thread, MeasurePartial keeps
// each search with a window frequency at frames O + B .. O + B + A - 1 with
// the band samples it read, and gives back the outcome of a search at frames
// O .. O + A - 1 that the previous job kept with the same arguments, path,
// range and samples (to the bit), in the same run set-up.  The hand-over
// must come before the job's partials are published: the next job begins
// after it has waited for them, and only a job numbered one more takes the
// searches.  Each end takes the hand-over's mutex once; the kept searches
// grow to the most a job has kept.
void BeginKeptSearches(uint32_t jobNumber);
void HandOnKeptSearches(uint32_t jobNumber);
// Measures phase, amplitude and energy at the estimate's frequency over the
// window of bandFrequency (the estimate's frequency when 0) around frame; the
// phase is referred to the centre of the frame.  Resolves kChooseFilter.
void EvaluatePartialAt(const ChannelBandSignals& bands, PartialEstimate* estimate, int32_t frame,
                       uint32_t periods, float bandFrequency);
// EvaluatePartialAt on two estimates, to the same bits; where they share a
// window (one band frequency) their sample walks run side by side.
void EvaluatePartialPairAt(const ChannelBandSignals& bands, PartialEstimate* a,
                           PartialEstimate* b, int32_t frame, uint32_t periods,
                           float bandFrequency);
// The fit over the estimate's own window: the phase (when still to be
// measured) at the window start and the amplitude.  fullRate moves a decimated
// filter code to its full-rate signal.  1.0 when energy was explained, else 0.0
// with amplitude 0.
double FitPartialPhaseAndAmplitude(const ChannelBandSignals& bands, PartialEstimate* estimate,
                                   int32_t frame, bool fullRate);

// S1..S4 = sum w (x -+ 16 sin/cos phi)^2 over the short window centred on
// frame, with phi walking from initialPhase at the band sample of start.
struct QuadratureResult {
    double sums[4];
};
QuadratureResult QuadratureSums(const ChannelBandSignals& bands, int32_t start, int32_t end,
                                float frequency, double initialPhase, const double* chirps,
                                int32_t filterCode, int32_t frame);
// E(A) = a A^2 + b A + c: the windowed squared error of x - A sin(phi) over all
// band samples of [start, end), and E0 = sum w x^2; multiplied by the
// decimation.
struct ErrorParabola {
    double e0;
    double a;
    double b;
    double c;
};
ErrorParabola AmplitudeErrorParabola(const ChannelBandSignals& bands, int32_t start, int32_t end,
                                     double phase, float frequency, const double* chirps,
                                     int32_t frame, int32_t filterCode);

// FitPartialPhaseAndAmplitude on two estimates, to the same bits as one call
// after the other on the same band signals; where both phases are still to be
// measured over one window and filter, their sample walks run side by side.
void FitPartialPhaseAndAmplitudePair(const ChannelBandSignals& bands, PartialEstimate* a,
                                     PartialEstimate* b, int32_t frame, bool fullRate);
// The same for two estimates whose windows lie a whole number of frames
// apart, either one first: where both walks are one walk moved on (same
// length and window, both phases still to be measured) they run side by
// side, on one filter's signal or on two.
void FitPartialPhaseAndAmplitudeShiftedPair(const ChannelBandSignals& bands, PartialEstimate* a,
                                            int32_t frameA, PartialEstimate* b, int32_t frameB,
                                            bool fullRate);
// The same for four estimates, each window a whole number of frames on from
// the one before: where all four walks are one walk moved on they run side by
// side, else the first two and the last two as pairs.
void FitPartialPhaseAndAmplitudeShiftedQuad(const ChannelBandSignals& bands,
                                            PartialEstimate* const estimates[4],
                                            const int32_t frames[4], bool fullRate);
