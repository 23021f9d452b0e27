// The recognition run: the worker pool over the notes of the current track
// and the order of the track-wide passes.
#include "engine/instrument_recognition.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "app/track_document.h"
#include "engine/instrument_types.h"
#include "engine/internal/candidate_lock.h"
#include "engine/internal/instrument_context.h"
#include "model/globals.h"
#include "platform/win32.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/message.h"
#include "unicode/utils/processors.h"
#include "unicode/utils/worker.h"
#include "engine/internal/current_track.h"

std::mutex g_candidateMutex;

void PublishCandidates(NoteContour* contour, const InstrumentCandidate* list) {
    std::lock_guard<std::mutex> lock(g_candidateMutex);
    std::memcpy(contour->candidates, list, sizeof(contour->candidates));
}

void ReadCandidates(const NoteContour* contour, InstrumentCandidate* list) {
    std::lock_guard<std::mutex> lock(g_candidateMutex);
    std::memcpy(list, contour->candidates, sizeof(contour->candidates));
}

namespace {

using engine::CurrentSecondsPerFrame;

constexpr UINT kFingerprintTitle = 50443;

// The run's worker table.  A worker clears its entry as its very last step
// (after closing its handles), so the run may reuse the slot once it reads
// null.  Only one run exists at a time (the wave-data thread's).
std::atomic<WorkerThread*> s_workers[kMaxFingerprintWorkers];
HANDLE s_semaphores[kMaxFingerprintWorkers];
FingerprintRange s_ranges[kMaxFingerprintWorkers];
// Told when a worker clears its entry, so the run goes on as the last one
// ends rather than at its next look.
std::mutex s_endMutex;
std::condition_variable s_ended;

NoteList* CurrentNotes() {
    if (g_currentTrack < 0 || g_currentTrack >= kMaxTracks) return nullptr;
    return &g_tracks[g_currentTrack].noteLists[0];
}

void EmptyCandidates(NoteContour* contour) {
    InstrumentCandidate empty[kInstrumentCandidateCount];
    std::fill(std::begin(empty), std::end(empty), kEmptyCandidate);
    PublishCandidates(contour, empty);
}

void RecogniseRange(const FingerprintRange& range) {
    if (g_currentTrack < 0 || g_currentTrack >= kMaxTracks) return;
    const TrackRecord& track = g_tracks[g_currentTrack];
    const NoteList& notes = track.noteLists[0];
    const bool filtered = track.flags & (kTrackAudioNotes | kTrackFiltered);
    for (uint32_t n = range.firstNote; n < range.endNote && n < notes.count; ++n) {
        const NoteRecord& note = notes.notes[n];
        NoteContour* contour = note.chord[0].contour;
        if (!contour) continue;
        const bool steady = contour->flags & kContourSteady;
        const bool beforeOrigin = (note.start + note.end) / 2 < track.barOrigin;
        if (filtered && (beforeOrigin || steady))
            EmptyCandidates(contour);
        else
            RecogniseNoteInstrument(contour);
    }
}

bool AnyWorkerRunning() {
    for (const auto& worker : s_workers)
        if (worker.load(std::memory_order_acquire)) return true;
    return false;
}

void InvalidateTrackView() {
    if (IsWindow(g_hwndWaveview)) InvalidateRect(g_hwndWaveview, nullptr, FALSE);
}

// One pass of the pool over the notes; returns when every worker is done.
void RecogniseAllNotes(uint32_t noteCount) {
    const int32_t count = FingerprintWorkerRanges(noteCount, g_processorCoreCount, s_ranges);
    for (int32_t k = 0; k < count; ++k) {
        // The semaphore is made first: a worker without one could finish
        // before its table entry exists, and the wait would never end.
        s_semaphores[k] = CreateSemaphoreW(nullptr, 0, 1, nullptr);
        if (!s_semaphores[k]) {
            RecogniseRange(s_ranges[k]);
            continue;
        }
        auto* worker = new WorkerThread(FingerprintWorkerThread, &s_ranges[k], &s_semaphores[k],
                                        true, THREAD_PRIORITY_NORMAL);
        if (!worker->thread()) {
            // No thread: the notes are recognised here instead of never.
            worker->close();
            delete worker;
            RecogniseRange(s_ranges[k]);
            continue;
        }
        s_workers[k].store(worker, std::memory_order_release);
        worker->signal();
    }
    DWORD lastRepaint = GetTickCount();
    std::unique_lock<std::mutex> lock(s_endMutex);
    while (AnyWorkerRunning()) {
        s_ended.wait_for(lock, std::chrono::milliseconds(20), [] { return !AnyWorkerRunning(); });
        if (GetTickCount() - lastRepaint >= 2000) {
            lastRepaint = GetTickCount();
            InvalidateTrackView();
        }
    }
}

void AdvanceProgress(int32_t* percent, int32_t step) {
    *percent += step;
    SetProgressPercent(*percent);
}

}  // namespace

int32_t FingerprintWorkerRanges(uint32_t notes, int32_t cores,
                                FingerprintRange ranges[kMaxFingerprintWorkers]) {
    const int64_t twiceCores = 2 * static_cast<int64_t>(std::max(cores, 1));
    const int64_t m = std::max<int64_t>(1, std::min<int64_t>({twiceCores, kMaxFingerprintWorkers,
                                                              static_cast<int64_t>(notes / 16)}));
    int32_t count = 0;
    uint64_t previousEnd = 0;
    for (int64_t k = 0; k < m; ++k) {
        uint64_t end = std::min<uint64_t>(
            notes, std::max<uint64_t>(previousEnd + 1, static_cast<uint64_t>(k + 1) * notes / m));
        if (k == m - 1) end = notes;
        if (previousEnd >= end) break;
        ranges[count] = {static_cast<uint32_t>(previousEnd), static_cast<uint32_t>(end), 0,
                         static_cast<uint32_t>(count)};
        ++count;
        previousEnd = end;
    }
    return count;
}

DWORD WINAPI FingerprintWorkerThread(LPVOID rangeRecord) {
    const auto* range = static_cast<const FingerprintRange*>(rangeRecord);
    const uint32_t slot = range->slot;
    WaitForSingleObject(s_semaphores[slot], INFINITE);
    RecogniseRange(*range);
    WorkerThread* self = s_workers[slot].load(std::memory_order_acquire);
    if (self) {
        self->close();
        delete self;
    }
    // Told under the lock: once the run sees the last entry clear, no worker
    // touches the condition any more.
    std::lock_guard<std::mutex> lock(s_endMutex);
    s_workers[slot].store(nullptr, std::memory_order_release);
    s_ended.notify_all();
    return 0;
}

void ClearNoteInstrumentCandidates() {
    NoteList* notes = CurrentNotes();
    if (!notes) return;
    for (uint32_t n = 0; n < notes->count; ++n)
        if (NoteContour* contour = notes->notes[n].chord[0].contour) EmptyCandidates(contour);
}

void RunInstrumentFingerprinting() {
    NoteList* notes = CurrentNotes();
    if (!notes) return;
    SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    WCHAR title[128];
    LoadLibraryText(kFingerprintTitle, title, 128);
    ShowProgress(title, nullptr, FALSE);
    int32_t percent = 0;
    SetProgressPercent(percent);
    {
        std::lock_guard<std::mutex> lock(g_candidateMutex);
        ClearAllTrackInstrumentFlags();
    }

    for (int pass = 0; pass < 2; ++pass) {
        RecogniseAllNotes(notes->count);
        double totals[kInstrumentSlotCount];
        SumCandidateScores(*notes, totals);
        FoldConfusablePairs(*notes, totals);
        if (pass == 0) LimitTrackInstruments(*notes);
        AdvanceProgress(&percent, 30);
    }
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));

    CandidateContext context;
    CopyContextCandidates(*notes, &context);
    const double secondsPerFrame = CurrentSecondsPerFrame();
    for (int32_t pass = 0; pass < 2; ++pass) {
        VoteOnCandidates(*notes, secondsPerFrame, pass, &context);
        WriteContextCandidates(*notes, context);
        AdvanceProgress(&percent, 5);
    }
    SwapByNeighbourSupport(*notes, &context);
    WriteContextCandidates(*notes, context);
    AdvanceProgress(&percent, 5);
    CloseProgress();
}
