/*
 * Defines the project tempo, which starts at 120 until changed.
 */
#include "model/tempo_interim.h"

int32_t g_songTempo = 120;
