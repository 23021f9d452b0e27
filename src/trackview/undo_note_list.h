// Undo note lists: the notes whose pitch traces a track undo step keeps, and
// the step's pitch-trace file ("UndoD" + slot) that holds them.
// User-interface thread; the readers and writers run with g_modelMutex held
// by the undo step.
//
// The file is little-endian without a header: the entry count (u32), then
// per entry the track (byte), the note index (u16), the note's chord count k
// (byte, at most 10) and k contour records (kContourFormat, with their ids).
// A note index is stored in 16 bits: entries for notes past 65,535 (or tracks
// past 255) are not written, so undo restores those notes' other fields but
// keeps the traces they have when the step is restored.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32/types.h"
#include "trackview/trackview_state.h"

// The notes named for one undo step, by track and note index; at most
// kMaxUndoNotes (further entries are dropped).
constexpr size_t kMaxUndoNotes = 0x108000;
struct UndoNoteList {
    std::vector<UndoNoteSlot> notes;
};

// Empties the list and fills it with the listed notes of the current track,
// in selection order; withOverlaps also lists, after each listed note, every
// unselected note of the current track that overlaps it in time (once per
// listed note it overlaps).
void FillUndoListFromSelection(UndoNoteList* list, BOOL withOverlaps);
// Appends every note of track to the list while it holds fewer than
// kMaxUndoNotes.
void AddTrackToUndoList(int32_t track, UndoNoteList* list);
// Empties the list and gives its memory back.
void FreeUndoNoteList(UndoNoteList* list);
// Writes the pitch-trace file of a step (a null list: no entries).  False,
// after the error box "Cannot open " with the path, when the file cannot be
// made, and false when a write fails.
bool WriteUndoNotes(const WCHAR* path, const UndoNoteList* list);
// Puts the traces of a pitch-trace file back on the notes of the model just
// restored with it.  An entry that names no note of the model, a k above 10
// or above the note's chord count is skipped whole; the file is read whole
// before anything changes, so a truncated or damaged file changes nothing.
// False (error box as above) when the file cannot be opened, false without a
// box when it is damaged.
bool ReadUndoNotes(const WCHAR* path);
