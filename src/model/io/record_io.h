// Little-endian record fields of the model's files (project documents, undo
// files, the timbre database): a writer that builds a record in memory and a
// reader that never reads past the end of its data.
//
// The buffered reads of the file layer do not report a short file, so the
// reader counts the bytes left in the stream when it is made and refuses any
// read beyond them.  A refused or failed read latches: ok() turns false, every
// later read gives zeros, and the caller checks ok() where it must stop.
//
// Ownership: the reader and writer own nothing of the stream; the caller
// opens, buffers and closes it.  One thread at a time per stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "rhythm/notation_part_codec.h"

class RecordWriter {
public:
    void u8(uint8_t value) { bytes_.push_back(value); }
    void u16(uint16_t value);
    void u32(uint32_t value);
    void i32(int32_t value) { u32(static_cast<uint32_t>(value)); }
    void f32(float value);
    // A byte followed by three zero bytes.
    void byteInWord(uint8_t value);
    void zeros(size_t count) { bytes_.insert(bytes_.end(), count, 0); }
    void raw(const void* data, size_t size);

    std::vector<uint8_t>& bytes() { return bytes_; }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    size_t size() const { return bytes_.size(); }
    void clear() { bytes_.clear(); }

    // Writes the bytes to the stream through its buffer (or the C library
    // when it has none) and empties the writer.  False when a buffer flush or
    // the C library's write failed.
    bool flushTo(FILE* stream);

private:
    std::vector<uint8_t> bytes_;
};

class RecordReader {
public:
    // The rest of a stream from its current position (buffered or not).
    explicit RecordReader(FILE* stream);
    // Bytes in memory (not copied; they must outlive the reader).
    RecordReader(const uint8_t* data, size_t size);

    bool ok() const { return ok_; }
    // Marks the data as bad; false, for `return reader.fail();`.
    bool fail() {
        ok_ = false;
        return false;
    }
    uint64_t left() const { return left_; }
    // Bytes read so far.
    uint64_t position() const { return position_; }

    // Exactly n bytes, or false (destination zeroed) when fewer are left.
    bool read(void* destination, size_t n);
    bool skip(uint64_t n);
    uint8_t u8();
    uint16_t u16();
    uint32_t u32();
    int32_t i32() { return static_cast<int32_t>(u32()); }
    float f32();
    // A byte of a byte-in-word field (three bytes skipped).
    uint8_t byteInWord();
    // count values of the width into an array (little-endian in the data).
    bool u16s(uint16_t* values, size_t count);
    bool u32s(uint32_t* values, size_t count);
    bool f32s(float* values, size_t count);

private:
    bool readStream(void* destination, size_t n);

    FILE* stream_ = nullptr;
    const uint8_t* data_ = nullptr;
    uint64_t left_ = 0;
    uint64_t position_ = 0;
    bool ok_ = true;
};

// The notation-part codec's byte source over a record reader.
class RecordByteSource : public NotationByteSource {
public:
    explicit RecordByteSource(RecordReader& reader) : reader_(reader) {}
    bool read(void* destination, uint32_t n) override { return reader_.read(destination, n); }

private:
    RecordReader& reader_;
};
