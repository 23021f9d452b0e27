// INTERIM: the imports and the input-assistant mode are not built yet.  Each
// service records its call and does nothing else; StartProcessingAudio
// answers g_mayProcessAudio without checks or messages.
#include "devices/score_playback.h"

DeviceCalls g_deviceCalls;
bool g_mayProcessAudio = true;

bool StartProcessingAudio(int, int) {
    ++g_deviceCalls.startProcessing;
    return g_mayProcessAudio;
}

void ToggleApplicationMode() {
    ++g_deviceCalls.toggleMode;
}

void ImportMidiFile(const WCHAR*) {
    ++g_deviceCalls.importMidi;
}
