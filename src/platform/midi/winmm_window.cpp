/*
 * Posts a MIDI message to a window's queue without waiting and reports whether that succeeded.
 */
#include "platform/midi/internal/winmm_window.h"

#include "platform/win32.h"

namespace platform::midi::internal {

bool PostMidiMessageToWindow(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return PostMessageW(window, message, wParam, lParam) != FALSE;
}

}  // namespace platform::midi::internal
