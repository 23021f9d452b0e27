// Services of the devices that the end of a transcription run calls on the
// wave-data thread: the bars of a live or plug-in run, the tray icon, the
// views' finish of a recording, and the live note-out thread's stop.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

class WorkerThread;

// Appends the notes completed up to `seconds` to the plug-in session's event
// file; with "MV VST Rhythm Analysis" on, first adds bar lines on the host's
// grid at the session tempo up to there (at most 2048 bars), each snapping
// the notes around it, and appends the notes that end before each line.
// Wave-data thread.
void AddBarsWhileRecording(float seconds);

// Sets the notification-area icon and its tip for the current mode.
// INTERIM: the tray of the hidden modes is not built; counts the calls
// (g_trayStateUpdates).
void UpdateTrayState();
extern uint32_t g_trayStateUpdates;

// Finishes a recording or an analysis run for the views (punch-in remainder,
// record button, repaint, caption); from the wave-data thread it runs on the
// user-interface thread (recording.cpp).
void FinishRecording();

// Starts the live note-out thread of virtual MIDI input mode when it does not
// run.
// INTERIM: the note-out thread is not built; counts the calls
// (g_liveNoteOutStarts).
void StartLiveNoteOut();
extern uint32_t g_liveNoteOutStarts;

// The live note-out thread (null when none runs) and its queue word: the low
// 16 bits count the queued notes, bit 0x10000 asks the thread to stop.  The
// word is guarded by the live-MIDI note-queue mutex.
// The queue mutex is g_liveNoteQueueMutex (devices/audio_state.h).
// INTERIM: the note-out thread is not built; nothing starts it, so the
// pointer stays null unless a test sets it.
constexpr uint32_t kLiveNoteOutStop = 0x10000;
extern WorkerThread* g_liveNoteOutThread;
extern uint32_t g_liveNoteQueueWord;
// When the note-out thread exists, sets its stop bit under the queue mutex.
void RequestLiveNoteOutStop();
