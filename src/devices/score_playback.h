// The score playback state the page painter reads to highlight the bar being
// played.  User-interface thread.
#pragma once

#include <cstdint>

// The score playback position; -1 while the score is not playing.
extern float g_scorePlayPosition;
// The system of the current page (from 0, by end-of-system marks) and the bar
// within it that playback has reached.
extern int32_t g_playSystem;
extern int32_t g_playBar;
// One byte per stream slot: set for each staff that is heard.
extern uint8_t g_staffPlaying[65];
// 1 while the segment player plays the score; the player (null when none).
extern int32_t g_segmentPlayState;
extern void* g_segmentPlayer;
