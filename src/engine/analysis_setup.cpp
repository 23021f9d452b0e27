/*
 * Turns a track's sample rate and the chosen frequency range into the sizes, windows, bands,
 * filters and lookup tables that the analysis reads. Control passes in two steps:
 * SetTrackAnalysisParameters derives hop, block and overlap from the rate, then SetupAnalysisRun
 * takes them as given and fails while hop or block is still zero. SetupAnalysisRun works in
 * dependency order: run rate and hop, windows, transform size and job length, frame counts, and
 * then the filters, whose sizes divide the job length. The filter bank is kept between runs while
 * rate, hop and block size stay the same, whereas the Hann windows are rebuilt for every run. The
 * loudness tables depend on no track and are built once.
 */
#include "engine/analysis_setup.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "devices/audio_state.h"
#include "engine/partials/partial_measurement.h"
#include "engine/spectra/spectra.h"
#include "engine/vector_kit.h"
#include "model/globals.h"

// Owner of the set-up values (see analysis_setup.h): written by the set-up on
// the user-interface or wave-data thread while no worker runs; read-only to
// the workers.
float g_analysisLowHz = 20.6f;
float g_analysisHighHz = 22050.0f;
uint32_t g_blockFrames = 0;
uint32_t g_overlapFrames = 0;
uint32_t g_jobSamples = 0;
uint32_t g_fftSize = 0;
float g_fftBinHz = 0;
float g_minF0 = 27.0f;
float g_maxF0 = 4300.0f;
uint32_t g_framesPerSpectrum = 0;
uint32_t g_spectrumCacheSlots = 0;
double* g_wideHannWindow = nullptr;
uint32_t g_wideHannWindowLength = 0;
double* g_shortHannWindows[kShortHannWindowCount] = {};
uint32_t g_shortHannWindowLengths[kShortHannWindowCount] = {};
int32_t g_displayLowHz = 20;
int32_t g_pitchEditLowHz = 21;
int32_t g_pitchEditHighHz = 4186;
float g_viewPixelsPerSecond = 32.0f;
AnalysisBand g_analysisBands[kMaxAnalysisBands] = {};
ResamplingFilter g_resamplingFilters[kResamplingBandCount] = {};
uint32_t g_resamplingFilterCount = 0;
float g_runSampleRate = 44100.0f;
uint32_t g_runHopSamples = 0;
double g_runSecondsPerFrame = 0;
uint32_t g_contextLookAheadFrames = 0;
uint32_t g_frames50ms = 0;
uint32_t g_trackingTailFrames = 0;
uint32_t g_spectrumMarginFrames = 0;
uint32_t g_peakMarginFrames = 0;
uint32_t g_lookAheadFrames = 0;
float* g_equalLoudnessGain = nullptr;
float* g_levelToDb = nullptr;
float* g_dbToLevel = nullptr;

// Low edge, high edge and decimation, from the highest band down; neighbouring bands overlap. At
// 44100 Hz no upper edge lies above half the decimated rate: 11025 Hz with decimation 2 is exactly
// at it. The design loop stops at decimation 0, so the closing row must stay last.
const ResamplingBand g_resamplingBands[kResamplingBandCount + 1] = {
    {9825.0f, 22050.0f, 1}, {4312.5f, 11025.0f, 2}, {1806.0f, 5512.5f, 4}, {678.125f, 3000.0f, 4},
    {300.0f, 1800.0f, 8},   {150.0f, 1378.125f, 8}, {50.0f, 850.125f, 8},  {20.0f, 589.0625f, 8},
    {0.0f, 459.0625f, 8},   {0.0f, 0.0f, 0},
};

namespace {

constexpr float kDefaultLowHz = 20.6f;
constexpr uint32_t kDefaultRate = 44100;

// The design the filter bank was made for; rate 0 = none (next run redesigns).
struct FilterDesign {
    uint32_t rate = 0;
    uint32_t hop = 0;
    uint32_t blockFrames = 0;
};
FilterDesign g_filterDesign;
// Makes the first SetTrackAnalysisParameters call load the default range even for a track that
// already has frames; later calls reset the range only for an empty track.
bool g_rangeInitialised = false;

// The largest of 4, 8, ... 32768 not above limit; 2 when none is.
uint32_t PowerOfTwoUpTo(uint32_t limit) {
    uint32_t result = 2;
    for (uint32_t e = 4; e <= 32768; e *= 2) {
        if (e > limit) break;
        result = e;
    }
    return result;
}

// Rounds up, while PowerOfTwoUpTo rounds down: 43 gives 64, an exact power is returned as it is,
// and 0 and 1 both give 1.
uint32_t SmallestPowerOfTwoFrom(uint32_t value) {
    uint32_t result = 1;
    while (result < value) result *= 2;
    return result;
}

// A negative index stands for the current track, which may itself be out of range, so callers must
// be ready for null.
TrackRecord* TrackAt(int32_t track) {
    if (track < 0) track = g_currentTrack;
    if (track < 0 || track >= kMaxTracks) return nullptr;
    return &g_tracks[track];
}

// The rate the track is analysed at: a track without a rate counts as 44100.
uint32_t AnalysisRate(const TrackRecord& record) {
    return record.waveFormat.nSamplesPerSec ? record.waveFormat.nSamplesPerSec : kDefaultRate;
}

// Coefficients of a quadratic in the level L: a + b * L + c * L * L. The 1000 Hz row is 0, 1, 0
// and so returns L itself, which makes 1000 Hz the reference with gain 1.
struct LoudnessRow {
    uint16_t hz;
    float a, b, c;
};
// The frequencies must ascend strictly: BuildLoudnessTables walks the rows forwards and divides by
// the distance between neighbours.
constexpr LoudnessRow kEqualLoudnessRows[43] = {
    {20, -217.2f, 3.669f, -0.00927f},   {25, -167.2f, 3.145f, -0.00782f},
    {30, -135.7f, 2.801f, -0.00677f},   {35, -113.2f, 2.538f, -0.00589f},
    {40, -96.3f, 2.326f, -0.00514f},    {45, -83.2f, 2.155f, -0.00454f},
    {50, -73.0f, 2.021f, -0.00408f},    {55, -65.1f, 1.917f, -0.00371f},
    {60, -58.7f, 1.835f, -0.00343f},    {70, -49.1f, 1.722f, -0.00305f},
    {80, -42.5f, 1.652f, -0.00285f},    {90, -37.4f, 1.603f, -0.00275f},
    {100, -33.5f, 1.570f, -0.00268f},   {120, -27.0f, 1.512f, -0.00260f},
    {140, -22.7f, 1.473f, -0.00255f},   {160, -19.4f, 1.444f, -0.00249f},
    {180, -16.9f, 1.422f, -0.00245f},   {200, -14.7f, 1.404f, -0.00241f},
    {250, -10.8f, 1.362f, -0.00230f},   {300, -8.1f, 1.325f, -0.00218f},
    {350, -6.1f, 1.290f, -0.00204f},    {400, -4.7f, 1.259f, -0.00188f},
    {600, -1.8f, 1.155f, -0.00116f},    {800, -0.5f, 1.064f, -0.00048f},
    {1000, 0.0f, 1.000f, 0.0f},         {1500, 1.4f, 0.944f, 0.00060f},
    {2000, 3.3f, 0.924f, 0.00100f},     {2500, 5.3f, 0.928f, 0.00118f},
    {3000, 6.9f, 0.937f, 0.00120f},     {3500, 7.9f, 0.946f, 0.00113f},
    {4000, 7.9f, 0.954f, 0.00098f},     {4500, 7.1f, 0.963f, 0.00080f},
    {5000, 5.3f, 0.973f, 0.00059f},     {6000, -0.5f, 1.011f, 0.00014f},
    {7000, -7.5f, 1.075f, -0.00035f},   {8000, -13.3f, 1.159f, -0.00089f},
    {9000, -16.5f, 1.242f, -0.00145f},  {10000, -16.8f, 1.314f, -0.00203f},
    {11000, -14.8f, 1.377f, -0.00269f}, {12000, -12.7f, 1.450f, -0.00350f},
    {13000, -13.9f, 1.566f, -0.00454f}, {14000, -22.7f, 1.777f, -0.00591f},
    {15000, -43.0f, 2.146f, -0.00772f},
};

// Windowed-sinc low-pass centred on tap 128, with hz as the cut-off. The taps are divided by their
// sum, so a constant signal passes with gain 1; MakeSincBandKernel relies on this when it inverts
// kernels.
void LowPassKernel(double* taps, double rate, double hz) {
    const double omega = 2.0 * M_PI * hz / rate;
    double sum = 0;
    for (int i = 0; i < kKernelTaps; ++i) {
        if (i == 128) {
            // The limit of sin(omega * x) / x as x goes to 0; the general formula would divide by
            // zero here. The Blackman window is 0.42 + 0.5 + 0.08 = 1 at this tap, so no factor is
            // needed.
            taps[i] = omega;
        } else {
            const double offset = static_cast<double>(i - 128);
            const double blackman = 0.42 - 0.5 * std::cos(2.0 * M_PI * i / 256.0) +
                                    0.08 * std::cos(4.0 * M_PI * i / 256.0);
            taps[i] = std::sin(omega * offset) / offset * blackman;
        }
        sum += taps[i];
    }
    if (sum != 0)
        for (int i = 0; i < kKernelTaps; ++i) taps[i] /= sum;
}

// Clears pointers and lengths together, so that a second call, or a set-up that fails half way,
// leaves no pointer to freed memory.
void FreeWindows() {
    FreeVector(g_wideHannWindow);
    g_wideHannWindow = nullptr;
    g_wideHannWindowLength = 0;
    for (int i = 0; i < kShortHannWindowCount; ++i) {
        FreeVector(g_shortHannWindows[i]);
        g_shortHannWindows[i] = nullptr;
        g_shortHannWindowLengths[i] = 0;
    }
}

double* MakeHann(uint32_t length) {
    double* window = AllocVector(length);
    if (window) HannWindow(window, length);
    return window;
}

// Lays bands end to end from 30 Hz. Each end is recomputed from a whole number of bins, so it can
// differ from the target, and the next band starts at that rounded end, leaving neither gap nor
// overlap.
void BuildAnalysisBands() {
    float start = 30.0f;
    int row = 0;
    float end = 0;
    do {
        float target;
        if (row == 0)
            target = 1500.0f;
        else if (row == 1)
            target = 3200.0f;
        else {
            target = start + 2067.1875f;
            // Written as a negated comparison so that a target of 16000 or more, or one that is
            // not a number, becomes 16000.
            if (!(target < 16000.0f)) target = 16000.0f;
        }
        uint32_t bins = static_cast<uint32_t>((target - start) / kAnalysisBandBinHz + 0.5001f);
        if (bins > 48) bins = 48;
        end = start + static_cast<float>(bins) * kAnalysisBandBinHz;
        g_analysisBands[row] = {static_cast<uint8_t>(row + 4), start, end,
                                static_cast<float>(bins)};
        start = end;
        // The row limit is one short of the array, which keeps room for the zero row that ends the
        // list.
        ++row;
    } while (15956.93359375f > end && row < kMaxAnalysisBands - 1);
    g_analysisBands[row] = {0, 0, 0, 0};
}

// The frame counts of the run, from its sampling (set just before).
void ComputeRunFrameCounts() {
    const uint32_t hop = g_runHopSamples;
    // The window is placed at frame 64 so that its start can lie before its centre without going
    // below sample 0; 64 minus the start in frames is then its reach to one side.
    const WindowRange context =
        WindowSampleRange(static_cast<int32_t>(64 * hop), 0, g_analysisLowHz, 0);
    // Signed 64-bit arithmetic keeps a negative intermediate result negative until the next line
    // turns it into 0; in unsigned arithmetic it would become a huge count.
    const int64_t lookAhead = int64_t(FramesForSeconds(0.09)) - context.start / int64_t(hop) + 64;
    g_contextLookAheadFrames = lookAhead > 0 ? static_cast<uint32_t>(lookAhead) : 0;
    g_frames50ms = FramesForSeconds(0.05);
    g_trackingTailFrames = g_frames50ms + g_contextLookAheadFrames;
    g_spectrumMarginFrames = FramesForSeconds(0.075);
    g_peakMarginFrames = FramesForSeconds(0.0125);
    const uint32_t window = WindowSamplesForFrequency(g_analysisLowHz, 28);
    // Rounds up to whole frames, so a partly covered frame counts in full.
    uint32_t windowFrames = (window + hop - 1) / hop;
    if (windowFrames > 32) windowFrames = 32;
    const uint32_t reach = g_contextLookAheadFrames + windowFrames;
    // The look-ahead may not exceed the overlap, so g_overlapFrames has to be set before this
    // runs.
    g_lookAheadFrames = reach < g_overlapFrames ? reach : g_overlapFrames;
}

}  // namespace

// Rounds to the nearest frame and returns at least 1, also before a run has set
// g_runSecondsPerFrame. With 512 samples per frame at 44100 Hz, 0.05 s is 4.31 frames and gives 4.
// The negated comparisons also catch values that are not numbers, and huge results are held at the
// 32-bit maximum before the cast.
uint32_t FramesForSeconds(double seconds) {
    if (!(g_runSecondsPerFrame > 0)) return 1;
    const double frames = seconds / g_runSecondsPerFrame + 0.5;
    if (!(frames >= 1)) return 1;
    if (frames >= 4294967295.0) return 4294967295u;
    return static_cast<uint32_t>(frames);
}

void SetDefaultAnalysisRange(int32_t track) {
    g_analysisLowHz = kDefaultLowHz;
    const TrackRecord* record = TrackAt(track);
    if (record) {
        const float half = static_cast<float>(AnalysisRate(*record)) / 2;
        // The upper limit is half the rate but at most 24000 Hz: 44100 gives 22050, and 96000
        // gives 24000.
        g_analysisHighHz = half < 24000.0f ? half : 24000.0f;
    } else {
        g_analysisHighHz = 22050.0f;
    }
    g_displayLowHz = 20;
    g_pitchEditLowHz = 21;
    g_pitchEditHighHz = 4186;
}

// Writes the track's hop, range and resolution and the global block and overlap sizes. At 44100 Hz
// and a low limit of 20.6 Hz the hop is 512 samples (11.6 ms), the block 64 frames, the bin width
// 22050 / 1024 = 21.5 Hz and the fine step 22050 / 512 / 64 = 0.67 Hz. Without a valid track only
// the default range may have been set.
void SetTrackAnalysisParameters(int32_t track) {
    if (track < 0) track = g_currentTrack;
    if (!g_rangeInitialised) {
        g_rangeInitialised = true;
        SetDefaultAnalysisRange(track);
    }
    TrackRecord* record = TrackAt(track);
    if (!record) return;
    // An empty track takes the default range again, discarding a range set earlier; a track with
    // frames keeps the current one. The missing rate is filled in here, before the rate is read
    // below.
    if (record->frameCount == 0) {
        if (g_midiDeviceMode || g_pluginSession) {
            record->flags =
                static_cast<uint8_t>((record->flags | kTrackLiveFed) & ~kTrackNoWorkFile);
        } else {
            record->flags = static_cast<uint8_t>(record->flags & ~kTrackLiveFed);
        }
        g_viewPixelsPerSecond = 32.0f;
        SetDefaultAnalysisRange(track);
        if (record->waveFormat.nSamplesPerSec == 0)
            record->waveFormat.nSamplesPerSec = kDefaultRate;
    }
    const float rate = static_cast<float>(AnalysisRate(*record));
    // Largest power of two that fits about 1/64 second: 44100 / 64 = 689, plus 1 is 690, which
    // gives 512.
    const uint32_t hop = PowerOfTwoUpTo(static_cast<uint32_t>(rate / 64) + 1);
    record->hopSamples = record->setupHopSamples = hop;
    record->lowHz = g_analysisLowHz;
    const float secondsPerFrame = static_cast<float>(hop) / rate;
    record->secondsPerFrame = secondsPerFrame;
    record->highHz = g_analysisHighHz < rate / 2 ? g_analysisHighHz : rate / 2;
    const uint32_t m = PowerOfTwoUpTo(static_cast<uint32_t>((rate / 2) / g_analysisLowHz));
    record->binWidthHz = (rate / 2) / static_cast<float>(m);
    // Half a second in frames, rounded: 43 at 44100 Hz, which the next power of two raises to 64.
    // Block and overlap are given the same size.
    int32_t o = static_cast<int32_t>(0.5 / record->secondsPerFrame + 0.5);
    if (o < 1) o = 1;
    g_blockFrames = g_overlapFrames = SmallestPowerOfTwoFrom(static_cast<uint32_t>(o));
    record->fineStepHz = ((rate / 2) / static_cast<float>(hop)) / static_cast<float>(g_blockFrames);
}

// On false, values set before the failing step stay in place, so the globals describe a usable run
// only after true is returned.
bool SetupAnalysisRun() {
    const TrackRecord* record = TrackAt(-1);
    if (!record || record->hopSamples == 0 || g_blockFrames == 0) return false;
    const uint32_t rateHz = AnalysisRate(*record);
    const float rate = static_cast<float>(rateHz);
    const uint32_t hop = record->hopSamples;
    const double secondsPerFrame = record->secondsPerFrame;
    g_runSampleRate = rate;
    g_runHopSamples = hop;
    // Has to precede ComputeRunFrameCounts: FramesForSeconds divides by it and returns 1 while it
    // is 0.
    g_runSecondsPerFrame = secondsPerFrame;

    FreeWindows();
    int32_t wideFrames = static_cast<int32_t>(0.065 / secondsPerFrame + 0.5);
    if (wideFrames < 1) wideFrames = 1;
    // Twice a whole number of hops, hence even: 0.065 s is 6 frames at 44100 Hz, giving 2 * 512 *
    // 6 = 6144 samples.
    g_wideHannWindowLength = 2 * hop * static_cast<uint32_t>(wideFrames);
    g_wideHannWindow = MakeHann(g_wideHannWindowLength);
    if (!g_wideHannWindow) return false;
    for (int i = 0; i < kShortHannWindowCount; ++i) {
        // Half-lengths grow in steps of 5 ms: 441 samples for the first window at 44100 Hz, 882
        // for the second.
        const uint32_t length = static_cast<uint32_t>(2.0 * rate * 0.005 * (i + 1) + 0.5001);
        g_shortHannWindowLengths[i] = length;
        g_shortHannWindows[i] = MakeHann(length);
        if (!g_shortHannWindows[i]) {
            FreeWindows();
            return false;
        }
    }

    g_fftSize = PowerOfTwoUpTo(static_cast<uint32_t>(rate / 15 + 0.5001f));
    // A block with one overlap on either side: 512 * (64 + 2 * 64) = 98304 samples at 44100 Hz.
    // DesignResamplingFilters divides this figure, so it must be set first.
    g_jobSamples = hop * (g_blockFrames + 2 * g_overlapFrames);
    g_fftBinHz = (rate / 2) / static_cast<float>(g_fftSize);
    g_minF0 = g_analysisLowHz / 2 > 27.0f ? g_analysisLowHz / 2 : 27.0f;
    g_maxF0 = 4300.0f;
    // Spectra are a quarter of g_fftSize apart, but never closer than one hop. Both are powers of
    // two, so the division below is exact. At 8000 Hz the hop is 64 and g_fftSize 512, so a
    // spectrum serves 2 frames and 128 frames need 64 slots; at 44100 Hz it serves 1 frame.
    const uint32_t spectrumStep = hop > g_fftSize / 4 ? hop : g_fftSize / 4;
    g_framesPerSpectrum = spectrumStep / hop;
    g_spectrumCacheSlots = (g_blockFrames + g_overlapFrames) / g_framesPerSpectrum;

    ComputeRunFrameCounts();

    // The workers' transforms find their plans made.
    if (!PrepareFftLength(g_fftSize) || !PrepareFftLength(2 * g_fftSize) ||
        !PrepareFftLength(4 * g_fftSize) || !PrepareFftLength(kFilterResponseBins))
        return false;
    if (!DesignResamplingFilters()) return false;
    BuildAnalysisBands();
    return ComputeMultiResolutionSpectra(nullptr, 0, 0);
}

// Builds the band from two low-passes by spectral inversion. Negating a low-pass and adding 1 at
// tap 128 gives a high-pass at lowHz. Added to the low-pass at highHz this is a band-stop, and
// inverting the sum gives the band-pass. With highHz at or above half the rate the first part is
// zero and the high-pass is already the result, so the last inversion is skipped. With lowHz 0 the
// plain low-pass is returned. Work is overwritten whenever lowHz is not 0.
void MakeSincBandKernel(double* kernel, double* work, float rate, float highHz, float lowHz) {
    const bool belowNyquist = highHz < rate / 2;
    if (belowNyquist)
        LowPassKernel(kernel, rate, highHz);
    else
        std::memset(kernel, 0, sizeof(double) * kKernelTaps);
    if (lowHz == 0) return;
    LowPassKernel(work, rate, lowHz);
    for (int i = 0; i < kKernelTaps; ++i) work[i] = -work[i];
    work[128] += 1.0;
    for (int i = 0; i < kKernelTaps; ++i) kernel[i] += work[i];
    if (belowNyquist) {
        for (int i = 0; i < kKernelTaps; ++i) kernel[i] = -kernel[i];
        kernel[128] += 1.0;
    }
}

// Fills the filter's response from its designed edges, then measures which part of the band really
// passes. The response belongs to the filter and is freed by ReleaseResamplingFilters; the other
// three arrays are scratch space of the caller.
bool DesignBandFilter(ResamplingFilter* filter, double* kernel, double* work, double* padded) {
    filter->response = AllocVector(2 * kFilterResponseBins);
    if (!filter->response) return false;
    std::memset(filter->response, 0, sizeof(double) * 2 * kFilterResponseBins);
    const TrackRecord* record = TrackAt(-1);
    const float rate = static_cast<float>(record ? AnalysisRate(*record) : kDefaultRate);
    MakeSincBandKernel(kernel, work, rate, filter->designedHighHz, filter->designedLowHz);
    std::memset(padded, 0, sizeof(double) * kFilterResponseBins);
    std::memcpy(padded, kernel, sizeof(double) * kKernelTaps);
    RealFftToComplex(filter->response, padded, kFilterResponseBins);

    const float high = filter->designedHighHz;
    // The required gain drops for bands with a low upper edge, where a kernel of fixed length
    // gives a less steep response: 0.75 for the 459 Hz band, 0.9 for 850 Hz, and 0.9999 from 1500
    // Hz up.
    double threshold = 0.9999;
    if (high < 500)
        threshold = 0.75;
    else if (high < 600)
        threshold = 0.8;
    else if (high < 1000)
        threshold = 0.9;
    else if (high < 1500)
        threshold = 0.99;
    const double* response = filter->response;
    if (filter->designedLowHz != 0) {
        // Stays at the upper edge if no bin reaches the threshold; the upper search then fails
        // too, and the measured band is empty.
        filter->measuredLowHz = high;
        for (int i = 1; i <= 255; ++i) {
            if (ComplexMagnitude(response + 2 * i) >= threshold) {
                // Index 255 corresponds to half the rate, so a step is 86.5 Hz at 44100 Hz. One
                // step is taken off, which puts the edge just below the first passing bin.
                filter->measuredLowHz = rate * static_cast<float>(i - 1) / 510;
                break;
            }
        }
    }
    // Searched from the top down; without a passing bin the band collapses onto its low edge.
    filter->measuredHighHz = filter->measuredLowHz;
    for (int i = 255; i >= 1; --i) {
        if (ComplexMagnitude(response + 2 * i) >= threshold) {
            filter->measuredHighHz = rate * static_cast<float>(i) / 510;
            break;
        }
    }
    return true;
}

void ReleaseResamplingFilters() {
    // Goes through the whole array and not just the counted filters, because a design that fails
    // part way can leave a response in an entry not yet counted.
    for (uint32_t i = 0; i < kResamplingBandCount; ++i) {
        FreeVector(g_resamplingFilters[i].response);
        g_resamplingFilters[i].response = nullptr;
    }
    g_resamplingFilterCount = 0;
    g_filterDesign = FilterDesign{};
}

// Makes the bank, or keeps the present one if rate, hop and block size are unchanged. The result
// is all or nothing: any failure releases what was made.
bool DesignResamplingFilters() {
    const TrackRecord* record = TrackAt(-1);
    if (!record) return false;
    const uint32_t rateHz = AnalysisRate(*record);
    const uint32_t hop = record->hopSamples;
    if (g_filterDesign.rate == rateHz && g_filterDesign.hop == hop &&
        g_filterDesign.blockFrames == g_blockFrames && g_resamplingFilterCount > 0)
        return true;
    ReleaseResamplingFilters();
    double* kernel = AllocVector(kKernelTaps);
    double* work = AllocVector(kKernelTaps);
    double* padded = AllocVector(kFilterResponseBins);
    bool designed = kernel && work && padded;
    for (int row = 0; designed && g_resamplingBands[row].decimation != 0; ++row) {
        const ResamplingBand& band = g_resamplingBands[row];
        ResamplingFilter& filter = g_resamplingFilters[g_resamplingFilterCount];
        // Overwrites the response pointer without freeing it, which loses nothing because the old
        // bank was released above.
        filter = ResamplingFilter{};
        filter.measuredLowHz = filter.designedLowHz = band.lowHz;
        filter.measuredHighHz = filter.designedHighHz = band.highHz;
        const uint32_t decimations[2] = {band.decimation, 1};
        for (int entry = 0; entry < 2; ++entry) {
            const uint32_t d = decimations[entry];
            // Sizes at the decimated rate, followed in the second entry by those at full rate. For
            // decimation 8 at 44100 Hz: 5512.5 Hz, hop 512 / 8 = 64, 256 / 8 = 32, and 98304 / 8 =
            // 12288 job samples.
            filter.rates[entry] = {static_cast<float>(rateHz) / static_cast<float>(d), d, hop / d,
                                   256 / d, g_jobSamples / d};
        }
        if (!(row == 0 && band.lowHz == 0) && !DesignBandFilter(&filter, kernel, work, padded)) {
            designed = false;
            break;
        }
        ++g_resamplingFilterCount;
    }
    FreeVector(kernel);
    FreeVector(work);
    FreeVector(padded);
    if (!designed) {
        ReleaseResamplingFilters();
        return false;
    }
    // Recorded only after complete success, so that a failed design can never be taken for a
    // finished one by the next run.
    g_filterDesign = {rateHz, hop, g_blockFrames};
    return true;
}

// Each table is built only while its pointer is null, so repeated calls cost nothing and a table
// whose allocation failed is tried again.
void BuildLoudnessTables() {
    if (!g_equalLoudnessGain) {
        g_equalLoudnessGain = static_cast<float*>(
            std::calloc(static_cast<size_t>(kLoudnessLevels) * kLoudnessRowLength, sizeof(float)));
        if (g_equalLoudnessGain) {
            for (int k = 0; k < kLoudnessLevels; ++k) {
                // Row k holds level 90 - k, and column hz - 20 the frequency.
                const double level = 90 - k;
                float* row = g_equalLoudnessGain + static_cast<size_t>(k) * kLoudnessRowLength;
                int i = 0;
                for (int hz = 20; hz < 15000; ++hz) {
                    while (i < 41 && hz >= kEqualLoudnessRows[i + 1].hz) ++i;
                    // The search above moves i on to the row at or below hz. Its limit of 41 keeps
                    // i + 1 inside the 43 rows, and i need not restart because hz only rises.
                    const LoudnessRow& lo = kEqualLoudnessRows[i];
                    const LoudnessRow& up = kEqualLoudnessRows[i + 1];
                    const double t = static_cast<double>(hz - lo.hz) / (up.hz - lo.hz);
                    const double a = lo.a + (up.a - lo.a) * t;
                    const double b = lo.b + (up.b - lo.b) * t;
                    const double c = lo.c + (up.c - lo.c) * t;
                    // The gain is the fitted level minus the level itself, turned from dB into a
                    // factor. At 100 Hz and level 60 the fit is -33.5 + 94.2 - 9.65 = 51.05, so
                    // the difference is -8.95 dB and the gain about 0.36.
                    row[hz - 20] = static_cast<float>(
                        std::pow(10.0, (a + b * level + c * level * level - level) / 20.0));
                }
            }
        }
    }
    if (!g_levelToDb) {
        g_levelToDb = static_cast<float*>(std::malloc(sizeof(float) * kLevelToDbEntries));
        if (g_levelToDb) {
            // Set by hand because the logarithm of 0 is not finite.
            g_levelToDb[0] = -90.0f;
            for (int i = 1; i < kLevelToDbEntries; ++i)
                g_levelToDb[i] = static_cast<float>(20.0 * std::log10(i / 32768.0));
        }
    }
    if (!g_dbToLevel) {
        // Sized to the clamp of its index, so that a level below -90 dB reads
        // inside the table.
        g_dbToLevel = static_cast<float*>(std::malloc(sizeof(float) * (kDbToLevelMaxIndex + 1)));
        if (g_dbToLevel) {
            // The index counts 1/128 dB downwards from full scale: 0 gives 32767, and 768 is -6 dB
            // and gives about 16422.
            for (int k = 0; k <= kDbToLevelMaxIndex; ++k)
                g_dbToLevel[k] = static_cast<float>(32767.0 * std::pow(10.0, -k / 128.0 / 20.0));
        }
    }
}
