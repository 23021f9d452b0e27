// Formats and buffers of the audio being opened for analysis.
#pragma once

#include <cstdint>

#include "platform/win32/sound.h"

// Fills out with a PCM format from a recording-format index (rate by index/4:
// 48000, 44100, 22050, 11025, 8000, another quotient leaves the rate as it
// was; by index%4: mono 8-bit, mono 16-bit, stereo 8-bit, stereo 16-bit).
// Returns the average bytes per second.
// INTERIM: the format table only; OpenWaveForAnalysis, SetTrackWaveFormat and
// the wave-data thread are missing.
uint32_t WaveFormatFromIndex(int32_t index, WAVEFORMATEX* out);

// The loaded audio's two per-channel sample buffers and its third buffer, from
// the process heap; null when none.  Released by ResetTrackAudio.
// INTERIM: declared for the release only; nothing fills them yet.
extern void* g_loadedAudioBuffers[3];
// Nonzero: analysis keeps the input's channel count in the track formats.
// INTERIM: always 0 until the opening code exists.
extern uint8_t g_multiChannelAnalysis;
