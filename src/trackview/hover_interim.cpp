/*
 * Holds the hovered-note index, sets the arrow cursor and counts the hover updates.
 */
#include "trackview/hover_interim.h"

#include "platform/win32.h"

int32_t g_hoverNote = -1;

void SetCursorFromHover() {
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
}

int32_t g_updateHoverCalls = 0;

void UpdateHover(HWND, int32_t, int32_t) {
    ++g_updateHoverCalls;
}
