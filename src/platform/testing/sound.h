// Test controls of the sound module: which devices exist, the manual clock
// the test devices run on, and what they recorded.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace platform::testing {

// Hides (or shows again) the machine's ALSA devices, so that a test sees only
// the devices it adds.  Shown at process start.
void SetRealSoundDevicesVisible(bool visible);

// Adds a capture device fed from a PCM WAV file (Linux path).  It takes only
// the file's own format; after the file's end it captures silence.  With
// realTime false it moves only when the clock is advanced (AdvanceSoundClock);
// with realTime true a thread of its own follows the clock.  Returns the GUID
// that enumeration reports for it.
const GUID* AddFileCaptureDevice(const std::u16string& description, const std::string& wavPath,
                                 bool realTime = false);

// The default output device: a writer of the consumed samples into a PCM WAV
// file (the header is kept valid after every write), the null device that
// discards them, or none at all (DirectSoundCreate8 then fails).
void UseWavPlaybackDevice(const std::string& wavPath, bool realTime = false);
void UseNullPlaybackDevice(bool realTime = false);
void UseNoPlaybackDevice();
// The real ALSA back end on a PCM the ALSA configuration names (a test points
// alsa-lib at its own configuration, for example a "file" plug-in over "null"):
// as the default output, or as a capture device added to the list.  With
// realRate the capture hands its frames on no faster than the format's rate
// by the wall clock, as a sound card would; a file plug-in over "null" alone
// gives them as fast as they are read.
void UseAlsaPlaybackDevice(const std::string& pcmName);
const GUID* AddAlsaCaptureDevice(const std::u16string& description, const std::string& pcmName,
                                 bool realRate = false);

// The test devices run on the platform clock.  Under the manual clock
// (UseManualClock) every device follows each move of the clock (AdvanceClock,
// SetClock, Sleep, timed waits) before the move returns, and catches up when a
// call on its buffer reads the clock.  AdvanceSoundDevices brings every device
// up to the clock; AdvanceSoundClock is AdvanceClock followed by it.
void AdvanceSoundDevices();
void AdvanceSoundClock(uint64_t milliseconds);

// Every notification a sound buffer fired, in firing order.
struct SoundNotification {
    const void* buffer;  // the IDirectSoundBuffer / IDirectSoundCaptureBuffer
    DWORD offset;        // the position's offset (DSBPN_OFFSETSTOP for the stop entry)
    HANDLE event;
};
std::vector<SoundNotification> SoundNotifications();
void ClearSoundNotifications();

}  // namespace platform::testing
