/*
 * Defines the paint mutex handle, null until start-up makes it.
 */
#include "trackview/trackview_state.h"

HANDLE g_waveviewPaintMutex = nullptr;
