/*
 * Streams the resynthesis of a range of frames into a looping DirectSound buffer of four blocks,
 * and also copies a span of the track's work file to a WAV file. SetPlaybackFormat has to run
 * before Start, which copies its format. CreateBuffer sizes the ring and fills it once;
 * PlaybackThread then calls FillPlaybackBlock as blocks are played. That thread and Close both
 * hold g_playbackMutex while they stop the buffer and clear moreData and playing. At the end of
 * the range silence is written over the old sound, and g_wavePlaybackEnded tells the
 * user-interface thread.
 */
#include "devices/wave_playback.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "devices/audio_state.h"
#include "devices/playback.h"
#include "devices/playback_rate.h"
#include "devices/sound_messages.h"
#include "devices/wave_reader.h"
#include "devices/work_wave.h"
#include "engine/resynth.h"
#include "model/globals.h"
#include "model/timebase.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"

// Holds this default until SetPlaybackFormat meets a current track with a sample rate.
uint32_t g_playbackRate = 44100;
WAVEFORMATEX g_playbackFormat = {};
std::atomic<bool> g_wavePlaybackEnded{false};

namespace {

// Samples of a span of frames at the playback rate (round half away).
int32_t SamplesOfFrames(double frames, double spf) {
    return static_cast<int32_t>(std::lround(static_cast<double>(g_playbackRate) * frames * spf));
}

// Locks the playback mutex for a scope.
class PlaybackLock {
public:
    PlaybackLock() { WaitForSingleObject(g_playbackMutex, INFINITE); }
    ~PlaybackLock() { ReleaseMutex(g_playbackMutex); }
    PlaybackLock(const PlaybackLock&) = delete;
    PlaybackLock& operator=(const PlaybackLock&) = delete;
};

// The resynthesis renders at most ResynthBlockLength() samples per channel a
// call: a longer span is rendered in pieces of whole frames, each placed at
// its offset in out (channel stride `stride`).
void RenderFrameSpan(float* out, int64_t stride, int64_t from, int64_t to, uint32_t channels,
                     double spf, bool selectedOnly, bool currentTrackOnly) {
    const uint32_t length = ResynthBlockLength();
    const double samplesPerFrame = spf * g_playbackRate;
    // Rounded down so that a piece fits the block, but at least one frame so that the loop
    // advances. With a block of 4096 samples, 44100 Hz and 0.01 s per frame, a frame is 441
    // samples and a piece 9 frames.
    const int64_t pieceFrames =
        samplesPerFrame > 0 ? std::max<int64_t>(1, static_cast<int64_t>(length / samplesPerFrame))
                            : 1;
    std::vector<float> piece(static_cast<size_t>(channels) * length);
    for (int64_t first = from; first < to; first += pieceFrames) {
        const int64_t last = std::min(to, first + pieceFrames);
        // Nothing of the previous piece may remain where the resynthesis writes nothing.
        std::fill(piece.begin(), piece.end(), 0.0f);
        ResynthesiseBlock(piece.data(), static_cast<int32_t>(first), static_cast<int32_t>(last),
                          static_cast<int32_t>(channels), selectedOnly, currentTrackOnly);
        // Offset and count both come from rounded distances to the start of the span, so each
        // piece begins exactly where the one before it ended, without a gap or an overlap.
        const int64_t offset = SamplesOfFrames(static_cast<double>(first - from), spf);
        const int64_t count = std::min<int64_t>(
            length, SamplesOfFrames(static_cast<double>(last - from), spf) - offset);
        for (uint32_t c = 0; c < channels; ++c)
            for (int64_t i = 0; i < count && offset + i < stride; ++i)
                out[c * stride + offset + i] = piece[c * length + i];
    }
}

}  // namespace

const TrackRecord* CurrentTrack() {
    if (g_currentTrack < 0 || static_cast<uint32_t>(g_currentTrack) >= g_trackCount) return nullptr;
    return &g_tracks[g_currentTrack];
}

void SetPlaybackFormat() {
    const TrackRecord* track = CurrentTrack();
    // The device plays at the rate the track was analysed at; the resynthesis
    // renders at that rate too.
    if (track && track->waveFormat.nSamplesPerSec)
        g_playbackRate = track->waveFormat.nSamplesPerSec;
    g_playbackFormat.wFormatTag = WAVE_FORMAT_PCM;
    g_playbackFormat.nChannels = 1;
    g_playbackFormat.nSamplesPerSec = g_playbackRate;
    g_playbackFormat.nBlockAlign = 2;
    g_playbackFormat.wBitsPerSample = 16;
    g_playbackFormat.nAvgBytesPerSec = g_playbackRate * 2;
    g_playbackFormat.cbSize = track ? track->waveFormat.cbSize : 0;
}

// Gives the length from frame b to frame a, so a is the later one and a smaller a gives a negative
// result. Frames 30 and 10 at 0.01 s, ratio 1 and 44100 Hz give 8820. A negative track means the
// current one; a track that does not exist gives 0.
int32_t FrameSpanToPlaybackSamples(int32_t track, int32_t a, int32_t b, double ratio) {
    if (track < 0) track = g_currentTrack;
    if (track < 0 || static_cast<uint32_t>(track) >= g_trackCount) return 0;
    const double samples =
        static_cast<double>(a - b) * g_tracks[track].secondsPerFrame * ratio * g_playbackRate;
    return static_cast<int32_t>(std::lround(samples));
}

void ReportLastError() {
    const DWORD error = GetLastError();
    if (!error) return;
    // Zeroed so that the text is a valid empty string if no system message is found.
    WCHAR text[512] = {};
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                   text, 512, nullptr);
    ShowError(text);
}

CWavePlayback::CWavePlayback()
    : device(nullptr),
      buffer(nullptr),
      notify(nullptr),
      format{},
      positions{},
      bufferBytes(0),
      nextWrite(0),
      wholeBufferFree(true),
      blockBytes(0),
      moreData(0),
      playing(0),
      samplesWritten(0),
      selectedNotesOnly(0),
      currentTrackOnly(0),
      startFrame(0),
      endFrame(0),
      thread(nullptr),
      notifyEvent(nullptr),
      threadHandle_(nullptr) {}

CWavePlayback::~CWavePlayback() {
    if (buffer || device || thread.load()) Close();
    // The thread clears `thread` shortly before it returns, so Close can come back while it is
    // still finishing. Waiting for the handle makes sure it has ended before notifyEvent is closed
    // and the object goes.
    if (threadHandle_) {
        WaitForSingleObject(threadHandle_, INFINITE);
        CloseHandle(threadHandle_);
    }
    if (notifyEvent) CloseHandle(notifyEvent);
}

bool CWavePlayback::Start(bool selectedOnly, bool currentOnly, uint32_t first, uint32_t end) {
    selectedNotesOnly = selectedOnly;
    currentTrackOnly = currentOnly;
    startFrame = first;
    endFrame = end;
    if (FAILED(DirectSoundCreate8(nullptr, &device, nullptr))) {
        // No output device: say so rather than leave the play command dead;
        // not for a range (a note audition), which would ask at every click.
        if (!g_rangePlayback) ShowNoSoundDevice(false);
        return false;
    }
    if (FAILED(device->SetCooperativeLevel(g_hwndWaveview, DSSCL_PRIORITY))) {
        ReportLastError();
        return false;
    }
    // With no format set beforehand the channel count is 0, the block alignment comes out as 0,
    // and CreateBuffer refuses it.
    format.wFormatTag = WAVE_FORMAT_PCM;
    format.nChannels = g_playbackFormat.nChannels;
    format.wBitsPerSample = g_playbackFormat.wBitsPerSample;
    format.nSamplesPerSec = g_playbackRate;
    format.nBlockAlign = static_cast<WORD>(format.nChannels * format.wBitsPerSample / 8);
    format.nAvgBytesPerSec = format.nBlockAlign * format.nSamplesPerSec;
    format.cbSize = 0;
    samplesWritten = 0;
    // The ring already holds sound when this returns, so Play below does not start on an empty
    // buffer.
    if (!CreateBuffer()) return false;
    // DirectSound counts volume as attenuation in hundredths of a decibel, so 0 is full volume.
    buffer->SetVolume(0);
    buffer->Play(0, 0, DSBPLAY_LOOPING);

    // Cleared before the thread exists, because the thread sets it when it ends.
    g_wavePlaybackEnded = false;
    // Created suspended so that `thread` is set before the thread can run. Otherwise a quick
    // thread could clear it first, and the handle stored afterwards would keep Close waiting for
    // ever.
    threadHandle_ = CreateThread(nullptr, 0, PlaybackThread, this, CREATE_SUSPENDED, nullptr);
    if (threadHandle_) {
        thread = threadHandle_;
        SetThreadPriority(threadHandle_, THREAD_PRIORITY_ABOVE_NORMAL);
        ResumeThread(threadHandle_);
    }
    // Checks up to four times, 20 ms apart, that the buffer is really playing before giving up.
    for (int poll = 0; poll < 4; ++poll) {
        DWORD status = 0;
        if (FAILED(buffer->GetStatus(&status))) break;
        if (status & DSBSTATUS_PLAYING) return true;
        Sleep(20);
    }
    {
        PlaybackLock lock;
        // Clearing playing makes the thread leave its loop, which Close below waits for.
        moreData = 0;
        playing = 0;
        if (buffer) {
            buffer->Stop();
            buffer->SetCurrentPosition(0);
        }
    }
    Close();
    return true;
}

bool CWavePlayback::CreateBuffer() {
    const TrackRecord* track = CurrentTrack();
    if (!track || !format.nBlockAlign || !format.nSamplesPerSec) return false;
    // Aims at an eighth of a second, then trims it to whole frames. At 44100 Hz, 16-bit mono and
    // 0.01 s per frame: 11025 bytes hold 5512 samples, which cover 12 frames, so a block becomes
    // 5292 samples or 10584 bytes and the ring 42336 bytes.
    blockBytes = std::max<uint32_t>(format.nAvgBytesPerSec / 8, 1024);
    const double spf = track->secondsPerFrame;
    const uint32_t blockSamples = blockBytes / format.nBlockAlign;
    uint32_t frames =
        spf == 0
            ? 0
            : static_cast<uint32_t>((blockSamples / double(format.nSamplesPerSec) + 0.0005) / spf);
    // A track shorter than one block makes the block as long as the track.
    if (track->frameCount && frames > track->frameCount) frames = track->frameCount;
    const uint32_t samples =
        track->frameCount ? static_cast<uint32_t>(std::lround(format.nSamplesPerSec * frames * spf))
                          : 0;
    blockBytes = samples * format.nBlockAlign;
    bufferBytes = 4 * blockBytes;
    // A track without frames has nothing to stream.
    if (!blockBytes) return false;

    DSBUFFERDESC desc{};
    desc.dwSize = 36;
    // Global focus keeps the sound going when another window is active; the position and volume
    // flags are needed for the notifications set below and for SetVolume in Start.
    desc.dwFlags =
        DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLPOSITIONNOTIFY | DSBCAPS_CTRLVOLUME | DSBCAPS_LOCSOFTWARE;
    desc.dwBufferBytes = bufferBytes;
    desc.lpwfxFormat = &format;
    IDirectSoundBuffer* plain = nullptr;
    if (FAILED(device->CreateSoundBuffer(&desc, &plain, nullptr))) {
        ReportLastError();
        return false;
    }
    HRESULT result =
        plain->QueryInterface(IID_IDirectSoundBuffer8, reinterpret_cast<void**>(&buffer));
    // QueryInterface took its own reference, so the plain interface can go whether or not that
    // call succeeded.
    plain->Release();
    if (FAILED(result) ||
        FAILED(buffer->QueryInterface(IID_IDirectSoundNotify, reinterpret_cast<void**>(&notify)))) {
        ReportLastError();
        return false;
    }
    // An auto-reset event shared by all four positions: a wake-up does not say which block ended,
    // so FillPlaybackBlock works out the room from the cursor.
    notifyEvent = CreateEventW(nullptr, FALSE, FALSE, nullptr);
    for (uint32_t i = 0; i < 4; ++i) {
        // The last byte of each block: with blocks of 10584 bytes, offsets 10583, 21167, 31751 and
        // 42335.
        positions[i].dwOffset = blockBytes * (i + 1) - 1;
        positions[i].hEventNotify = notifyEvent;
    }
    result = notifyEvent ? notify->SetNotificationPositions(4, positions) : E_FAIL;
    notify->Release();
    notify = nullptr;
    if (FAILED(result)) {
        ReportLastError();
        return false;
    }
    nextWrite = 0;
    // When nextWrite equals the write cursor, the ring is either wholly free or full; this flag
    // tells which.
    wholeBufferFree = true;
    if (FAILED(buffer->SetCurrentPosition(0))) {
        ReportLastError();
        return false;
    }
    {
        PlaybackLock lock;
        // Must be set before the first fill, which returns at once while moreData is 0.
        moreData = 1;
        playing = 1;
    }
    if (!selectedNotesOnly) SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    const bool filled = FillPlaybackBlock(false);
    if (!selectedNotesOnly) SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    return filled;
}

bool CWavePlayback::FillPlaybackBlock(bool quiet) {
    // With nothing left to play there is nothing to do, unless the caller asks for silence.
    if (!buffer || (!moreData && !quiet)) return true;
    const TrackRecord* track = CurrentTrack();
    DWORD playCursor = 0, writeCursor = 0;
    if (FAILED(buffer->GetCurrentPosition(&playCursor, &writeCursor))) return false;
    // The room runs from nextWrite round the ring to the write cursor, in whole blocks. With a
    // ring of 42336 bytes, nextWrite at 31752 and the cursor at 10700, the difference is -21052;
    // adding the ring gives 21284, cut down to two blocks of 10584, or 21168.
    int64_t free = static_cast<int64_t>(writeCursor) - nextWrite;
    if (free < 0 || (free == 0 && wholeBufferFree)) free += bufferBytes;
    free -= free % blockBytes;
    if (free <= 0) return false;

    void* part1 = nullptr;
    void* part2 = nullptr;
    DWORD bytes1 = 0, bytes2 = 0;
    // A range that runs past the end of the ring comes back in two parts; otherwise part2 is null
    // and bytes2 is 0.
    if (FAILED(buffer->Lock(nextWrite, static_cast<DWORD>(free), &part1, &bytes1, &part2, &bytes2,
                            0))) {
        ReportLastError();
        return false;
    }
    const uint32_t channels = format.nChannels ? format.nChannels : 1;
    const uint32_t sampleBytes = format.wBitsPerSample / 8;
    const uint32_t n = (bytes1 + bytes2) / sampleBytes / channels;
    const double spf = track ? track->secondsPerFrame : 0;
    const uint32_t frameCount = track ? track->frameCount : 0;
    const double rate = format.nSamplesPerSec;
    // Rounds down to whole frames. The extra half millisecond keeps a sample count that was
    // rounded slightly short from dropping to the frame before.
    auto toFrames = [&](double samples) -> int64_t {
        return spf == 0 ? 0 : static_cast<int64_t>((samples / rate + 0.0005) / spf);
    };
    const int64_t frameOff = std::max<int64_t>(0, toFrames(samplesWritten));
    const int64_t cur = startFrame + frameOff;
    const int64_t blockEnd =
        std::min<int64_t>(endFrame, startFrame + toFrames(double(samplesWritten) + n));
    // Extra frames are rendered on both sides of the block, at least two, since the sample range
    // need not start or end on a frame boundary.
    const int64_t margin = std::max<int64_t>(
        2, spf == 0 ? 0 : static_cast<int64_t>((ResynthBlockLength() / 4 / rate + 0.0005) / spf));
    const int64_t from = std::max<int64_t>(0, cur - margin);
    const int64_t to = std::min<int64_t>(frameCount, blockEnd + margin);

    int16_t* out1 = static_cast<int16_t*>(part1);
    int16_t* out2 = static_cast<int16_t*>(part2);
    const uint32_t count1 = bytes1 / sampleBytes;
    auto put = [&](uint32_t index, int16_t value) {
        if (index < count1)
            out1[index] = value;
        else
            out2[index - count1] = value;
    };
    bool rendered = false;
    if (!quiet && to > from && blockEnd > cur) {
        // r is the number of samples the span really covers and limits the copy below; stride is
        // the room per channel and is at least r.
        const int64_t r = SamplesOfFrames(std::min<double>(to - from, frameCount), spf);
        const int64_t stride =
            std::max<int64_t>(r, FrameSpanToPlaybackSamples(-1, static_cast<int32_t>(to),
                                                            static_cast<int32_t>(from), 1.0));
        std::vector<float> block;
        try {
            block.assign(static_cast<size_t>(channels) * static_cast<size_t>(stride), 0.0f);
        } catch (const std::bad_alloc&) {
            // The lock has to be given back before leaving; the zero sizes say that nothing was
            // written.
            buffer->Unlock(part1, 0, part2, 0);
            SetLastError(ERROR_NOT_ENOUGH_MEMORY);
            ReportLastError();
            return false;
        }
        // Does not wait: if the resynthesis is busy elsewhere, the block keeps its zeros and this
        // stretch plays as silence instead of holding up the playback mutex.
        if (WaitForSingleObject(g_playbackFillMutex, 0) == WAIT_OBJECT_0) {
            RenderFrameSpan(block.data(), stride, from, to, channels, spf, selectedNotesOnly != 0,
                            currentTrackOnly != 0);
            ReleaseMutex(g_playbackFillMutex);
        }
        // Index in the rendered block of the next sample to write: its distance from the start of
        // frame cur, plus the length of the margin ahead of cur. With startFrame 100, 441 samples
        // per frame, 21168 samples written and a margin of 2, frameOff is 48, cur 148 and from
        // 146, so k0 is 21168 - 21168 + 882 = 882.
        const int64_t k0 = static_cast<int64_t>(samplesWritten) -
                           SamplesOfFrames(std::min<double>(frameOff, frameCount), spf) +
                           SamplesOfFrames(std::min<double>(cur - from, frameCount), spf);
        const int64_t channelLength = stride;
        for (uint32_t c = 0; c < channels; ++c) {
            for (uint32_t i = 0; i < n; ++i) {
                const int64_t k = k0 + i;
                // Outside the rendered span (k0 may round below 0) is silence.
                float v = 0;
                if (k >= 0 && k < r && k < channelLength) v = block[c * channelLength + k];
                // The resynthesis already works in 16-bit units, so the value is limited before
                // the conversion, which would not be defined outside the range.
                v = std::clamp(v, -32768.0f, 32767.0f);
                put(i * channels + c, static_cast<int16_t>(v));
            }
        }
        rendered = true;
    } else {
        // Quiet rounds and empty spans write zeros over the sound left from the last trip round
        // the ring.
        if (part1) std::memset(part1, 0, bytes1);
        if (part2) std::memset(part2, 0, bytes2);
    }
    (void)rendered;
    samplesWritten += n;
    // From now on an equal cursor means that no room is left.
    wholeBufferFree = false;
    nextWrite = (nextWrite + bytes1) % bufferBytes;
    nextWrite = (nextWrite + bytes2) % bufferBytes;
    if (FAILED(buffer->Unlock(part1, bytes1, part2, bytes2))) {
        ReportLastError();
        return false;
    }
    // The block just written reaches the end of the range but has still to be played, so only
    // moreData is cleared; the thread keeps playing.
    if (!quiet && (n == 0 || blockEnd >= endFrame)) moreData = 0;
    return true;
}

DWORD WINAPI PlaybackThread(LPVOID parameter) {
    CWavePlayback* playback = static_cast<CWavePlayback*>(parameter);
    if (playback->playing) {
        // Four rounds, one for each block of the ring, let the last sound play out behind silence.
        // If the first fill already took the whole range, they are due from the start.
        int quietRounds = playback->moreData ? 0 : 4;
        while (playback->moreData || quietRounds > 0) {
            // Returns for a played block, for input, or after 50 ms. Only the event leads to a
            // fill; the other cases just check that playback still runs.
            const DWORD woke =
                MsgWaitForMultipleObjects(1, &playback->notifyEvent, FALSE, 50, QS_ALLEVENTS);
            WaitForSingleObject(g_playbackMutex, INFINITE);
            // Tested again under the mutex, since Close may have cleared it and released the
            // buffer during the wait.
            if (!playback->playing) {
                ReleaseMutex(g_playbackMutex);
                break;
            }
            bool leave = false;
            if (woke == WAIT_OBJECT_0) {
                playback->FillPlaybackBlock(quietRounds > 0);
                Sleep(10);
                if (!playback->moreData) {
                    // The fill that runs out of data sets the count to 4; each later wake-up by
                    // the event writes silence and takes one off, and the fourth ends the loop.
                    if (quietRounds == 0)
                        quietRounds = 4;
                    else if (--quietRounds == 0)
                        leave = true;
                }
            }
            // Also ends when the buffer has gone or was stopped from elsewhere.
            DWORD status = 0;
            if (!leave && (!playback->buffer || FAILED(playback->buffer->GetStatus(&status)) ||
                           !(status & DSBSTATUS_PLAYING)))
                leave = true;
            ReleaseMutex(g_playbackMutex);
            if (leave || !playback->playing) break;
        }
    }
    ResetEvent(playback->notifyEvent);
    {
        PlaybackLock lock;
        playback->moreData = 0;
        playback->playing = 0;
        // Close may have released the buffer before the thread gets here.
        if (playback->buffer) {
            playback->buffer->Stop();
            playback->buffer->SetCurrentPosition(0);
        }
    }
    // The closing stop touches the views: the user-interface thread runs it.
    g_wavePlaybackEnded = true;
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_NORMAL);
    SetPriorityClass(GetCurrentProcess(), NORMAL_PRIORITY_CLASS);
    // Close returns once this is null, so the thread uses nothing of the object afterwards.
    playback->thread = nullptr;
    return 1;
}

// The mutex is released before the wait at the end, because the thread needs it for its own
// closing step and the two would otherwise block each other. For the same reason the playback
// thread itself must not call this: it would wait for its own end.
void CWavePlayback::Close() {
    {
        PlaybackLock lock;
        moreData = 0;
        playing = 0;
        if (buffer) {
            // Stopped and released before the device that made it.
            buffer->Stop();
            buffer->Release();
            buffer = nullptr;
        }
        if (device) {
            device->Release();
            device = nullptr;
        }
    }
    while (thread.load()) Sleep(50);
}

bool ExcerptPath(WCHAR* path) {
    return SharedPath(path, u"MV.fp");
}

void File_DeleteExcerpt() {
    WCHAR path[MAX_PATH];
    if (ExcerptPath(path)) File_Delete(path);
}

namespace {

void PutU16(uint8_t* at, uint32_t value) {
    at[0] = static_cast<uint8_t>(value);
    at[1] = static_cast<uint8_t>(value >> 8);
}
void PutU32(uint8_t* at, uint32_t value) {
    PutU16(at, value & 0xFFFF);
    PutU16(at + 2, value >> 16);
}

}  // namespace

// Writes the current track's sound from start to end, in seconds, to a WAV file at path; it starts
// no playback itself. A value of -1 means the track's beginning for start and its end for end.
// False when recording or opening is under way, when the track has no source, or when the file
// could not be written whole.
bool PlayExcerptMci(const WCHAR* path, float start, float end) {
    if (g_isOpeningAudio || g_isRecording || g_midiRecording) return false;
    const TrackRecord* track = CurrentTrack();
    if (!track || track->sourceTrack == kNoSourceTrack) return false;
    const uint32_t rate = track->waveFormat.nSamplesPerSec;
    const uint32_t bits = track->waveFormat.wBitsPerSample;
    const uint32_t total = FrameToSample(track->frameCount);
    // Negative times become 0 and times past the end become the total: 1.5 s at 44100 Hz is sample
    // 66150.
    const uint32_t s0 =
        start == -1
            ? 0
            : std::min<uint32_t>(total, static_cast<uint32_t>(std::max(0.0, double(start) * rate)));
    const uint32_t s1 =
        end == -1
            ? total
            : std::min<uint32_t>(total, static_cast<uint32_t>(std::max(0.0, double(end) * rate)));
    // An equal start and end pass and give a file with a header and no samples.
    if (s1 < s0) return false;

    WCHAR workPath[MAX_PATH];
    if (!TrackWorkWavePath(-1, workPath)) return false;
    WaitForSingleObject(g_trackFileMutex, INFINITE);
    RestoreTrackWave();
    WaveFileReader reader{};
    FILE* out = nullptr;
    bool written = false;
    // The output is opened only after the work file, so a missing work file leaves out null and
    // whatever is already at path untouched.
    if (wioFileOpen(&reader, workPath) == WIO_OK && (out = File_Open(path, FILE_WRITE, false))) {
        const uint32_t dataBytes = s1 * bits / 8 - s0 * bits / 8;
        uint8_t header[44];
        std::memcpy(header, "RIFF", 4);
        PutU32(header + 4, (s1 - s0) * bits / 8 + 36);
        std::memcpy(header + 8, "WAVEfmt ", 8);
        PutU32(header + 16, 16);
        PutU16(header + 20, track->waveFormat.wFormatTag);
        PutU16(header + 22, 1);
        PutU32(header + 24, rate);
        PutU32(header + 28, track->waveFormat.nAvgBytesPerSec);
        PutU16(header + 32, track->waveFormat.nBlockAlign);
        PutU16(header + 34, bits);
        std::memcpy(header + 36, "data", 4);
        PutU32(header + 40, dataBytes);
        written = std::fwrite(header, 1, sizeof header, out) == sizeof header;
        // The work file may hold less than the track's frames claim.
        const uint32_t first = s0 * bits / 8;
        // Zero when the excerpt starts beyond the data; the whole length is then padded.
        const uint32_t available = reader.dataSize > first ? reader.dataSize - first : 0;
        uint32_t remaining = std::min(dataBytes, available);
        uint32_t position = first;
        char piece[4096];
        while (written && remaining > 0) {
            const uint32_t size = std::min<uint32_t>(remaining, sizeof piece);
            // The buffer is dropped and the position set again for each piece, so a read does not
            // depend on where the one before it stopped.
            mmioFlush(reader.hmmio, MMIO_EMPTYBUF);
            mmioSeek(reader.hmmio, static_cast<LONG>(reader.dataOffset + position), SEEK_SET);
            if (mmioRead(reader.hmmio, piece, static_cast<LONG>(size)) != static_cast<LONG>(size) ||
                std::fwrite(piece, 1, size, out) != size)
                written = false;
            position += size;
            remaining -= size;
        }
        // A short work file ends in silence rather than a header that lies.
        std::memset(piece, 0, sizeof piece);
        // The header already promises dataBytes, so the shortfall is made up: 10000 bytes promised
        // and 6000 available leave 4000 zero bytes to write.
        uint32_t padding = dataBytes - std::min(dataBytes, available);
        while (written && padding > 0) {
            const uint32_t size = std::min<uint32_t>(padding, sizeof piece);
            written = std::fwrite(piece, 1, size, out) == size;
            padding -= size;
        }
        // A non-zero result counts as a failed write, and the file is then deleted below.
        if (File_Close(out)) written = false;
    }
    CloseWaveFileReader(&reader);
    ScrambleTrackWave();
    ReleaseMutex(g_trackFileMutex);
    if (!written && out) File_Delete(path);
    return written;
}
