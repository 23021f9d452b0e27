// Lengths of NotationPart values and their form in the project document.
//
// File form of one part (little-endian): duration, dots, 2 zero bytes, bar,
// beam, stem (32-bit each), tuplet normal, tuplet actual, 2 zero bytes, tuplet
// position (32-bit), tuplet unit, 3 zero bytes; then (version 41 on) the
// extra bytes as a 32-bit length and the bytes, the extra records as a 32-bit
// count and the records, and the flag byte.  Extra records are four signed
// 16-bit values in versions 41-42, four 32-bit values in 43-50 (both read as
// a, b, c, d, -1, a, 0) and seven 32-bit values from 51.  The writer always
// writes the newest form.
//
// An array is its signed 32-bit count (a count of -1 written as 0) followed
// by the parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "rhythm/notation_part.h"

// Length of one value in whole notes: 2^(code-7) x (2 - 2^-dots); 0 for a
// code outside 0..7.
double PartLength(const NotationPart& part);

// Project versions at which the part's form changed.
constexpr int32_t kPartExtrasVersion = 41;       // extra bytes, records, flag byte
constexpr int32_t kPartWideRecordsVersion = 43;  // records as four 32-bit values
constexpr int32_t kPartFullRecordsVersion = 51;  // records as seven 32-bit values

// Where the reader takes its bytes from.
class NotationByteSource {
public:
    virtual ~NotationByteSource() = default;
    // Reads exactly n bytes; false when the data ends first.
    virtual bool read(void* destination, uint32_t n) = 0;
};

// Bytes in memory.
class MemoryByteSource : public NotationByteSource {
public:
    MemoryByteSource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
    bool read(void* destination, uint32_t n) override;
    size_t position() const { return position_; }

private:
    const uint8_t* data_;
    size_t size_;
    size_t position_ = 0;
};

// Appends the newest file form of one part.
void WriteNotationPart(const NotationPart& part, std::vector<uint8_t>& out);
// Appends an array: the count (negative counts written as 0) and that many
// parts.  count is clamped to the capacity of the array it came from.
void WriteNotationParts(const NotationPart* parts, int32_t count, int32_t capacity,
                        std::vector<uint8_t>& out);

// Reads one part in the form of the given project version into part (all of
// it overwritten; extras come from malloc).  False when the data ends or an
// extra block is too large to be real; then part holds no extras.
bool ReadNotationPart(NotationByteSource& source, int32_t version, NotationPart& part);
// Reads an array of at most capacity parts.  A count above the capacity is a
// damaged file: false, nothing kept.  A negative count reads as -1 with no
// parts.  On failure count is 0 and no part holds extras.
bool ReadNotationParts(NotationByteSource& source, int32_t version, NotationPart* parts,
                       int32_t capacity, int32_t& count);

// Largest extra blocks the reader accepts; the notation pass never fills
// them, so anything near these limits is damage.
constexpr uint32_t kMaxPartExtraBytes = 1u << 24;
constexpr uint32_t kMaxPartExtraRecords = 1u << 20;
