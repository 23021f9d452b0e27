// INTERIM: see midi_settings_interim.h.
#include "app/midi_settings_interim.h"

uint8_t g_useReverb = 1;
int32_t g_reverbDepth = 60;
