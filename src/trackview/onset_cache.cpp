/*
 * Defines the shared onset-strength curve and its length, both starting empty.
 */
#include "trackview/onset_cache.h"

double* g_onsetStrength = nullptr;
uint32_t g_onsetStrengthLength = 0;
