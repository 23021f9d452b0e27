// INTERIM: see track_undo.h.
#include "trackview/track_undo.h"

int32_t g_undoCount = 0;
int32_t g_undoOldest = 0;
int32_t g_undoIndex = 0;
