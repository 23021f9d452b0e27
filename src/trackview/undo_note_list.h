// Undo note lists: the notes a track undo step stores the pitch traces of.
// User-interface thread.
#pragma once

#include <vector>

#include "platform/win32/types.h"
#include "trackview/trackview_state.h"

// The notes named for one undo step, by track and note index; at most
// kMaxUndoNotes.
constexpr size_t kMaxUndoNotes = 0x108000;
struct UndoNoteList {
    std::vector<UndoNoteSlot> notes;
};

// Empties the list and fills it with the selected notes of the current track
// (each listed index once).
// INTERIM: includeOverlapping is ignored (the view's rule for notes that
// overlap the time range is missing).
void FillUndoListFromSelection(UndoNoteList* list, BOOL includeOverlapping);
// Appends every note of track to the list while it holds fewer than
// kMaxUndoNotes.
void AddTrackToUndoList(int32_t track, UndoNoteList* list);
// Writes the UndoD file of a step: the pitch traces of the listed notes.
// False when the file cannot be written.
// INTERIM: the undo and time-range issue's format is not built; the file
// holds a count of 0 entries.
bool WriteUndoNotes(const WCHAR* path, const UndoNoteList* list);
