// Note building: runs of one track group through consecutive analysis slices
// become notes of the current track (list 0), each with its contour as chord
// entry 0; a run that continues a note across a job boundary extends it.
//
// Threads and locks: an analysis worker in job order, with g_sliceMutex held
// and, inside it, g_modelMutex (the note list is the model's; the order is
// slice, then model).  The level maxima are written here and read by the
// track view without a lock.
#pragma once

#include <cstdint>

#include "model/records.h"

struct HarmonicGroup;

// Largest per-frame sum of harmonic amplitudes over the contours of pitches
// (and of band components, Steady) built since the track's first run.
extern double g_pitchedLevelMax;
extern double g_bandLevelMax;

// Turns the ready slices of the run-frame range start .. stop-1 into notes.
// Always true.
bool BuildNotesFromSlices(int32_t start, int32_t stop);

// A run: a start slice and per slice its group of the run, or null (a gap).
struct SliceRun {
    HarmonicGroup** groups;  // maximum entries, owned by the caller
    uint32_t length;
};
// The next run of at most maximum slices from the cursor on: its start slice,
// or -1 (cursor at the ready count) when none is left.  Marks the groups it
// takes.  Gaps of up to 0.025 s are bridged once the run has been stable for
// 0.05 s (after a gap: for as many frames as the gap had); band runs never
// have gaps.  A run reaching the last ready slice ends there.
int32_t FindNextRun(SliceRun* run, uint32_t maximum, uint32_t* cursor);

// Joins two contours of one pitch: the one starting later overwrites the
// other from half a block before its end on (or from its own start when that
// lies later), gaps between them hold the last pitch with no sound.  The later
// one is cleared.  False (and the later one cleared) when the earlier cannot
// grow.
bool MergeContours(NoteContour* a, NoteContour* b);
