// INTERIM: see threshold_drag_interim.h.
#include "trackview/threshold_drag_interim.h"

#include "trackview/trackview_state.h"

int32_t g_hoverSlider = -1;
int32_t g_hoverSliderValue = 0;

void EditDragMove() {}

void EditDragEnd() {
    g_dragMode = 0;
}
