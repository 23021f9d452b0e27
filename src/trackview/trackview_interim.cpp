#include "model/globals.h"
#include "trackview/trackview_state.h"

// Stand-ins for the track view services the model calls.

void LayoutViewIconButtons() {}
