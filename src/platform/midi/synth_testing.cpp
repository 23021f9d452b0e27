// Test controls of the software synthesiser: a soundfont of the test's own,
// its sound in a file or rendered on demand against the master clock.
#include <vector>

#include "platform/midi/internal/clock.h"
#include "platform/midi/internal/synth.h"
#include "platform/testing.h"

namespace platform::midi::internal {
namespace {

// A synthesiser without a driver that renders up to the master clock before
// every message, so that each is heard from the time it arrived.
class RenderedSynth {
public:
    RenderedSynth(std::shared_ptr<Synth> synth, int sampleRate)
        : synth_(std::move(synth)), sampleRate_(sampleRate), start_(MasterClockNow()) {}

    bool Send(const uint8_t* bytes, size_t length) {
        std::lock_guard<std::mutex> lock(mutex_);
        RenderUntilLocked(MasterClockNow());
        return synth_->Send(bytes, length);
    }

    std::vector<float> Render() {
        std::lock_guard<std::mutex> lock(mutex_);
        RenderUntilLocked(MasterClockNow());
        return left_;
    }

private:
    void RenderUntilLocked(REFERENCE_TIME now) {
        const auto frames = size_t((now - start_) * sampleRate_ / kReferenceUnitsPerSecond);
        if (frames <= left_.size()) return;
        const size_t from = left_.size();
        left_.resize(frames);
        std::vector<float> right(frames - from);
        synth_->Render(left_.data() + from, right.data(), int(frames - from));
    }

    std::mutex mutex_;  // guards left_ and the order of rendering and messages
    std::shared_ptr<Synth> synth_;
    const int sampleRate_;
    const REFERENCE_TIME start_;
    std::vector<float> left_;
};

class RenderedOutput : public OutputConnection {
public:
    explicit RenderedOutput(std::shared_ptr<RenderedSynth> synth) : synth_(std::move(synth)) {}
    bool Send(const uint8_t* bytes, size_t length, REFERENCE_TIME) override {
        return synth_->Send(bytes, length);
    }

private:
    std::shared_ptr<RenderedSynth> synth_;
};

// The synthesiser RenderSoftwareSynth reads; it lives as long as the backend
// and the ports that play into it.
std::mutex g_renderedMutex;
std::weak_ptr<RenderedSynth> g_rendered;

Synth::Options TestOptions(const std::string& soundfont, int sampleRate) {
    Synth::Options options;
    options.soundfont = soundfont;
    options.sampleRate = sampleRate;
    options.effects = false;
    return options;
}

}  // namespace
}  // namespace platform::midi::internal

namespace platform::testing {

using namespace platform::midi::internal;

bool UseSoftwareSynthToFile(const std::string& soundfontPath, const std::string& rawPath,
                            int sampleRate) {
    Synth::Options options = TestOptions(soundfontPath, sampleRate);
    options.output = Synth::Output::File;
    options.file = rawPath;
    // The previous backend and its synthesiser go first, so that a file it
    // writes is closed before another may be opened.
    SetBackend(nullptr);
    std::shared_ptr<Synth> synth = Synth::Make(options);
    if (!synth) return false;
    SetBackend(MakeAlsaBackend([synth](HRESULT*) { return OpenSynth(synth); }));
    return true;
}

bool UseRenderedSoftwareSynth(const std::string& soundfontPath, int sampleRate) {
    Synth::Options options = TestOptions(soundfontPath, sampleRate);
    options.output = Synth::Output::None;
    SetBackend(nullptr);
    std::shared_ptr<Synth> synth = Synth::Make(options);
    if (!synth) return false;
    auto rendered = std::make_shared<RenderedSynth>(synth, sampleRate);
    {
        std::lock_guard<std::mutex> lock(g_renderedMutex);
        g_rendered = rendered;
    }
    SetBackend(MakeAlsaBackend([rendered](HRESULT*) -> std::unique_ptr<OutputConnection> {
        return std::make_unique<RenderedOutput>(rendered);
    }));
    return true;
}

void UseSoftwareSynthOnSoundCard(const std::string& soundfontPath) {
    SetBackend(nullptr);
    SetBackend(
        MakeAlsaBackend(SoundCardSynthOpener(soundfontPath, std::make_shared<SynthHolder>())));
}

std::vector<float> RenderSoftwareSynth() {
    std::shared_ptr<RenderedSynth> rendered;
    {
        std::lock_guard<std::mutex> lock(g_renderedMutex);
        rendered = g_rendered.lock();
    }
    return rendered ? rendered->Render() : std::vector<float>{};
}

}  // namespace platform::testing
