/*
 * Moves audio from a looping DirectSound ring into the current track's work WAV, from which the
 * wave-data thread analyses it. PrepareCaptureFormat settles the format, SetCaptureNotifications
 * ties the block ends to the event, and StartCapture starts the ring, unless a count-in already
 * did, and then the thread. MVRecordCapturedDataThread then takes whole hops, appends them under
 * g_trackFileMutex and wakes the thread. A failure in the pump lets the engine finish what is in
 * the file, while StopCapture ends the analysis and releases the capture objects.
 */
#include "devices/capture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "app/globals.h"
#include "app/program_entry.h"
#include "app/track_document.h"
#include "devices/audio_part_devices.h"
#include "devices/audio_state.h"
#include "devices/live_output.h"
#include "devices/recording.h"
#include "devices/run_end_services.h"
#include "devices/wave_reader.h"
#include "devices/work_wave.h"
#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/internal/analysis_run.h"
#include "engine/wave_open.h"
#include "model/globals.h"
#include "model/records.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "trackview/level_meter.h"
#include "trackview/track_undo.h"
#include "unicode/utils/clock.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"
#include "unicode/utils/worker.h"

// Owner of the capture state; see capture.h.
uint8_t g_captureDeviceOpen = 0;
IDirectSoundCapture* g_captureDevice = nullptr;
IDirectSoundCaptureBuffer* g_captureBuffer = nullptr;
IDirectSoundNotify* g_captureNotify = nullptr;
DSBPOSITIONNOTIFY g_captureNotifyPositions[kCaptureRingBlocks + 1] = {};
uint32_t g_captureBlockBytes = 0;
uint32_t g_captureBufferBytes = 0;
uint32_t g_captureReadOffset = 0;
std::atomic<uint8_t> g_captureStarted{0};
uint32_t g_leadInBytes = 0;
int32_t g_captureLagBytes = -1;
std::atomic<float> g_recordedSeconds{0.0f};
WAVEFORMATEX g_captureFormat = {};
uint8_t g_captureFormatWorks[20] = {};
WCHAR g_captureWavePath[MAX_PATH] = {};
LPGUID g_captureDeviceGuids[kMaxCaptureDevices] = {};

namespace {

enum : UINT {
    IDS_RECORDED_AUDIO = 10336,
    IDS_NO_QUALITY = 10345,
    IDS_NO_QUALITY_MIDI_INPUT = 10687,
    IDS_CANNOT_APPEND = 25009,
    IDS_DISK_VERY_LOW = 25011,
};

constexpr uint32_t kPumpDiskReserve = 20u * 1024 * 1024;
// The level meter's full-scale height (its scale as the meter starts).
constexpr double kMeterFullScale = 255;

// The probe order: 44.1 kHz mono, 22.05 kHz mono, 44.1 kHz stereo, 22.05 kHz
// stereo, all 16-bit.
constexpr int32_t kProbedFormats[] = {5, 9, 7, 11};

// g_waveFormat becomes a process-heap copy of the format, as every other
// owner of it keeps one (the resets free anything but the default).
bool UseCaptureFormatForAnalysis() {
    auto* copy = static_cast<WAVEFORMATEX*>(
        HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(WAVEFORMATEX)));
    // Returning before the old format is touched leaves g_waveFormat pointing at a valid format
    // when the allocation fails.
    if (!copy) return false;
    *copy = g_captureFormat;
    if (g_waveFormat && g_waveFormat != &g_defaultWaveFormat)
        HeapFree(GetProcessHeap(), 0, g_waveFormat);
    g_waveFormat = copy;
    return true;
}

// The probe of one format: a one-second buffer of it can be made.
bool DeviceTakesFormat(const WAVEFORMATEX& source) {
    WAVEFORMATEX format = source;
    DSCBUFFERDESC desc{};
    desc.dwSize = 28;
    desc.dwBufferBytes = format.nAvgBytesPerSec;
    desc.lpwfxFormat = &format;
    IDirectSoundCaptureBuffer* buffer = nullptr;
    if (FAILED(g_captureDevice->CreateCaptureBuffer(&desc, &buffer, nullptr)) || !buffer)
        return false;
    // Only the success of the creation matters, so the trial buffer is given back at once.
    buffer->Release();
    return true;
}

// The level meter's value of the block: the RMS on a logarithmic scale from
// a floor of 8/256 of full scale up to full scale, 0 .. height.
uint32_t MeterLevel(const void* part1, DWORD bytes1, const void* part2, DWORD bytes2,
                    uint32_t bits) {
    double sum = 0;
    uint64_t count = 0;
    // Adds one part of the block to the shared sum and count. Since both parts go into one mean, a
    // block that wraps round the ring end gives the same level as an unbroken one. 8-bit samples
    // are unsigned and centred on 128; 16-bit ones are signed, low byte first.
    auto add = [&](const void* data, DWORD bytes) {
        if (!data) return;
        if (bits == 8) {
            const auto* samples = static_cast<const uint8_t*>(data);
            for (DWORD i = 0; i < bytes; ++i) {
                const double v = static_cast<double>(samples[i]) - 128.0;
                sum += v * v;
            }
            count += bytes;
        } else {
            const auto* bytesIn = static_cast<const uint8_t*>(data);
            for (DWORD i = 0; i + 1 < bytes; i += 2) {
                const int16_t sample = static_cast<int16_t>(bytesIn[i] | (bytesIn[i + 1] << 8));
                sum += static_cast<double>(sample) * sample;
            }
            count += bytes / 2;
        }
    };
    add(part1, bytes1);
    add(part2, bytes2);
    // An empty block would otherwise divide by zero below.
    if (count == 0) return 0;
    const double rms = std::sqrt(sum / static_cast<double>(count));
    const double fullScale = bits == 8 ? 89.789 : 23166.269;
    const double floor = fullScale * 8 * 0.00390625;
    const double height = kMeterFullScale;
    // For 16 bits the floor is 23166.269 / 32, about 724. An RMS at or below it gives log(1) = 0,
    // so level 0; an RMS of 5000 gives 255 * 8.361 / 10.019, so 212; full scale gives 255. A
    // signal louder than that, such as a square wave, is capped by the min below.
    const double level = height * std::log(std::max(0.0, rms - floor) + 1) /
                         std::log(std::max(0.0, fullScale - floor) + 1);
    return static_cast<uint32_t>(std::min(height, level));
}

// Appends the block to the work WAV from the lead-in on and patches its
// sizes.  The caller holds g_trackFileMutex.  False when the file cannot be
// opened.
bool AppendToWorkWave(const uint8_t* part1, DWORD bytes1, const uint8_t* part2, DWORD bytes2,
                      uint32_t bits) {
    // The header must be readable before the reader parses it for the offsets; StopCapture
    // scrambles it again at the end.
    RestoreTrackWave();
    WaveFileReader reader;
    if (wioFileOpen(&reader, g_captureWavePath) != WIO_OK) return false;
    const uint32_t dataOffset = reader.dataOffset;
    const uint32_t dataSize = reader.dataSize;
    const uint32_t dataSizeOffset = reader.dataSizeOffset;
    const uint32_t factOffset = reader.factOffset;
    CloseWaveFileReader(&reader);
    FILE* file = UniFOpen(g_captureWavePath, u"rb+");
    if (!file) return false;
    uint32_t written = 0;
    // The write position comes from g_capturedBytes, while the new sizes build on the header's
    // dataSize. The two must therefore agree on how much audio the file already holds.
    if (fseek(file, static_cast<long>(dataOffset + g_capturedBytes), SEEK_SET) == 0) {
        auto write = [&](const uint8_t* part, DWORD bytes) {
            // Drops the lead-in across both parts. With 1000 bytes to drop and parts of 600 and
            // 800, the first part writes nothing and leaves 400 to drop; the second skips those
            // 400, writes its last 400 and leaves 0.
            if (g_leadInBytes < bytes && part) {
                const size_t done = fwrite(part + g_leadInBytes, 1, bytes - g_leadInBytes, file);
                written += static_cast<uint32_t>(done);
            }
            g_leadInBytes = g_leadInBytes > bytes ? g_leadInBytes - bytes : 0;
        };
        write(part1, bytes1);
        write(part2, bytes2);
    }
    // A short write (a full disk) keeps only whole samples.
    written -= written % (bits / 8);
    g_capturedBytes += written;
    const uint32_t newSize = dataSize + written;
    auto put32 = [file](uint32_t at, uint32_t value) {
        const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                                  static_cast<uint8_t>(value >> 16),
                                  static_cast<uint8_t>(value >> 24)};
        fflush(file);
        fseek(file, static_cast<long>(at), SEEK_SET);
        fwrite(bytes, 1, 4, file);
    };
    put32(dataSizeOffset, newSize);
    // An offset of 0xFFFFFFFF means the file has no such field to patch.
    if (factOffset != 0xFFFFFFFF) put32(factOffset, newSize * 8 / bits);
    // The RIFF size leaves out the 8 bytes of the tag and of the size itself: with data starting
    // at 56 and 1000 bytes of it, the field holds 1048.
    put32(4, dataOffset + newSize - 8);
    fclose(file);
    return true;
}

// A failure of the running capture ends it as the user's stop does: the
// ring stops and the engine finishes the audio already in the file, then
// ends the run with StopCapture and FinishRecording.  Without an engine run
// (during the count-in) the capture ends at once.
void EndCaptureAfterFailure() {
    if (!g_waveDataThread) {
        StopCapture();
        FinishRecording();
        return;
    }
    if (g_captureStarted) {
        // With the flag cleared here, the StopCapture that ends the run does not stop the ring a
        // second time.
        g_captureStarted = 0;
        SetCaptureRunning(false);
    }
    if (g_captureEvent) ResetEvent(g_captureEvent);
    // Set before the wake, so that the woken thread already finds that no more audio will come.
    g_captureStopping = 1;
    WakeWaveDataThread();
    SetRecordButtonState(3);
}

// The body of StopCapture, on the user-interface thread.
void StopCaptureHere() {
    StopMidiPlayback();
    if (g_captureStarted) {
        g_captureStarted = 0;
        if (FAILED(SetCaptureRunning(false))) ShowCaptureBufferError();
    }
    // A notification of the stopped ring must not reach the pump later.
    if (g_captureEvent) ResetEvent(g_captureEvent);
    // The stop flag goes up before the wake, so a thread waiting for audio sees it as soon as it
    // runs again.
    g_stopAnalysis = 1;
    WakeWaveDataThread();
    if (g_analysisReadGate) {
        // Taking the gate and releasing it at once only waits until its present holder is done;
        // the teardown below must not start before that.
        WaitForSingleObject(g_analysisReadGate, INFINITE);
        ReleaseMutex(g_analysisReadGate);
    }
    RequestLiveNoteOutStop();
    if (g_trackFileMutex) WaitForSingleObject(g_trackFileMutex, INFINITE);
    // Done under the mutex, so that no holder of it finds the header changing while it reads the
    // file.
    ScrambleTrackWave();
    if (g_trackFileMutex) ReleaseMutex(g_trackFileMutex);
    g_isRecording = 0;
    g_captureStopping = -1;
    if (g_captureDeviceOpen) {
        if (g_captureWaveFile) {
            g_captureWaveFile->Close();
            delete g_captureWaveFile;
            g_captureWaveFile = nullptr;
        }
        ReleaseCaptureObjects();
    }
    // While a count-in is pending the undo mark is kept; otherwise it is cleared with the end of
    // this take.
    if (!g_audioCountInPending) g_trackUndoSaved = 0;
    if (g_midiDeviceMode) {
        ResetAudioState(FALSE, FALSE);
        UpdateTrayState();
    }
    // Lowered only after the teardown, so the request to stop stands throughout it.
    g_stopAnalysis = 0;
}

}  // namespace

// The notify and buffer objects go before the device they came from. Each pointer is nulled after
// its release, so a repeated call finds nothing left to release.
void ReleaseCaptureObjects() {
    if (g_captureNotify) g_captureNotify->Release();
    g_captureNotify = nullptr;
    if (g_captureBuffer) g_captureBuffer->Release();
    g_captureBuffer = nullptr;
    if (g_captureDevice) g_captureDevice->Release();
    g_captureDevice = nullptr;
    g_captureDeviceOpen = 0;
}

void WakeWaveDataThread() {
    if (g_waveDataThread) g_waveDataThread->signal();
}

void ShowCaptureBufferError() {
    MessageBoxW(g_hwndFrame, u"Error with DirectSoundCapture buffer.", u"DirectSound Sample",
                MB_ICONERROR);
}

BOOL CALLBACK EnumCaptureDeviceCallback(LPGUID guid, LPCWSTR description, LPCWSTR, LPVOID) {
    // This one limit guards both the GUID array and the name array, which is sized by
    // kDeviceListEntries, so the two constants must stay equal. Returning FALSE also ends the
    // enumeration.
    if (g_captureDeviceCount >= kMaxCaptureDevices) return FALSE;
    g_captureDeviceGuids[g_captureDeviceCount] = guid;
    Text_Copy(g_captureDeviceNames[g_captureDeviceCount], kDeviceNameUnits,
              description ? description : u"");
    ++g_captureDeviceCount;
    return TRUE;
}

void ListCaptureDevices() {
    // The callback stores at the current count, so without this reset a second listing would be
    // added after the first.
    g_captureDeviceCount = 0;
    DirectSoundCaptureEnumerateW(EnumCaptureDeviceCallback, nullptr);
}

int PrepareCaptureFormat(BOOL probe) {
    g_captureFormat = WAVEFORMATEX{};
    g_captureFormat.wFormatTag = WAVE_FORMAT_PCM;
    const bool haveTrack =
        g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < g_trackCount;
    const TrackRecord* track = haveTrack ? &g_tracks[g_currentTrack] : nullptr;
    if (track && track->frameCount > 0) {
        g_captureFormat.nSamplesPerSec = track->waveFormat.nSamplesPerSec;
        g_captureFormat.wBitsPerSample = track->waveFormat.wBitsPerSample;
        // Unless several channels are analysed the take is mono, whatever the track's format says.
        // The max guards against a stored channel count of 0, which would make the block size 0.
        g_captureFormat.nChannels =
            g_multiChannelAnalysis ? std::max<WORD>(1, track->waveFormat.nChannels) : 1;
        g_captureFormat.nBlockAlign =
            static_cast<WORD>(g_captureFormat.nChannels * g_captureFormat.wBitsPerSample / 8);
        // For 16-bit mono at 44100 Hz the block is 2 bytes and the rate 88200 bytes per second,
        // which is also the size of the probe's buffer.
        g_captureFormat.nAvgBytesPerSec =
            g_captureFormat.nBlockAlign * g_captureFormat.nSamplesPerSec;
        // A take the device cannot capture in the track's format could not
        // be appended to it: refused before anything of the track changes.
        if (probe && g_captureDeviceOpen && g_captureDevice &&
            !DeviceTakesFormat(g_captureFormat)) {
            ShowMessageId(IDS_CANNOT_APPEND);
            return 1;
        }
    } else {
        // Without a probe the setting is used as it stands, with no check against the device.
        int32_t index = g_recordFormatIndex;
        if (probe) {
            std::memset(g_captureFormatWorks, 0, sizeof g_captureFormatWorks);
            if (g_captureDeviceOpen && g_captureDevice) {
                HCURSOR old = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
                // The search ends at the first format that works, so at most one entry of
                // g_captureFormatWorks is set. With no open device none is set, and the recording
                // is refused below.
                for (const int32_t candidate : kProbedFormats) {
                    WAVEFORMATEX format{};
                    WaveFormatFromIndex(candidate, &format);
                    if (!DeviceTakesFormat(format)) continue;
                    g_captureFormatWorks[candidate] = 1;
                    break;
                }
                SetCursor(old);
            }
            // Only the mono indices 5 and 9 can be chosen. A device that takes 5 gets 5, and one
            // that refuses 5 but takes 9 gets 9. If the first hit was 7 or 11, the entry tested
            // next is still 0 and the recording is refused.
            if (g_midiDeviceMode)
                index = g_captureFormatWorks[9] ? 9 : 5;
            else
                index = g_captureFormatWorks[5] ? 5 : 9;
            if (!g_captureFormatWorks[index]) {
                ShowMessageId(g_midiDeviceMode ? IDS_NO_QUALITY_MIDI_INPUT : IDS_NO_QUALITY);
                return 1;
            }
        }
        WaveFormatFromIndex(index, &g_captureFormat);
        g_captureFormat.cbSize = 0;
    }
    // The analysis format and channel count are put in place before SetTrackWaveFormat, which
    // takes no arguments.
    if (!UseCaptureFormatForAnalysis()) return 1;
    g_inputChannels = 1;
    if (!SetTrackWaveFormat()) {
        ShowMessageId(IDS_CANNOT_APPEND);
        return 1;
    }
    return 0;
}

HRESULT SetCaptureNotifications() {
    if (!g_captureBuffer) return E_FAIL;
    // A repeated call replaces the notify object, so the reference held from the last call is
    // dropped first.
    if (g_captureNotify) g_captureNotify->Release();
    g_captureNotify = nullptr;
    HRESULT result = g_captureBuffer->QueryInterface(IID_IDirectSoundNotify,
                                                     reinterpret_cast<void**>(&g_captureNotify));
    if (FAILED(result)) return result;
    // With blocks of 4096 bytes the offsets are 4095, 8191 and so on up to 131071, so the ring
    // must hold at least 32 blocks. g_captureEvent must already exist, and DirectSound accepts
    // positions only while the buffer is stopped, so this comes before SetCaptureRunning(true).
    for (uint32_t i = 0; i < kCaptureRingBlocks; ++i)
        g_captureNotifyPositions[i] = {g_captureBlockBytes * (i + 1) - 1, g_captureEvent};
    result =
        g_captureNotify->SetNotificationPositions(kCaptureRingBlocks, g_captureNotifyPositions);
    return FAILED(result) ? result : 0;
}

HRESULT SetCaptureRunning(bool run) {
    if (!g_captureBuffer) return E_FAIL;
    return run ? g_captureBuffer->Start(DSCBSTART_LOOPING) : g_captureBuffer->Stop();
}

void CALLBACK StartCapture(HWND window, UINT, UINT_PTR, DWORD) {
    // A Windows timer keeps firing until it is killed; without this the recording would be started
    // again at the next tick.
    if (window) KillTimer(window, kAudioCountInTimer);
    g_audioCountInPending = 0;
    // No window means a direct start without a count-in. With a window the ring has been running
    // since the count-in began and must not be started here.
    if (!window) {
        // Set before the attempt, so that StopCapture on the failure path stops the ring too.
        g_captureStarted = 1;
        if (FAILED(SetCaptureRunning(true))) {
            ShowCaptureBufferError();
            StopCapture();
            FinishRecording();
            return;
        }
    }
    const bool haveTrack =
        g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < g_trackCount;
    const TrackRecord* track = haveTrack ? &g_tracks[g_currentTrack] : nullptr;
    // Noted before the wave-data thread starts, so the test at the end still tells whether the
    // track was empty before this take.
    const bool hadAudio = track && track->frameCount > 0;
    // The output clock is the present time plus the length of the audio already in the track: 1234
    // centiseconds and a track of 2 s give 14.34.
    g_liveOutputClock =
        static_cast<float>(Clock_Centiseconds()) / 100.0f +
        (track ? static_cast<float>(track->frameCount * track->secondsPerFrame) : 0);
    if (g_midiDeviceMode) {
        g_liveOutputDelay = ClampOutputDelay(g_liveOutputDelay);
        StartLiveNoteOut();
    }
    SetRecordButtonState(2);
    if (!SharedPath(g_captureWavePath, TrackWorkFileName(g_currentTrack, u"fw", 0)))
        g_captureWavePath[0] = 0;
    // The wave-data thread reads its input from g_inputPath, so the path must be there before the
    // thread starts.
    Text_Copy(g_inputPath, MAX_PATH, g_captureWavePath);

    StartWaveDataThread();
    // StartWaveDataThread's result is not used here; a null thread pointer is the sign of failure.
    if (!g_waveDataThread) {
        ShowCaptureBufferError();
        StopCapture();
        FinishRecording();
        return;
    }
    if (!g_midiDeviceMode && !hadAudio) SetRecordedSourceNames(IDS_RECORDED_AUDIO);
}

int MVRecordCapturedDataThread() {
    if (!g_captureBuffer || !g_isRecording) return 1;
    const uint32_t bits = g_captureFormat.wBitsPerSample;
    const uint32_t rate = g_captureFormat.nSamplesPerSec;
    const bool haveTrack =
        g_currentTrack >= 0 && static_cast<uint32_t>(g_currentTrack) < g_trackCount;
    if (bits == 0 || rate == 0 || !haveTrack || g_captureBufferBytes == 0) return 1;
    // At least 1, because the rounding to whole hops below divides by it.
    const uint32_t hop = std::max<uint32_t>(1, g_tracks[g_currentTrack].hopSamples);

    DWORD capturePosition = 0, readPosition = 0;
    if (FAILED(g_captureBuffer->GetCurrentPosition(&capturePosition, &readPosition))) {
        ShowCaptureBufferError();
        EndCaptureAfterFailure();
        return 1;
    }
    // Measured once per count-in: the stored lag is a multiple of 4, so it can never equal the -1
    // that marks it as unmeasured.
    if (g_leadInBytes > 0 && g_captureLagBytes == -1) {
        // How far the ring's start lagged behind the count-in clock; that
        // much less of the lead-in was captured.
        const double captured = static_cast<double>(capturePosition) / rate * 8 / bits;
        const double lag =
            static_cast<double>(Clock_Centiseconds() - g_countInStartTime) / 100.0 - captured;
        // For 16-bit mono at 44100 Hz, with 0.5 s on the clock and the ring at byte 22050 (0.25
        // s), the lag is 0.25 s or 22050 bytes, cut to 22048. A lead-in of 88200 then shrinks to
        // 66152. Multiples of 4 keep whole samples even in 16-bit stereo. A lag beyond the lead-in
        // empties it, and a negative lag lengthens it.
        int32_t lagBytes = static_cast<int32_t>(std::trunc(lag * rate * bits * 0.125));
        lagBytes -= lagBytes % 4;
        g_captureLagBytes = lagBytes;
        if (lagBytes > 0 && static_cast<uint32_t>(lagBytes) > g_leadInBytes)
            g_leadInBytes = 0;
        else
            g_leadInBytes = static_cast<uint32_t>(static_cast<int64_t>(g_leadInBytes) - lagBytes);
    }

    // The read position is used because audio between it and the capture position is not yet ready
    // to be read. In a ring of 131072 bytes, with 130000 taken and the read position at 2000, the
    // difference is -128000, which becomes 3072 once the ring size is added.
    int64_t available = int64_t(readPosition) - int64_t(g_captureReadOffset);
    if (available < 0) available += g_captureBufferBytes;
    uint32_t n = static_cast<uint32_t>(available);
    // Cuts to whole hops: 3072 bytes of 16-bit audio are 1536 samples, and with a hop of 1024 the
    // odd 512 samples (1024 bytes) stay in the ring for the next call, leaving n = 2048.
    n -= ((n * 8 / bits) % hop) * bits / 8;
    if (n == 0) return 0;
    void* part1 = nullptr;
    void* part2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    // A range that crosses the ring end comes back as two parts: 2048 bytes from offset 130000 of
    // 131072 give 1072 and 976. Otherwise the second part is empty.
    if (FAILED(
            g_captureBuffer->Lock(g_captureReadOffset, n, &part1, &bytes1, &part2, &bytes2, 0))) {
        ShowCaptureBufferError();
        EndCaptureAfterFailure();
        return 1;
    }
    // From here on the range is locked, and every way out must unlock both parts.
    const uint32_t taken = bytes1 + bytes2;

    if (g_midiDeviceMode && g_isRecording) {
        // The allowed backlog is the output delay in bytes, but at least two blocks. At 22050 Hz,
        // 16 bits and 0.5 s it is 22050 bytes, and audio is dropped once the file is that far
        // ahead of the engine's read offset.
        const uint32_t behind =
            std::max(static_cast<uint32_t>(rate * g_liveOutputDelay.load()) * bits / 8,
                     2 * g_captureBlockBytes);
        WaitForSingleObject(g_trackFileMutex, INFINITE);
        const uint64_t engineBytes = g_readOffset;
        const bool lagging = uint64_t(g_capturedBytes) >= engineBytes + behind;
        ReleaseMutex(g_trackFileMutex);
        if (lagging) {
            // Live output keeps its delay: the audio the engine cannot reach
            // in time is dropped and the output clock moves past it.
            g_captureBuffer->Unlock(part1, bytes1, part2, bytes2);
            // The offset moves on although nothing was written; otherwise the next call would take
            // the same audio again.
            g_captureReadOffset = (g_captureReadOffset + taken) % g_captureBufferBytes;
            g_liveOutputClock = g_liveOutputClock + static_cast<float>(taken) / rate * 8 / bits;
            WakeWaveDataThread();
            return 0;
        }
    }

    PushMeterLevel(MeterLevel(part1, bytes1, part2, bytes2, bits));
    if (IsRealHandle(g_hwndMeter) && IsWindow(g_hwndMeter) && IsWindowVisible(g_hwndMeter))
        InvalidateRect(g_hwndMeter, nullptr, FALSE);

    // Checked before the file is touched, so low disk space ends the take with the file as the
    // last append left it.
    if (Disk_FreeSpace(nullptr) < std::max(kPumpDiskReserve, n)) {
        g_captureBuffer->Unlock(part1, bytes1, part2, bytes2);
        EndCaptureAfterFailure();
        ShowMessageId(IDS_DISK_VERY_LOW);
        return 1;
    }

    WaitForSingleObject(g_trackFileMutex, INFINITE);
    if (!AppendToWorkWave(static_cast<const uint8_t*>(part1), bytes1,
                          static_cast<const uint8_t*>(part2), bytes2, bits)) {
        // The mutex is given back before the message and the stop, so the wave-data thread is not
        // kept waiting through them.
        ReleaseMutex(g_trackFileMutex);
        g_captureBuffer->Unlock(part1, bytes1, part2, bytes2);
        ShowError(u"Input Wave file could not be opened by MVRecordCapturedDataThread");
        EndCaptureAfterFailure();
        return 1;
    }
    // Moved only after the append succeeded. In the example above the next read starts at (130000
    // + 2048) % 131072 = 976.
    g_captureReadOffset = (g_captureReadOffset + taken) % g_captureBufferBytes;
    // 88200 bytes of 16-bit mono at 44100 Hz come to 1.0 s.
    g_recordedSeconds = static_cast<float>(static_cast<double>(g_capturedBytes) * 8 / bits /
                                           std::max<WORD>(1, g_inputChannels) / rate);
    ReleaseMutex(g_trackFileMutex);
    g_captureBuffer->Unlock(part1, bytes1, part2, bytes2);
    // Woken after the mutex is free, so the thread can take it at once.
    WakeWaveDataThread();
    return 0;
}

int StopCapture() {
    // The body releases the ring and resets state that the pump uses without a lock. Running both
    // on the user-interface thread keeps a stop from falling into the middle of a pump call.
    if (IsInterfaceThread())
        StopCaptureHere();
    else
        RunOnInterfaceThread(StopCaptureHere);
    return 0;
}
