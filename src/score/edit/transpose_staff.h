// Transposing one staff: the Transpose dialog calls it once per chosen staff
// after it has moved the noteheads and key signatures of ordinary staves
// itself.  User-interface thread only.
#pragma once

#include <cstdint>

#include "export/values/note_def.h"
#include "platform/win32/types.h"

// "Sorry, there is a problem transposing the staff. ..."
constexpr UINT IDS_TRANSPOSE_FAILED = 10293;

// The interval the readers move by: interval index k (0 unison, 7 octave),
// quality 0 augmented, 2 minor or diminished, any other major or perfect.
CInterval TranspositionInterval(bool down, int32_t intervalIndex, int32_t qualityIndex);

// Re-frets the tablature chords and respells the chord symbols and chord
// diagrams of staff staffIndex (stream slot staffIndex + 1).  A staff is
// transposed wholly or not at all: on a reader error its stream, length and
// page starts are put back and 10293 is shown.
void TransposeStaff(bool down, int32_t staffIndex, int32_t intervalIndex, int32_t qualityIndex);
