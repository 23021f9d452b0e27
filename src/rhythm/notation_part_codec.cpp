/*
 * Turns notation parts into the bytes of the project document and back, and works out how long a
 * part lasts. Writing appends to a byte vector; reading pulls through a NotationByteSource, so
 * data that ends early shows up as a false return that climbs from the byte readers through the
 * part to the array. A part is a fixed 28-byte head, followed from version 41 on by two blocks of
 * variable size and a flag. Blocks belong to the part being filled, and a failed read frees what
 * it had gathered, leaving the caller nothing to release.
 */
#include "rhythm/notation_part_codec.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// Code 5 with one dot gives 0.25 x (2 - 0.5) = 0.375 of a whole note. The code is unsigned, so the
// one test covers everything out of range.
double PartLength(const NotationPart& part) {
    if (part.duration > 7) return 0.0;
    const double base = std::ldexp(1.0, static_cast<int>(part.duration) - 7);
    return base * (2.0 - std::ldexp(1.0, -static_cast<int>(part.dots)));
}

// position_ never passes size_, so the subtraction cannot wrap. A request for too much copies
// nothing and leaves position_ where it was.
bool MemoryByteSource::read(void* destination, uint32_t n) {
    if (n > size_ - position_) return false;
    if (n) std::memcpy(destination, data_ + position_, n);
    position_ += n;
    return true;
}

namespace {

void Put8(std::vector<uint8_t>& out, uint8_t value) {
    out.push_back(value);
}
void Put32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(value >> shift));
}
void PutZeros(std::vector<uint8_t>& out, int n) {
    out.insert(out.end(), n, 0);
}

bool Get32(NotationByteSource& source, uint32_t& value) {
    uint8_t bytes[4];
    if (!source.read(bytes, 4)) return false;
    value = static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
            static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
    return true;
}

uint32_t Word(const uint8_t* bytes) {
    return static_cast<uint32_t>(bytes[0]) | static_cast<uint32_t>(bytes[1]) << 8 |
           static_cast<uint32_t>(bytes[2]) << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

// Pointers and counts are cleared along with the blocks, so a second call on the same part does no
// harm.
void FreeExtras(NotationPart& part) {
    std::free(part.extraBytes);
    std::free(part.extraRecords);
    part.extraBytes = nullptr;
    part.extraByteCount = 0;
    part.extraRecords = nullptr;
    part.extraRecordCount = 0;
}

// Reads `size` bytes into a malloc block in pieces, so that a damaged length
// fails at the end of the data instead of allocating it all at once.
bool ReadBlock(NotationByteSource& source, uint32_t size, uint8_t*& block) {
    // A size of 150000 is read as 65536, 65536 and 18928 bytes. Size 0 succeeds with a null block.
    constexpr uint32_t kPiece = 1u << 16;
    block = nullptr;
    uint32_t done = 0;
    while (done < size) {
        const uint32_t piece = size - done < kPiece ? size - done : kPiece;
        auto* grown = static_cast<uint8_t*>(std::realloc(block, done + piece));
        if (!grown || !source.read(grown + done, piece)) {
            // A failed realloc leaves the old block allocated, so that one is freed; after a
            // successful one the old pointer is dead and only grown may be freed.
            std::free(grown ? grown : block);
            block = nullptr;
            return false;
        }
        block = grown;
        done += piece;
    }
    return true;
}

}  // namespace

void WriteNotationPart(const NotationPart& part, std::vector<uint8_t>& out) {
    Put8(out, part.duration);
    Put8(out, part.dots);
    PutZeros(out, 2);
    Put32(out, part.bar);
    Put32(out, part.beam);
    Put32(out, part.stem);
    Put8(out, part.tupletNormal);
    Put8(out, part.tupletActual);
    PutZeros(out, 2);
    Put32(out, part.tupletPosition);
    Put8(out, part.tupletUnit);
    PutZeros(out, 3);
    // A count without a block is written as 0, so the length in the file matches the bytes that
    // follow it.
    const uint32_t byteCount = part.extraBytes ? part.extraByteCount : 0;
    Put32(out, byteCount);
    out.insert(out.end(), part.extraBytes, part.extraBytes + byteCount);
    const uint32_t recordCount = part.extraRecords ? part.extraRecordCount : 0;
    Put32(out, recordCount);
    for (uint32_t r = 0; r < recordCount; ++r)
        for (uint32_t value : part.extraRecords[r].values) Put32(out, value);
    Put8(out, part.flag);
}

void WriteNotationParts(const NotationPart* parts, int32_t count, int32_t capacity,
                        std::vector<uint8_t>& out) {
    // Clamped before the count is written, because the reader expects exactly that many parts and
    // refuses more than its capacity.
    if (count < 0) count = 0;
    if (count > capacity) count = capacity;
    Put32(out, static_cast<uint32_t>(count));
    for (int32_t i = 0; i < count; ++i) WriteNotationPart(parts[i], out);
}

bool ReadNotationPart(NotationByteSource& source, int32_t version, NotationPart& part) {
    // Old pointers are overwritten, not freed: blocks the part already owns must be released
    // before the call. The zeros also serve as extras and flag for versions that end after the
    // head.
    std::memset(&part, 0, sizeof part);
    // Bytes 2-3, 18-19 and 25-27 are the writer's zero padding and are skipped.
    uint8_t head[28];
    if (!source.read(head, sizeof head)) return false;
    part.duration = head[0];
    part.dots = head[1];
    part.bar = Word(head + 4);
    part.beam = Word(head + 8);
    part.stem = Word(head + 12);
    part.tupletNormal = head[16];
    part.tupletActual = head[17];
    part.tupletPosition = Word(head + 20);
    part.tupletUnit = head[24];
    if (version < kPartExtrasVersion) return true;

    uint32_t byteCount = 0;
    if (!Get32(source, byteCount) || byteCount > kMaxPartExtraBytes) return false;
    if (byteCount) {
        if (!ReadBlock(source, byteCount, part.extraBytes)) return false;
        part.extraByteCount = byteCount;
    }

    uint32_t recordCount = 0;
    if (!Get32(source, recordCount) || recordCount > kMaxPartExtraRecords) {
        FreeExtras(part);
        return false;
    }
    if (recordCount) {
        const uint32_t stored = version >= kPartFullRecordsVersion   ? 28
                                : version >= kPartWideRecordsVersion ? 16
                                                                     : 8;
        uint8_t* raw = nullptr;
        // The limit on recordCount keeps this product within 32 bits: at most 2^20 x 28 =
        // 29360128.
        if (!ReadBlock(source, recordCount * stored, raw)) {
            FreeExtras(part);
            return false;
        }
        auto* records = static_cast<NotationExtraRecord*>(
            std::malloc(recordCount * sizeof(NotationExtraRecord)));
        if (!records) {
            std::free(raw);
            FreeExtras(part);
            return false;
        }
        for (uint32_t r = 0; r < recordCount; ++r) {
            const uint8_t* in = raw + r * stored;
            uint32_t* values = records[r].values;
            if (stored == 28) {
                for (int v = 0; v < 7; ++v) values[v] = Word(in + 4 * v);
                continue;
            }
            uint32_t four[4];
            for (int v = 0; v < 4; ++v) {
                if (stored == 8) {
                    // Going through int16_t keeps the sign: bytes FE FF read as -2 and are stored
                    // as 0xFFFFFFFE.
                    const auto half = static_cast<int16_t>(in[2 * v] | in[2 * v + 1] << 8);
                    four[v] = static_cast<uint32_t>(static_cast<int32_t>(half));
                } else {
                    four[v] = Word(in + 4 * v);
                }
            }
            values[0] = four[0];
            values[1] = four[1];
            values[2] = four[2];
            values[3] = four[3];
            values[4] = 0xFFFFFFFFu;
            values[5] = four[0];
            values[6] = 0;
        }
        std::free(raw);
        part.extraRecords = records;
        part.extraRecordCount = recordCount;
    }

    if (!source.read(&part.flag, 1)) {
        FreeExtras(part);
        part.flag = 0;
        return false;
    }
    return true;
}

bool ReadNotationParts(NotationByteSource& source, int32_t version, NotationPart* parts,
                       int32_t capacity, int32_t& count) {
    count = 0;
    uint32_t stored = 0;
    if (!Get32(source, stored)) return false;
    const auto wanted = static_cast<int32_t>(stored);
    if (wanted < 0) {
        count = -1;
        return true;
    }
    if (wanted > capacity) return false;
    for (int32_t i = 0; i < wanted; ++i) {
        if (!ReadNotationPart(source, version, parts[i])) {
            // The part that failed has already freed its own blocks, so only the ones before it
            // are left to clear. count is still 0 here.
            for (int32_t k = 0; k < i; ++k) FreeExtras(parts[k]);
            return false;
        }
    }
    count = wanted;
    return true;
}
