#include "trackview/hover_interim.h"

int32_t g_hoverNote = -1;
int32_t g_updateHoverCalls = 0;

void UpdateHover(HWND, int32_t, int32_t) {
    ++g_updateHoverCalls;
}
