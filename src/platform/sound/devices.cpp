// Device registry of the sound module and its test devices (file-fed capture,
// WAV-writing and null playback).

#include "platform/sound/internal/devices.h"

#include <algorithm>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/kernel/internal/clock.h"
#include "platform/sound/internal/bridge.h"
#include "platform/sound/internal/wavfile.h"
#include "platform/sound_devices.h"
#include "platform/testing.h"

namespace platform::sound {

namespace {

// Stable device GUIDs, never freed: the program keeps the pointers for the
// whole run.  Guarded by g_guidMutex; any thread.
std::mutex g_guidMutex;
// A deque because push_back leaves existing elements where they are; a vector would move them and
// break the pointers already given out.
std::deque<GUID> g_guids;
std::map<std::string, const GUID*> g_guidByName;

// The devices tests add and the default output choice; guarded by
// g_deviceMutex, any thread.  Reset to "real devices only" by the reset hook.
std::mutex g_deviceMutex;
// Why the last searches found no device (capture, playback).
std::u16string g_lastFailure[2];
// Affects only the capture list and the Real playback choice; an ALSA device added or chosen by
// name works regardless.
bool g_realVisible = true;
std::vector<CaptureDeviceEntry> g_testCaptureDevices;
enum class PlaybackChoice { Real, Wav, Null, None, AlsaPcm };
PlaybackChoice g_playbackChoice = PlaybackChoice::Real;
// Holds the file path for Wav and the PCM name for AlsaPcm.
std::string g_playbackWavPath;
bool g_playbackRealTime = false;

// Streams moved by the manual clock; guarded by g_clockedMutex (taken before
// any stream or buffer lock).
std::recursive_mutex g_clockedMutex;
// Not owned. Each stream has to take itself out before it is destroyed, as ClockedStream::Shutdown
// does.
std::set<Stream*> g_clockedStreams;

// A static object whose constructor installs both hooks at program start. The reset leaves the
// GUID tables alone, so pointers given out earlier stay valid and a device added again under the
// same name gets the same GUID.
struct DevicesRegistration {
    DevicesRegistration() {
        // Manual-clock streams follow the kernel's clock as it moves.
        platform::kernel::AddClockListener([] { platform::testing::AdvanceSoundDevices(); });
        platform::testing::RegisterReset([] {
            std::lock_guard<std::mutex> lock(g_deviceMutex);
            g_realVisible = true;
            g_testCaptureDevices.clear();
            g_playbackChoice = PlaybackChoice::Real;
            g_playbackWavPath.clear();
            g_playbackRealTime = false;
            for (auto& failure : g_lastFailure) failure.clear();
        });
    }
} g_devicesRegistration;

// FNV-1a: xor in a byte, then multiply, with 64-bit overflow wrapping as intended. Reading the
// text as unsigned char keeps bytes above 0x7F from being sign-extended. The seed is a parameter
// so that StableDeviceGuid can draw two different hashes from one name.
uint64_t Fnv1a64(const std::string& text, uint64_t seed) {
    uint64_t hash = seed;
    for (unsigned char c : text) {
        hash ^= c;
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// ---------------------------------------------------------------------------
// File-fed capture device

class FileCaptureStream final : public ClockedStream {
public:
    // The sink is held by reference and must outlive the stream. The samples are shared, so the
    // stream does not depend on the device staying alive.
    FileCaptureStream(const WAVEFORMATEX& format,
                      std::shared_ptr<const std::vector<uint8_t>> samples, CaptureSink& sink,
                      bool realTime)
        : ClockedStream(format, realTime),
          samples_(std::move(samples)),
          sink_(sink),
          blockAlign_(format.nBlockAlign),
          silence_(format.wBitsPerSample == 8 ? 0x80 : 0) {}
    // Shutdown must run here and not only in the base destructor: by then the members would be
    // gone and Move would no longer reach this class, while the thread could still call it.
    ~FileCaptureStream() override { Shutdown(); }

protected:
    void Move(uint64_t frames) override {
        // Deliver in pieces so that a long step still fires each notification.
        std::vector<uint8_t> piece;
        while (frames > 0) {
            // A step of 10000 frames goes out as 4096, 4096 and 1808.
            uint64_t n = std::min<uint64_t>(frames, 4096);
            // Refilled with silence each time, so whatever the file cannot supply is silent and
            // capture goes on past its end. With 2-byte frames and 10000 bytes of samples, the
            // first full piece takes 8192 bytes, the second takes 1808 and keeps 6384 of silence.
            piece.assign(size_t(n * blockAlign_), silence_);
            size_t have = samples_->size() > offset_ ? samples_->size() - offset_ : 0;
            size_t take = std::min(have, piece.size());
            if (take) std::memcpy(piece.data(), samples_->data() + offset_, take);
            offset_ += take;
            sink_.Deliver(piece.data(), piece.size());
            frames -= n;
        }
    }

private:
    std::shared_ptr<const std::vector<uint8_t>> samples_;
    CaptureSink& sink_;
    WORD blockAlign_;
    // 8-bit PCM is unsigned with its midpoint at 0x80; 16-bit PCM is signed, so its silence is 0.
    uint8_t silence_;
    // In bytes, and kept across Stop and Start: a restarted stream goes on in the file, while a
    // newly opened one begins at its start.
    size_t offset_ = 0;
};

// Reads its file at the first format question, not when it is added. Streams opened from it share
// one copy of the samples.
class FileCaptureDevice final : public CaptureDevice {
public:
    FileCaptureDevice(std::string path, bool realTime)
        : path_(std::move(path)), realTime_(realTime) {}

    bool SupportsFormat(const WAVEFORMATEX& format) override {
        // Load comes first because it fills format_. There is no conversion, so only the file's
        // own format is accepted; an unreadable file looks like an unsupported format.
        return Load() && format.wFormatTag == format_.wFormatTag &&
               format.nChannels == format_.nChannels &&
               format.nSamplesPerSec == format_.nSamplesPerSec &&
               format.wBitsPerSample == format_.wBitsPerSample &&
               format.nBlockAlign == format_.nBlockAlign;
    }

    std::unique_ptr<Stream> Open(const WAVEFORMATEX& format, CaptureSink& sink) override {
        // Also makes sure that samples_ is loaded before it is shared with the stream.
        if (!SupportsFormat(format)) return nullptr;
        return std::make_unique<FileCaptureStream>(format, samples_, sink, realTime_);
    }

private:
    bool Load() {
        std::lock_guard<std::mutex> lock(mutex_);
        // samples_ doubles as the loaded mark and is set last. After that neither it nor format_
        // is written again, so they are read without the lock once Load has returned true. A
        // failed read is not remembered, and the next call tries again.
        if (samples_) return true;
        auto data = std::make_shared<std::vector<uint8_t>>();
        if (!ReadPcmWavFile(path_, format_, *data)) return false;
        samples_ = std::move(data);
        return true;
    }

    std::mutex mutex_;
    std::string path_;
    bool realTime_;
    WAVEFORMATEX format_{};
    std::shared_ptr<const std::vector<uint8_t>> samples_;
};

// ---------------------------------------------------------------------------
// WAV-writing and null playback devices

class SinkPlaybackStream final : public ClockedStream {
public:
    // An empty path means no writer: the sound is pulled and dropped.
    SinkPlaybackStream(const WAVEFORMATEX& format, PlaybackSource& source, std::string wavPath,
                       bool realTime)
        : ClockedStream(format, realTime), source_(source), blockAlign_(format.nBlockAlign) {
        if (!wavPath.empty()) writer_ = std::make_unique<WavFileWriter>(wavPath, format);
    }
    // Stops the clock or thread while writer_ and this class's Move still exist.
    ~SinkPlaybackStream() override { Shutdown(); }

protected:
    void Move(uint64_t frames) override {
        std::vector<uint8_t> piece;
        while (frames > 0) {
            uint64_t n = std::min<uint64_t>(frames, 4096);
            piece.resize(size_t(n * blockAlign_));
            // Pulled even without a writer, so that the source moves on at the same pace for null
            // playback.
            source_.Pull(piece.data(), piece.size());
            if (writer_) writer_->Append(piece.data(), piece.size());
            frames -= n;
        }
    }

private:
    PlaybackSource& source_;
    WORD blockAlign_;
    std::unique_ptr<WavFileWriter> writer_;
};

class SinkPlaybackDevice final : public PlaybackDevice {
public:
    SinkPlaybackDevice(std::string wavPath, bool realTime)
        : wavPath_(std::move(wavPath)), realTime_(realTime) {}
    bool SupportsFormat(const WAVEFORMATEX& format) override { return IsPlainPcm(format); }
    std::unique_ptr<Stream> Open(const WAVEFORMATEX& format, PlaybackSource& source) override {
        return std::make_unique<SinkPlaybackStream>(format, source, wavPath_, realTime_);
    }

private:
    std::string wavPath_;
    bool realTime_;
};

}  // namespace

// ---------------------------------------------------------------------------
// ClockedStream

struct ClockedStream::State {
    WAVEFORMATEX format;
    bool realTime;
    std::mutex mutex;  // guards everything below and Move
    bool running = false;
    // Clock time of the last real start; framesMoved counts from this moment, so the two are reset
    // together.
    uint64_t startMs = 0;
    uint64_t framesMoved = 0;
    // True only for manual-clock streams, and tells Shutdown that the stream is still in the
    // registry.
    bool registered = false;
    std::condition_variable wake;
    bool quit = false;
    std::thread thread;
};

// Picks what drives the stream: its own thread in real time, or else the registry that
// AdvanceSoundDevices walks. Either may call Advance before the derived constructor is done, which
// does nothing while running is false.
ClockedStream::ClockedStream(const WAVEFORMATEX& format, bool realTime)
    : state_(std::make_unique<State>()) {
    state_->format = format;
    state_->realTime = realTime;
    if (realTime) {
        state_->thread = std::thread([this] { Run(); });
    } else {
        RegisterClockedStream(this);
        state_->registered = true;
    }
}

ClockedStream::~ClockedStream() {
    Shutdown();
}

// Can be called repeatedly: derived destructors call it, then the base destructor does, and the
// second pass finds nothing registered and no thread to join. It must not run on the stream's own
// thread, which cannot join itself.
void ClockedStream::Shutdown() {
    if (!state_) return;
    if (state_->registered) {
        // Waits for an AdvanceSoundDevices pass on another thread to finish, so that pass cannot
        // be left using a destroyed stream.
        UnregisterClockedStream(this);
        state_->registered = false;
    }
    if (state_->thread.joinable()) {
        {
            // The lock is dropped before the join, because Run needs it to wake up and see quit.
            std::lock_guard<std::mutex> lock(state_->mutex);
            state_->quit = true;
        }
        state_->wake.notify_all();
        state_->thread.join();
    }
}

bool ClockedStream::Start() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    // Starting a running stream keeps its time origin; resetting it would lose the frames due
    // since the last Advance.
    if (!state_->running) {
        state_->running = true;
        state_->startMs = media::ClockMilliseconds();
        state_->framesMoved = 0;
    }
    state_->wake.notify_all();
    return true;
}

void ClockedStream::Stop() {
    // Moves the frames due up to now before running is cleared. It takes the mutex itself, so it
    // has to come before the lock here.
    Advance();
    std::lock_guard<std::mutex> lock(state_->mutex);
    state_->running = false;
}

// Works out the total due since the start instead of adding up steps, so rounding does not build
// up. At 44100 Hz, 5 ms gives 220 frames (220.5 cut down) and 10 ms gives 441, so the second step
// moves 221.
void ClockedStream::Advance() {
    std::lock_guard<std::mutex> lock(state_->mutex);
    if (!state_->running) return;
    uint64_t now = media::ClockMilliseconds();
    // With a clock behind the start time, the unsigned subtraction below would wrap to a huge
    // count.
    if (now < state_->startMs) return;
    uint64_t target = (now - state_->startMs) * state_->format.nSamplesPerSec / 1000;
    if (target > state_->framesMoved) {
        uint64_t frames = target - state_->framesMoved;
        state_->framesMoved = target;
        // Runs with the stream's mutex held, so nothing called from Move may call Start, Stop or
        // Advance on the same stream.
        Move(frames);
    }
}

void ClockedStream::Run() {
    std::unique_lock<std::mutex> lock(state_->mutex);
    while (!state_->quit) {
        // Wakes after 5 ms or on a notify. An early or spurious wake does no harm, as Advance
        // moves only what the clock says is due.
        state_->wake.wait_for(lock, std::chrono::milliseconds(5));
        if (state_->quit) break;
        // Advance locks the same mutex, which is not recursive.
        lock.unlock();
        // Not through the vtable: the thread starts while a derived stream is
        // still being constructed (Move is reached only once it has started).
        ClockedStream::Advance();
        lock.lock();
    }
}

// ---------------------------------------------------------------------------
// Registry

const GUID* StableDeviceGuid(const std::string& name) {
    // The GUID is computed from the name alone, so a device has the same one in each run and a
    // stored GUID still finds it. Within a run, a name also keeps the same pointer.
    std::lock_guard<std::mutex> lock(g_guidMutex);
    auto found = g_guidByName.find(name);
    if (found != g_guidByName.end()) return found->second;
    uint64_t high = Fnv1a64(name, 0xcbf29ce484222325ULL);
    uint64_t low = Fnv1a64(name, 0x84222325cbf29ce4ULL);
    GUID guid{};
    guid.Data1 = uint32_t(high >> 32);
    guid.Data2 = uint16_t(high >> 16);
    // Keeps the low 12 bits and sets the version digit to 5: low bits 0xABCD give 0x5BCD.
    guid.Data3 = uint16_t((high & 0x0FFF) | 0x5000);  // name-based
    for (int i = 0; i < 8; ++i) guid.Data4[i] = uint8_t(low >> (8 * i));
    // Sets the top two bits to binary 10, the standard GUID variant: 0xFF becomes 0xBF.
    guid.Data4[0] = uint8_t((guid.Data4[0] & 0x3F) | 0x80);
    g_guids.push_back(guid);
    const GUID* stable = &g_guids.back();
    g_guidByName.emplace(name, stable);
    return stable;
}

// Accepts mono or stereo, 8 or 16 bits, and only when the derived fields agree: 16-bit stereo at
// 44100 Hz needs nBlockAlign 4 and nAvgBytesPerSec 176400. A format that passes has a non-zero
// nBlockAlign, which callers rely on when dividing.
bool IsPlainPcm(const WAVEFORMATEX& format) {
    if (format.wFormatTag != WAVE_FORMAT_PCM) return false;
    if (format.nChannels < 1 || format.nChannels > 2) return false;
    if (format.wBitsPerSample != 8 && format.wBitsPerSample != 16) return false;
    if (format.nSamplesPerSec < 100 || format.nSamplesPerSec > 200000) return false;
    if (format.nBlockAlign != format.nChannels * format.wBitsPerSample / 8) return false;
    return format.nAvgBytesPerSec == format.nBlockAlign * format.nSamplesPerSec;
}

std::vector<CaptureDeviceEntry> ListCaptureDevices() {
    bool real;
    std::vector<CaptureDeviceEntry> tests;
    {
        // Copies the settings so that the ALSA listing below runs without g_deviceMutex.
        std::lock_guard<std::mutex> lock(g_deviceMutex);
        real = g_realVisible;
        tests = g_testCaptureDevices;
    }
    std::vector<CaptureDeviceEntry> devices;
    if (real) devices = ListAlsaCaptureDevices();
    // Test devices follow the real ones, so a null GUID reaches a test device only when no real
    // one is listed.
    devices.insert(devices.end(), tests.begin(), tests.end());
    return devices;
}

namespace {

// An empty text clears an earlier failure. The caller must not hold g_deviceMutex, which is taken
// here.
void NoteSearch(bool capture, const std::u16string& failure) {
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    g_lastFailure[capture ? 0 : 1] = failure;
}

}  // namespace

std::u16string LastDeviceFailure(bool capture) {
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    return g_lastFailure[capture ? 0 : 1];
}

std::shared_ptr<CaptureDevice> FindCaptureDevice(const GUID* guid) {
    const auto devices = ListCaptureDevices();
    for (auto& entry : devices)
        if (!guid || *entry.guid == *guid) {
            NoteSearch(true, u"");
            return entry.device;
        }
    // A non-empty list can fail only for a specific GUID, since a null one matches the first
    // entry; hence the two texts.
    NoteSearch(true, devices.empty()
                         ? u"ALSA lists no sound card with a recording input (plughw:N,M)."
                         : u"The recording device chosen in Preferences is no longer there.");
    return nullptr;
}

std::shared_ptr<PlaybackDevice> DefaultPlaybackDevice() {
    PlaybackChoice choice;
    std::string path;
    bool realTime, real;
    {
        // Works on a copy because NoteSearch takes this mutex again, which would deadlock if it
        // were still held.
        std::lock_guard<std::mutex> lock(g_deviceMutex);
        choice = g_playbackChoice;
        path = g_playbackWavPath;
        realTime = g_playbackRealTime;
        real = g_realVisible;
    }
    switch (choice) {
        case PlaybackChoice::Wav:
            return std::make_shared<SinkPlaybackDevice>(path, realTime);
        case PlaybackChoice::Null:
            return std::make_shared<SinkPlaybackDevice>(std::string(), realTime);
        case PlaybackChoice::None:
            NoteSearch(false, u"No sound output device is set up.");
            return nullptr;
        case PlaybackChoice::AlsaPcm:
            return AlsaPlaybackDeviceNamed(path);
        case PlaybackChoice::Real:
            break;
    }
    // Hidden real devices end in the same failure text as a machine without a sound card.
    auto found = real ? AlsaDefaultPlaybackDevice() : nullptr;
    NoteSearch(false, found ? u"" : u"ALSA device \"default\": no sound card was found.");
    return found;
}

void RegisterClockedStream(Stream* stream) {
    std::lock_guard<std::recursive_mutex> lock(g_clockedMutex);
    g_clockedStreams.insert(stream);
}

void UnregisterClockedStream(Stream* stream) {
    // The mutex is recursive, so a stream destroyed from inside AdvanceSoundDevices can unregister
    // on the same thread.
    std::lock_guard<std::recursive_mutex> lock(g_clockedMutex);
    g_clockedStreams.erase(stream);
}

}  // namespace platform::sound

namespace platform::testing {

using namespace platform::sound;

void SetRealSoundDevicesVisible(bool visible) {
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    g_realVisible = visible;
}

const GUID* AddFileCaptureDevice(const std::u16string& description, const std::string& wavPath,
                                 bool realTime) {
    CaptureDeviceEntry entry;
    // The prefix keeps a file and an ALSA device of the same name apart. Adding one path twice
    // gives two entries with the same GUID, of which FindCaptureDevice returns the first.
    entry.guid = StableDeviceGuid("file:" + wavPath);
    entry.description = description;
    entry.module = u"file";
    entry.device = std::make_shared<FileCaptureDevice>(wavPath, realTime);
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    g_testCaptureDevices.push_back(entry);
    return entry.guid;
}

void UseWavPlaybackDevice(const std::string& wavPath, bool realTime) {
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    g_playbackChoice = PlaybackChoice::Wav;
    g_playbackWavPath = wavPath;
    g_playbackRealTime = realTime;
}

// The stored path is left as it is; DefaultPlaybackDevice passes an empty one for this choice.
void UseNullPlaybackDevice(bool realTime) {
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    g_playbackChoice = PlaybackChoice::Null;
    g_playbackRealTime = realTime;
}

void UseAlsaPlaybackDevice(const std::string& pcmName) {
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    g_playbackChoice = PlaybackChoice::AlsaPcm;
    g_playbackWavPath = pcmName;
}

const GUID* AddAlsaCaptureDevice(const std::u16string& description, const std::string& pcmName,
                                 bool realRate) {
    CaptureDeviceEntry entry;
    entry.guid = StableDeviceGuid("alsa-pcm:" + pcmName);
    entry.description = description;
    entry.module = u"alsa";
    entry.device = AlsaCaptureDeviceNamed(pcmName, realRate);
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    g_testCaptureDevices.push_back(entry);
    return entry.guid;
}

void UseNoPlaybackDevice() {
    std::lock_guard<std::mutex> lock(g_deviceMutex);
    g_playbackChoice = PlaybackChoice::None;
}

void AdvanceSoundDevices() {
    // Recursive: a stream that ends may release its buffer from inside Advance.
    std::lock_guard<std::recursive_mutex> lock(g_clockedMutex);
    // Walks a copy, since Advance may remove streams from the set. The count check then skips a
    // removed stream, whose pointer may no longer be valid, before it is used.
    std::vector<Stream*> streams(g_clockedStreams.begin(), g_clockedStreams.end());
    for (Stream* stream : streams)
        if (g_clockedStreams.count(stream)) stream->Advance();
}

}  // namespace platform::testing
