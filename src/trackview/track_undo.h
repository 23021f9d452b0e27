// The track undo ring: steps stored as project documents in the shared
// folder "MVUndo".  User-interface thread.
#pragma once

#include <cstdint>

// Steps held, the oldest slot and the slot of the next step.
// INTERIM: the undo ring is not built; only the counters exist, for the
// track part's reset to empty.
extern int32_t g_undoCount;
extern int32_t g_undoOldest;
extern int32_t g_undoIndex;
