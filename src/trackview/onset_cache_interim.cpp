/*
 * Supplies storage for the onset-strength curve and its length, initially empty.
 */
#include "trackview/onset_cache_interim.h"

double* g_onsetStrength = nullptr;
uint32_t g_onsetStrengthLength = 0;
