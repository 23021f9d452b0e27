/*
 * Opens a WAV file, or the growing file of a plug-in, for analysis on the current track and
 * handles its blocks once they are loaded. OpenWaveForAnalysis checks the header, makes a 16-bit
 * copy where needed, fits the format to the track, sets the run state and starts the wave-data
 * thread last. ReadInputSamples mixes interleaved input to mono and can then hand out single
 * channels of the same read. melvantaWaveformData posts a loaded block, adds the new samples of an
 * opened file to the work WAV and tells whether the run is over. The globals defined here carry
 * the run's state between these steps.
 */
#include "engine/wave_open.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/globals.h"
#include "devices/audio_state.h"
#include "devices/recording.h"
#include "devices/wave_overview.h"
#include "devices/wave_reader.h"
#include "devices/work_wave.h"
#include "engine/analysis_pool.h"
#include "engine/analysis_setup.h"
#include "engine/internal/analysis_run.h"
#include "engine/notes/note_building.h"
#include "model/globals.h"
#include "model/timebase.h"
#include "model/tracks.h"
#include "platform/win32.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/drag.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"
#include "unicode/utils/worker.h"

// Owner of the run state of the wave-data thread; see wave_open.h.
WCHAR g_openPath[MAX_PATH] = {};
WCHAR g_inputPath[MAX_PATH] = {};
// Track position in samples where the run begins. g_samplePos starts equal to it and moves on by
// one block core at a time, so equality marks the first block.
uint32_t g_runStartSample = 0;
uint32_t g_samplePos = 0;
uint32_t g_inputSampleCount = 0;
uint32_t g_readOffset = 0;
uint32_t g_blockBytes = 0;
void* g_loadedAudioBuffers[3] = {nullptr, nullptr, nullptr};
uint32_t g_loadedAudioCapacity = 0;
uint32_t g_jobNumber = 0;
uint8_t g_firstJobPending = 0;
uint32_t g_inputChannels = 1;
uint8_t g_multiChannelAnalysis = 0;
float g_audioDurationSeconds = 0;
std::atomic<int32_t> g_analysisPhase{0};
std::atomic<int32_t> g_analysisProgress{0};
std::atomic<float> g_analysisLoad{0};
int32_t g_runBaseFrame = 0;
uint16_t g_maxSimultaneousPitches = 12;
HANDLE g_waveDataSemaphore = nullptr;
WorkerThread* g_waveDataThread = nullptr;
std::atomic<bool> g_waveDataThreadRunning{false};

// The flag is cleared before the notify, so a woken waiter finds it false and leaves its loop.
void MarkWaveDataThreadEnded() {
    g_waveDataThreadRunning = false;
    g_waveDataThreadRunning.notify_all();
}

// A worker sleeps on the atomic itself. The interface thread must not: a thread sending it a
// message would wait for it while it waits for that thread.
void WaitForWaveDataThreadEnd() {
    if (!IsInterfaceThread()) {
        while (g_waveDataThreadRunning) g_waveDataThreadRunning.wait(true);
        return;
    }
    // The run's end sends its view refresh here: the wait serves it.
    while (g_waveDataThreadRunning) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_SENDMESSAGE);
        MSG message;
        // Peeking is what delivers the pending sent messages; PM_NOREMOVE leaves posted ones in
        // the queue for the normal message loop.
        PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE);
    }
}
HANDLE g_analysisReadGate = nullptr;
// New bytes of the block; in g_loadedAudioBuffers[0] they start after the first g_blockKeptSamples
// samples.
uint32_t g_blockNewBytes = 0;
uint32_t g_blockKeptSamples = 0;

namespace {

std::vector<uint8_t> g_readBuffer;  // interleaved frames of the last read

enum : UINT {
    IDS_MAX_RATE = 25004,
    IDS_UNSUPPORTED = 25005,
    IDS_TOO_MANY_CHANNELS = 25007,
    IDS_NOT_PCM = 25008,
    IDS_CANNOT_APPEND = 25009,
    IDS_EMPTY_FILE = 19143,
    IDS_NOT_A_WAVE = 19144,
    IDS_CUT_SHORT = 19145,
    IDS_DAMAGED_WAVE = 19146,
};

// Why a WAV whose header could not be read is refused, in the file's terms.
UINT UnreadableWaveReason(const WCHAR* path, uint32_t code) {
    if (code == WIO_NO_SAMPLE_COUNT || code == WIO_DECLINED) return IDS_UNSUPPORTED;
    uint8_t head[12] = {};
    size_t got = 0;
    if (FILE* file = UniFOpen(path, u"rb")) {
        got = fread(head, 1, sizeof head, file);
        fclose(file);
    } else {
        return IDS_UNSUPPORTED;
    }
    if (got == 0) return IDS_EMPTY_FILE;
    if (got < 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return IDS_NOT_A_WAVE;
    // Without a format chunk nothing says what the data is; other refusals of
    // the header are formats this system does not take.
    return code == WIO_NO_FORMAT ? IDS_DAMAGED_WAVE : IDS_UNSUPPORTED;
}

uint32_t Bits() {
    return g_waveFormat ? g_waveFormat->wBitsPerSample : 16;
}

TrackRecord& CurrentTrack() {
    return g_tracks[g_currentTrack];
}

void FreeLoadedChannels() {
    for (int c = 0; c < 2; ++c) {
        if (g_loadedAudioBuffers[c]) HeapFree(GetProcessHeap(), 0, g_loadedAudioBuffers[c]);
        g_loadedAudioBuffers[c] = nullptr;
    }
    g_loadedAudioCapacity = 0;
}

// A refused input; a plug-in's session then feeds nothing more, so its
// feeding ends as when its file cannot be read.
void RefuseInput(UINT message) {
    if (g_pluginFeeding) EndPluginFeeding();
    ShowMessageId(message);
}

// g_waveFormat points either to the static default or to a heap block it owns; the test keeps the
// default away from HeapFree.
void UseDefaultFormat() {
    if (g_waveFormat && g_waveFormat != &g_defaultWaveFormat)
        HeapFree(GetProcessHeap(), 0, g_waveFormat);
    g_waveFormat = &g_defaultWaveFormat;
}

}  // namespace

// The quotient by 4 picks the rate, the remainder the layout. Index 7 gives 44100 Hz, stereo, 16
// bits, so 4 bytes per frame and 176400 bytes per second. Past the table the caller's rate stays
// and enters the byte rate.
uint32_t WaveFormatFromIndex(int32_t index, WAVEFORMATEX* out) {
    static const DWORD kRates[] = {48000, 44100, 22050, 11025, 8000};
    out->wFormatTag = WAVE_FORMAT_PCM;
    const int32_t rateIndex = index / 4;
    if (rateIndex >= 0 && rateIndex < 5) out->nSamplesPerSec = kRates[rateIndex];
    const int32_t layout = ((index % 4) + 4) % 4;
    out->nChannels = layout >= 2 ? 2 : 1;
    out->wBitsPerSample = (layout % 2) ? 16 : 8;
    out->nBlockAlign = static_cast<WORD>(out->nChannels * out->wBitsPerSample / 8);
    out->nAvgBytesPerSec = out->nBlockAlign * out->nSamplesPerSec;
    return out->nAvgBytesPerSec;
}

// An empty track takes the input's format. One with frames demands the same rate and bit depth,
// and in multi-channel analysis the same channel count; a mismatch returns false before the track
// is changed.
bool SetTrackWaveFormat() {
    if (g_currentTrack < 0 || !g_waveFormat) return false;
    TrackRecord& track = CurrentTrack();
    const WAVEFORMATEX& format = *g_waveFormat;
    if (track.frameCount > 0) {
        if (g_multiChannelAnalysis && format.nChannels != track.waveFormat.nChannels) return false;
        if (format.nSamplesPerSec != track.waveFormat.nSamplesPerSec) return false;
        if (format.wBitsPerSample != track.waveFormat.wBitsPerSample) return false;
    }
    track.waveFormat = format;
    // The sizes are those of mono 16-bit audio, but nChannels keeps the input's count, which the
    // append check above compares later.
    track.waveFormat.nBlockAlign = 2;
    track.waveFormat.wBitsPerSample = 16;
    track.waveFormat.nAvgBytesPerSec = 2 * format.nSamplesPerSec;
    return true;
}

// Retries every 10 ms until the open works or the time is up; returns 0 or the last reader code.
// With seconds at 0 there is one try.
uint32_t WaitOpenWave(WaveFileReader* reader, const WCHAR* path, uint32_t seconds) {
    const MelvantaClockTicks deadline = Clock() + static_cast<long>(seconds) * kClockTicksPerSecond;
    for (;;) {
        const uint8_t result = wioFileOpen(reader, path);
        if (result == WIO_OK) return 0;
        if (seconds == 0 || Clock() >= deadline) return result;
        Sleep(10);
    }
}

// bytes is the size of the mono result in buffer, not of the file data. Mode 0 reads the file,
// keeps the interleaved frames in g_readBuffer and writes their average; it returns the
// interleaved bytes used, or -1. Mode 2 copies the second channel of that kept read, other modes
// the first, and returns 0 without touching the file, so mode 0 must come first for each block.
// For 4096 bytes of 16-bit stereo, mode 0 asks for 2048 frames and returns up to 8192.
int32_t ReadInputSamples(HMMIO file, void* buffer, uint32_t bytes, int32_t mode) {
    const WAVEFORMATEX& format = g_waveFormat ? *g_waveFormat : g_defaultWaveFormat;
    const uint32_t bits = format.wBitsPerSample;
    const uint32_t channels = format.nChannels;
    if (channels == 0 || channels > 16 || (bits != 8 && bits != 16)) return -1;
    const uint32_t bytesPerSample = bits / 8;
    const uint32_t frameBytes = bytesPerSample * channels;
    uint32_t frames = bytes * 8 / bits;
    if (mode == 0) {
        g_readBuffer.resize(size_t(frames) * frameBytes);
        const LONG got = g_readBuffer.empty()
                             ? 0
                             : mmioRead(file, reinterpret_cast<char*>(g_readBuffer.data()),
                                        static_cast<LONG>(g_readBuffer.size()));
        if (got < 0) return -1;
        // A read can end inside a frame; the division and the resize drop the incomplete one, so
        // later channel copies see whole frames.
        frames = static_cast<uint32_t>(got) / frameBytes;
        g_readBuffer.resize(size_t(frames) * frameBytes);
        for (uint32_t i = 0; i < frames; ++i) {
            const uint8_t* frame = &g_readBuffer[size_t(i) * frameBytes];
            if (bits == 16) {
                int32_t sum = 0;
                for (uint32_t c = 0; c < channels; ++c)
                    sum += static_cast<int16_t>(frame[2 * c] | frame[2 * c + 1] << 8);
                // Rounds halves away from zero, since the division truncates: 3 becomes 4 and
                // gives 2, -3 gives -2, 4 becomes 5 and still gives 2. The extremes 65534 and
                // -65536 give 32767 and -32768, which fit.
                if (channels == 2) sum += sum > 0 ? 1 : (sum < 0 ? -1 : 0);
                static_cast<int16_t*>(buffer)[i] =
                    static_cast<int16_t>(sum / static_cast<int32_t>(channels));
            } else {
                uint32_t sum = 0;
                for (uint32_t c = 0; c < channels; ++c) sum += frame[c];
                static_cast<uint8_t*>(buffer)[i] = static_cast<uint8_t>(sum / channels);
            }
        }
        return static_cast<int32_t>(frames * frameBytes);
    }
    const uint32_t channel = mode == 2 ? 1 : 0;
    if (channel >= channels) return -1;
    // Limits the copy to what the last mode 0 read left; the rest of buffer stays unwritten.
    const uint32_t held = static_cast<uint32_t>(g_readBuffer.size() / frameBytes);
    if (frames > held) frames = held;
    for (uint32_t i = 0; i < frames; ++i)
        std::memcpy(static_cast<uint8_t*>(buffer) + size_t(i) * bytesPerSample,
                    &g_readBuffer[size_t(i) * frameBytes + channel * bytesPerSample],
                    bytesPerSample);
    return 0;
}

namespace {

// The refusals that need only the format, in the order the open makes them;
// 0 when the format can be read.
UINT FormatRefusal(const WAVEFORMATEX& format) {
    if (format.nSamplesPerSec > 48000) return IDS_MAX_RATE;
    if (format.wBitsPerSample == 0) return IDS_UNSUPPORTED;
    if (format.nChannels > 16) return IDS_TOO_MANY_CHANNELS;
    if (format.wBitsPerSample != 16 && WaveSampleEncoding(format) == SampleEncoding::Unsupported)
        return format.wFormatTag == WAVE_FORMAT_PCM ? IDS_UNSUPPORTED : IDS_NOT_PCM;
    return 0;
}

}  // namespace

// Returns 0 when the header passes. A format that does not match the track, or a failed
// conversion, shows up only in OpenWaveForAnalysis.
UINT WaveFileRefusal(const WCHAR* path) {
    WaveFileReader reader;
    if (const uint32_t code = wioFileOpen(&reader, path)) return UnreadableWaveReason(path, code);
    const WAVEFORMATEX format = *reader.format;
    CloseWaveFileReader(&reader);
    return FormatRefusal(format);
}

// A null path reuses g_openPath. A refused file returns before the run's position is set or its
// thread started, and ends a plug-in's feeding if one is active.
void OpenWaveForAnalysis(const WCHAR* path) {
    g_dragPending = 0;
    if (g_currentTrack < 0 || g_currentTrack >= kMaxTracks) return;
    for (InstrumentSlot& slot : CurrentTrack().instrumentSlots) slot.state = 0xFF;
    if (path) Text_Copy(g_openPath, MAX_PATH, path);
    if (IsRealHandle(g_hwndWaveview)) EnsureInterfaceRelay();
    if (g_loadedAudioBuffers[2]) HeapFree(GetProcessHeap(), 0, g_loadedAudioBuffers[2]);
    g_loadedAudioBuffers[2] = nullptr;
    UseDefaultFormat();

    WaveFileReader reader;
    const uint32_t timeout = g_pluginFeeding ? 1 : 0;
    if (const uint32_t code = WaitOpenWave(&reader, g_openPath, timeout)) {
        if (g_pluginFeeding) {
            EndPluginFeeding();
        } else {
            ShowMessageId(UnreadableWaveReason(g_openPath, code));
        }
        return;
    }
    // Kept aside because the reader is closed below; the notice waits until the format refusals
    // are past, so a refused file does not bring two messages.
    const bool cutShort = reader.cutShort && !g_pluginFeeding;
    g_inputChannels = 1;
    FreeLoadedChannels();

    // Refusals that need only the header come before any conversion, so a
    // file that will be refused costs no memory and leaves no work file.
    if (const UINT refusal = FormatRefusal(*reader.format)) {
        CloseWaveFileReader(&reader);
        RefuseInput(refusal);
        return;
    }
    const SampleEncoding encoding = WaveSampleEncoding(*reader.format);
    // 16-bit samples under an extensible header are read from a plain copy:
    // everything after this point knows only the plain PCM tag.  So is a file
    // the user chose to load past its RIFF size: the wave-data thread reopens
    // its input for every block and would ask each time.
    const bool convert =
        reader.format->wBitsPerSample != 16 ||
        (encoding == SampleEncoding::Integer16 && (reader.format->wFormatTag != WAVE_FORMAT_PCM ||
                                                   (reader.suspectLoaded && !g_pluginFeeding)));
    // A plug-in's file grows while it is read; a converted copy would not.
    if (g_pluginFeeding && convert) {
        CloseWaveFileReader(&reader);
        RefuseInput(IDS_UNSUPPORTED);
        return;
    }
    bool converted = false;
    WCHAR convertedPath[MAX_PATH];
    if (convert) {
        const bool named = SharedPath(convertedPath, u"w16.wav");
        const bool made = named && ConvertWaveTo16Bit(&reader, convertedPath) == 0;
        CloseWaveFileReader(&reader);
        // The copy must open and really hold 16 bits before it replaces the input. On failure it
        // is deleted, but only if SharedPath gave it a name.
        if (!made || WaitOpenWave(&reader, convertedPath, timeout) != 0 ||
            reader.format->wBitsPerSample != 16) {
            CloseWaveFileReader(&reader);
            if (named) UniRemove(convertedPath);
            RefuseInput(IDS_UNSUPPORTED);
            return;
        }
        converted = true;
    }

    // The format must outlive the reader, so g_waveFormat gets its own heap copy, which
    // UseDefaultFormat frees later.
    auto* format = static_cast<WAVEFORMATEX*>(
        HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(WAVEFORMATEX)));
    if (!format) {
        CloseWaveFileReader(&reader);
        RefuseInput(IDS_UNSUPPORTED);
        return;
    }
    *format = *reader.format;
    if (format->wFormatTag == WAVE_FORMAT_PCM) format->cbSize = 0;
    UseDefaultFormat();
    g_waveFormat = format;
    g_audioDurationSeconds = static_cast<float>(reader.sampleCount) / format->nSamplesPerSec;
    CloseWaveFileReader(&reader);

    UINT refusal = 0;
    if (format->nChannels > 16) {
        refusal = IDS_TOO_MANY_CHANNELS;
    } else if (format->wFormatTag != WAVE_FORMAT_PCM) {
        // Reached by 16-bit data that is neither PCM-tagged nor Integer16: FormatRefusal lets it
        // through and the conversion test skips it.
        refusal = IDS_NOT_PCM;
    } else if (!SetTrackWaveFormat()) {
        refusal = IDS_CANNOT_APPEND;
    }
    if (refusal) {
        if (converted) UniRemove(convertedPath);
        RefuseInput(refusal);
        return;
    }
    if (cutShort) ShowMessageId(IDS_CUT_SHORT);

    g_maxSimultaneousPitches = g_pluginFeeding ? 1 : 12;
    SetTrackAnalysisParameters(g_currentTrack);
    g_isRecording = 0;
    g_analysisPhase = 0;
    g_analysisLoad = 0;
    g_captureStopping = -1;
    g_stopAnalysis = 0;
    g_midiRecording = 0;
    g_noteFilterThreshold = 110;

    TrackRecord& track = CurrentTrack();
    if (track.frameCount == 0) {
        // An empty track gets a new work WAV and fresh level maxima. When appending, the maxima
        // stay and the existing WAV is restored under its mutex.
        if (CreateCaptureWaveFile(g_currentTrack) != 0) {
            if (g_pluginFeeding) EndPluginFeeding();
            return;
        }
        g_pitchedLevelMax = g_bandLevelMax = 0;
    } else {
        WaitForSingleObject(g_trackFileMutex, INFINITE);
        RestoreTrackWave();
        ReleaseMutex(g_trackFileMutex);
    }
    AllocSliceBuffer();
    g_runBaseFrame = 0;
    track.notesDoneFrame = track.slicesReadyFrame = 0;

    // The run begins after the audio the track already has. Both positions must be equal here, or
    // melvantaWaveformData would not recognise the first block.
    g_runStartSample = g_samplePos = FrameToSample(track.frameCount);
    Text_Copy(g_inputPath, MAX_PATH, converted ? convertedPath : g_openPath);
    g_readOffset = 0;
    ResetAudioInputState();
    g_isOpeningAudio = 1;
    g_analysisPhase = 1;
    g_analysisProgress = 0;

    BeginRecordingSession();
    StartWaveDataThread();
}

// The flag goes up before the thread exists: set afterwards, it could overwrite the clear of a
// thread that had already finished, and waiters would hang.
void StartWaveDataThread() {
    g_waveDataThreadRunning = true;
    // Held until the object is in place: the thread releases it at its end.
    g_waveDataThread = new WorkerThread(MVOpenWaveFileDataThread, nullptr, &g_waveDataSemaphore,
                                        true, THREAD_PRIORITY_NORMAL);
    if (!g_waveDataThread->thread()) {
        g_waveDataThread->close();
        delete g_waveDataThread;
        g_waveDataThread = nullptr;
        g_isOpeningAudio = 0;
        g_analysisPhase = 0;
        MarkWaveDataThreadEnded();
        return;
    }
    g_waveDataThread->signal();
}

// Returns true when the run is over: at the end of the input, on a refused post or on an error.
// The block is posted first, then stored in the work WAV, and the tail block comes last.
bool melvantaWaveformData() {
    TrackRecord& track = CurrentTrack();
    const uint32_t hop = track.hopSamples;
    const uint32_t bits = Bits();
    const float rate = static_cast<float>(track.waveFormat.nSamplesPerSec);
    const uint32_t oldPos = g_samplePos;
    const uint32_t newPos = oldPos + hop * g_blockFrames;
    g_samplePos = newPos;
    const bool firstBlock = oldPos == g_runStartSample;
    const uint64_t inputEnd = uint64_t(g_runStartSample) + g_inputSampleCount;
    // A plug-in's input has a length once its session has ended (the
    // wave-data thread set the count from what was published); before that
    // a block is only read whole, so its core never reaches the count.  A
    // recording reads the track's own work WAV, whose count already holds
    // the audio before the run; the count is known only once the thread has
    // read it after the stop (0 until then): a stop that comes while this
    // block was read does not end the run here.
    const bool lengthKnown = !g_pluginFeeding || g_pluginSessionEnded;
    const bool last = (g_isOpeningAudio && lengthKnown && newPos >= inputEnd) ||
                      (g_isRecording && g_captureStopping >= 0 && g_inputSampleCount > 0 &&
                       newPos >= g_inputSampleCount);

    const double framePeriod = track.secondsPerFrame;
    // Frame number of the block's start. The half millisecond keeps a quotient just under a whole
    // number from being cut to the frame before: at 44100 Hz and 0.01 s per frame, sample 4410
    // gives 0.1005 / 0.01, cut to 10.
    const int32_t position =
        framePeriod == 0 ? 0 : static_cast<int32_t>((oldPos / rate + 0.0005) / framePeriod);
    if (g_firstJobPending) {
        g_jobNumber = 0;
        g_firstJobPending = 0;
    } else {
        g_jobNumber += 1;
    }
    if (!PostAnalysisBlock(position, g_stopAnalysis != 0)) return true;

    const int64_t head = firstBlock ? int64_t(bits) * hop * g_overlapFrames / 8 : 0;
    // Bytes the block falls short of its core, plus the overlap on the first block. With 16 bits,
    // a hop of 256, 16 block frames and 4 overlap frames, the first block may hold 2048 + 8192
    // bytes and later ones 8192; a short last block gives a positive value. The products need 64
    // bits in long files.
    const int64_t excess =
        head - int64_t(g_blockBytes) - int64_t(bits) * oldPos / 8 + int64_t(bits) * newPos / 8;
    if (excess < 0) {
        // More bytes than the block holds: the buffer arithmetic is broken,
        // and nothing more of this input is used.
        ShowError(u"excessBytes is negative in melvantaWaveformData() - data may be corrupted.");
        return true;
    }

    if (g_isOpeningAudio) {
        WCHAR path[MAX_PATH];
        HANDLE fileMutex = g_trackFileMutex;
        WaitForSingleObject(fileMutex, INFINITE);
        RestoreTrackWave();
        WaveFileReader reader;
        if (!TrackWorkWavePath(-1, path) || wioFileOpen(&reader, path) != WIO_OK) {
            ReleaseMutex(fileMutex);
            ShowError(u"Wave buffer file could not be opened by melvantaWaveformData (1)");
            StopCapture();
            return true;
        }
        const uint32_t dataOffset = reader.dataOffset;
        const uint32_t dataSizeOffset = reader.dataSizeOffset;
        const uint32_t factOffset = reader.factOffset;
        CloseWaveFileReader(&reader);
        FILE* file = nullptr;
        for (int attempt = 0; attempt < 10 && !file; ++attempt) {
            file = UniFOpen(path, u"rb+");
            if (!file && attempt < 9) Sleep(20);
        }
        if (!file) {
            ReleaseMutex(fileMutex);
            MessageBox_Show(u"Wav work file could not be opened.", IDS_CAPTION_ERROR,
                            MB_OK | MB_ICONERROR);
            StopCapture();
            return true;
        }
        const uint32_t bytesPerSample = bits / 8;
        const uint8_t* newSamples = static_cast<const uint8_t*>(g_loadedAudioBuffers[0]) +
                                    size_t(g_blockKeptSamples) * bytesPerSample;
        fseek(file, static_cast<long>(dataOffset + g_capturedBytes), SEEK_SET);
        const size_t written = fwrite(newSamples, 1, g_blockNewBytes, file);
        // Counts what was really written, so after a short write the sizes below still match the
        // data and the next block follows on directly.
        g_capturedBytes += static_cast<uint32_t>(written);
        auto put32 = [file](uint32_t at, uint32_t value) {
            uint8_t bytes[4];
            for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
            fseek(file, static_cast<long>(at), SEEK_SET);
            fwrite(bytes, 1, 4, file);
        };
        put32(dataSizeOffset, g_capturedBytes);
        // 0xFFFFFFFF means there is no fact chunk to update.
        if (factOffset != 0xFFFFFFFF) put32(factOffset, g_capturedBytes * 8 / bits);
        // The RIFF size leaves out its own first 8 bytes: with data at offset 44 and 1000 bytes of
        // audio it is 1036. Data counts as the last chunk.
        put32(4, dataOffset - 8 + g_capturedBytes);
        fclose(file);
        ReleaseMutex(fileMutex);
    }

    const int64_t blockSamples = int64_t(g_blockNewBytes) * 8 / bits;
    if (blockSamples < 0) {
        ShowError(u"Negative sample number");
        return true;
    }
    CountAudioInput(0, static_cast<uint32_t>(blockSamples), g_blockNewBytes);

    // The samples behind the last core still need a block of their own. With a core of 4096 and a
    // job of 5120 samples, the last 1024 move to the front and 4096 of silence follow. This comes
    // after the file write, which reads the same buffer. After a stop there is no tail, as the
    // block above was already posted with true.
    if (last && !g_stopAnalysis) {
        const uint32_t bytesPerSample = bits / 8;
        auto* buffer = static_cast<uint8_t*>(g_loadedAudioBuffers[0]);
        const size_t shift = size_t(hop) * g_blockFrames * bytesPerSample;
        // g_jobSamples must be at least one core, or total - shift would wrap around.
        const size_t total = size_t(g_jobSamples) * bytesPerSample;
        std::memmove(buffer, buffer + shift, total - shift);
        // Silence is 128 in unsigned 8-bit samples and 0 in signed 16-bit ones.
        std::memset(buffer + total - shift, bits == 8 ? 128 : 0, shift);
        const int32_t tail =
            framePeriod == 0 ? 0 : static_cast<int32_t>((newPos / rate + 0.0005) / framePeriod);
        g_jobNumber += 1;
        if (!PostAnalysisBlock(tail, true)) return true;
    }
    return last;
}
