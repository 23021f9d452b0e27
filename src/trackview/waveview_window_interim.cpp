// INTERIM: see waveview_window.h.
#include "trackview/waveview_window.h"

LRESULT g_waveviewCloseAnswer = -1;

LRESULT CALLBACK WaveviewWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CLOSE && g_waveviewCloseAnswer != -1) {
        const LRESULT answer = g_waveviewCloseAnswer;
        g_waveviewCloseAnswer = -1;
        if (answer == 0x1000) return answer;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}
