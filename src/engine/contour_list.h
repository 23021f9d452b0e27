// The engine's contour list: contours buffered by note building before they
// become chord entries of notes, or are merged and released.
//
// Threads: written by note building on the analysis workers with
// g_sliceMutex held, and by the audio reset on the user-interface thread
// (PruneContourBuffer) while no analysis runs.
#pragma once

#include <cstdint>

#include "model/records.h"

// The records themselves (not pointers), g_bufferedContourCount in use;
// each owns its arrays and pools.  Heap array of g_bufferedContourCapacity
// records, null when empty.
extern NoteContour* g_bufferedContours;
extern uint32_t g_bufferedContourCount;
extern uint32_t g_bufferedContourCapacity;

// Clears entry index (ClearContour), moves the later entries down and lowers
// the count; nothing when index is not below the count.
void RemoveListedContour(uint32_t index);
