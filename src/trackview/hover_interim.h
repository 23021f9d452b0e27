// The note under the pointer in the track view.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// Index of the hovered note of the current track, -1 = none.  Kept on the
// same note by the sorts that move notes.  User-interface thread.
// INTERIM: the track view's hover test that sets it is missing.
extern int32_t g_hoverNote;

// Sets the mouse cursor from the hover and drag state.
// INTERIM: the hover test and the drags are missing; gives the arrow.
void SetCursorFromHover();


// The hit test of the track view at a pointer position (content x = client x
// + horizontal scroll, client y); playback calls it when it stops so that the
// hover reflects the model again.
// INTERIM: the hit test is missing; counts its calls (g_updateHoverCalls).
void UpdateHover(HWND window, int32_t contentX, int32_t y);
extern int32_t g_updateHoverCalls;
