// ALSA backend: hardware PCM devices of the sound cards, one thread per
// stream moving periods between ALSA and the DirectSound buffer.

#include <alsa/asoundlib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "platform/sound/internal/devices.h"

namespace platform::sound {

namespace {

constexpr unsigned kPeriodMilliseconds = 10;

std::u16string Widen(const std::string& text) {
    // ALSA names are UTF-8; keep ASCII and replace the rest.
    std::u16string out;
    // The replacement works per byte, so a two-byte letter such as é becomes two question marks.
    for (unsigned char c : text) out += c < 0x80 ? char16_t(c) : u'?';
    return out;
}

// Returns an open, configured PCM that the caller must close, or null. On success period holds the
// size in frames that the device settled on, which may differ from the one asked for.
snd_pcm_t* OpenPcm(const std::string& name, snd_pcm_stream_t direction, const WAVEFORMATEX& format,
                   snd_pcm_uframes_t& period) {
    snd_pcm_t* pcm = nullptr;
    // Mode 0 opens the PCM in blocking mode. The stream threads depend on it, as their reads and
    // writes set the pace of the loops.
    if (snd_pcm_open(&pcm, name.c_str(), direction, 0) < 0) return nullptr;
    snd_pcm_hw_params_t* params;
    snd_pcm_hw_params_alloca(&params);
    unsigned rate = format.nSamplesPerSec;
    // At 44100 Hz this is 441 frames, and the buffer of four periods is 1764 frames or 40 ms.
    period = rate * kPeriodMilliseconds / 1000;
    snd_pcm_uframes_t bufferFrames = period * 4;
    int dir = 0;
    // The chain stops at the first refusal. Sample format, channels and rate must match exactly,
    // while period and buffer size may move to the nearest value the device offers. The last call
    // puts the configuration into effect.
    bool ok = snd_pcm_hw_params_any(pcm, params) >= 0 &&
              snd_pcm_hw_params_set_access(pcm, params, SND_PCM_ACCESS_RW_INTERLEAVED) >= 0 &&
              snd_pcm_hw_params_set_format(
                  pcm, params,
                  format.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE) >= 0 &&
              snd_pcm_hw_params_set_channels(pcm, params, format.nChannels) >= 0 &&
              snd_pcm_hw_params_set_rate(pcm, params, rate, 0) >= 0 &&
              snd_pcm_hw_params_set_period_size_near(pcm, params, &period, &dir) >= 0 &&
              snd_pcm_hw_params_set_buffer_size_near(pcm, params, &bufferFrames) >= 0 &&
              snd_pcm_hw_params(pcm, params) >= 0;
    if (!ok) {
        snd_pcm_close(pcm);
        return nullptr;
    }
    return pcm;
}

// Owns the thread of a stream; derived classes supply the loop in Run. Start and Stop work on
// thread_ without a lock, so they must not be called at the same time from different threads.
class AlsaStream : public Stream {
public:
    AlsaStream(std::string name, snd_pcm_stream_t direction, const WAVEFORMATEX& format)
        : format_(format), name_(std::move(name)), direction_(direction) {}
    // Derived destructors must call Stop themselves. Once this one runs, the derived part with Run
    // and its sink or source is gone, and a thread still running would use it.
    ~AlsaStream() override { Stop(); }

    bool Start() override {
        // A joinable thread means started. It stays joinable until Stop, even if Run has already
        // left its loop after an error.
        if (thread_.joinable()) return true;
        snd_pcm_uframes_t period = 0;
        // Opened on the caller's thread, so that Start itself can report a failure.
        snd_pcm_t* pcm = OpenPcm(name_, direction_, format_, period);
        if (!pcm) return false;
        // Must come before the thread starts, or a stream restarted after Stop would see the old
        // true and end at once.
        quit_ = false;
        // From here on the thread owns pcm and closes it after Run, so Stop never touches the PCM.
        thread_ = std::thread([this, pcm, period] {
            Run(pcm, period);
            snd_pcm_close(pcm);
        });
        return true;
    }

    void Stop() override {
        // Makes a repeated Stop harmless, which happens on destruction as both the derived and the
        // base destructor call it.
        if (!thread_.joinable()) return;
        quit_ = true;
        // Waits for the read or write in progress to return. Stop must not be called from within
        // Deliver or Pull, since the thread would then be joining itself.
        thread_.join();
    }

protected:
    // Runs on the stream's thread. An override must check quit_ regularly, or Stop waits forever,
    // and must leave closing pcm to Start's lambda.
    virtual void Run(snd_pcm_t* pcm, snd_pcm_uframes_t period) = 0;
    // Atomic because Stop writes it on one thread while Run reads it on another.
    std::atomic<bool> quit_{false};
    const WAVEFORMATEX format_;

private:
    std::string name_;
    snd_pcm_stream_t direction_;
    std::thread thread_;
};

class AlsaCaptureStream final : public AlsaStream {
public:
    AlsaCaptureStream(std::string name, const WAVEFORMATEX& format, CaptureSink& sink,
                      bool realRate)
        : AlsaStream(std::move(name), SND_PCM_STREAM_CAPTURE, format),
          sink_(sink),
          realRate_(realRate) {}
    ~AlsaCaptureStream() override { Stop(); }

protected:
    void Run(snd_pcm_t* pcm, snd_pcm_uframes_t period) override {
        // nBlockAlign is the size of one frame in bytes: 441 frames of 16-bit stereo take 1764
        // bytes.
        std::vector<uint8_t> chunk(period * format_.nBlockAlign);
        // A PCM without a clock of its own (a file plug-in over "null") gives
        // frames as fast as they are read; asked to, the stream hands them on
        // no faster than the format's rate by the wall clock.
        const auto start = std::chrono::steady_clock::now();
        uint64_t frames = 0;
        snd_pcm_start(pcm);
        while (!quit_) {
            snd_pcm_sframes_t got = snd_pcm_readi(pcm, chunk.data(), period);
            if (got < 0) {
                // Recovers from an overrun, a suspend or an interrupted call, and the 1 keeps it
                // from printing messages. Any other error ends the loop.
                if (snd_pcm_recover(pcm, int(got), 1) < 0) break;
                continue;
            }
            // got counts frames and may be less than a period, so the sink gets just the bytes
            // that were read.
            sink_.Deliver(chunk.data(), size_t(got) * format_.nBlockAlign);
            frames += uint64_t(got);
            // The wake-up time is worked out from the total since the start, so rounding and late
            // wake-ups do not add up. After 88200 frames at 44100 Hz it is start plus 2 seconds.
            // The rate test prevents a division by zero.
            if (realRate_ && format_.nSamplesPerSec > 0)
                std::this_thread::sleep_until(
                    start + std::chrono::microseconds(frames * 1000000 / format_.nSamplesPerSec));
        }
        // Stops at once and discards the frames still waiting in the buffer.
        snd_pcm_drop(pcm);
    }

private:
    // Held by reference, so the sink must outlive the stream.
    CaptureSink& sink_;
    const bool realRate_;
};

class AlsaPlaybackStream final : public AlsaStream {
public:
    AlsaPlaybackStream(std::string name, const WAVEFORMATEX& format, PlaybackSource& source)
        : AlsaStream(std::move(name), SND_PCM_STREAM_PLAYBACK, format), source_(source) {}
    ~AlsaPlaybackStream() override { Stop(); }

protected:
    void Run(snd_pcm_t* pcm, snd_pcm_uframes_t period) override {
        std::vector<uint8_t> chunk(period * format_.nBlockAlign);
        while (!quit_) {
            // Fills a whole period before each write. The write then blocks until there is room,
            // so playback itself sets how often the source is asked.
            source_.Pull(chunk.data(), chunk.size());
            snd_pcm_sframes_t put = snd_pcm_writei(pcm, chunk.data(), period);
            // After an underrun that could be recovered, the loop goes on with the next Pull.
            if (put < 0 && snd_pcm_recover(pcm, int(put), 1) < 0) break;
        }
        // Drops what is still queued instead of playing it out, so Stop need not wait for the
        // buffer to empty.
        snd_pcm_drop(pcm);
    }

private:
    // Must outlive the stream, whose thread calls it until Stop returns.
    PlaybackSource& source_;
};

class AlsaCaptureDevice final : public CaptureDevice {
public:
    explicit AlsaCaptureDevice(std::string name, bool realRate = false)
        : name_(std::move(name)), realRate_(realRate) {}
    // Tries the format by opening the PCM with it and closing it again, so the device itself gives
    // the answer.
    bool SupportsFormat(const WAVEFORMATEX& format) override {
        if (!IsPlainPcm(format)) return false;
        snd_pcm_uframes_t period;
        snd_pcm_t* pcm = OpenPcm(name_, SND_PCM_STREAM_CAPTURE, format, period);
        if (!pcm) return false;
        snd_pcm_close(pcm);
        return true;
    }
    // Only builds the stream. The PCM is opened in Start, which is where a failure shows.
    std::unique_ptr<Stream> Open(const WAVEFORMATEX& format, CaptureSink& sink) override {
        return std::make_unique<AlsaCaptureStream>(name_, format, sink, realRate_);
    }

private:
    std::string name_;
    bool realRate_;
};

class AlsaPlaybackDevice final : public PlaybackDevice {
public:
    explicit AlsaPlaybackDevice(std::string name) : name_(std::move(name)) {}
    // Checks the form of the format without asking the device, so a true here does not promise
    // that Start succeeds.
    bool SupportsFormat(const WAVEFORMATEX& format) override { return IsPlainPcm(format); }
    std::unique_ptr<Stream> Open(const WAVEFORMATEX& format, PlaybackSource& source) override {
        return std::make_unique<AlsaPlaybackStream>(name_, format, source);
    }

private:
    std::string name_;
};

// Calls `visit(card, device, cardName, pcmName)` for each PCM device of every
// sound card that has the direction.
template <class Visit>
void ForEachPcm(snd_pcm_stream_t direction, Visit visit) {
    // -1 asks ALSA for the first card, and ALSA sets card back to -1 after the last. The device
    // loop below works the same way.
    int card = -1;
    while (snd_card_next(&card) >= 0 && card >= 0) {
        snd_ctl_t* ctl = nullptr;
        std::string hw = "hw:" + std::to_string(card);
        if (snd_ctl_open(&ctl, hw.c_str(), 0) < 0) continue;
        snd_ctl_card_info_t* cardInfo;
        snd_ctl_card_info_alloca(&cardInfo);
        // Used as the card's name when its info cannot be read.
        std::string cardName = hw;
        if (snd_ctl_card_info(ctl, cardInfo) >= 0) cardName = snd_ctl_card_info_get_name(cardInfo);
        int device = -1;
        while (snd_ctl_pcm_next_device(ctl, &device) >= 0 && device >= 0) {
            snd_pcm_info_t* info;
            snd_pcm_info_alloca(&info);
            snd_pcm_info_set_device(info, unsigned(device));
            snd_pcm_info_set_subdevice(info, 0);
            snd_pcm_info_set_stream(info, direction);
            // Fails when the device does not have the wanted direction, and the loop moves on to
            // the next device.
            if (snd_ctl_pcm_info(ctl, info) < 0) continue;
            visit(card, device, cardName, std::string(snd_pcm_info_get_name(info)));
        }
        snd_ctl_close(ctl);
    }
}

}  // namespace

std::vector<CaptureDeviceEntry> ListAlsaCaptureDevices() {
    std::vector<CaptureDeviceEntry> devices;
    ForEachPcm(SND_PCM_STREAM_CAPTURE, [&](int card, int device, const std::string& cardName,
                                           const std::string& pcmName) {
        // plughw, unlike hw, lets ALSA convert rate, channels and sample format, so more formats
        // pass SupportsFormat. Card 1, device 0 gives plughw:1,0.
        std::string name = "plughw:" + std::to_string(card) + "," + std::to_string(device);
        CaptureDeviceEntry entry;
        // Keyed by the card's name as well, so that a re-plugged card keeps its GUID.
        entry.guid =
            StableDeviceGuid("alsa:" + cardName + ":" + pcmName + ":" + std::to_string(device));
        entry.description = Widen(cardName + ": " + pcmName);
        entry.module = Widen(name);
        entry.device = std::make_shared<AlsaCaptureDevice>(name);
        devices.push_back(std::move(entry));
    });
    return devices;
}

// The cards are listed only to see whether one can play at all; null means none can. The stream
// then uses ALSA's "default" PCM, which the ALSA configuration may send elsewhere than to the card
// found.
std::shared_ptr<PlaybackDevice> AlsaDefaultPlaybackDevice() {
    bool any = false;
    ForEachPcm(SND_PCM_STREAM_PLAYBACK,
               [&](int, int, const std::string&, const std::string&) { any = true; });
    if (!any) return nullptr;
    return std::make_shared<AlsaPlaybackDevice>("default");
}

// The name is not checked here; a wrong one makes Start fail.
std::shared_ptr<PlaybackDevice> AlsaPlaybackDeviceNamed(const std::string& pcm) {
    return std::make_shared<AlsaPlaybackDevice>(pcm);
}

std::shared_ptr<CaptureDevice> AlsaCaptureDeviceNamed(const std::string& pcm, bool realRate) {
    return std::make_shared<AlsaCaptureDevice>(pcm, realRate);
}

}  // namespace platform::sound
