// Page and system structure of the staff streams.
#include <cstring>

#include "score/elements.h"
#include "score/model.h"
#include "unicode/utils/message.h"

bool CountPagesOf(uint8_t* const streams[kStreamSlots], const int32_t lengths[kStreamSlots],
                  uint8_t version, PageStartTable& table, int32_t& pageCount) {
    pageCount = 1;
    for (int slot = 0; slot < kStreamSlots; ++slot) {
        table[0][slot] = 0;
        const uint8_t* stream = streams[slot];
        const int32_t length = lengths[slot];
        int32_t row = 1;
        int32_t offset = 0;
        while (offset < length) {
            const int32_t size = ScoreElementLengthIn(stream, length, offset, version);
            if (size == 0) break;  // an element cut off by the end is not walked into
            // A new page mark at the very end opens nothing after it.
            if (stream[offset] == kMarkNewPage && offset + 1 < length &&
                stream[offset + 1] != kMarkEndOfScore) {
                if (row > kMaxPages - 1) return false;
                table[row][slot] = offset + 1;
                ++row;
                if (row > pageCount) pageCount = row;
            }
            offset += size;
        }
    }
    return true;
}

bool CountScorePages() {
    if (CountPagesOf(g_staffStreams, g_staffStreamLengths, g_scoreFormatVersion, g_pageStartTable,
                     g_pageCount))
        return true;
    ShowMessageId(IDS_SCORE_TOO_MANY_PAGES);
    return false;
}

// Walks slots 1 .. slotLimit - 1, each up to its systemCount-th end of
// system, and keeps the time signature of the latest system (a later slot or
// a later element wins among equals).  Placeholders (byte 1 bit 7) are not
// time changes.  With systemCount 0 only slot 1 is looked at, up to its first
// Mark.
int FindTimeSignatureForBar(int systemCount, int* numerator, int* denominatorCode, int* barTicks,
                            int slotLimit, bool useWorkStreams) {
    uint8_t* const* streams = useWorkStreams ? g_workStreams : g_staffStreams;
    const int32_t* lengths = useWorkStreams ? g_workStreamLengths : g_staffStreamLengths;
    const uint8_t version = g_scoreFormatVersion;
    auto report = [&](const uint8_t* element) {
        const int top = element[0] >> 3;
        const int code = element[1] & 7;
        if (numerator) *numerator = top;
        if (denominatorCode) *denominatorCode = code;
        if (barTicks) *barTicks = BarTicks(top, code);
    };

    if (systemCount == 0) {
        const uint8_t* stream = streams[1];
        const int32_t length = lengths[1];
        for (int32_t offset = 0; offset < length;) {
            const int32_t size = ScoreElementLengthIn(stream, length, offset, version);
            if (size == 0) break;
            const uint8_t* element = stream + offset;
            if (ElementKind(element[0]) == kElementMark) return 0;
            if (ElementKind(element[0]) == kElementTimeSignature && !(element[1] & 0x80)) {
                report(element);
                return 1;
            }
            offset += size;
        }
        return 0;
    }

    if (slotLimit > kStreamSlots) slotLimit = kStreamSlots;
    const uint8_t* best = nullptr;
    int bestSystem = -1;
    for (int slot = 1; slot < slotLimit; ++slot) {
        const uint8_t* stream = streams[slot];
        const int32_t length = lengths[slot];
        int system = 0;
        for (int32_t offset = 0; offset < length && system < systemCount;) {
            const int32_t size = ScoreElementLengthIn(stream, length, offset, version);
            if (size == 0) break;
            const uint8_t* element = stream + offset;
            if (element[0] == kMarkEndOfSystem) {
                ++system;
            } else if (ElementKind(element[0]) == kElementTimeSignature && !(element[1] & 0x80) &&
                       system >= bestSystem) {
                best = element;
                bestSystem = system;
            }
            offset += size;
        }
    }
    if (!best) return 0;
    report(best);
    return 1;
}
