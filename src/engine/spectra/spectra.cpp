#include "engine/spectra/spectra.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/spectra/internal/peak_marking.h"
#include "engine/vector_kit.h"

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#include <immintrin.h>

#include "engine/internal/processor_features.h"
// The windowing and the peak marking's scan for bins at the threshold also
// come in an AVX2 build, chosen at run time.
#define MELVANTA_SPECTRA_AVX2 1
#endif

// Owner of the shared spectrum windows: written by the run set-up while no
// worker runs, read-only to the workers.
SpectrumWindow g_spectrumWindows[2] = {};

namespace {

constexpr double kFineMaximaBelowHz = 220.0;

bool g_plainSpectra = false;

#if defined(MELVANTA_SPECTRA_AVX2)
const bool g_hasSpectraAvx2 = engine::ProcessorHasAvx2();

bool UseSpectraAvx2() {
    return g_hasSpectraAvx2 && !g_plainSpectra;
}

// The first i from `from` on, four at a time while four are left below end,
// at which one of bins i + 1 .. i + 4, scaled and rounded to float as the
// marking does it, reaches the threshold; each lane the scalar operations.
// The bins passed over are below it (or NaN).
__attribute__((target("avx2"))) uint32_t SkipQuietBins(const double* magnitudes, uint32_t from,
                                                       uint32_t end, double scale,
                                                       double threshold) {
    const __m256d scales = _mm256_set1_pd(scale);
    const __m256d floor = _mm256_set1_pd(threshold);
    uint32_t i = from;
    for (; i + 4 <= end; i += 4) {
        const __m256d scaled = _mm256_mul_pd(scales, _mm256_loadu_pd(magnitudes + i + 1));
        const __m256d rounded = _mm256_cvtps_pd(_mm256_cvtpd_ps(scaled));
        if (_mm256_movemask_pd(_mm256_cmp_pd(rounded, floor, _CMP_GE_OQ)) != 0) break;
    }
    return i;
}

// time[i] = double(samples[first + i]) x window[i] for from <= i < to, four
// at a time while four are left; returns the first i it did not do.
__attribute__((target("avx2"))) int64_t WindowSamplesAvx2(double* time, const float* samples,
                                                          int64_t first, const double* window,
                                                          int64_t from, int64_t to) {
    int64_t i = from;
    for (; i + 4 <= to; i += 4)
        _mm256_storeu_pd(time + i, _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(samples + first + i)),
                                                 _mm256_loadu_pd(window + i)));
    return i;
}
#endif

// Builds resolution k's window when it was made for another FFT length.
bool BuildWindow(int resolution) {
    const uint32_t windowLength = g_fftSize * (resolution + 1);
    const uint32_t fftLength = 2 * windowLength;
    SpectrumWindow& cached = g_spectrumWindows[resolution];
    if (cached.window && cached.fftLength == fftLength) return true;
    FreeVector(cached.window);
    cached = SpectrumWindow{};
    double* window = AllocVector(windowLength);
    if (!window) return false;
    HannWindow(window, windowLength);
    cached = {window, fftLength, windowLength};
    return true;
}

// Resolution k's transform input: N (k + 1) windowed samples, then as many
// zeros.  The coarse one comes first, the fine one after it.
double* TimeWork(SpectrumSection& section, int resolution) {
    return section.timeWork + (resolution == 0 ? 0 : 2 * size_t(g_fftSize));
}

// The magnitudes of bins 0 .. bins-1 of one resolution at job sample s.
void ComputeMagnitudes(SpectrumSection& section, const float* samples, uint32_t sampleCount,
                       int64_t s, int resolution, uint32_t bins, double* magnitudes) {
    const SpectrumWindow& window = g_spectrumWindows[resolution];
    const int64_t hop = g_runHopSamples;
    const int64_t n = g_fftSize;
    const int64_t windowLength = n * (resolution + 1);
    const int64_t fftLength = 2 * windowLength;
    if (!window.window || window.windowLength != windowLength) {
        std::fill(magnitudes, magnitudes + windowLength, 0.0);
        return;
    }
    const int64_t effectiveHop = std::max<int64_t>(hop, n / 4);
    const int64_t groupStart = s - (s % effectiveHop);
    const int64_t first =
        groupStart + (effectiveHop - effectiveHop / 2) + hop / 2 - windowLength / 2;
    // The transform leaves its input alone, so the zeros past the window stay
    // from the buffers' making.
    double* time = TimeWork(section, resolution);
    // Samples outside the job read as zeros.
    const int64_t from = std::clamp<int64_t>(-first, 0, windowLength);
    const int64_t to = std::clamp<int64_t>(int64_t(sampleCount) - first, from, windowLength);
    std::fill(time, time + from, 0.0);
    int64_t i = from;
#if defined(MELVANTA_SPECTRA_AVX2)
    if (UseSpectraAvx2()) i = WindowSamplesAvx2(time, samples, first, window.window, from, to);
#endif
    for (; i < to; ++i) time[i] = double(samples[first + i]) * window.window[i];
    std::fill(time + to, time + windowLength, 0.0);
    RealFftToComplex(section.spectrumWork, time, static_cast<uint32_t>(fftLength));
    ComplexMagnitudes(section.spectrumWork, bins, magnitudes);
}

// How many magnitudes of a resolution the frame reads: every coarse one; of
// the fine ones those of the records (bins 1 .. N-1) and of the fine maxima
// below kFineMaximaBelowHz (MarkSpectrumPeaks reads up to two bins past the
// last bin it tests).
uint32_t MagnitudesRead(uint32_t n, uint32_t kept, float binHz, int resolution) {
    if (resolution == 0) return kept;
    uint32_t read = n;
    for (uint32_t i = 0; i + 1 < kept && (i + 1) * double(binHz) < kFineMaximaBelowHz; ++i)
        read = std::max(read, std::min(kept, i + 3));
    return read;
}

}  // namespace

void MarkSpectrumPeaks(PeakMapEntry* row, const double* magnitudes, uint32_t kept, double scale,
                       float binHz, bool fineOnly) {
    const uint32_t n = g_fftSize;
    const double threshold = kept * 2 * 0.707 * 8.0;
    // Magnitude k scaled, the same value in each of its three roles.
    auto scaled = [&](uint32_t k) { return static_cast<float>(scale * magnitudes[k]); };
    uint32_t end = kept > 1 ? kept - 1 : 0;
#if defined(MELVANTA_SPECTRA_AVX2)
    const bool lanes = UseSpectraAvx2();
#endif
    if (fineOnly) {
        uint32_t i = 0;
        while (i < end && (i + 1) * double(binHz) < kFineMaximaBelowHz) ++i;
        end = i;
    }
    for (uint32_t i = 0; i < end; ++i) {
        // Most bins stay below the threshold: their neighbours are not read.
        const float current = scaled(i + 1);
        if (!(current >= threshold)) {
#if defined(MELVANTA_SPECTRA_AVX2)
            // Quiet bins come in long runs: the rest of this one is passed
            // over four at a time.
            if (lanes) i = SkipQuietBins(magnitudes, i + 1, end, scale, threshold) - 1;
#endif
            continue;
        }
        const float previous = i >= 1 ? scaled(i) : 0.0f;
        const float next = i + 2 < kept ? scaled(i + 2) : 0.0f;
        if (!(current >= previous && current >= next)) continue;
        PeakMapEntry& entry = row[uint64_t(i) * n / kept];
        if (!(current > entry.level)) continue;
        entry.level = current;
        float weighted = 0.0f;
        float total = 0.0f;
        const uint32_t last = std::min(i + 1, kept - 2);
        for (uint32_t m = i >= 1 ? i - 1 : 0; m <= last; ++m) {
            const float magnitude = static_cast<float>(magnitudes[m + 1]);
            weighted += static_cast<float>(m + 1) * binHz * magnitude;
            total += magnitude;
        }
        entry.frequency = total != 0.0f ? weighted / total : 0.0f;
    }
}

namespace engine::testing {
void UsePlainSpectra(bool plain) {
    g_plainSpectra = plain;
}
}  // namespace engine::testing

uint32_t SpectrumFrameCount() {
    return g_blockFrames + 2 * g_spectrumMarginFrames + g_lookAheadFrames;
}

PeakMapEntry* PeakMapRow(AnalysisContext* context, int32_t channel, int32_t arrayFrame) {
    SpectrumSection& section = context->spectrum;
    if (channel < 0 || channel >= kAnalysisChannels || !section.peakMap[channel]) return nullptr;
    if (arrayFrame < 0 || uint32_t(arrayFrame) >= section.frameCount) return nullptr;
    return section.peakMap[channel] + size_t(arrayFrame) * section.binCount;
}

BinRecord* FineRecordRow(AnalysisContext* context, int32_t channel, int32_t arrayFrame) {
    SpectrumSection& section = context->spectrum;
    if (channel < 0 || channel >= kAnalysisChannels || !section.fineRecords[channel])
        return nullptr;
    if (arrayFrame < 0 || uint32_t(arrayFrame) >= section.frameCount) return nullptr;
    return section.fineRecords[channel] + size_t(arrayFrame) * section.binCount;
}

bool ComputeMultiResolutionSpectra(AnalysisContext* context, int32_t channel,
                                   int64_t samplePosition) {
    if (!context) return BuildWindow(0) && BuildWindow(1);
    SpectrumSection& section = context->spectrum;
    const int64_t hop = g_runHopSamples;
    const uint32_t n = g_fftSize;
    if (hop == 0 || n == 0 || section.binCount != n || !section.timeWork || !section.spectrumWork ||
        !section.magnitudes)
        return true;
    const int64_t start = g_overlapFrames;
    const int64_t margin = g_spectrumMarginFrames;
    const int64_t arrayFrame = margin - start + samplePosition / hop;
    const int64_t lastPosition = int64_t(g_overlapFrames) + g_blockFrames - 1;
    const int64_t position = std::clamp<int64_t>(arrayFrame, 0, lastPosition);
    const int64_t s = (int64_t(g_overlapFrames) - margin + position) * hop;
    if (arrayFrame < 0 || arrayFrame >= int64_t(section.frameCount)) return true;
    PeakMapEntry* peaks = PeakMapRow(context, channel, static_cast<int32_t>(arrayFrame));
    BinRecord* records = FineRecordRow(context, channel, static_cast<int32_t>(arrayFrame));
    if (!peaks || !records) return true;
    std::memset(static_cast<void*>(peaks), 0, sizeof(PeakMapEntry) * n);
    const float* samples = context->samples[channel];
    if (!samples) {
        std::memset(static_cast<void*>(records), 0, sizeof(BinRecord) * n);
        return true;
    }
    const float rate = g_runSampleRate;

    for (int resolution = 0; resolution < 2; ++resolution) {
        const uint32_t kept = n * (resolution + 1);
        const float binHz = rate / static_cast<float>(2 * kept);
        const double scale = 2.0 * n / kept;
        const uint64_t slot = uint64_t(position) / g_framesPerSpectrum + 1;
        SpectrumCacheEntry* entry = nullptr;
        if (slot < section.cacheSlots && section.cache[resolution])
            entry = &section.cache[resolution][slot];
        // Only what this frame and the rest of its group read is computed:
        // straight into the group's cache entry when it has one.
        const double* magnitudes = entry ? entry->spectrum : section.magnitudes;
        if (!entry || entry->state != kSpectrumValid) {
            if (entry) entry->state = kSpectrumComputing;
            ComputeMagnitudes(section, samples, g_jobSamples, s, resolution,
                              MagnitudesRead(n, kept, binHz, resolution),
                              entry ? entry->spectrum : section.magnitudes);
            if (entry) entry->state = kSpectrumValid;
        }
        // Each record is written whole once, its level and zeros for the rest.
        if (resolution == 1) {
            static const BinRecord kBlank{};
            for (uint32_t i = 0; i + 1 < n; ++i) {
                std::memcpy(static_cast<void*>(&records[i]), &kBlank, sizeof kBlank);
                records[i].level = scale * magnitudes[i + 1];
            }
            std::memcpy(static_cast<void*>(&records[n - 1]), &kBlank, sizeof kBlank);
        }
        MarkSpectrumPeaks(peaks, magnitudes, kept, scale, binHz, resolution == 1);
    }
    return true;
}

bool AllocSpectrumBuffers(SpectrumSection* section) {
    *section = SpectrumSection{};
    const uint32_t n = g_fftSize;
    const uint32_t frames = SpectrumFrameCount();
    if (n == 0) return false;
    section->frameCount = frames;
    section->binCount = n;
    for (int c = 0; c < kAnalysisChannels; ++c) {
        section->peakMap[c] =
            static_cast<PeakMapEntry*>(std::calloc(size_t(frames) * n, sizeof(PeakMapEntry)));
        section->fineRecords[c] =
            static_cast<BinRecord*>(std::calloc(size_t(frames) * n, sizeof(BinRecord)));
        if (!section->peakMap[c] || !section->fineRecords[c]) return false;
    }
    section->timeWork = AllocVector(6 * size_t(n));
    if (!section->timeWork) return false;
    std::fill(section->timeWork, section->timeWork + 6 * size_t(n), 0.0);
    section->spectrumWork = AllocVector(8 * size_t(n));
    if (!section->spectrumWork) return false;
    section->magnitudes = AllocVector(2 * size_t(n));
    return section->magnitudes != nullptr;
}

void FreeSpectrumBuffers(SpectrumSection* section) {
    for (int c = 0; c < kAnalysisChannels; ++c) {
        std::free(section->peakMap[c]);
        std::free(section->fineRecords[c]);
        section->peakMap[c] = nullptr;
        section->fineRecords[c] = nullptr;
    }
    FreeVector(section->timeWork);
    FreeVector(section->spectrumWork);
    FreeVector(section->magnitudes);
    section->timeWork = section->spectrumWork = section->magnitudes = nullptr;
    section->frameCount = 0;
    section->binCount = 0;
}

bool AllocSpectrumCache(AnalysisContext* context) {
    SpectrumSection& section = context->spectrum;
    const uint32_t slots = g_spectrumCacheSlots;
    section.cacheSlots = slots;
    for (int resolution = 0; resolution < 2; ++resolution) {
        section.cache[resolution] = static_cast<SpectrumCacheEntry*>(
            std::calloc(slots ? slots : 1, sizeof(SpectrumCacheEntry)));
        if (!section.cache[resolution]) return false;
        for (uint32_t i = 0; i < slots; ++i) {
            double* spectrum = AllocVector(size_t(g_fftSize) * (resolution + 1));
            if (!spectrum) return false;
            section.cache[resolution][i].spectrum = spectrum;
        }
    }
    return true;
}

void FreeSpectrumCache(AnalysisContext* context) {
    SpectrumSection& section = context->spectrum;
    for (SpectrumCacheEntry*& cache : section.cache) {
        if (cache)
            for (uint32_t i = 0; i < section.cacheSlots; ++i) FreeVector(cache[i].spectrum);
        std::free(cache);
        cache = nullptr;
    }
    section.cacheSlots = 0;
}

void ResetSpectrumCache(AnalysisContext* context) {
    SpectrumSection& section = context->spectrum;
    for (SpectrumCacheEntry* cache : section.cache)
        if (cache)
            for (uint32_t i = 0; i < section.cacheSlots; ++i) cache[i].state = kSpectrumEmpty;
}
