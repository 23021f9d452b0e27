// INTERIM: track-view state the frame's menus read, until the note-command
// issue defines it.  User-interface thread.  The selection kind and the redo
// test are g_selectionKind (selection_range.h) and CanRedoTracks
// (track_undo.h).
#pragma once

#include <cstdint>

#include "trackview/selection_range.h"
#include "trackview/track_undo.h"

// The first selected track, -1 when none; the stand-in reads g_trackSelected.
int32_t FindFirstSelectedTrack();
// The selected notes can be joined; the stand-in: never (joining is not built).
bool AreNotesJoinable();
