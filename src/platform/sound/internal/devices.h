// The driver table of the sound module: a device opens streams that move
// bytes between a DirectSound buffer and the outside (ALSA, a WAV file, the
// null sink).  Streams run on their own thread (real time) or move only when
// the clock is advanced (manual-clock test devices).
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/win32/sound.h"

namespace platform::sound {

// Receives captured bytes; called on the stream's thread or the thread that
// advances the clock.  Never called while the caller holds a buffer lock.
class CaptureSink {
public:
    virtual void Deliver(const uint8_t* bytes, size_t count) = 0;

protected:
    ~CaptureSink() = default;
};

// Supplies bytes to play: fills all of `count` (silence where nothing plays).
class PlaybackSource {
public:
    virtual void Pull(uint8_t* bytes, size_t count) = 0;

protected:
    ~PlaybackSource() = default;
};

class Stream {
public:
    virtual ~Stream() = default;
    // Start and Stop are called by the owning buffer, never from the stream's
    // own thread.  Start after Stop resumes.
    virtual bool Start() = 0;
    virtual void Stop() = 0;
    // Catches up with the clock (manual-clock streams; others do nothing).
    virtual void Advance() {}
};

class CaptureDevice {
public:
    virtual ~CaptureDevice() = default;
    virtual bool SupportsFormat(const WAVEFORMATEX& format) = 0;
    virtual std::unique_ptr<Stream> Open(const WAVEFORMATEX& format, CaptureSink& sink) = 0;
};

class PlaybackDevice {
public:
    virtual ~PlaybackDevice() = default;
    virtual bool SupportsFormat(const WAVEFORMATEX& format) = 0;
    virtual std::unique_ptr<Stream> Open(const WAVEFORMATEX& format, PlaybackSource& source) = 0;
};

struct CaptureDeviceEntry {
    const GUID* guid;  // stable for the process
    std::u16string description;
    std::u16string module;
    std::shared_ptr<CaptureDevice> device;
};

// The capture devices in enumeration order (without the default entry).
std::vector<CaptureDeviceEntry> ListCaptureDevices();
// The device a GUID names (null: the first device); null when none.
std::shared_ptr<CaptureDevice> FindCaptureDevice(const GUID* guid);
// The default output device; null when none.
std::shared_ptr<PlaybackDevice> DefaultPlaybackDevice();

// A stable GUID for a device name: the same name gives the same pointer for
// the rest of the process.
const GUID* StableDeviceGuid(const std::string& name);

// A format the buffers take at all: PCM, 1 or 2 channels, 8 or 16 bits,
// consistent block align and byte rate.
bool IsPlainPcm(const WAVEFORMATEX& format);

// Manual-clock streams register so that advancing the clock moves them.
void RegisterClockedStream(Stream* stream);
void UnregisterClockedStream(Stream* stream);

// Clock-driven streams shared by the file, WAV and null devices: they move
// bytes in proportion to the clock, either on a thread of their own or when
// the clock is advanced.
class ClockedStream : public Stream {
public:
    ClockedStream(const WAVEFORMATEX& format, bool realTime);
    ~ClockedStream() override;
    bool Start() override;
    void Stop() override;
    void Advance() override;

protected:
    // Moves `frames` sample frames; called with the stream's lock held.
    virtual void Move(uint64_t frames) = 0;
    // Must be called first by the destructor of every derived class.
    void Shutdown();

private:
    void Run();
    struct State;
    std::unique_ptr<State> state_;
};

// ALSA (alsa.cpp).
std::vector<CaptureDeviceEntry> ListAlsaCaptureDevices();
std::shared_ptr<PlaybackDevice> AlsaDefaultPlaybackDevice();
// A named ALSA PCM (any plug-in the configuration defines).
std::shared_ptr<PlaybackDevice> AlsaPlaybackDeviceNamed(const std::string& pcm);
// realRate: hand the frames on no faster than the rate (for PCMs without a
// clock, such as a file plug-in over "null").
std::shared_ptr<CaptureDevice> AlsaCaptureDeviceNamed(const std::string& pcm,
                                                      bool realRate = false);

}  // namespace platform::sound
