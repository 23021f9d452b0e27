/*
 * Puts score streams straight into the model's global per-slot arrays and reads them back, so a
 * test can start from known bytes. SetStream and Stream share the pointer and length arrays, while
 * ClearModel returns the model to an empty score.
 */
#include "support/score_fixture.h"

#include <cstdlib>
#include <cstring>

namespace score_test {

void SetStream(int slot, const std::vector<uint8_t>& bytes) {
    std::free(g_staffStreams[slot]);
    const int32_t length = static_cast<int32_t>(bytes.size());
    // The zeroed slack means even an empty stream gets a real buffer, with zeros after its last
    // byte.
    g_staffStreams[slot] = static_cast<uint8_t*>(std::calloc(length + kStreamSlack, 1));
    if (length) std::memcpy(g_staffStreams[slot], bytes.data(), length);
    g_staffStreamLengths[slot] = length;
    g_staffStreamCapacities[slot] = length + kStreamSlack;
}

std::vector<uint8_t> Stream(int slot) {
    const uint8_t* bytes = g_staffStreams[slot];
    // A slot without a buffer reads as empty, just like one set to no bytes.
    return bytes ? std::vector<uint8_t>(bytes, bytes + g_staffStreamLengths[slot])
                 : std::vector<uint8_t>();
}

void ClearModel() {
    FreeStaffStreams();
    FreeWorkStreams();
    g_staffCount = 0;
    g_pageCount = 0;
    g_currentPage = 0;
    g_scoreFormatVersion = kInitialFormatVersion;
    std::memset(g_pageStartTable, 0, sizeof g_pageStartTable);
    for (int slot = 0; slot < kStreamSlots; ++slot) {
        g_staffTablature[slot] = 0;
        g_staffLineCount[slot] = 5;
        g_staffSmall[slot] = 0;
        g_staffNotSelectable[slot] = 0;
        for (auto& reserved : g_staffReserved) reserved[slot] = 0;
        g_staffNames[slot][0] = 0;
    }
}

}  // namespace score_test
