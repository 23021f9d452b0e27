// Shared helpers of the desktop library's window tests: a view window class
// whose procedure calls the drag, hover and timer services as the views do.
#pragma once

#include "platform/win32.h"

namespace utils_test {

// A visible top-level view window at (x, y) of the given size (no frame, so
// client and screen coordinates differ only by the position).
HWND CreateViewWindow(int x, int y, int width, int height, HWND parent = nullptr);
// A frame (g_hwndFrame) with an MDI client (g_hwndMdiClient) of 900 by 600.
HWND CreateMdiClient();
// Number of WM_TIMER messages the view procedure handled since the reset.
int ViewTimerMessages();

}  // namespace utils_test
