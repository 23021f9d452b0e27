// The notation-part arrays of project documents in every version's form: the
// first byte picks the version, the rest is the array.  What reads is written
// in the newest form and read again to the same bytes.
#include <cstdlib>

#include "fuzz/support/fuzz_target.h"
#include "rhythm/notation_part_codec.h"

namespace {

void FreeExtras(NotationPart* parts, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        std::free(parts[i].extraBytes);
        std::free(parts[i].extraRecords);
        parts[i].extraBytes = nullptr;
        parts[i].extraRecords = nullptr;
    }
}

int FuzzNotationParts(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const int32_t version = 40 + data[0] % 30;  // 40..69: every form and some to come
    const int32_t capacity = (data[1] & 1) ? kNotationPartCapacity : kRhythmPartCapacity;
    MemoryByteSource source(data + 2, size - 2);
    NotationPart parts[kRhythmPartCapacity] = {};
    int32_t count = 0;
    if (!ReadNotationParts(source, version, parts, capacity, count)) return 0;
    std::vector<uint8_t> written;
    WriteNotationParts(parts, count, capacity, written);
    FreeExtras(parts, count);

    MemoryByteSource again(written.data(), written.size());
    NotationPart reread[kRhythmPartCapacity] = {};
    int32_t rereadCount = 0;
    melvanta_fuzz::FuzzCheck(
        ReadNotationParts(again, kPartFullRecordsVersion, reread, capacity, rereadCount),
        "written parts read");
    std::vector<uint8_t> rewritten;
    WriteNotationParts(reread, rereadCount, capacity, rewritten);
    FreeExtras(reread, rereadCount);
    melvanta_fuzz::FuzzCheck(rewritten == written, "parts read back the same");
    return 0;
}

}  // namespace

MELVANTA_FUZZ_TARGET("notation_parts", FuzzNotationParts)
