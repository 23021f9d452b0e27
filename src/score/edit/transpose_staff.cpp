/*
 * Transposes one staff's stream with two reader passes. The first looks for a key signature, and
 * its findings are handed to the transposer before the second pass does the work. A snapshot of
 * the bytes, length and page starts is taken before either pass and is put back when a reader
 * throws CNiffWriterError. On success the score view is refreshed if it is visible.
 */
#include "score/edit/transpose_staff.h"

#include <cstring>
#include <vector>

#include "app/globals.h"
#include "export/transpose/transposer.h"
#include "export/values/beat_counter.h"
#include "render/view/transform.h"
#include "platform/win32.h"
#include "score/model.h"
#include "unicode/utils/message.h"

namespace {

// What a failed transposition puts back.
struct StaffSnapshot {
    int32_t slot = 0;
    std::vector<uint8_t> bytes;
    std::vector<int32_t> pageStarts;

    // The slot must have a stream, since its bytes are copied without a null check; TransposeStaff
    // tests this first.
    explicit StaffSnapshot(int32_t s) : slot(s) {
        const uint8_t* stream = g_staffStreams[slot];
        bytes.assign(stream, stream + g_staffStreamLengths[slot]);
        for (int32_t page = 0; page < kMaxPages; ++page)
            pageStarts.push_back(g_pageStartTable[page][slot]);
    }
    // The buffer only ever grows, so the old bytes always fit.
    void restore() const {
        std::memcpy(g_staffStreams[slot], bytes.data(), bytes.size());
        g_staffStreamLengths[slot] = static_cast<int32_t>(bytes.size());
        for (int32_t page = 0; page < kMaxPages; ++page)
            g_pageStartTable[page][slot] = pageStarts[static_cast<size_t>(page)];
    }
};

}  // namespace

// Going down negates both numbers, so the two directions mirror each other: index 2 with quality 0
// gives steps 2 and alteration 1 upwards, -2 and -1 downwards.
CInterval TranspositionInterval(bool down, int32_t intervalIndex, int32_t qualityIndex) {
    if (qualityIndex < 0 || qualityIndex > 2) qualityIndex = 1;
    const int32_t steps = down ? -intervalIndex : intervalIndex;
    const int32_t alteration = down ? qualityIndex - 1 : 1 - qualityIndex;
    return CInterval(steps, alteration);
}

void TransposeStaff(bool down, int32_t staffIndex, int32_t intervalIndex, int32_t qualityIndex) {
    const int32_t slot = staffIndex + 1;
    if (staffIndex < 0 || slot >= g_staffCount || slot >= kStreamSlots) return;
    if (!g_staffStreams[slot] || g_staffStreamLengths[slot] <= 0) return;

    const StaffSnapshot snapshot(slot);
    try {
        CTransposer transposer(TranspositionInterval(down, intervalIndex, qualityIndex));
        transposer.setSource(g_staffStreams[slot], slot);
        CGYReaderCheckKeySig check;
        check.setSource(transposer.sourceStart, slot);
        check.read(0);
        transposer.keySigFound = check.keySigFound() ? 1 : 0;
        // The reader reports a pointer, which is turned into an offset from the start of the
        // stream.
        transposer.keyStartOffset = static_cast<int32_t>(check.insertionPoint() - g_staffStreams[slot]);
        transposer.read(0);
    } catch (const CNiffWriterError&) {
        snapshot.restore();
        ShowMessageId(IDS_TRANSPOSE_FAILED);
        return;
    }
    if (IsRealHandle(g_hwndScoreView) && IsWindowVisible(g_hwndScoreView)) RefreshScoreView();
}
