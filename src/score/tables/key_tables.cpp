/*
 * Works out which staff positions a key signature alters, and finds where the system holding a
 * given offset begins in another staff. The first is arithmetic over its arguments; the second
 * walks encoded element streams from their start, because a system is known by the number of
 * end-of-system marks before it. Element lengths depend on g_scoreFormatVersion, so the streams
 * must be in that format.
 */
#include "score/tables/key_tables.h"

#include "score/elements.h"
#include "score/model.h"
#include "score/page/page_store.h"

int32_t KeyAccidentalsByStaffLine(int16_t accidentals[32], bool sharps, int32_t count,
                                  int32_t clefType) {
    int32_t base;
    switch (clefType) {
        case 1:
            base = 0;
            break;
        case 2:
            base = 5;
            break;
        case 3:
            base = 3;
            break;
        case 4:
            base = 1;
            break;
        case 5:
            base = 6;
            break;
        case 6:
            base = 4;
            break;
        default:
            base = 2;
            break;
    }
    // Letters (0 C .. 6 B) in the order sharps, and reversed flats, are added.
    static const int kSharpOrder[7] = {3, 0, 4, 1, 5, 2, 6};  // F C G D A E B
    static const int kFlatOrder[7] = {6, 2, 5, 1, 4, 0, 3};   // B E A D G C F
    const int* order = sharps ? kSharpOrder : kFlatOrder;
    for (int32_t i = 1; i < 32; ++i) {
        // base shifts the letter cycle to suit the clef. For clef type 1 (base 0) entry 1 is (0 +
        // 1 + 4) % 7 = 5, an A, and one sharp (F, letter 3) marks entries 6, 13, 20 and 27.
        const int letter = (base + i + 4) % 7;
        int16_t accidental = 0;
        for (int32_t k = 0; k < count && k < 7; ++k) {
            if (order[k] == letter) accidental = sharps ? 1 : -1;
        }
        accidentals[i] = accidental;
    }
    return sharps ? 1 : -1;
}

namespace {

// Offset where system number system of a stream starts (after its leading
// page mark), or -1 when the stream has no such system or it is empty.
int32_t SystemStartIn(const uint8_t* stream, int32_t length, int32_t system) {
    int32_t at = 0;
    for (int32_t seen = 0; seen < system;) {
        const int32_t size = ScoreElementLengthIn(stream, length, at, g_scoreFormatVersion);
        // A zero length means no element can be read here; without this exit the loop would never
        // advance.
        if (size == 0) return -1;
        if (stream[at] == kMarkEndOfSystem) ++seen;
        at += size;
    }
    if (at < length && stream[at] == kMarkNewPage) ++at;
    if (at >= length || stream[at] == kMarkEndOfSystem) return -1;
    return at;
}

}  // namespace

bool FindSystemInOtherStaff(const PageLayout* layout, int32_t slot, int32_t offset,
                            int32_t* foundSlot, int32_t* foundOffset, const int32_t* lowerBounds,
                            uint8_t* const* streams, const int32_t* lengths) {
    if (!streams) streams = layout && layout->streams ? layout->streams : g_staffStreams;
    if (!lengths)
        lengths = layout && layout->streamLengths ? layout->streamLengths : g_staffStreamLengths;
    if (slot < 0 || slot >= kStreamSlots || !streams[slot]) return false;
    int32_t system = 0;
    // The walk stops at offset itself, so an end mark lying exactly there still belongs to the
    // system it closes.
    for (int32_t at = 0; at < offset;) {
        const int32_t size =
            ScoreElementLengthIn(streams[slot], lengths[slot], at, g_scoreFormatVersion);
        if (size == 0) break;
        if (streams[slot][at] == kMarkEndOfSystem) ++system;
        at += size;
    }
    // Slot 0 is never offered as a result, though the search may start from it.
    for (int32_t other = 1; other < g_staffCount && other < kStreamSlots; ++other) {
        if (other == slot || !streams[other]) continue;
        int32_t start = SystemStartIn(streams[other], lengths[other], system);
        if (start < 0) continue;
        // The bound is applied after the staff is chosen, so it moves the offset but not the
        // choice.
        if (lowerBounds && start < lowerBounds[other]) start = lowerBounds[other];
        if (foundSlot) *foundSlot = other;
        if (foundOffset) *foundOffset = start;
        return true;
    }
    return false;
}
