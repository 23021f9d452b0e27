// The software synthesiser behind the port "Software Synthesizer (GM)":
// FluidSynth playing one soundfont.  The process keeps one on the sound card;
// tests make their own with another soundfont and output.
#pragma once

#include <fluidsynth.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "platform/midi/internal/backend.h"

namespace platform::midi::internal {

class Synth {
public:
    // Where the sound goes.  None: FluidSynth runs without a driver and sound
    // comes out only when the owner renders it (Render).  File: FluidSynth's
    // own "file" driver, raw 16-bit stereo frames in the machine's byte order.
    enum class Output { SoundCard, File, None };
    struct Options {
        std::string soundfont;  // Linux path
        Output output = Output::SoundCard;
        std::string file;       // for Output::File
        double sampleRate = 0;  // 0: FluidSynth's default
        bool effects = true;    // reverb and chorus
    };

    // Null when FluidSynth cannot be set up or the soundfont does not load.
    static std::shared_ptr<Synth> Make(const Options& options);
    ~Synth();
    Synth(const Synth&) = delete;
    Synth& operator=(const Synth&) = delete;

    // One short MIDI message, heard from now on.  Any thread.
    bool Send(const uint8_t* bytes, size_t length);
    // Renders the next `frames` frames into left and right (Output::None).
    void Render(float* left, float* right, int frames);

private:
    Synth() = default;
    fluid_settings_t* settings_ = nullptr;
    fluid_synth_t* synth_ = nullptr;
    fluid_audio_driver_t* driver_ = nullptr;
};

// Opens a connection to a software synthesiser; null with *error set when it
// cannot be had.
using SynthOpener = std::function<std::unique_ptr<OutputConnection>(HRESULT* error)>;

// A synthesiser playing `soundfont` on the sound card, made on first use and
// kept in `holder`; while it cannot be made (no sound card, the soundfont
// refused) every open fails with DMUS_E_DRIVER_FAILED and the next one tries
// again.
struct SynthHolder {
    std::mutex mutex;
    std::shared_ptr<Synth> synth;
};
SynthOpener SoundCardSynthOpener(const std::string& soundfont, std::shared_ptr<SynthHolder> holder);

// The process's synthesiser: the General MIDI soundfont on the sound card,
// kept to the end of the process, as the soundfont takes a while to load.  An
// empty opener when no soundfont is installed.
SynthOpener ProcessSynthOpener();

// A connection that plays into `synth`.
// Forgets why the synthesiser last failed: a new port is being opened.
void ClearSynthFailure();
std::unique_ptr<OutputConnection> OpenSynth(std::shared_ptr<Synth> synth);

// The ALSA backend with the given synthesiser behind its synthesiser port (no
// such port when the opener is empty).
std::shared_ptr<Backend> MakeAlsaBackend(SynthOpener synth);

}  // namespace platform::midi::internal
