// The lock of the instrument candidates of note contours and of the tracks'
// instrument switches while recognition runs.
//
// Recognition workers and the run's track-wide passes write candidates while
// the track view's painter reads them for the note colours; every writer and
// the colour functions hold this lock for the few entries they touch.  It is
// a leaf lock: nothing else is taken while it is held.
#pragma once

#include <mutex>

#include "engine/instrument_candidate.h"
#include "model/records.h"

extern std::mutex g_candidateMutex;

// Copies list into the contour's eight entries under the lock.
void PublishCandidates(NoteContour* contour, const InstrumentCandidate* list);
// The contour's eight entries, read under the lock.
void ReadCandidates(const NoteContour* contour, InstrumentCandidate* list);
