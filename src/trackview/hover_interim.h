// The note under the pointer in the track view.
#pragma once

#include <cstdint>

// Index of the hovered note of the current track, -1 = none.  Kept on the
// same note by the sorts that move notes.  User-interface thread.
// INTERIM: the track view's hover test that sets it is missing.
extern int32_t g_hoverNote;

// Sets the mouse cursor from the hover and drag state.
// INTERIM: the hover test and the drags are missing; gives the arrow.
void SetCursorFromHover();
