// INTERIM: the side panels' slider hover, until the side panels are built.
// User-interface thread.
#pragma once

#include <cstdint>

#include "trackview/edit_drags.h"

// The side-panel slider under the pointer (0 note sensitivity, 1 minimum note
// duration, -1 none) and the value it points at.
// INTERIM: nothing sets them; the side panels' hover test will.
extern int32_t g_hoverSlider;
extern int32_t g_hoverSliderValue;
