// The recording level meter window of the track view.
#pragma once

#include <cstdint>

// Shows the level meter (made when missing) at its stored place and size.
// INTERIM: the meter is not built; counts the calls (g_levelMeterShows).
void ShowLevelMeter();
extern uint32_t g_levelMeterShows;
