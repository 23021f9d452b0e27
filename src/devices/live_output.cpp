#include "devices/live_output.h"

#include <cmath>

std::atomic<float> g_liveOutputDelay{2.0f};
std::atomic<float> g_liveOutputClock{0.0f};
std::atomic<uint32_t> g_lateNoteCount{0};
std::atomic<int32_t> g_lastLateNoteClock{0};
std::atomic<float> g_lateNoteDelayTotal{0.0f};
std::atomic<uint8_t> g_previousNoteLate{0};

float ClampOutputDelay(float seconds) {
    if (!(seconds >= 1.8f)) seconds = 1.8f;
    if (seconds > 5.0f) seconds = 5.0f;
    return std::round(seconds * 10.0f) / 10.0f;
}

void ResetLateNoteStatistics() {
    g_lateNoteCount = 0;
    g_lateNoteDelayTotal = 0.0f;
    g_lastLateNoteClock = 0;
    g_previousNoteLate = 0;
}
