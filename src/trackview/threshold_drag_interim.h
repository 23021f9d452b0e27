// INTERIM: the side panels' slider hover and the edit drags' callbacks, until
// the issues that build the side panels and the edit drags land.
// User-interface thread.
#pragma once

#include <cstdint>

// The side-panel slider under the pointer (0 note sensitivity, 1 minimum note
// duration, -1 none) and the value it points at.
// INTERIM: nothing sets them; the side panels' hover test will.
extern int32_t g_hoverSlider;
extern int32_t g_hoverSliderValue;

// The drag callbacks BeginThresholdDrag installs.
// INTERIM: the move does nothing; the end only ends the drag mode (no undo
// step, no threshold change, no rhythm recalculation).
void EditDragMove();
void EditDragEnd();
