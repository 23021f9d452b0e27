// INTERIM: see waveview_window.h.
#include "trackview/waveview_window.h"

// Passes each message unchanged to the system's default procedure and returns its answer.
LRESULT CALLBACK WaveviewWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}
