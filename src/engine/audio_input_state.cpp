#include "engine/wave_open.h"

// Owner of g_audioInputState: see wave_open.h for the threads that write it.
AudioInputState g_audioInputState = {};

void ResetAudioInputState() {
    g_audioInputState = {};
}

void CountAudioInput(int slot, uint32_t samples, uint32_t bytes) {
    if (slot < 0 || slot > 2) return;
    g_audioInputState.words[2 * slot + kAudioInputSamples] += samples;
    g_audioInputState.words[2 * slot + kAudioInputBytes] += bytes;
}
