// INTERIM: the level meter's window procedure passes every message on until
// the meter is built.
#include "app/window_procs_interim.h"

LRESULT CALLBACK LevelMeterWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

#include "trackview/level_meter.h"

uint32_t g_levelMeterShows = 0;

void ShowLevelMeter() {
    ++g_levelMeterShows;
}

uint32_t g_lastMeterLevel = 0;

void PushMeterLevel(uint32_t level) {
    g_lastMeterLevel = level;
}
