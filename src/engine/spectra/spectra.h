// Multi-resolution spectra: per analysis frame a coarse spectrum (Hann window
// of N samples, FFT length 2N) and a fine one (window 2N, FFT 4N), N =
// g_fftSize.  From them a frame gets a peak map of N entries (the strongest
// local maxima with their interpolated frequencies; below 220 Hz the fine
// spectrum may replace a coarse maximum) and N fine BinRecords.
//
// Frames count from the start of the job buffer; the block proper is frames
// S .. E-1 (S = g_overlapFrames).  Frame f is stored at array frame
// f - S + g_spectrumMarginFrames of the spectrum section, which holds
// SpectrumFrameCount() frames.
//
// Threads: each worker uses only its own context; g_spectrumWindows is written
// only by the run set-up while no worker runs and is read-only afterwards.
#pragma once

#include <cstdint>

struct AnalysisContext;

constexpr int kAnalysisChannels = 1;  // the engine analyses the channels' average

// One coarse bin position j = 0 .. N-1 of a frame.
struct PeakMapEntry {
    double level;     // scaled magnitude of the strongest maximum mapped here; 0 = none
    float frequency;  // Hz: magnitude-weighted centroid of the maximum and its neighbours
    int16_t balance;  // written by the frame loop; 0 here
};

// One fine bin: record i of a frame describes bin i + 1 of the 4N-point FFT,
// frequency (i + 1) x rate / 4N.  The spectra write only the level.
struct BinRecord {
    double regionLevel;
    double markedRegionLevel;
    double level;  // magnitude of the fine bin
    double markedLevel;
    float frequency;  // Hz
    uint16_t regionLowBin;
    uint16_t regionHighBin;
    uint8_t mark;
};

enum SpectrumCacheState : int32_t {
    kSpectrumEmpty = 0,
    kSpectrumComputing = 1,
    kSpectrumValid = 3,
};
// One frame group's magnitudes at one resolution.
struct SpectrumCacheEntry {
    // N (coarse) or 2N (fine) magnitudes; owned (AllocVector).  Of the fine
    // ones only those the frames read are written (ComputeMultiResolutionSpectra).
    double* spectrum;
    int32_t state;  // SpectrumCacheState
};

// The spectrum section of an AnalysisContext.
struct SpectrumSection {
    uint32_t frameCount;                        // F = SpectrumFrameCount() when allocated
    uint32_t binCount;                          // N when allocated
    PeakMapEntry* peakMap[kAnalysisChannels];   // F x N, row by row
    BinRecord* fineRecords[kAnalysisChannels];  // F x N
    double* timeWork;                           // 2N + 4N doubles (AllocVector)
    double* spectrumWork;                       // 4N complex doubles (AllocVector)
    double* magnitudes;                         // 2N doubles (AllocVector)
    // Per resolution (0 coarse, 1 fine): g_spectrumCacheSlots entries.
    SpectrumCacheEntry* cache[2];
    uint32_t cacheSlots;
};

// The two Hann windows shared by all workers: resolution 1 of N samples for
// the 2N-point FFT, resolution 2 of 2N samples for the 4N-point FFT.
struct SpectrumWindow {
    double* window;      // AllocVector; null until built
    uint32_t fftLength;  // the FFT length it was built for; 0 = none
    uint32_t windowLength;
};
extern SpectrumWindow g_spectrumWindows[2];

// Frames a block's spectrum arrays hold: block frames + 2 x
// g_spectrumMarginFrames + g_lookAheadFrames.
uint32_t SpectrumFrameCount();

// With a null context, (re)builds the windows for the current g_fftSize (the
// run set-up does so once per run before any worker starts); false when one
// cannot be allocated.  With a context, fills the peak map and the fine
// records of the frame at samplePosition = hop x frame; true.  Frames whose
// rows fall outside the arrays are not written.
bool ComputeMultiResolutionSpectra(AnalysisContext* context, int32_t channel,
                                   int64_t samplePosition);

// Allocates the peak map, fine records and work arrays for the run's frame
// counts.  False when memory runs out; what was made stays for
// FreeSpectrumBuffers.
bool AllocSpectrumBuffers(SpectrumSection* section);
void FreeSpectrumBuffers(SpectrumSection* section);
// The cache of both resolutions, states empty.  False when memory runs out.
bool AllocSpectrumCache(AnalysisContext* context);
void FreeSpectrumCache(AnalysisContext* context);
// Every cache entry empty: a new block was taken.
void ResetSpectrumCache(AnalysisContext* context);

// The rows of an array frame (null outside the arrays or channels).
PeakMapEntry* PeakMapRow(AnalysisContext* context, int32_t channel, int32_t arrayFrame);
BinRecord* FineRecordRow(AnalysisContext* context, int32_t channel, int32_t arrayFrame);
