// INTERIM: the MIDI file import is not built yet.  It records its call and
// does nothing else.
#include "devices/score_playback.h"

DeviceCalls g_deviceCalls;
void ImportMidiFile(const WCHAR*) {
    ++g_deviceCalls.importMidi;
}
