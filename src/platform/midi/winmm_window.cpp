#include "platform/midi/internal/winmm_window.h"

namespace platform::midi::internal {

// INTERIM: the window manager's PostMessage is not in this build yet, so
// midiInOpen refuses CALLBACK_WINDOW (MMSYSERR_NOTSUPPORTED).  Once it is,
// these two forward to PostMessageW.
bool WindowMessagesAvailable() {
    return false;
}
bool PostMidiMessageToWindow(HWND, UINT, WPARAM, LPARAM) {
    return false;
}

}  // namespace platform::midi::internal
