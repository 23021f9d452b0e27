// Painters the window manager's default handling calls: the non-client area
// (frame, caption, menu bar, window scroll bars) and scroll bars.
#pragma once

#include "platform/user/internal/state.h"

namespace platform::user::draw {

// Draws the non-client area of `hwnd` through its window DC (WM_NCPAINT).
void PaintNonClient(HWND hwnd);

// A scroll bar in `rect`: arrows, track and thumb.
void PaintScrollBar(HDC dc, const RECT& rect, bool vertical, const ScrollBarState& state,
                    bool disabled);
// The thumb's extent along the bar (from the bar's start), for hit tests.
void ScrollThumb(int length, int arrow, const ScrollBarState& state, int* start, int* size);
// The position whose thumb starts `offset` along the bar (dragging the thumb).
int ScrollPositionAt(int length, int arrow, const ScrollBarState& state, int offset);

}  // namespace platform::user::draw
