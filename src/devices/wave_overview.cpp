/*
 * Reduces the current track's work file to a row of loudness bytes, and separately rewrites WAV
 * data of other codings as 16-bit PCM. ComputeWaveOverview holds g_trackFileMutex from
 * RestoreTrackWave to ScrambleTrackWave, takes the root mean square of each column, stretches the
 * finished row and publishes it through g_waveOverview and its count. ConvertWaveTo16Bit works on
 * a reader its caller has opened: it asks WaveSampleEncoding for the coding, loads the data whole,
 * converts it and writes header and samples. Its float path draws on dither generators that
 * outlive the call.
 */
#include "devices/wave_overview.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "devices/audio_state.h"
#include "devices/wave_reader.h"
#include "devices/work_wave.h"
#include "model/globals.h"
#include "platform/win32.h"
#include "unicode/utils/osapi.h"

// Owner: see wave_overview.h.
uint8_t* g_waveOverview = nullptr;
uint32_t g_waveOverviewCount = 0;

namespace {

// Dither generators of the float conversion: they run on across conversions
// for the life of the process.  Guarded by DitherMutex().
struct DitherState {
    // Both generators use the same recurrence, so they need different seeds to give different
    // sequences.
    uint32_t first = 5555555;
    uint32_t second = 22222;
    int32_t previousSum = 0;
};
DitherState g_dither;
std::mutex& DitherMutex() {
    static std::mutex mutex;
    return mutex;
}

// Makes a full-scale sine come out at level 255. A full-scale square wave would reach 361 and is
// cut to 255.
constexpr double kFullScaleSineRms = 23166.269;  // 32767 / sqrt(2)

uint32_t RoundHalfUp(double value) {
    return static_cast<uint32_t>(value + 0.5);
}

// Stores the low byte first, as RIFF files need, whatever the host's byte order.
void Put16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}
void Put32(uint8_t* at, uint32_t value) {
    for (int i = 0; i < 4; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

int16_t FloatTo16(float x, DitherState& dither) {
    // A NaN has no level; it must never reach the integer conversion.
    if (std::isnan(x)) x = 0;
    // The unsigned arithmetic wraps modulo 2^32, which the generator relies on.
    dither.first = dither.first * 196314165u + 907633515u;
    dither.second = dither.second * 196314165u + 907633515u;
    // Each shift leaves a signed 15-bit value, -16384 to 16383, so the sum of the two has a
    // triangular spread.
    const int32_t sum =
        (static_cast<int32_t>(dither.first) >> 17) + (static_cast<int32_t>(dither.second) >> 17);
    // Taking the difference from the previous sum moves the noise towards high frequencies. The
    // factor below is about 1/32768, so the noise stays within about two 16-bit steps either way.
    const int32_t noise = sum - dither.previousSum;
    dither.previousSum = sum;
    const double y = static_cast<double>(x) * 32767.0 + noise * 3.0518509e-5;
    double rounded = y >= 0 ? std::trunc(y + 0.5) : std::trunc(y - 0.5);
    // Samples beyond full scale are clipped rather than wrapped round.
    if (rounded > 32767) rounded = 32767;
    if (rounded < -32768) rounded = -32768;
    return static_cast<int16_t>(rounded);
}

}  // namespace

bool ComputeWaveOverview() {
    if (g_isOpeningAudio || g_isRecording || g_midiRecording) return false;
    if (g_currentTrack < 0 || g_currentTrack >= kMaxTracks) return false;
    const TrackRecord& track = g_tracks[g_currentTrack];
    if (track.frameCount == 0) return false;
    // The tests above leave an existing overview in place; from here on a failure leaves none.
    std::free(g_waveOverview);
    g_waveOverview = nullptr;
    g_waveOverviewCount = 0;
    WCHAR path[MAX_PATH];
    if (!TrackWorkWavePath(-1, path)) return false;

    WaitForSingleObject(g_trackFileMutex, INFINITE);
    RestoreTrackWave();
    WaveFileReader reader;
    bool made = false;
    if (wioFileOpen(&reader, path) == WIO_OK) {
        const double rate = track.waveFormat.nSamplesPerSec;
        const double columnSamples = track.secondsPerFrame * 0.125 * rate;
        const uint32_t n = RoundHalfUp(columnSamples);
        const uint32_t bytesPerSample = reader.format->wBitsPerSample / 8;
        if (n > 0 && bytesPerSample > 0) {
            const uint32_t count = reader.dataSize / n;
            // At least one byte is asked for, so a null result means lack of memory and not an
            // empty file.
            auto* overview = static_cast<uint8_t*>(std::calloc(count ? count : 1, 1));
            std::vector<int16_t> scratch;
            if (overview) {
                scratch.resize(n);
                // Drops what the reader has buffered, so the reads below start afresh at the
                // sample data.
                mmioFlush(reader.hmmio, MMIO_EMPTYBUF);
                mmioSeek(reader.hmmio, static_cast<LONG>(reader.dataOffset), SEEK_SET);
                uint32_t consumed = 0;
                uint32_t previousEnd = 0;
                uint8_t largest = 0;
                for (uint32_t c = 0; c < count; ++c) {
                    // Each end is worked out from the track's start, so rounding errors do not add
                    // up. At 48000 Hz and 0.0101 s per frame a column is 60.6 samples: n is 61,
                    // the ends fall at 61, 121 and 182, and the columns take 61, 60 and 61
                    // samples.
                    const uint32_t end =
                        RoundHalfUp((c + 1) * 0.125 * track.secondsPerFrame * rate);
                    // Places the read does not fill count as silence instead of repeating the
                    // previous column.
                    std::fill(scratch.begin(), scratch.end(), 0);
                    // Never more than the scratch holds, never past the data.
                    uint32_t bytes = (end - previousEnd) * bytesPerSample;
                    if (bytes > n * sizeof(int16_t)) bytes = n * sizeof(int16_t);
                    if (bytes > reader.dataSize - consumed) bytes = reader.dataSize - consumed;
                    if (bytes > 0) {
                        const LONG got =
                            mmioRead(reader.hmmio, reinterpret_cast<char*>(scratch.data()),
                                     static_cast<LONG>(bytes));
                        if (got > 0) consumed += static_cast<uint32_t>(got);
                    }
                    previousEnd = end;
                    double sum = 0;
                    for (uint32_t i = 0; i < n; ++i) sum += double(scratch[i]) * scratch[i];
                    const double level =
                        std::trunc(std::sqrt(sum / n) * 255 / kFullScaleSineRms + 0.5);
                    overview[c] = static_cast<uint8_t>(level > 255 ? 255 : level);
                    if (overview[c] > largest) largest = overview[c];
                }
                // An all-silent track keeps its zeros, which also avoids a division by zero.
                if (largest != 0) {
                    double gain = 255.0 / largest;
                    // The limit keeps a nearly silent track looking quiet: a largest level of 51
                    // gets gain 5 and reaches 255, while 10 gets 16 instead of 25.5 and reaches
                    // 160.
                    if (gain > 16) gain = 16;
                    for (uint32_t c = 0; c < count; ++c) {
                        const double scaled = overview[c] * gain;
                        overview[c] = static_cast<uint8_t>(scaled > 255 ? 255 : scaled);
                    }
                }
                // Published only when the row is complete, and from then on owned by the global
                // until the next run frees it.
                g_waveOverview = overview;
                g_waveOverviewCount = count;
                made = true;
            }
        }
        CloseWaveFileReader(&reader);
    }
    ScrambleTrackWave();
    ReleaseMutex(g_trackFileMutex);
    return made;
}

SampleEncoding WaveSampleEncoding(const WAVEFORMATEX& format) {
    uint32_t tag = format.wFormatTag;
    if (tag == kWaveFormatExtensible) {
        // The sub-format GUID's first two bytes carry the plain format tag.
        if (format.cbSize < 22) return SampleEncoding::Unsupported;
        const auto* extension = reinterpret_cast<const uint8_t*>(&format) + sizeof(WAVEFORMATEX);
        // Offset 6 skips the valid-bits word and the channel mask ahead of the GUID. The low byte
        // comes first, so bytes 3 and 0 give tag 3, the float format.
        tag = extension[6] | extension[7] << 8;
    }
    const uint32_t bits = format.wBitsPerSample;
    if (tag == WAVE_FORMAT_PCM) {
        if (bits == 8) return SampleEncoding::Unsigned8;
        if (bits == 16) return SampleEncoding::Integer16;
        if (bits == 24) return SampleEncoding::Integer24;
        if (bits == 32) return SampleEncoding::Integer32;
    } else if (tag == kWaveFormatIeeeFloat && bits == 32) {
        return SampleEncoding::Float32;
    }
    return SampleEncoding::Unsupported;
}

int ConvertWaveTo16Bit(WaveFileReader* reader, const WCHAR* path) {
    const WAVEFORMATEX& format = *reader->format;
    const SampleEncoding encoding = WaveSampleEncoding(format);
    if (encoding == SampleEncoding::Unsupported) return -1;
    const uint32_t channels = format.nChannels;
    const uint32_t rate = format.nSamplesPerSec;
    const uint32_t bits = format.wBitsPerSample;
    // Widened to 64 bits before multiplying, so the size test below sees the true product.
    const uint64_t samples = uint64_t(reader->sampleCount) * channels;
    const uint64_t outputBytes = samples * 2;
    // The RIFF size field has 32 bits and must hold the data plus the 36 header bytes that follow
    // it.
    if (outputBytes > 0xFFFFFFFFu - 36) return -1;

    std::vector<uint8_t> input;
    std::vector<int16_t> output;
    try {
        input.resize(reader->dataSize);
        output.assign(samples, 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    mmioFlush(reader->hmmio, MMIO_EMPTYBUF);
    mmioSeek(reader->hmmio, static_cast<LONG>(reader->dataOffset), SEEK_SET);
    LONG got = input.empty() ? 0
                             : mmioRead(reader->hmmio, reinterpret_cast<char*>(input.data()),
                                        static_cast<LONG>(input.size()));
    // A failed read counts as no data, so the output is then silence of the full length.
    if (got < 0) got = 0;
    input.resize(static_cast<size_t>(got));

    // A sample the data does not hold (a short file) converts as silence.
    const uint64_t bytesPerSample = bits / 8;
    const uint64_t held = input.size() / bytesPerSample;
    const uint64_t convert = samples < held ? samples : held;
    switch (encoding) {
        case SampleEncoding::Float32: {
            // Held for the whole loop, so two conversions at once do not mix their draws from the
            // generators.
            std::lock_guard<std::mutex> lock(DitherMutex());
            for (uint64_t i = 0; i < convert; ++i) {
                float x;
                std::memcpy(&x, &input[i * 4], 4);
                output[i] = FloatTo16(x, g_dither);
            }
            break;
        }
        // Keeps the upper two of four bytes; the lower bits are dropped without rounding or
        // dither. The 24-bit case does the same with its upper two of three.
        case SampleEncoding::Integer32:
            for (uint64_t i = 0; i < convert; ++i)
                output[i] = static_cast<int16_t>(input[i * 4 + 2] | input[i * 4 + 3] << 8);
            break;
        case SampleEncoding::Integer16:
            for (uint64_t i = 0; i < convert; ++i)
                output[i] = static_cast<int16_t>(input[i * 2] | input[i * 2 + 1] << 8);
            break;
        case SampleEncoding::Integer24:
            for (uint64_t i = 0; i < convert; ++i)
                output[i] = static_cast<int16_t>(input[i * 3 + 1] | input[i * 3 + 2] << 8);
            break;
        default:  // unsigned 8-bit
            // Unsigned samples rest at 128: 128 gives 0, 0 gives -32768 and 255 gives 32512.
            for (uint64_t i = 0; i < convert; ++i)
                output[i] = static_cast<int16_t>((int32_t(input[i]) - 128) * 256);
            break;
    }

    FILE* file = UniFOpen(path, u"wb");
    if (!file) return -1;
    uint8_t header[44];
    std::memcpy(header, "RIFF", 4);
    Put32(header + 4, static_cast<uint32_t>(outputBytes + 36));
    std::memcpy(header + 8, "WAVEfmt ", 8);
    Put32(header + 16, 16);
    Put16(header + 20, 1);
    Put16(header + 22, channels);
    Put32(header + 24, rate);
    // Bytes per second: 44100 Hz stereo gives 176400, with a block of 4 bytes.
    Put32(header + 28, rate * channels * 2);
    Put16(header + 32, channels * 2);
    Put16(header + 34, 16);
    std::memcpy(header + 36, "data", 4);
    Put32(header + 40, static_cast<uint32_t>(outputBytes));
    bool written = fwrite(header, 1, sizeof header, file) == sizeof header;
    if (written && !output.empty()) {
        std::vector<uint8_t> bytes(output.size() * 2);
        for (size_t i = 0; i < output.size(); ++i)
            Put16(&bytes[i * 2], static_cast<uint16_t>(output[i]));
        written = fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    }
    // Closing writes out what is still buffered, so a full disk may show only here.
    if (fclose(file) != 0) written = false;
    // A half-written copy must not be taken for the converted sound.
    if (!written) {
        UniRemove(path);
        return -1;
    }
    return 0;
}
