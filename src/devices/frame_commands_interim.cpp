// INTERIM: see frame_commands_interim.h.
#include "devices/frame_commands_interim.h"

#include "app/interim_calls.h"
#include "devices/audio_state.h"
#include "devices/systray.h"

bool LeaveApplicationMode() {
    NoteInterimCall("LeaveApplicationMode");
    // False tells the caller not to enable the MIDI input device, as the application window was
    // not left.
    return false;
}
void ToggleMidiInputDevice() {
    NoteInterimCall("ToggleMidiInputDevice");
}

LRESULT CSystemTray::HandleTrayMessage(WPARAM wParam, LPARAM) {
    // wParam goes into the note.
    NoteInterimCall("HandleTrayMessage", static_cast<double>(wParam));
    return 0;
}
