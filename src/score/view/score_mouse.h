// The score view's mouse: presses, double-clicks, context menus, placing
// clicks, copy presses and the three drags (rubber band, hand, object).
// User-interface thread only; the drag callbacks run under g_paintMutex,
// which the desktop library's drag code holds around them.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// Button codes of the score view's mouse event.
enum : int32_t {
    kLeftPress = 1024,
    kCopyPress = 256,  // Alt + left press, or both buttons
    kDoubleClick = 4,
    kAltDoubleClick = 1,
    kRightBit = 2,
    kDragStart = 64,
    kAltDragStart = 16,
};

// The drag anchor in score units (the object drag keeps its previous
// pointer position here) and the hand drag running.  The object drag and the
// rubber band run while g_scoreDragFlag and g_scoreSelDragFlag
// (score/score_view.h) are set; Drag_End clears both.
extern int32_t g_dragStartX, g_dragStartY;
extern uint8_t g_scorePanActive;

// The mouse event of the score view: x and y (negated: y up) in window
// pixels, the button code and the row-label index (row + 4, or -1).  1 when
// Performance Mode is on (the event is ignored), else 0.
uint8_t ScoreViewContextCommand(HWND window, int32_t x, int32_t y, int32_t buttons,
                                int32_t labelIndex);

// Drag callbacks installed in the desktop library's drag.
void TrackLassoDrag();
void EndLassoDrag();
void TrackPanDrag();
void EndPanDrag();
// The object drag's claimed timer handler and its end callback.
void TrackObjectDrag(int32_t* eventBlock, UINT timerId);
void EndScoreDrag();
// Escape during an object drag: the state before the drag comes back.
void CancelObjectDrag();
