// How a WINMM input opened with CALLBACK_WINDOW reaches its window.
#pragma once

#include "platform/win32/types.h"

namespace platform::midi::internal {

// Posts message to window as PostMessage does (wParam the device handle,
// lParam the first parameter).
bool PostMidiMessageToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform::midi::internal
