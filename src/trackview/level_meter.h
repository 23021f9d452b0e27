// The recording level meter window of the track view.
#pragma once

#include <cstdint>

// Shows the level meter (made when missing) at its stored place and size.
// INTERIM: the meter is not built; counts the calls (g_levelMeterShows).
void ShowLevelMeter();
extern uint32_t g_levelMeterShows;

// Shifts the meter's level history and stores the newest capture level (the
// capture pump calls it once per captured block).
// INTERIM: the meter is not built; keeps only the newest level.
void PushMeterLevel(uint32_t level);
extern uint32_t g_lastMeterLevel;
