#include "devices/playback_rate.h"

// INTERIM: nothing sets it yet; the playback thread will.
uint32_t g_playbackRate = 44100;
