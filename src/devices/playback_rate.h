// Sample rate of the audio playback device.
#pragma once

#include <cstdint>

// Samples per second the playback plays at: the current track's rate, set by
// SetPlaybackFormat on the user-interface thread before the playback thread
// starts; read by the re-synthesis on the playback thread.  44100 until then.
extern uint32_t g_playbackRate;
