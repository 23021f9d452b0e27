// Score playback and the devices' services the score side calls.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

struct SegmentPlayer;

// Where score playback was paused (s); -1 none.  Held (>= 0) counts as
// playing.  User-interface thread, as every global here.
extern float g_scorePlayPosition;
// The system of the current page (from 0, by end-of-system marks) and the bar
// within it that playback has reached; the page painter highlights it.
extern int32_t g_playSystem;
extern int32_t g_playBar;
// One byte per stream slot: set for each staff that is heard.
extern uint8_t g_staffPlaying[65];
// What the segment player plays: 0 nothing, 1 the score, 3 the tracks; the
// player (null when DirectMusic could not be set up).
extern int32_t g_segmentPlayState;
extern SegmentPlayer* g_segmentPlayer;
// Clock (cs) when score playback started; the page it started on.
extern int32_t g_scoreClockStartCs;
extern int32_t g_scorePlayStartPage;

// Plays, pauses or resumes the score (Play/Pause with the score window
// active).
void StartScorePlayback();
// Stops the score's playback (deletes its temporary MIDI file).
void StopScorePlayback();
// The score view's claimed 10 ms event following the played bar.
void ScorePlaybackTimer(int32_t* eventBlock, UINT timerId);
// Draws the rows of a system of the current page again at once, with the
// play mark when it holds g_playSystem and g_playBar, without it otherwise.
void DrawPlayedSystemMark(int32_t system);
// The score view's rectangle (window pixels) of the rows of the current
// page's system (from 0); false when no laid-out row lies in it.
bool PlayedSystemArea(int32_t system, RECT* area);
// The offset in a staff's stream just after the element at which `systems`
// systems and then `bars` bar lines have been counted from pageStart; -1
// when that point is never met.
int32_t StaffPlayStartOffset(const uint8_t* stream, int32_t length, int32_t pageStart,
                             int32_t systems, int32_t bars);
// True when the staff's system `system` (counted from pageStart) holds
// nothing: it begins with the end-of-system mark.  Such a staff counts as
// played when deciding whether every staff plays.
bool StaffSystemIsEmpty(const uint8_t* stream, int32_t length, int32_t pageStart, int32_t system);
// Stops any playback; true when something was playing.
bool StopPlaybackIfPlaying();
// Readies a track for an audio file: refused (with its message) while
// recording or opening audio or with under 100 MiB free; asks to save and
// resets the tracks when there are some; makes the track (or, without
// newTrack, lets the current one receive the audio) and marks it as audio.
bool StartProcessingAudio(BOOL newTrack);
// Shows the application when the program runs hidden as the input
// assistant, hides it (asking to save) when it is shown
// (input_assistant.cpp).
void ToggleApplicationMode();
// The MIDI file import is devices/midi_import.h's (MP3 and CD tracks:
// devices/mp3_import.h, devices/cd_import.h).

