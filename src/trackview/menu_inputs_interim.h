// INTERIM: track-view state the frame's menus read, until the note-command,
// track-undo and track-clipboard issues define it.  User-interface thread.
#pragma once

#include <cstdint>

// What the track clipboard holds; 0 nothing.
extern int32_t g_selectionKind;
// The first selected track, -1 when none; the stand-in reads g_trackSelected.
int32_t FindFirstSelectedTrack();
// The selected notes can be joined; the stand-in: never (joining is not built).
bool AreNotesJoinable();
// A step to redo lies in the track undo ring; the stand-in: never.
bool CanRedoTracks();
