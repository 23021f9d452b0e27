// INTERIM: see devices/input_assistant.h.
#include "devices/input_assistant.h"

#include "app/interim_calls.h"
#include "app/program_entry.h"
#include "devices/audio_state.h"

unsigned g_trayMenuInits = 0;

void EnableMidiInputDevice() {
    NoteInterimCall("EnableMidiInputDevice");
    g_midiDeviceActive = 1;
    if (g_pluginSession) g_midiDeviceMode = 1;
}

void DisableMidiInputDevice() {
    g_midiDeviceActive = 0;
    g_midiDeviceMode = 0;
}

void InitTrayMenu() {
    ++g_trayMenuInits;
}
