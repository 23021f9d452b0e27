// What the single-note edits and the note commands share.  User-interface
// thread.
#pragma once

#include <cstdint>

#include "model/records.h"

namespace note_edit_ops {

// The note of the current track with at least one chord entry, else null.
NoteRecord* CurrentNote(uint32_t note);
// Audio is recorded or opened, or MIDI recorded: note edits are refused.
bool Busy();
// Keeps the note as it was before a single-note edit (g_noteBackup) and
// refills the preview traces from it.
void KeepBackup(const NoteRecord& note);
// Appends a deep copy of the note (its traces and notation blocks its own)
// to note list 0 of track; false when the list cannot grow.  Rhythm not
// computed on the source counts as none, so the target's pass takes it.
bool AppendNoteCopy(uint32_t track, const NoteRecord& source);

}  // namespace note_edit_ops
