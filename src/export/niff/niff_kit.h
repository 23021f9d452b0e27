// The file-backed NIFF storage: a big-endian RIFX form written through four
// callbacks over a C stream.  The form is built in memory and written once
// it is closed.  Lists, chunks and tags nest on a stack; a
// pending chunk or tag is finalised when the next one starts or a list ends,
// its size written back at its head and an odd size padded with one zero
// byte.  A short or failed write is reported on stderr ("RIFFIO:ERROR:")
// and remembered, so that the caller can refuse the file afterwards.
//
// Layout: every item is a 4-character identifier and a 32-bit size; a list
// or form then carries its 4-character type.  A tag is one byte of number,
// one byte of size, its data, and a pad byte after odd data.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "export/niff/niff_storage.h"

struct NiffStreamIo {
    void* context = nullptr;
    size_t (*read)(void* data, size_t size, void* context) = nullptr;
    size_t (*write)(const void* data, size_t size, void* context) = nullptr;
    bool (*seek)(int64_t position, void* context) = nullptr;
    int64_t (*tell)(void* context) = nullptr;
};

// The four callbacks over stream (fread, fwrite, fseek, ftell).
NiffStreamIo NiffStdioCallbacks(FILE* stream);

// One entry of the chunk length table: the length of the chunk's fixed
// fields, where its tags start, or -1 for a chunk that carries no tags.
struct NiffChunkLength {
    char id[4];
    int32_t length;
};

// Every chunk type the export writes.
const std::vector<NiffChunkLength>& DefaultNiffChunkLengths();
// The table's entry for id; false when id is not listed.
bool FindNiffChunkLength(const std::vector<NiffChunkLength>& table, const char id[4],
                         int32_t& length);

// Test hook: called for every write into any storage with the running
// count of writes (from 1); returning true makes that write fail as a short
// write does.
// Null: no hook.  Not for use outside tests.
using NiffWriteFaultHook = bool (*)(int64_t writeNumber);
void NiffKit_SetWriteFaultHook(NiffWriteFaultHook hook);

class NiffFileStorage : public NiffStorage {
public:
    explicit NiffFileStorage(const NiffStreamIo& io);

    bool listStart(const char identifier[4], const char type[4]) override;
    bool listEnd() override;
    bool chunkStart(const char identifier[4]) override;
    bool tagStart(uint8_t tag) override;
    bool writeByte(uint8_t value) override;
    bool writeShort(int16_t value) override;
    bool writeLong(int32_t value) override;
    bool writeRational(int16_t numerator, int16_t denominator) override;

    // Raw field bytes of the current chunk or tag.
    bool writeBytes(const void* data, size_t size);
    // Writes the table's entries into the current chunk.
    bool adoptChunkLengthTable(const std::vector<NiffChunkLength>& table);
    // The stream position, -1 when the tell callback fails.
    int64_t tell();
    // Where the innermost chunk's data starts, -1 outside a chunk.
    int64_t chunkDataStart() const;

    bool failed() const { return failed_; }
    size_t depth() const { return open_.size(); }

private:
    enum class Kind : uint8_t { kList, kChunk, kTag };
    struct OpenItem {
        Kind kind;
        int64_t sizeAt;  // where its size field lies
        int64_t dataAt;  // where its data starts
    };

    bool put(const void* data, size_t size, const char* what);
    // Writes the closed form through the write callback.
    bool flush();
    bool fail(const char* what);
    bool finalise(const OpenItem& item);
    // Closes a pending tag, then a pending chunk, down to the innermost list.
    bool finalisePending();
    bool inChunkOrTag() const;

    NiffStreamIo io_;
    std::vector<OpenItem> open_;
    bool failed_ = false;
    std::vector<uint8_t> buffer_;  // the form being written, sizes patched in place
    int64_t base_ = -1;            // stream position of buffer_[0]; -1 until asked
};
