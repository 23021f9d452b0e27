// Instrument recognition of the notes of a track after an analysis run.
//
// The run executes on the wave-data thread: per note it ranks up to eight
// instrument candidates of chord entry 0's contour on a pool of recognition
// workers, then looks at the whole track (score totals, confusable pairs,
// the instruments kept switched on, neighbour votes).  Candidates are
// written only under g_candidateMutex (engine/internal/candidate_lock.h),
// which the note colours take too, because the track view paints while the
// workers publish.  The notes themselves, the instrument table, the timbre
// database and the track's switches stay unchanged while workers run.
#pragma once

#include <cstdint>

#include "engine/instrument_candidate.h"
#include "model/records.h"
#include "platform/win32/types.h"

// Empties the candidates of chord entry 0 of every note of the current track.
void ClearNoteInstrumentCandidates();
// Recognises the instruments of every note of the current track's first note
// list (wave-data thread, after a finished run).
void RunInstrumentFingerprinting();

constexpr int kMaxFingerprintWorkers = 16;

// The notes one recognition worker handles: [firstNote, endNote).
struct FingerprintRange {
    uint32_t firstNote;
    uint32_t endNote;
    uint32_t zero;
    uint32_t slot;  // the worker's place in the worker table
};

// Splits notes over max(1, min(2 x cores, 16, notes / 16)) workers; worker k
// ends at min(notes, max(previous end + 1, (k + 1) x notes / m)), the last at
// notes, and no range is empty.  Returns the number of ranges written.
int32_t FingerprintWorkerRanges(uint32_t notes, int32_t cores,
                                FingerprintRange ranges[kMaxFingerprintWorkers]);

// Worker procedure of a run: waits for its semaphore, recognises the notes of
// its range (a FingerprintRange of the run's table) on the current track,
// then closes its handles and clears its worker table entry last.  Returns 0.
DWORD WINAPI FingerprintWorkerThread(LPVOID rangeRecord);

// Ranks the contour's candidates from its processed copy: steady contours are
// "Percussion" (first harmonic above 3000 Hz) or "Drums"; others are matched
// window by window against the timbre database and weighed by the note's
// features.  A contour whose copy cannot be made or whose windows all fail
// keeps an empty first candidate.  Uses the current track's frame length.
void RecogniseNoteInstrument(NoteContour* contour);

// Writes at most eight entries, best first (ties keep the lower id), each
// with a score of at least 0.1; the rest are emptied.  Each id taken has its
// score and grade zeroed.  scores and grades have kInstrumentSlotCount
// entries; grades are rounded.
void RankInstrumentCandidates(InstrumentCandidate list[kInstrumentCandidateCount], double* scores,
                              double* grades);

// The empty candidate {0xFFFF, 0, 0, 0}.
constexpr InstrumentCandidate kEmptyCandidate = {kNoInstrument, 0, 0, 0.0f};
