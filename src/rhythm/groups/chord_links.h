// The two passes that prepare notated spans before quantising: the legato
// pass (SnapNoteEndsToNextOnsets, declared in rhythm/rhythm.h) cuts a note that
// still sounds when the next melody note starts, and the chord pass
// (LinkChordNotes, also in rhythm/rhythm.h) links notes that start and end
// together into chords led by their lowest index.  Both run from the model's
// note sort on the caller's thread and keep no state between calls.
#pragma once

#include <cstdint>

#include "rhythm/groups/note_groups.h"

// The four chord tolerances t0..t3 of a bar length, in seconds.
struct ChordTolerance {
    float t[4];
};
// From the current track's numerator.
ChordTolerance ChordTolerances(float barLength);
// From a given numerator (the pass runs on a track that need not be current).
// A numerator of 0 or less gives zero tolerances: nothing links.
ChordTolerance ChordTolerances(float barLength, int32_t numerator);

// True when candidate n must not join group g: a short note at the boundary
// where n differs from the group explains the difference better.  Notes of
// g's track; visibility by that track's filter.
bool ChordMemberConflict(const ChordTolerance& tolerances, const NoteGroup& g, int32_t n);
