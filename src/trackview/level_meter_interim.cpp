// INTERIM: the level meter's window procedure passes every message on until
// the meter is built.
#include "app/window_procs_interim.h"

LRESULT CALLBACK LevelMeterWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}
