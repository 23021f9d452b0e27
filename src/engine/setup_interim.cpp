/*
 * Derives a track's analysis grid from its sample rate, and fills a PCM wave format from a list
 * index. The hop is chosen first, since the frame time and the fine step both follow from it.
 */
#include <cmath>

#include "engine/analysis_setup.h"
#include "engine/wave_open.h"
#include "model/globals.h"

// Owners: the wave-data thread fills these while opening; the model releases
// them under g_modelMutex.
void* g_loadedAudioBuffers[3] = {nullptr, nullptr, nullptr};
uint8_t g_multiChannelAnalysis = 0;

namespace {
constexpr float kLowestAnalysisHz = 20.6f;

// Largest power of two from 4 .. 32768 not above limit, else 2.
uint32_t PowerOfTwoUpTo(uint32_t limit) {
    uint32_t result = 2;
    for (uint32_t e = 4; e <= 32768; e *= 2) {
        if (e <= limit)
            result = e;
        else
            break;
    }
    return result;
}
}  // namespace

void SetTrackAnalysisParameters(int32_t track) {
    if (track < 0) track = g_currentTrack;
    if (track < 0 || track >= kMaxTracks) return;
    TrackRecord& record = g_tracks[track];
    // The default rate is set only for a track with neither frames nor a rate.
    if (record.frameCount == 0 && record.waveFormat.nSamplesPerSec == 0)
        record.waveFormat.nSamplesPerSec = 44100;
    const float rate = static_cast<float>(record.waveFormat.nSamplesPerSec);
    // At 44100 Hz, 689 + 1 gives 512, so a frame lasts about 11.6 ms.
    const uint32_t hop = PowerOfTwoUpTo(static_cast<uint32_t>(rate / 64) + 1);
    record.hopSamples = record.setupHopSamples = hop;
    record.lowHz = kLowestAnalysisHz;
    record.secondsPerFrame = static_cast<float>(static_cast<float>(hop) / rate);
    record.highHz = rate / 2;
    // 22050 / 20.6 is cut to 1070, giving 1024 bins of about 21.5 Hz.
    const uint32_t m = PowerOfTwoUpTo(static_cast<uint32_t>((rate / 2) / kLowestAnalysisHz));
    record.binWidthHz = (rate / 2) / static_cast<float>(m);
    // Frames in half a second, rounded: 43 here. The next power of two, 64, gives a fine step of
    // about 0.67 Hz.
    int32_t o = static_cast<int32_t>(0.5 / record.secondsPerFrame + 0.5);
    if (o < 1) o = 1;
    uint32_t blockFrames = 1;
    while (blockFrames < static_cast<uint32_t>(o)) blockFrames *= 2;
    record.fineStepHz = ((rate / 2) / static_cast<float>(hop)) / static_cast<float>(blockFrames);
}

// Each rate has four layouts: index 7 is 44100 Hz, stereo, 16 bits, 176400 bytes per second. From
// index 20 on, the rate already in out is kept and used.
uint32_t WaveFormatFromIndex(int32_t index, WAVEFORMATEX* out) {
    static const DWORD kRates[] = {48000, 44100, 22050, 11025, 8000};
    out->wFormatTag = WAVE_FORMAT_PCM;
    const int32_t rateIndex = index / 4;
    if (rateIndex >= 0 && rateIndex < 5) out->nSamplesPerSec = kRates[rateIndex];
    // The second modulo keeps the layout within 0 to 3 for a negative index.
    const int32_t layout = ((index % 4) + 4) % 4;
    out->nChannels = (layout >= 2) ? 2 : 1;
    out->wBitsPerSample = (layout % 2) ? 16 : 8;
    out->nBlockAlign = static_cast<WORD>(out->nChannels * out->wBitsPerSample / 8);
    out->nAvgBytesPerSec = out->nBlockAlign * out->nSamplesPerSec;
    return out->nAvgBytesPerSec;
}
