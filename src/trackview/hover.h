// The hit test of the track view: what lies under the pointer (the window
// divider, the audio overview strip, a lane with its label column and
// navigation handles, the instrument label, a note with its edges, a bar
// line), kept in the hover state of trackview_state.h for the press, drag,
// key and paint code, the read-out texts the status strip shows, and the
// mouse cursor chosen from that state.  User-interface thread only; the note
// walk holds g_modelMutex.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// Index of the hovered note of the current track, -1 = none: the note the
// hit test found.  Kept on the same note by the sorts that move notes.
extern int32_t g_hoverNote;

// Tests what lies under the pointer at content x (client x + horizontal
// scroll) and client y of the track view, updates the hover state and the
// read-out and sets the cursor.  Nothing while a pan drag runs, a popup menu
// is tracked, audio is busy or the view is closed; while a drag runs the note
// and lane state of its start is kept.  Playback and recording call it when
// they stop, so that the hover reflects the model again.
void UpdateHover(HWND window, int32_t contentX, int32_t clientY);
// The hover test again where the pointer is now, after the model changed
// under it (an undo or redo), so the read-out shows the model as it is.
void UpdateHoverAtPointer();
// Sets the mouse cursor from the hover, drag and paste state.
void SetCursorFromHover();
// Every hover field to none and the read-out emptied.
void ClearHoverState();
