/*
 * Builds little-endian records in memory and decodes them from a stream or a byte array, with the
 * same layout on either kind of host. On the writing side the fields are appended to one byte
 * vector, which flushTo hands to the file layer's buffer or to fwrite. On the reading side the
 * field values all come through read, which compares the request with the bytes left, fetches them
 * and moves left_ and position_ together. The first failure clears ok_ and later requests are
 * refused, so a caller can decode a run of fields and check once at the end.
 */
#include "model/io/record_io.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "unicode/utils/file.h"

namespace {

static_assert(std::endian::native == std::endian::little ||
              std::endian::native == std::endian::big);
constexpr bool kLittleEndianHost = std::endian::native == std::endian::little;

template <typename T>
T FromLittleEndian(T value) {
    if constexpr (kLittleEndianHost) return value;
    T swapped = 0;
    // Takes the bytes from the low end and pushes each in from the right, which reverses them:
    // 0x1234 becomes 0x34, then 0x3412.
    for (size_t i = 0; i < sizeof(T); ++i) {
        swapped = static_cast<T>(swapped << 8);
        swapped = static_cast<T>(swapped | ((value >> (8 * i)) & 0xFF));
    }
    return swapped;
}

// Bytes the stream still holds: what its read buffer has not handed out yet
// plus what lies in the file beyond the stream's own position.
uint64_t StreamBytesLeft(FILE* stream) {
    uint64_t unread = 0;
    for (int32_t i = 0; i < g_fileBufferCount && i < 8; ++i) {
        const FileBufferEntry& entry = g_fileBuffers[i];
        if (entry.stream != stream || entry.mode != FILE_READ) continue;
        if (entry.filled > entry.position)
            unread = static_cast<uint64_t>(entry.filled - entry.position);
        break;
    }
    const int64_t size = File_GetSize(stream);
    const int64_t at = ftello(stream);
    // Without a usable size or position only the buffered bytes count, so the reader refuses early
    // rather than running past the end.
    if (size < 0 || at < 0 || at > size) return unread;
    return unread + static_cast<uint64_t>(size - at);
}

}  // namespace

void RecordWriter::u16(uint16_t value) {
    bytes_.push_back(static_cast<uint8_t>(value));
    bytes_.push_back(static_cast<uint8_t>(value >> 8));
}

void RecordWriter::u32(uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes_.push_back(static_cast<uint8_t>(value >> shift));
}

void RecordWriter::f32(float value) {
    u32(std::bit_cast<uint32_t>(value));
}

void RecordWriter::byteInWord(uint8_t value) {
    u8(value);
    zeros(3);
}

void RecordWriter::raw(const void* data, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    bytes_.insert(bytes_.end(), bytes, bytes + size);
}

bool RecordWriter::flushTo(FILE* stream) {
    // Pieces of 1 GiB keep each length within the int32_t that the file layer takes.
    constexpr size_t kPiece = 1u << 30;
    bool written = true;
    for (size_t done = 0; done < bytes_.size() && written;) {
        const size_t piece = std::min(kPiece, bytes_.size() - done);
        const uint8_t* from = bytes_.data() + done;
        // The address of g_noWriteBuffer means the stream has no buffer, and the same piece then
        // goes to fwrite. Null is success and another pointer is a failed flush.
        const void* result = File_WriteBytes(stream, from, static_cast<int32_t>(piece), false);
        if (result == &g_noWriteBuffer)
            written = fwrite(from, 1, piece, stream) == piece;
        else
            written = result == nullptr;
        done += piece;
    }
    // The bytes are dropped after a failed write too, so a caller that wants to retry must build
    // the record again.
    bytes_.clear();
    return written;
}

RecordReader::RecordReader(FILE* stream) : stream_(stream), left_(StreamBytesLeft(stream)) {}

RecordReader::RecordReader(const uint8_t* data, size_t size) : data_(data), left_(size) {}

bool RecordReader::readStream(void* destination, size_t n) {
    constexpr size_t kPiece = 1u << 30;
    auto* out = static_cast<uint8_t*>(destination);
    for (size_t done = 0; done < n;) {
        const size_t piece = std::min(kPiece, n - done);
        const void* result =
            File_ReadBytes(stream_, out + done, static_cast<int32_t>(piece), false);
        // A short read shows up only on the unbuffered path; the buffered one depends on read
        // having checked n against left_ first.
        if (result == &g_noReadBuffer && fread(out + done, 1, piece, stream_) != piece)
            return false;
        done += piece;
    }
    return true;
}

bool RecordReader::read(void* destination, size_t n) {
    if (!ok_ || n > left_) {
        // A zero-length request never touches the destination, which may then be null.
        if (n) std::memset(destination, 0, n);
        return fail();
    }
    if (n == 0) return true;
    if (data_) {
        std::memcpy(destination, data_ + position_, n);
    } else if (!readStream(destination, n)) {
        std::memset(destination, 0, n);
        return fail();
    }
    left_ -= n;
    position_ += n;
    return true;
}

bool RecordReader::skip(uint64_t n) {
    if (!ok_ || n > left_) return fail();
    if (data_) {
        left_ -= n;
        position_ += n;
        return true;
    }
    // A stream is skipped by reading into scratch, which keeps its buffer, left_ and position_ in
    // step. Skipping 10000 bytes takes pieces of 4096, 4096 and 1808.
    uint8_t scratch[4096];
    while (n > 0) {
        const size_t piece = static_cast<size_t>(std::min<uint64_t>(n, sizeof scratch));
        if (!read(scratch, piece)) return false;
        n -= piece;
    }
    return true;
}

uint8_t RecordReader::u8() {
    uint8_t value = 0;
    read(&value, 1);
    return value;
}

uint16_t RecordReader::u16() {
    uint16_t value = 0;
    read(&value, 2);
    return FromLittleEndian(value);
}

uint32_t RecordReader::u32() {
    uint32_t value = 0;
    read(&value, 4);
    return FromLittleEndian(value);
}

float RecordReader::f32() {
    return std::bit_cast<float>(u32());
}

uint8_t RecordReader::byteInWord() {
    const uint8_t value = u8();
    skip(3);
    return value;
}

bool RecordReader::u16s(uint16_t* values, size_t count) {
    // Dividing left_ instead of multiplying count keeps a huge count read from a damaged file from
    // overflowing past the check.
    if (count > left_ / 2) return fail();
    if (!read(values, count * 2)) return false;
    if constexpr (!kLittleEndianHost)
        for (size_t i = 0; i < count; ++i) values[i] = FromLittleEndian(values[i]);
    return true;
}

bool RecordReader::u32s(uint32_t* values, size_t count) {
    if (count > left_ / 4) return fail();
    if (!read(values, count * 4)) return false;
    if constexpr (!kLittleEndianHost)
        for (size_t i = 0; i < count; ++i) values[i] = FromLittleEndian(values[i]);
    return true;
}

bool RecordReader::f32s(float* values, size_t count) {
    static_assert(sizeof(float) == sizeof(uint32_t));
    return u32s(reinterpret_cast<uint32_t*>(values), count);
}
