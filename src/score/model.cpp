// Owner of the score model's globals (see model.h: user-interface thread only).
#include "score/model.h"

#include <cstdlib>
#include <cstring>

uint8_t* g_staffStreams[kStreamSlots];
int32_t g_staffStreamLengths[kStreamSlots];
int32_t g_staffStreamCapacities[kStreamSlots];
uint8_t* g_workStreams[kStreamSlots];
int32_t g_workStreamLengths[kStreamSlots];
int32_t g_workStreamCapacities[kStreamSlots];

int32_t g_staffCount;
PageStartTable g_pageStartTable;
int32_t g_pageCount;
int32_t g_currentPage;
uint8_t g_scoreFormatVersion = kInitialFormatVersion;

int16_t g_staffTablature[kStreamSlots];
int32_t g_staffLineCount[kStreamSlots];
int16_t g_staffSmall[kStreamSlots];
int16_t g_staffNotSelectable[kStreamSlots];
int16_t g_staffReserved[3][kStreamSlots];
WCHAR g_staffNames[kStreamSlots][kStaffNameUnits + 1];
int32_t g_staffDisplayStates[kStreamSlots];
uint8_t g_staffDisplayFlags[kStreamSlots];

namespace {
// Resets pointer, length and capacity together, which keeps the rule that a null buffer has length
// 0. A repeated call does no harm, because free accepts null. Each array must have kStreamSlots
// entries.
void FreeSet(uint8_t** streams, int32_t* lengths, int32_t* capacities) {
    for (int slot = 0; slot < kStreamSlots; ++slot) {
        std::free(streams[slot]);
        streams[slot] = nullptr;
        lengths[slot] = 0;
        capacities[slot] = 0;
    }
}
}  // namespace

// Releases the buffers only: g_staffCount, g_pageCount and g_pageStartTable keep their old values,
// so offsets in the table must not be used until pages are counted again.
void FreeStaffStreams() {
    FreeSet(g_staffStreams, g_staffStreamLengths, g_staffStreamCapacities);
}

void FreeWorkStreams() {
    FreeSet(g_workStreams, g_workStreamLengths, g_workStreamCapacities);
}
