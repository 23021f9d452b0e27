// The onset-strength curve that a bar-line drag keeps for its moves.
#pragma once

#include <cstdint>

// One value per analysis frame of the current track (new[]; delete[] by its
// owner), null and length 0 when there is none.  A bar-line drag fills it
// when it starts and frees it when it ends; the bar-line detection reads it.
// User-interface thread.
extern double* g_onsetStrength;
extern uint32_t g_onsetStrengthLength;
