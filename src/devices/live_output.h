// The live MIDI output of the input-assistant modes: how far behind the
// recognised notes their Note On and Note Off go out.
#pragma once

#include <atomic>
#include <cstdint>

// Delay in seconds between a note's time and its output, and the clock the
// note-out thread measures it against.  Written by the user-interface thread
// (settings, preferences), read by the note-out thread.
extern std::atomic<float> g_liveOutputDelay;
extern std::atomic<float> g_liveOutputClock;

// The delay the preferences allow: clamped to 1.8 .. 5.0 s and rounded to
// 0.1 s.
float ClampOutputDelay(float seconds);

// The late-note statistics the note-out thread keeps (live_note_out.cpp),
// read by the preferences and the level meter: the count of notes sent late
// in a row, the sum in seconds of the delays that would have avoided them,
// the centisecond clock (Clock_Centiseconds) of the last late one, and
// whether the note before was late.  Written by the note-out thread and by
// the starts of a recording or an analysis run.
extern std::atomic<uint32_t> g_lateNoteCount;
extern std::atomic<float> g_lateNoteDelayTotal;
extern std::atomic<int32_t> g_lastLateNoteClock;
extern std::atomic<uint8_t> g_previousNoteLate;
// Zeroes all four.
void ResetLateNoteStatistics();
