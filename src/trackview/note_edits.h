// The building blocks of the note commands, the view's keys and the mouse
// drags: single-note edits of the current track that keep the note's former
// state in g_noteBackup, the start of a batch edit, the snapshot a note drag
// works from, and following a navigation handle.
//
// User-interface thread.  The single-note edits do not lock: the batch
// commands hold g_modelMutex through BeginNoteBatch, the key handler and the
// drags take it around their calls.  Refusals are silent.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// False while recording, opening audio or recording MIDI, when the current
// track has no frames or no notes, or nothing is selected.  Otherwise stops a
// range playback, stores one undo step for every note from the lowest to the
// highest selected index, takes g_modelMutex (EndNoteBatch releases it) and,
// with more than one selected note and a title string id, opens the progress
// window at 0 %.
bool BeginNoteBatch(UINT titleId);
// Scales the harmonics of chord entry 0 so that its level becomes
// 2^18 x 10^(log2(percent / 100)): 100 % is 262144, each halving a factor 10
// lower; amplitudes are capped at 2^20.
void SetNoteVolumePercent(uint32_t note, float percent);
// Moves chord entry 0 onto its MIDI pitch's exact frequency; flatten makes the
// trace steady at it, shift moves the whole trace by the difference.
void SnapNoteToSemitone(uint32_t note, bool flatten, bool shift);
// Moves chord entry 0 by semitones (fractions kept in the frequency); nothing
// for |semitones| < 0.01, a steady or legato-locked trace, or a rounded pitch
// outside the transcription range.
void TransposeNote(uint32_t note, float semitones);
// The note's notated end becomes its notated start plus its current length;
// then the track is re-sorted and its rhythm recalculated over the note.
void AdjustNoteTiming(uint32_t note);
// Fills the drag snapshot (trackview_state.h) from the selected notes after
// storing an undo step for them.  False while a drag mode is set (the old
// snapshot stays) or when its memory cannot be had (no snapshot).  Takes
// g_modelMutex for the copy.
bool SnapshotForDrag();
// Frees the drag snapshot.
void FreeDragSnapshot();
// Scrolls to the track or note the hovered navigation handle stands for;
// false when that handle has no target.
bool FollowNavigationHandle();
