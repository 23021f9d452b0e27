/*
 * Storage for the contour buffer, and removal that closes the gap so the used records stay
 * contiguous from index 0.
 */
#include "engine/contour_list.h"

#include <cstring>

#include "model/contour.h"

NoteContour* g_bufferedContours = nullptr;
uint32_t g_bufferedContourCount = 0;
uint32_t g_bufferedContourCapacity = 0;

void RemoveListedContour(uint32_t index) {
    if (index >= g_bufferedContourCount) return;
    ClearContour(&g_bufferedContours[index]);
    // The records own heap blocks only, so they move as plain bytes.
    std::memmove(&g_bufferedContours[index], &g_bufferedContours[index + 1],
                 sizeof(NoteContour) * (g_bufferedContourCount - index - 1));
    --g_bufferedContourCount;
    // After a move this slot duplicates the record below it; zeroing leaves each heap block one
    // owner.
    std::memset(&g_bufferedContours[g_bufferedContourCount], 0, sizeof(NoteContour));
}
