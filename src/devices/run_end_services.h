// Services of the devices that the end of a transcription run calls on the
// wave-data thread: the bars of a live or plug-in run, the tray icon, the
// views' finish of a recording, and the live note-out thread's stop.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win32/types.h"

class WorkerThread;

// Appends the notes completed up to `seconds` to the plug-in session's event
// file; with "MV VST Rhythm Analysis" on, first adds bar lines on the host's
// grid at the session tempo up to there (at most 2048 bars), each snapping
// the notes around it, and appends the notes that end before each line.
// Wave-data thread: after each block of a plug-in's run, with the time up to
// which the notes are complete, and once when the run ends.
void AddBarsWhileRecording(float seconds);

// Sets the notification-area icon and its tip for the current mode
// (input_assistant.cpp); nothing in the interactive program.
void UpdateTrayState();

// Finishes a recording or an analysis run for the views (punch-in remainder,
// record button, repaint, caption); from the wave-data thread it runs on the
// user-interface thread (recording.cpp).
void FinishRecording();

// Starts the live note-out thread of virtual MIDI input mode when it does not
// run (live_note_out.cpp): queue emptied, late-note statistics kept, the
// notes the current track has now never sent.  User-interface thread.
void StartLiveNoteOut();

// The live note-out thread (null when none runs) and its queue word: the low
// 16 bits count the queued notes, bit 0x10000 asks the thread to stop.  The
// word and the queue are guarded by g_liveNoteQueueMutex
// (devices/audio_state.h); the thread clears the pointer under it when it
// ends, and frees itself.
constexpr uint32_t kLiveNoteOutStop = 0x10000;
extern std::atomic<WorkerThread*> g_liveNoteOutThread;
extern uint32_t g_liveNoteQueueWord;
// When the note-out thread exists, sets its stop bit under the queue mutex.
void RequestLiveNoteOutStop();
// Asks the thread to stop and waits until it has gone (at most 5 s: its last
// error boxes wait for the user).  Before the queue mutex or the controller
// go away.  User-interface thread.
void StopLiveNoteOut();

// The queue's producer: a recognised note (seconds on the track) to sound
// after the output delay.  open: its end may still move; appending the same
// start and pitch again while that entry is open updates its end and open
// flag instead of adding an entry.  Kept in start order.  False when the
// queue is full (kLiveNoteQueueCapacity) or the queue mutex is missing.
// Any thread; takes the queue mutex.
constexpr uint32_t kLiveNoteQueueCapacity = 1024;
bool AppendLiveNote(float start, float end, uint8_t pitch, bool open);
