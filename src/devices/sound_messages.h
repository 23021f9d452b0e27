// Messages for sound devices that could not be used, with the host's own
// reason (the ALSA device tried) in place of the Windows components the
// original texts name.
#pragma once

// "No sound input (capture) / output device was found", with the reason.
// User-interface thread.
void ShowNoSoundDevice(bool capture);
// When the software synthesiser failed to start, says so with its reason
// and returns true; false (nothing shown) otherwise.
bool ShowSynthFailure();
