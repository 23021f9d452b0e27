// The bar-range quantiser: makes the notes of the current track notatable
// once its bar lines are known.  In one call it clamps and lengthens the
// notated spans, decides one or two staves, groups the notes and gives them
// voices, puts the starts on the 32nd-note grid (with tuplets and the
// simplification of over-fine detail), quantises the ends, and assigns the
// voices again on the quantised times before the staff finish.
//
// Works on the whole current track whatever range is asked for, in place on
// NoteRecord.notatedStart / notatedEnd (the performed times are only read).
// Note records may be reordered (the grid sorts them).  Runs on the thread of
// the rhythm pass; takes g_modelMutex (recursive) for the whole call.
#pragma once

#include "rhythm/rhythm_basics.h"

// Quantises the current track; range comes back as 0 .. the last bar (bars
// the grid appends included).
void QuantiseBarRange(BarRange& range);
// Fills an empty set with the shown notes lying wholly inside the bars
// (voice 255, staff part 0); every other note gets voice 253, staff part 0.
void CollectQuantiseNotes(NoteSet& set);
// The positions of the set whose notes start in bars range.firstBar ..
// range.lastBar: [first, end).
void FindBarNoteRange(const BarRange& range, const NoteSet& set, NoteSet::const_iterator& first,
                      NoteSet::const_iterator& end);
