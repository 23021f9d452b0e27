/*
 * Turns the platform layer's account of a failed sound device or synthesiser into a numbered
 * message for the user, with a plain English sentence when no device reason was recorded.
 */
#include "devices/sound_messages.h"

#include <string>

#include "platform/sound_devices.h"
#include "platform/win32.h"
#include "unicode/utils/message.h"

namespace {

enum : UINT {
    IDS_NO_INPUT_DEVICE = 19147,
    IDS_NO_OUTPUT_DEVICE = 19148,
    IDS_SYNTH_FAILED = 19149,
};

}  // namespace

void ShowNoSoundDevice(bool capture) {
    std::u16string reason = platform::sound::LastDeviceFailure(capture);
    if (reason.empty())
        reason = capture ? u"No recording device could be opened."
                         : u"No playback device could be opened.";
    ShowMessageId(capture ? IDS_NO_INPUT_DEVICE : IDS_NO_OUTPUT_DEVICE, reason.c_str());
}

bool ShowSynthFailure() {
    const std::u16string reason = platform::midi::SynthFailure();
    // An empty reason stands for no failure, so nothing is shown.
    if (reason.empty()) return false;
    ShowMessageId(IDS_SYNTH_FAILED, reason.c_str());
    return true;
}
