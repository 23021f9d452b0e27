// Analysis set-up: a track's hop size, frame period and frequency range from
// the sample rate of its audio; the run-wide geometry, windows, band table and
// band resampling filters made at each run start; the level tables made once.
//
// The engine-wide values below are written by the set-up on the user-interface
// or wave-data thread before the workers start, and only read during a run.
#pragma once

#include <cstdint>

// ---- Per-run values -------------------------------------------------------

extern float g_analysisLowHz;     // lowest analysis frequency (20.6 Hz)
extern float g_analysisHighHz;    // min(rate/2, 24000); 22050 for an invalid track
extern uint32_t g_blockFrames;    // B: frames of a job's core, a power of two
extern uint32_t g_overlapFrames;  // O: frames added on each side; always B
extern uint32_t g_jobSamples;     // hop * (B + 2 O)
extern uint32_t g_fftSize;        // N
extern float g_fftBinHz;          // (rate/2) / N
extern float g_minF0;             // lowest candidate fundamental
extern float g_maxF0;             // highest candidate fundamental (4300 Hz)
extern uint32_t g_framesPerSpectrum;
extern uint32_t g_spectrumCacheSlots;
extern double* g_wideHannWindow;  // AllocVector; g_wideHannWindowLength samples
extern uint32_t g_wideHannWindowLength;
constexpr int kShortHannWindowCount = 20;  // 10, 20, ... 200 ms
extern double* g_shortHannWindows[kShortHannWindowCount];
extern uint32_t g_shortHannWindowLengths[kShortHannWindowCount];
extern int32_t g_displayLowHz;  // track view's lowest pitch-scale frequency; -1 = track's lowHz
extern int32_t g_pitchEditLowHz;
extern int32_t g_pitchEditHighHz;
extern float g_viewPixelsPerSecond;  // track view scale at zoom 1

// One row of the band table; a row with id 0 ends it.
struct AnalysisBand {
    uint8_t id;
    float startHz;
    float endHz;
    float bins;
};
constexpr float kAnalysisBandBinHz = 43.06640625f;  // 44100 / 1024 at every rate
constexpr int kMaxAnalysisBands = 16;
extern AnalysisBand g_analysisBands[kMaxAnalysisBands];

// One row of the constant resampling band table; decimation 0 ends it.
struct ResamplingBand {
    float lowHz;
    float highHz;
    uint32_t decimation;
};
constexpr int kResamplingBandCount = 9;
extern const ResamplingBand g_resamplingBands[kResamplingBandCount + 1];

// A band signal's sampling: decimated (entry 0) and full rate (entry 1).
struct ResamplingRate {
    float rate;           // sample rate / d
    uint32_t decimation;  // d
    uint32_t hop;         // hop / d
    uint32_t span;        // (uint)(256 / d)
    uint32_t jobSamples;  // g_jobSamples / d
};

// One band resampling filter per row of g_resamplingBands.
struct ResamplingFilter {
    float measuredLowHz;  // band edges found on the frequency response
    float measuredHighHz;
    float designedLowHz;  // the row's edges
    float designedHighHz;
    ResamplingRate rates[2];
    // 512 complex values (1024 doubles, AllocVector): bins 0 .. 256 hold the
    // 512-point transform of the zero-padded 257-tap kernel, the rest 0.
    double* response;
};
constexpr uint32_t kFilterResponseBins = 512;
constexpr int kKernelTaps = 257;
extern ResamplingFilter g_resamplingFilters[kResamplingBandCount];
extern uint32_t g_resamplingFilterCount;

// ---- The run's sampling and frame counts ------------------------------------
// Copied from the current track, or derived from it, by SetupAnalysisRun
// before any worker starts; the workers and every later stage only read them,
// so that two workers never race on them.

extern float g_runSampleRate;     // Hz, the current track's rate (44100 when 0)
extern uint32_t g_runHopSamples;  // samples per frame
extern double g_runSecondsPerFrame;
// Frames a job's stages look past its core: the 90 ms context plus the frames
// the lowest analysis frequency's window reaches back from frame 64.
extern uint32_t g_contextLookAheadFrames;
extern uint32_t g_frames50ms;            // FramesForSeconds(0.05)
extern uint32_t g_trackingTailFrames;    // frames tracked past the core end
extern uint32_t g_spectrumMarginFrames;  // spectra computed around the block
extern uint32_t g_peakMarginFrames;
extern uint32_t g_lookAheadFrames;  // frames after the block that get partials

// An engine duration as a frame count of the run:
// max(1, trunc(seconds / g_runSecondsPerFrame + 0.5)); 1 before any set-up.
uint32_t FramesForSeconds(double seconds);

// ---- Level tables (built once, never freed) --------------------------------

constexpr int kLoudnessLevels = 91;        // rows: 90 dB down to 0 dB
constexpr int kLoudnessRowLength = 15000;  // entry j - 20 for j = 20 .. 14999 Hz
extern float* g_equalLoudnessGain;         // kLoudnessLevels rows
constexpr int kLevelToDbEntries = 32768;
extern float* g_levelToDb;
// Indexed by (uint)(-dB * 128 + 0.5001) clamped to kDbToLevelMaxIndex.
constexpr int kDbToLevelMaxIndex = 23040;
extern float* g_dbToLevel;

// ---- Operations ------------------------------------------------------------

// track < 0 means g_currentTrack.  Fixes the track's hop, frame period,
// frequency range and the block geometry.  No result.
void SetTrackAnalysisParameters(int32_t track);
// Resets the analysis range and the pitch-edit limits (track < 0: current).
void SetDefaultAnalysisRange(int32_t track);
// The run set-up of the current track (windows, FFT size, job geometry,
// frame counts, FFT plans, filter bank, band table, the spectrum windows).
// False when memory runs out; no run then starts.
bool SetupAnalysisRun();
// Frees the filters' responses and forgets the design, so the next run
// redesigns the bank (end of a run).
void ReleaseResamplingFilters();
// False when a frequency response cannot be allocated.
bool DesignResamplingFilters();
bool DesignBandFilter(ResamplingFilter* filter, double* kernel, double* work, double* padded);
// kernel and work hold kKernelTaps doubles.
void MakeSincBandKernel(double* kernel, double* work, float rate, float highHz, float lowHz);
// The equal-loudness gain and level conversion tables; once at start-up.
void BuildLoudnessTables();
