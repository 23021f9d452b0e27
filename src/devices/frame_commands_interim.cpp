// INTERIM: see frame_commands_interim.h.
#include "devices/frame_commands_interim.h"

#include "app/interim_calls.h"
#include "devices/audio_state.h"
#include "devices/systray.h"

void ToggleRecording(bool newTrack) {
    NoteInterimCall("ToggleRecording", newTrack);
}
void StopOrCancelRecording(bool cancel) {
    NoteInterimCall("StopOrCancelRecording", cancel);
}
bool IsAudioBusy() {
    return g_isRecording || g_isOpeningAudio || g_midiRecording || g_pluginFeeding.load();
}
bool LeaveApplicationMode() {
    NoteInterimCall("LeaveApplicationMode");
    return false;
}
void ToggleMidiInputDevice() {
    NoteInterimCall("ToggleMidiInputDevice");
}

LRESULT CSystemTray::HandleTrayMessage(WPARAM wParam, LPARAM) {
    NoteInterimCall("HandleTrayMessage", static_cast<double>(wParam));
    return 0;
}
