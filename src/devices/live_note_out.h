// The live note-out thread's queue and its steps, for the thread itself and
// the tests.  The services other parts call are in run_end_services.h.
//
// The producer of a live run's notes is the note-out thread itself: between
// its rounds it reads the notes the engine has built on the current track
// (QueueRecognisedLiveNotes) and appends them; the engine and the capture
// pump know nothing of the queue.
#pragma once

#include <cstdint>

#include "devices/run_end_services.h"

struct LiveNoteEntry {
    float start;  // seconds on the track
    float end;
    uint8_t pitch;
    uint8_t sounding;  // a Note On went out
    uint8_t open;      // the end may still move
};

// In start order; the count is the low 16 bits of g_liveNoteQueueWord.
// Guarded by g_liveNoteQueueMutex.
extern LiveNoteEntry g_liveNoteQueue[kLiveNoteQueueCapacity];
inline uint32_t LiveNoteQueueCount() {
    return g_liveNoteQueueWord & 0xFFFF;
}

// Velocity of every live Note On.
constexpr uint8_t kLiveNoteVelocity = 72;

// One round of the thread on the head of the queue at output time t
// (seconds, the clock less the output clock and the delay): ends a note
// whose end has come (dropping it unsent when it never sounded), or sends
// the Note On of one whose start has come and keeps the late-note
// statistics.  A failed send's error text is shown by the thread after it
// releases the mutex.  Caller holds g_liveNoteQueueMutex.
void PollLiveNoteQueue(float t);

// The producer's step: appends the current track's notes built since the
// last step (every chord entry), and updates the ends of the ones queued
// while still open.  Skips the round when the model mutex is busy.
void QueueRecognisedLiveNotes();

// Starts the producer at note firstNote of the current track: the notes
// before it are never sent.  Called by StartLiveNoteOut before the thread
// exists.
void ResetLiveNoteProducer(uint32_t firstNote);

// The thread procedure (the parameter is the thread's own run record).
DWORD WINAPI LiveNoteOutThread(LPVOID parameter);
