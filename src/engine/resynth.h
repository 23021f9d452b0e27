// Additive re-synthesis of analysed notes for playback.
//
// INTERIM: only the note tail is here; the block renderer (block length,
// item collection, partial rendering) is missing.
#pragma once

#include "model/records.h"

// Seconds a note sounds after its end: its tail level L (0..7, from the tail
// bits of chord entry 0's contour flags: 0x0008 gives 4, 0x0002 gives 2,
// 0x0080 gives 1) x 12 x hopSamples / sample rate of the current track.  0
// without a contour, without a current track or with a sample rate of 0.
float NoteTailExtension(const NoteRecord* note);
