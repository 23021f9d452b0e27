// INTERIM: the staff operations of the score window (system ranges, moving
// staves between slots) are missing; only the voice mask the staff label list
// reads and the empty-staff test of the Instruments dialog are here, walking
// the stream with the element helpers.
#include "score/elements.h"
#include "score/staves.h"

uint8_t GetStaffVoiceMask(uint8_t* const streams[kStreamSlots], const int32_t lengths[kStreamSlots],
                          int32_t slot) {
    if (!streams || !lengths || slot < 0 || slot >= kStreamSlots) return 0;
    const uint8_t* stream = streams[slot];
    const int32_t length = lengths[slot];
    uint8_t mask = 0;
    for (int32_t offset = 0; offset < length && mask != 0x0F;) {
        const int32_t size = ScoreElementLengthIn(stream, length, offset, g_scoreFormatVersion);
        if (size == 0) break;  // a cut-off element ends the walk
        if (ElementKind(stream[offset]) == kElementChord)
            mask |= static_cast<uint8_t>(1 << ChordVoice(stream + offset));
        offset += size;
    }
    return mask;
}

bool IsStaffEmpty(int32_t slot) {
    if (slot < 0 || slot >= kStreamSlots) return false;
    const uint8_t* stream = g_staffStreams[slot];
    const int32_t length = stream ? g_staffStreamLengths[slot] : 0;
    for (int32_t offset = 0; offset < length;) {
        const uint8_t first = stream[offset];
        if (first != kMarkEndOfSystem && first != kMarkNewPage && first != kMarkEndOfScore)
            return false;
        const int32_t size = ScoreElementLengthIn(stream, length, offset, g_scoreFormatVersion);
        if (size <= 0) return false;
        offset += size;
    }
    return true;
}
