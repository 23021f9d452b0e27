// What the host's sound devices did, in the user's terms, for the program's
// messages: the Windows texts name components (DirectSound, DirectX, wave
// output devices) that do not exist here.
#pragma once

#include <string>

namespace platform::sound {

// Why the last search for a recording (capture) or playback device found
// none, naming the ALSA device tried ("ALSA device \"default\": no sound card
// was found."); empty when the last search found one.  Any thread.
std::u16string LastDeviceFailure(bool capture);

}  // namespace platform::sound

namespace platform::midi {

// Why the software synthesiser could not start the last time it was tried
// ("no sound output device was found: ..."); empty when it started or was
// never tried.  Any thread.
std::u16string SynthFailure();

}  // namespace platform::midi
