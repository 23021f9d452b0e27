// MIDI keyboard recording: the keyboard branch of the record command, the
// start after the optional count-in, the 200 ms poll, the view that follows
// the growing track, and the stop.  The record command itself is
// recording.h's; the input controller and its key-note tracker are
// midi_input.h's.  User-interface thread (timers and commands).
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// The frame's poll timer while a keyboard recording runs.
constexpr UINT kMidiRecordTimer = 4661;
constexpr UINT kMidiRecordPollMs = 200;

// The current track's note count when the recording started: the notes from
// this index on are the recorded ones.
extern int32_t g_firstRecordedNote;

// The keyboard branch of the record command (newTrack: into a new track).
// 0 when it started or counts in; 1 when it refused (g_trackUndoSaved set;
// message 11506 when the device cannot be opened).
int RecordFromMidiKeyboard(BOOL newTrack);
// Timer procedure of the count-in's end (timer 4662), also called with a
// null window when there is no count-in: opens the input with the track's
// length as its time offset and starts the poll.
void CALLBACK StartMidiRecording(HWND window, UINT message, UINT_PTR timerId, DWORD time);
// Timer procedure of the poll (timer 4661); does nothing when re-entered.
void CALLBACK MidiRecordTimer(HWND window, UINT message, UINT_PTR timerId, DWORD time);
// Scrolls the track view so that the end of the growing track stays at its
// right edge (not while the view fits the song at a zoom above its minimum),
// updates the recording clock and repaints.
void KeepRecordingInView();
// Stops the poll, the metronome and the input, scrambles the work WAV's
// header again, sorts the recorded notes' chords (not after a stop during
// the count-in), finishes the track and forces a backup.  0.
int StopMidiRecording();
