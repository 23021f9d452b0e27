// INTERIM: the MIDI file import and the input-assistant mode are not built
// yet.  Each service records its call and does nothing else.
#include "devices/score_playback.h"

DeviceCalls g_deviceCalls;
void ToggleApplicationMode() {
    ++g_deviceCalls.toggleMode;
}

void ImportMidiFile(const WCHAR*) {
    ++g_deviceCalls.importMidi;
}
