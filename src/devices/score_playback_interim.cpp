// INTERIM: score playback, the imports and the input-assistant mode are not
// built yet.  Each service records its call and does nothing else; the
// playback state says that nothing plays unless a test sets it (the playback
// follower's timer and the segment player are missing); StartProcessingAudio
// answers g_mayProcessAudio without checks or messages.
#include "devices/score_playback.h"

float g_scorePlayPosition = -1.0f;
int32_t g_playSystem = 0;
int32_t g_playBar = 0;
uint8_t g_staffPlaying[65] = {};
int32_t g_segmentPlayState = 0;
void* g_segmentPlayer = nullptr;
DeviceCalls g_deviceCalls;
bool g_mayProcessAudio = true;

void StopScorePlayback() {
    ++g_deviceCalls.stopScorePlayback;
}

bool StopPlaybackIfPlaying() {
    ++g_deviceCalls.stopPlayback;
    return false;
}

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
