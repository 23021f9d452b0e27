// Undo note lists: the notes a track undo step stores the pitch traces of.
// User-interface thread.
#pragma once

#include <vector>

#include "platform/win32/types.h"
#include "trackview/trackview_state.h"

// The notes named for one undo step, by track and note index.
struct UndoNoteList {
    std::vector<UndoNoteSlot> notes;
};

// Empties the list and fills it with the selected notes of the current track
// (each listed index once).
// INTERIM: includeOverlapping is ignored (the view's rule for notes that
// overlap the time range is missing).
void FillUndoListFromSelection(UndoNoteList* list, BOOL includeOverlapping);
// Appends every note of track to the list.
void AddTrackToUndoList(int32_t track, UndoNoteList* list);
// Stores a track undo step for the listed notes.
// INTERIM: records the call only (g_undoStepsStored grows,
// g_lastUndoListSize); no view state, project or pitch traces are written.
void StoreUndoStep(const UndoNoteList* list, BOOL flag);
extern size_t g_lastUndoListSize;
