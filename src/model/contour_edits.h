// Edits that tie a chord entry's contour to its note: creating a contour
// sized to the note, copying a frame range between notes, re-aligning phases
// across legato joins, stretching and padding contours, levels and gains, the
// note-relative value accessors, transposition and the contour caches.
//
// Frames are analysis frames of the current track; a note's start frame is
// TimeToFrame(current track, start) and r is NoteStretchRatio.  Phases are
// packed pairs (contour.h); 0xFFFF marks a copied or padded frame without
// phase.
//
// Threads: user-interface thread under g_modelMutex (held by the callers),
// except RealignContourPhases, which processed-contour derivation also calls
// on private copies from the playback thread and recognition workers.
#pragma once

#include <cstdint>

#include "model/records.h"

// Rewrites c's phases so that each series runs on smoothly: from predecessor
// p's last frame when given (stretch pStretch), following the phases of
// reference r (the contour c was made from, stretch rStretch; 0 = no stretch
// correction) or its own.  Uses the current track's hop and sample rate.
// Nothing for a Steady contour, without a current track, or when r is given
// and c does not start at frame 0.  resetInharmonicity zeroes c's.
void RealignContourPhases(NoteContour* c, bool resetInharmonicity, float stretch,
                          const NoteContour* r, float rStretch, const NoteContour* p,
                          float pStretch);
