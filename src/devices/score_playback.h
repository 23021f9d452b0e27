// Score playback and the devices' services the score side calls.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// The score playback position; -1 while the score is not playing.
extern float g_scorePlayPosition;
// The system of the current page (from 0, by end-of-system marks) and the bar
// within it that playback has reached; the page painter highlights it.
extern int32_t g_playSystem;
extern int32_t g_playBar;
// One byte per stream slot: set for each staff that is heard.
extern uint8_t g_staffPlaying[65];
// 1 while the segment player plays the score; the player (null when none).
extern int32_t g_segmentPlayState;
extern void* g_segmentPlayer;

// Stops the score's playback (deletes its temporary MIDI file); nothing when
// nothing plays.
void StopScorePlayback();
// Stops any playback; true when something was playing.
bool StopPlaybackIfPlaying();
// True when audio may be opened now; else shows why and returns false.
bool StartProcessingAudio(int a, int b);
// Shows the main frame when the program runs hidden as the input assistant.
void ToggleApplicationMode();
// Imports a Standard MIDI File as tracks.  (MP3 and CD tracks:
// devices/mp3_import.h, devices/cd_import.h.)
void ImportMidiFile(const WCHAR* path);

// What the stand-ins were asked, for tests of their callers.
struct DeviceCalls {
    int32_t stopScorePlayback, stopPlayback, startProcessing, toggleMode;
    int32_t importMidi;
};
extern DeviceCalls g_deviceCalls;
// The answer StartProcessingAudio gives.
extern bool g_mayProcessAudio;
