/*
 * Tray updates and note-out starts are only counted here; a stop request sets its bit in the queue
 * word under the mutex, and does nothing while no thread is recorded.
 */
#include <mutex>

#include "devices/audio_state.h"
#include "devices/run_end_services.h"
#include "platform/win32.h"

// Owner of the devices' run-end state; see run_end_services.h.
uint32_t g_trayStateUpdates = 0;
uint32_t g_liveNoteOutStarts = 0;
WorkerThread* g_liveNoteOutThread = nullptr;
uint32_t g_liveNoteQueueWord = 0;

void UpdateTrayState() {
    ++g_trayStateUpdates;
}

void StartLiveNoteOut() {
    ++g_liveNoteOutStarts;
}

void RequestLiveNoteOutStop() {
    if (!g_liveNoteOutThread) return;
    WaitForSingleObject(g_liveNoteQueueMutex, INFINITE);
    g_liveNoteQueueWord |= kLiveNoteOutStop;
    ReleaseMutex(g_liveNoteQueueMutex);
}
