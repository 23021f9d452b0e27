// What MCI needs of the playback buffers beyond the DirectSound interface.
#pragma once

#include <functional>

#include "platform/win32/sound.h"

namespace platform::sound {

// Runs `hook` (on the stream's or the clock's thread, without buffer locks)
// when a one-shot buffer created by DirectSoundCreate8 plays to its end.
void SetBufferEndHook(IDirectSoundBuffer* buffer, std::function<void()> hook);

}  // namespace platform::sound
