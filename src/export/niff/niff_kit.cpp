/*
 * Serialises nested lists, chunks and tags into buffer_ and sends the bytes to a stream when the
 * outermost item closes. A start call appends an identifier with a zero size and pushes an
 * OpenItem; finalise later takes the distance from dataAt to the current end as the size and
 * patches it in. New bytes enter through put, while size patches go straight into buffer_. Failed
 * writes, positions and sizes set failed_; a nesting mistake is reported and returned as false
 * without setting it.
 */
#include "export/niff/niff_kit.h"

#include <algorithm>
#include <cstring>

namespace {

size_t NiffStdioRead(void* data, size_t size, void* context) {
    return std::fread(data, 1, size, static_cast<FILE*>(context));
}

// An element size of 1 makes fwrite return a byte count, which flush compares with the piece it
// asked for.
size_t NiffStdioWrite(const void* data, size_t size, void* context) {
    return std::fwrite(data, 1, size, static_cast<FILE*>(context));
}

bool NiffStdioSeek(int64_t position, void* context) {
    return std::fseek(static_cast<FILE*>(context), static_cast<long>(position), SEEK_SET) == 0;
}

// ftell gives -1 on failure, and NiffFileStorage::tell treats a negative result as no position.
int64_t NiffStdioTell(void* context) {
    return std::ftell(static_cast<FILE*>(context));
}

void NiffKitReport(const char* function, const char* text) {
    std::fprintf(stderr, "RIFFIO:ERROR: %s: %s\n", function, text);
}

void BigEndian32(uint8_t out[4], uint32_t value) {
    out[0] = static_cast<uint8_t>(value >> 24);
    out[1] = static_cast<uint8_t>(value >> 16);
    out[2] = static_cast<uint8_t>(value >> 8);
    out[3] = static_cast<uint8_t>(value);
}

const uint8_t kNiffPadByte = 0;

NiffWriteFaultHook g_niffWriteFaultHook = nullptr;
int64_t g_niffWriteCount = 0;

}  // namespace

void NiffKit_SetWriteFaultHook(NiffWriteFaultHook hook) {
    g_niffWriteFaultHook = hook;
    g_niffWriteCount = 0;
}

NiffStreamIo NiffStdioCallbacks(FILE* stream) {
    NiffStreamIo io;
    io.context = stream;
    io.read = NiffStdioRead;
    io.write = NiffStdioWrite;
    io.seek = NiffStdioSeek;
    io.tell = NiffStdioTell;
    return io;
}

// A length must equal the bytes the writer puts before the first tag: note has 6, from two single
// bytes and a rational of two shorts (1 + 1 + 4). Change both together, or a reader using the
// table looks for tags in the wrong place.
const std::vector<NiffChunkLength>& DefaultNiffChunkLengths() {
    static const std::vector<NiffChunkLength> table = {
        // set-up section
        {{'c', 'l', 't', ' '}, -1},
        {{'n', 'n', 'f', 'o'}, -1},
        {{'p', 'a', 'r', 't'}, 14},
        {{'s', 't', 'b', 'l'}, -1},
        // data section headers: tags only
        {{'p', 'g', 'h', 'd'}, 0},
        {{'s', 'y', 'h', 'd'}, 0},
        {{'s', 't', 'h', 'd'}, 0},
        // symbols
        {{'t', 'm', 's', 'l'}, 5},
        {{'b', 'a', 'r', 'l'}, 4},
        {{'r', 'e', 'p', 't'}, 3},
        {{'c', 'l', 'e', 'f'}, 3},
        {{'k', 'e', 'y', 's'}, 1},
        {{'t', 'i', 'm', 'e'}, 2},
        {{'s', 't', 'e', 'm'}, 0},
        {{'a', 'r', 't', 'c'}, 2},
        {{'n', 'o', 't', 'e'}, 6},
        {{'g', 't', 't', 'b'}, 2},
        {{'a', 'c', 'd', 'l'}, 1},
        {{'a', 'u', 'g', 'd'}, 0},
        {{'r', 'e', 's', 't'}, 6},
        // texts and spanning symbols
        {{'t', 'e', 'x', 't'}, 4},
        {{'d', 'y', 'n', 'm'}, 1},
        {{'l', 'y', 'r', 'c'}, 5},
        {{'c', 'h', 'r', 'd'}, 4},
        {{'g', 't', 'g', 'r'}, 6},
        {{'b', 'e', 'a', 'm'}, 2},
        {{'t', 'u', 'p', 'l'}, 0},
        {{'s', 'l', 'u', 'r'}, 0},
        {{'h', 'r', 'p', 'n'}, 1},
        {{'t', 'i', 'e', ' '}, 0},
    };
    return table;
}

// Compares exactly four bytes because id has no terminator; length keeps its old value when
// nothing matches.
bool FindNiffChunkLength(const std::vector<NiffChunkLength>& table, const char id[4],
                         int32_t& length) {
    for (const NiffChunkLength& entry : table) {
        if (std::memcmp(entry.id, id, 4) == 0) {
            length = entry.length;
            return true;
        }
    }
    return false;
}

NiffFileStorage::NiffFileStorage(const NiffStreamIo& io) : io_(io) {}

bool NiffFileStorage::fail(const char* what) {
    failed_ = true;
    NiffKitReport(what, "Failed to write");
    return false;
}

bool NiffFileStorage::put(const void* data, size_t size, const char* what) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    buffer_.insert(buffer_.end(), bytes, bytes + size);
    // An injected fault keeps the bytes, so that the nesting stays intact
    // and only this call fails, as a full disk fails one write.
    if (g_niffWriteFaultHook != nullptr && g_niffWriteFaultHook(++g_niffWriteCount))
        return fail(what);
    return true;
}

bool NiffFileStorage::flush() {
    // Whole form at once: writing each size back through the stream would
    // cost a seek and a flush per chunk.
    size_t done = 0;
    while (done < buffer_.size()) {
        // At most 65536 bytes go out per call: a form of 150000 bytes takes pieces of 65536, 65536
        // and 18928.
        const size_t piece = std::min<size_t>(buffer_.size() - done, 1 << 16);
        if (io_.write == nullptr || io_.write(buffer_.data() + done, piece, io_.context) != piece) {
            buffer_.clear();
            return fail("RIFFIOWrite");
        }
        done += piece;
    }
    // Moves the base past the written form, so that positions stay right once buffer_ is empty.
    base_ += static_cast<int64_t>(buffer_.size());
    buffer_.clear();
    return true;
}

// Asks the stream once and then adds the buffered bytes, since the stream itself does not move
// until flush. listStart calls this before its first put, which fixes base_ as the position of the
// form's first byte.
int64_t NiffFileStorage::tell() {
    if (base_ < 0) base_ = io_.tell != nullptr ? io_.tell(io_.context) : -1;
    return base_ < 0 ? -1 : base_ + static_cast<int64_t>(buffer_.size());
}

int64_t NiffFileStorage::chunkDataStart() const {
    for (auto it = open_.rbegin(); it != open_.rend(); ++it) {
        if (it->kind == Kind::kChunk) return it->dataAt;
    }
    return -1;
}

bool NiffFileStorage::inChunkOrTag() const {
    return !open_.empty() && open_.back().kind != Kind::kList;
}

// Expects item to be popped already and everything inside it closed, because the size runs to the
// end of the buffer.
bool NiffFileStorage::finalise(const OpenItem& item) {
    const int64_t end = tell();
    if (end < 0) return fail("RIFFIOChunkFinalize");
    const int64_t size = end - item.dataAt;
    if (item.kind == Kind::kTag) {
        // A tag's size is one byte: more data cannot be told to a reader.
        if (size > 255) {
            failed_ = true;
            NiffKitReport("NIFFIOTagFinalize", "Tag data too long");
            return false;
        }
    } else if (size > INT32_MAX) {
        return fail("RIFFIOChunkFinalize");
    }
    // Recorded positions count from the start of the stream, so subtracting base_ gives the index
    // in buffer_.
    const int64_t at = item.sizeAt - base_;
    const int64_t width = item.kind == Kind::kTag ? 1 : 4;
    if (at < 0 || at + width > static_cast<int64_t>(buffer_.size()))
        return fail("RIFFIOChunkFinalize");
    if (item.kind == Kind::kTag) {
        buffer_[static_cast<size_t>(at)] = static_cast<uint8_t>(size);
    } else {
        BigEndian32(&buffer_[static_cast<size_t>(at)], static_cast<uint32_t>(size));
    }
    // The pad follows the data and is not counted in this item's size, yet it counts in the
    // enclosing item's. A keys chunk with one data byte has size 1 and takes 8 + 1 + 1 = 10 bytes.
    if ((size & 1) != 0) return put(&kNiffPadByte, 1, "RIFFIOChunkFinalize");
    return true;
}

bool NiffFileStorage::finalisePending() {
    bool ok = true;
    // Closing from the inside out lets a tag's pad byte count in its chunk's size. A failure does
    // not stop the loop, so the stack still comes down to the list.
    while (inChunkOrTag()) {
        const OpenItem item = open_.back();
        open_.pop_back();
        if (!finalise(item)) ok = false;
    }
    return ok;
}

bool NiffFileStorage::listStart(const char identifier[4], const char type[4]) {
    const bool form = std::memcmp(identifier, "RIFX", 4) == 0;
    if (!form && std::memcmp(identifier, "LIST", 4) != 0) {
        NiffKitReport("NIFFIOStorageListStart", "Not a form or list identifier");
        return false;
    }
    // True for either mistake: a form inside an open item, or a list with nothing open.
    if (form != open_.empty()) {
        NiffKitReport("NIFFIOStorageListStart", "A form must be outermost and alone");
        return false;
    }
    const bool closed = finalisePending();
    // The size field lies 4 bytes after this position and the measured data starts 8 bytes after
    // it. The type therefore counts in the size: a list without content has size 4.
    const int64_t at = tell();
    if (at < 0) return fail("NIFFIOStorageListStart");
    const uint8_t zero[4] = {};
    const bool ok = put(identifier, 4, "NIFFIOStorageListStart") &&
                    put(zero, 4, "NIFFIOStorageListStart") && put(type, 4, "NIFFIOStorageListStart");
    // Kept open even after a failed write, so that the calls that follow
    // still meet the nesting they expect: one failure, one report.
    open_.push_back(OpenItem{Kind::kList, at + 4, at + 8});
    return ok && closed;
}

bool NiffFileStorage::listEnd() {
    bool ok = finalisePending();
    if (open_.empty()) {
        NiffKitReport("NIFFIOStorageListEnd", "No list is open");
        return false;
    }
    const OpenItem item = open_.back();
    open_.pop_back();
    // finalise stands before ok so that the size is patched even after an earlier failure; the
    // flush below is ordered the same way.
    ok = finalise(item) && ok;
    if (open_.empty()) ok = flush() && ok;
    return ok;
}

bool NiffFileStorage::chunkStart(const char identifier[4]) {
    const bool closed = finalisePending();
    if (open_.empty()) {
        NiffKitReport("NIFFIOStorageChunkStart", "No list is open");
        return false;
    }
    const int64_t at = tell();
    if (at < 0) return fail("NIFFIOStorageChunkStart");
    const uint8_t zero[4] = {};
    const bool ok =
        put(identifier, 4, "NIFFIOStorageChunkStart") && put(zero, 4, "NIFFIOStorageChunkStart");
    open_.push_back(OpenItem{Kind::kChunk, at + 4, at + 8});
    return ok && closed;
}

// Closes a previous tag but leaves its chunk open, unlike chunkStart, so several tags can follow
// one chunk's fixed fields.
bool NiffFileStorage::tagStart(uint8_t tag) {
    bool closed = true;
    if (!open_.empty() && open_.back().kind == Kind::kTag) {
        const OpenItem item = open_.back();
        open_.pop_back();
        closed = finalise(item);
    }
    if (open_.empty() || open_.back().kind != Kind::kChunk) {
        NiffKitReport("NIFFIOStorageTagStart", "No chunk is open");
        return false;
    }
    const int64_t at = tell();
    if (at < 0) return fail("NIFFIOStorageTagStart");
    const uint8_t head[2] = {tag, 0};
    const bool ok = put(head, 2, "NIFFIOStorageTagStart");
    open_.push_back(OpenItem{Kind::kTag, at + 1, at + 2});
    return ok && closed;
}

bool NiffFileStorage::writeBytes(const void* data, size_t size) {
    if (!inChunkOrTag()) {
        NiffKitReport("NIFFIOWrite", "No chunk is open");
        return false;
    }
    return put(data, size, "NIFFIOWrite");
}

bool NiffFileStorage::writeByte(uint8_t value) {
    return writeBytes(&value, 1);
}

bool NiffFileStorage::writeShort(int16_t value) {
    // The unsigned copy keeps the two's complement bits: -1 is written as FF FF.
    const uint16_t bits = static_cast<uint16_t>(value);
    const uint8_t bytes[2] = {static_cast<uint8_t>(bits >> 8), static_cast<uint8_t>(bits)};
    return writeBytes(bytes, 2);
}

bool NiffFileStorage::writeLong(int32_t value) {
    uint8_t bytes[4];
    BigEndian32(bytes, static_cast<uint32_t>(value));
    return writeBytes(bytes, 4);
}

bool NiffFileStorage::writeRational(int16_t numerator, int16_t denominator) {
    return writeShort(numerator) && writeShort(denominator);
}

// An entry takes 8 bytes, identifier then length: part is followed by 00 00 00 0E for its 14.
// Stops at the first failed write.
bool NiffFileStorage::adoptChunkLengthTable(const std::vector<NiffChunkLength>& table) {
    for (const NiffChunkLength& entry : table) {
        if (!writeBytes(entry.id, 4) || !writeLong(entry.length)) return false;
    }
    return true;
}
