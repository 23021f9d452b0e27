// The software synthesiser: FluidSynth with a soundfont, driven by the short
// messages of the synthesiser port.
#include "platform/midi/internal/synth.h"

#include <unistd.h>

#include <mutex>

#include "platform/sound_devices.h"
#include "platform/testing.h"

namespace platform::midi::internal {

namespace {

// Why the synthesiser last failed to start; guarded by g_failureMutex.
std::mutex g_failureMutex;
std::u16string g_synthFailure;

// Replaces the noted reason; an empty text means no failure.
void NoteSynthFailure(const std::u16string& failure) {
    std::lock_guard<std::mutex> lock(g_failureMutex);
    g_synthFailure = failure;
}

// Each test starts with no failure noted.
const bool g_failureReset = [] {
    platform::testing::RegisterReset([] { NoteSynthFailure(u""); });
    return true;
}();

std::u16string Wide(const std::string& text) {
    return std::u16string(text.begin(), text.end());
}

constexpr char kSoundfonts[][48] = {"/usr/share/sounds/sf2/FluidR3_GM.sf2",
                                    "/usr/share/sounds/sf2/default-GM.sf2"};

std::string SoundfontPath() {
    // The order of the list is the order of preference. An empty result tells ProcessSynthOpener
    // that none is readable.
    for (const char* path : kSoundfonts)
        if (access(path, R_OK) == 0) return path;
    return {};
}

// One open connection to a synthesiser that others may share. Its share keeps the synthesiser
// alive until the last connection and holder let go. The time passed to Send is not used: a
// message is played when it arrives.
class SynthOutput : public OutputConnection {
public:
    explicit SynthOutput(std::shared_ptr<Synth> synth) : synth_(std::move(synth)) {}
    bool Send(const uint8_t* bytes, size_t length, REFERENCE_TIME) override {
        return synth_->Send(bytes, length);
    }

private:
    std::shared_ptr<Synth> synth_;
};

}  // namespace

std::shared_ptr<Synth> Synth::Make(const Options& options) {
    // Without a sound card nothing would be heard: the port must fail to open
    // rather than play into nowhere.  Checked before the soundfont loads.
    if (options.output == Output::SoundCard && access("/dev/snd", F_OK) != 0) {
        NoteSynthFailure(
            u"No sound output device was found: ALSA device \"default\" has no sound card "
            u"behind it (/dev/snd is missing).");
        return nullptr;
    }
    // Each FluidSynth object is stored in made as soon as it exists, so an early return below lets
    // the destructor free whatever was created so far.
    std::shared_ptr<Synth> made(new Synth);
    made->settings_ = new_fluid_settings();
    if (!made->settings_) return nullptr;
    fluid_settings_t* settings = made->settings_;
    // These settings go in before new_fluid_synth, which reads them as it builds the synthesiser.
    // A rate of zero or less leaves FluidSynth's default.
    if (options.sampleRate > 0)
        fluid_settings_setnum(settings, "synth.sample-rate", options.sampleRate);
    if (!options.effects) {
        fluid_settings_setint(settings, "synth.reverb.active", 0);
        fluid_settings_setint(settings, "synth.chorus.active", 0);
    }
    made->synth_ = new_fluid_synth(settings);
    if (!made->synth_ ||
        fluid_synth_sfload(made->synth_, options.soundfont.c_str(), 1) == FLUID_FAILED) {
        NoteSynthFailure(u"Its General MIDI soundfont " + Wide(options.soundfont) +
                         u" could not be loaded.");
        return nullptr;
    }
    // The driver comes last because it starts pulling audio from the synthesiser once created, and
    // its settings must be in place before that call.
    switch (options.output) {
        case Output::SoundCard:
            fluid_settings_setstr(settings, "audio.driver", "alsa");
            made->driver_ = new_fluid_audio_driver(settings, made->synth_);
            if (!made->driver_) {  // the card is there but cannot play
                NoteSynthFailure(
                    u"ALSA device \"default\" could not be opened for playback (it may be in "
                    u"use by another program).");
                return nullptr;
            }
            break;
        case Output::File:
            fluid_settings_setstr(settings, "audio.driver", "file");
            fluid_settings_setstr(settings, "audio.file.name", options.file.c_str());
            // Raw 16-bit samples without a header, so a reader of the file has to know the sample
            // rate and channel layout.
            fluid_settings_setstr(settings, "audio.file.type", "raw");
            fluid_settings_setstr(settings, "audio.file.format", "s16");
            made->driver_ = new_fluid_audio_driver(settings, made->synth_);
            if (!made->driver_) return nullptr;  // asked for a file and cannot give one
            break;
        // No driver runs here; the owner draws the audio itself through Render.
        case Output::None:
            break;
    }
    // A successful start clears an older reason, so SynthFailure does not report a fault that has
    // passed. The other outputs leave the note alone.
    if (options.output == Output::SoundCard) NoteSynthFailure(u"");
    return made;
}

Synth::~Synth() {
    // The driver first: its thread renders from the synthesiser.
    if (driver_) delete_fluid_audio_driver(driver_);
    if (synth_) delete_fluid_synth(synth_);
    // The settings go last, since the synthesiser and the driver were built from them.
    if (settings_) delete_fluid_settings(settings_);
}

bool Synth::Send(const uint8_t* bytes, size_t length) {
    // An empty message fails, while a lone status byte counts as sent though nothing is played.
    // Past this point bytes[1] can be read.
    if (length < 2) return length == 1;
    const int channel = bytes[0] & 0x0F;
    const int data1 = bytes[1];
    const int data2 = length > 2 ? bytes[2] : 0;
    int result = FLUID_OK;
    // The high half of the status byte picks the message and the low half the channel: 0x93 is a
    // note on for channel 3, counted from zero.
    switch (bytes[0] & 0xF0) {
        case 0x80:
            result = fluid_synth_noteoff(synth_, channel, data1);
            break;
        case 0x90:
            result = fluid_synth_noteon(synth_, channel, data1, data2);
            break;
        case 0xA0:
            result = fluid_synth_key_pressure(synth_, channel, data1, data2);
            break;
        case 0xB0:
            result = fluid_synth_cc(synth_, channel, data1, data2);
            break;
        case 0xC0:
            result = fluid_synth_program_change(synth_, channel, data1);
            break;
        case 0xD0:
            result = fluid_synth_channel_pressure(synth_, channel, data1);
            break;
        case 0xE0:
            // Two 7-bit halves, low one first, make a 14-bit value. The bytes 00 40 give 64 << 7 =
            // 8192, the centre position.
            result = fluid_synth_pitch_bend(synth_, channel, data1 | data2 << 7);
            break;
        // System messages have no channel and are dropped, yet reported as sent.
        default:
            break;
    }
    // A note off for a key that is not sounding is not a failure.
    return result == FLUID_OK || (bytes[0] & 0xF0) == 0x80;
}

// Fills two separate buffers from index 0 with a stride of 1, so each must have room for frames
// floats.
void Synth::Render(float* left, float* right, int frames) {
    fluid_synth_write_float(synth_, frames, left, 0, 1, right, 0, 1);
}

void ClearSynthFailure() {
    NoteSynthFailure(u"");
}

std::unique_ptr<OutputConnection> OpenSynth(std::shared_ptr<Synth> synth) {
    return std::make_unique<SynthOutput>(std::move(synth));
}

SynthOpener SoundCardSynthOpener(const std::string& soundfont,
                                 std::shared_ptr<SynthHolder> holder) {
    // Captures the holder by value, so the opener keeps it alive for as long as the opener exists.
    return [soundfont, holder](HRESULT* error) -> std::unique_ptr<OutputConnection> {
        // Held while the synthesiser is made, so two ports opening at once share one instead of
        // each loading the soundfont.
        std::lock_guard<std::mutex> lock(holder->mutex);
        // Made on first use and then reused. A failed attempt leaves the holder empty, so the next
        // opening tries again, for instance after another program has released the sound card.
        if (!holder->synth) {
            Synth::Options options;
            options.soundfont = soundfont;
            holder->synth = Synth::Make(options);
        }
        if (!holder->synth) {
            *error = DMUS_E_DRIVER_FAILED;
            return nullptr;
        }
        return OpenSynth(holder->synth);
    };
}

SynthOpener ProcessSynthOpener() {
    std::string soundfont = SoundfontPath();
    // An empty opener means there is no soundfont to play with; callers must test it before
    // calling it.
    if (soundfont.empty()) return {};
    // Lives to the end of the process: the driver's thread is not stopped at
    // exit.
    static auto* holder = new std::shared_ptr<SynthHolder>(std::make_shared<SynthHolder>());
    // Openers from repeated calls share the one holder, and so one synthesiser for the process.
    return SoundCardSynthOpener(soundfont, *holder);
}

}  // namespace platform::midi::internal

namespace platform::midi {

// Returns a copy made under the lock, since another thread may replace the text at any time. It is
// empty when no failure is noted.
std::u16string SynthFailure() {
    std::lock_guard<std::mutex> lock(internal::g_failureMutex);
    return internal::g_synthFailure;
}

}  // namespace platform::midi
