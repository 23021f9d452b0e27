// Sample rate of the audio playback device.
#pragma once

#include <cstdint>

// Samples per second the playback thread plays at; read by the re-synthesis
// on the playback thread.
// INTERIM: fixed at 44100 until the playback device is opened by the
// playback thread, which sets it from the device's format.
extern uint32_t g_playbackRate;
