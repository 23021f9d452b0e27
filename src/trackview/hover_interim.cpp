#include "trackview/hover_interim.h"

int32_t g_hoverNote = -1;
