// INTERIM: see threshold_drag_interim.h.
#include "trackview/threshold_drag_interim.h"

int32_t g_hoverSlider = -1;
int32_t g_hoverSliderValue = 0;
