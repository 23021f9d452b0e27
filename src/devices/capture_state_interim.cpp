// INTERIM: see the capture state in audio_state.h.
#include "devices/audio_state.h"

uint8_t g_punchInRecording = 0;
float g_punchInTailLength = 0.0f;
WCHAR g_recordingStatusText[kRecordingStatusLength] = {};

float RecordingBufferedSeconds() {
    return 0.0f;
}

float RecordingProcessorLoad() {
    return 0.0f;
}

bool ShouldLoopPlayback(bool) {
    return false;
}
