#include "devices/live_note_out.h"

#include <cstdio>
#include <mutex>
#include <vector>

#include "devices/audio_state.h"
#include "devices/live_output.h"
#include "devices/port_cntrl.h"
#include "model/globals.h"
#include "model/records.h"
#include "platform/win32.h"
#include "unicode/utils/clock.h"
#include "unicode/utils/message.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/worker.h"

std::atomic<WorkerThread*> g_liveNoteOutThread{nullptr};
uint32_t g_liveNoteQueueWord = 0;
LiveNoteEntry g_liveNoteQueue[kLiveNoteQueueCapacity];

namespace {

// What one run of the thread owns; the thread frees it when it ends.
struct LiveOutRun {
    HANDLE semaphore = nullptr;
    WorkerThread* worker = nullptr;
};

// The producer's place in the current track's note list (note-out thread;
// set by StartLiveNoteOut before the thread exists).
struct ProducerState {
    uint32_t nextNote = 0;
    std::vector<uint32_t> openNotes;  // queued while their end could move
};
ProducerState g_producer;

void Trace(const char* format, float t, int pitch) {
    char line[128];
    std::snprintf(line, sizeof line, format, t, pitch);
    WCHAR wide[128];
    size_t i = 0;
    for (; line[i] && i + 1 < 128; ++i) wide[i] = static_cast<unsigned char>(line[i]);
    wide[i] = 0;
    UniOutputDebugString(wide);
}

// The controller's error text after a failed send in a round; the thread
// shows it once the queue mutex is released, so that a box never holds up
// the threads that stop it.
std::string g_roundError;
bool g_roundFailed = false;

void NotePortError() {
    g_roundError = g_portCntrl ? g_portCntrl->errorText() : std::string();
    g_roundFailed = true;
}

void ShowRoundError() {
    if (!g_roundFailed) return;
    g_roundFailed = false;
    std::u16string wide(g_roundError.begin(), g_roundError.end());
    ShowError(wide.c_str());
}

bool Send(uint8_t status, uint8_t pitch, uint8_t velocity) {
    const unsigned char message[3] = {status, pitch, velocity};
    return g_portCntrl && g_portCntrl->SendMidiMsg(message) == 1;
}

void RemoveHead() {
    const uint32_t count = LiveNoteQueueCount();
    for (uint32_t i = 1; i < count; ++i) g_liveNoteQueue[i - 1] = g_liveNoteQueue[i];
    g_liveNoteQueueWord = (g_liveNoteQueueWord & ~0xFFFFu) | (count - 1);
}

}  // namespace

bool AppendLiveNote(float start, float end, uint8_t pitch, bool open) {
    if (!g_liveNoteQueueMutex) return false;
    WaitForSingleObject(g_liveNoteQueueMutex, INFINITE);
    const uint32_t count = LiveNoteQueueCount();
    bool done = false;
    for (uint32_t i = 0; i < count && !done; ++i) {
        LiveNoteEntry& entry = g_liveNoteQueue[i];
        if (entry.open && entry.start == start && entry.pitch == pitch) {
            entry.end = end;
            entry.open = open ? 1 : 0;
            done = true;
        }
    }
    if (!done && count < kLiveNoteQueueCapacity) {
        uint32_t at = count;
        while (at > 0 && g_liveNoteQueue[at - 1].start > start) {
            g_liveNoteQueue[at] = g_liveNoteQueue[at - 1];
            --at;
        }
        g_liveNoteQueue[at] = {start, end, pitch, 0, static_cast<uint8_t>(open ? 1 : 0)};
        g_liveNoteQueueWord = (g_liveNoteQueueWord & ~0xFFFFu) | (count + 1);
        done = true;
    }
    ReleaseMutex(g_liveNoteQueueMutex);
    return done;
}

void PollLiveNoteQueue(float t) {
    if (LiveNoteQueueCount() == 0) return;
    LiveNoteEntry& head = g_liveNoteQueue[0];
    if (t < head.start) return;
    if (!head.open && t >= head.end) {
        const int pitch = head.pitch;
        if (head.sounding) {
            if (!Send(0x90, head.pitch, 0)) NotePortError();
            Trace(">>>>>     >>>>> Polling - At time %.2f: MIDI Note OFF %d\n", t, pitch);
            RemoveHead();
            Trace(">>>>>     >>>>> Polling - At time %.2f: Deleted note %d\n", t, pitch);
        } else {
            // Its end passed before it could start: dropped unsent.
            RemoveHead();
            Trace(">>>>>     >>>>> Polling - At time %.2f: Skipped and deleted note %d\n", t,
                  pitch);
        }
        return;
    }
    if (head.sounding) return;
    if (!g_previousNoteLate) {
        g_lateNoteCount = 0;
        g_lateNoteDelayTotal = 0.0f;
    }
    if (t - head.start > 0.1f) {
        g_lastLateNoteClock = Clock_Centiseconds();
        g_lateNoteDelayTotal =
            g_lateNoteDelayTotal + ClampOutputDelay(g_liveOutputDelay + t - head.start);
        ++g_lateNoteCount;
        g_previousNoteLate = 1;
    } else {
        g_previousNoteLate = 0;
    }
    Trace(">>>>>     >>>>> Polling - At time %.2f: MIDI Note ON %d\n", t, head.pitch);
    if (Send(0x90, head.pitch, kLiveNoteVelocity))
        head.sounding = 1;
    else
        NotePortError();
}

void QueueRecognisedLiveNotes() {
    if (!g_modelMutex || g_currentTrack < 0 ||
        static_cast<uint32_t>(g_currentTrack) >= g_trackCount)
        return;
    // The engine and the run end hold the model for long stretches: a busy
    // model only delays the next look, never the notes already queued.
    if (WaitForSingleObject(g_modelMutex, 0) != WAIT_OBJECT_0) return;
    const TrackRecord& track = g_tracks[g_currentTrack];
    const NoteList& notes = track.noteLists[0];
    // A note reaching the transcribed end may still grow with the next block.
    const double transcribedEnd = track.frameCount * track.secondsPerFrame;
    const double openMargin = 0.5 * track.secondsPerFrame;
    struct Pending {
        float start, end;
        uint8_t pitch;
        bool open;
    };
    std::vector<Pending> pending;
    auto take = [&](uint32_t index) {
        const NoteRecord& note = notes.notes[index];
        const bool open = note.end >= transcribedEnd - openMargin;
        for (uint8_t e = 0; e < note.chordCount; ++e)
            pending.push_back({note.start, note.end, note.chord[e].midiPitch, open});
        return open;
    };
    std::vector<uint32_t> stillOpen;
    for (uint32_t index : g_producer.openNotes)
        if (index < notes.count && take(index)) stillOpen.push_back(index);
    if (g_producer.nextNote > notes.count) g_producer.nextNote = notes.count;
    for (; g_producer.nextNote < notes.count; ++g_producer.nextNote)
        if (take(g_producer.nextNote)) stillOpen.push_back(g_producer.nextNote);
    g_producer.openNotes = std::move(stillOpen);
    ReleaseMutex(g_modelMutex);
    for (const Pending& note : pending) AppendLiveNote(note.start, note.end, note.pitch, note.open);
}

void ResetLiveNoteProducer(uint32_t firstNote) {
    g_producer = {};
    g_producer.nextNote = firstNote;
}

DWORD WINAPI LiveNoteOutThread(LPVOID parameter) {
    auto* run = static_cast<LiveOutRun*>(parameter);
    WaitForSingleObject(run->semaphore, INFINITE);
    WaitForSingleObject(g_liveNoteQueueMutex, INFINITE);
    for (;;) {
        const float t = static_cast<float>(Clock_Centiseconds()) / 100.0f - g_liveOutputClock -
                        g_liveOutputDelay;
        if (g_liveNoteQueueWord & kLiveNoteOutStop) break;
        PollLiveNoteQueue(t);
        ReleaseMutex(g_liveNoteQueueMutex);
        ShowRoundError();
        QueueRecognisedLiveNotes();
        Sleep(10);
        WaitForSingleObject(g_liveNoteQueueMutex, INFINITE);
    }
    // The Note Offs go out under the queue mutex, so the controller cannot be
    // replaced meanwhile; their boxes wait until it is released.
    std::vector<std::string> failures;
    const uint32_t count = LiveNoteQueueCount();
    for (uint32_t i = 0; i < count; ++i) {
        if (!g_liveNoteQueue[i].sounding) continue;
        if (!Send(0x90, g_liveNoteQueue[i].pitch, 0))
            failures.push_back(g_portCntrl ? g_portCntrl->errorText() : std::string());
    }
    g_liveNoteQueueWord = 0;
    g_liveNoteOutThread = nullptr;
    ReleaseMutex(g_liveNoteQueueMutex);
    for (const std::string& text : failures) {
        std::u16string wide(text.begin(), text.end());
        MessageBox_Show(wide.c_str(), IDS_CAPTION_ERROR, MB_OK | MB_ICONERROR);
    }
    run->worker->close();
    delete run->worker;
    delete run;
    return 0;
}

void StartLiveNoteOut() {
    if (g_liveNoteOutThread || !g_liveNoteQueueMutex) return;
    WaitForSingleObject(g_liveNoteQueueMutex, INFINITE);
    g_liveNoteQueueWord = 0;
    ReleaseMutex(g_liveNoteQueueMutex);
    uint32_t firstNote = 0;
    if (g_modelMutex && g_currentTrack >= 0 &&
        static_cast<uint32_t>(g_currentTrack) < g_trackCount) {
        WaitForSingleObject(g_modelMutex, INFINITE);
        firstNote = g_tracks[g_currentTrack].noteLists[0].count;
        ReleaseMutex(g_modelMutex);
    }
    ResetLiveNoteProducer(firstNote);
    auto* run = new LiveOutRun;
    // Held until the pointer is published: the thread frees the worker
    // itself and must find it.
    run->worker =
        new WorkerThread(LiveNoteOutThread, run, &run->semaphore, true, THREAD_PRIORITY_HIGHEST);
    if (!run->worker->thread()) {
        run->worker->close();
        delete run->worker;
        delete run;
        return;
    }
    g_liveNoteOutThread = run->worker;
    run->worker->signal();
}

void RequestLiveNoteOutStop() {
    if (!g_liveNoteQueueMutex) return;
    WaitForSingleObject(g_liveNoteQueueMutex, INFINITE);
    if (g_liveNoteOutThread) g_liveNoteQueueWord |= kLiveNoteOutStop;
    ReleaseMutex(g_liveNoteQueueMutex);
}

void StopLiveNoteOut() {
    RequestLiveNoteOutStop();
    for (int waited = 0; g_liveNoteOutThread && waited < 5000; waited += 5) Sleep(5);
}
