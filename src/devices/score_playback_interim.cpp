// INTERIM: the score playback is not built; its state stays "not playing"
// unless a test sets it.  The playback follower's timer, the segment player
// and the start and stop of score playback are missing.
#include "devices/score_playback.h"

float g_scorePlayPosition = -1.0f;
int32_t g_playSystem = 0;
int32_t g_playBar = 0;
uint8_t g_staffPlaying[65] = {};
int32_t g_segmentPlayState = 0;
void* g_segmentPlayer = nullptr;
