// Buffered binary files: the buffer table, byte and typed transfers, texts.
#include "unicode/utils/file.h"

#include <cstring>
#include <new>

#include "platform/win32.h"
#include "unicode/utils/message.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"

// The error block and the buffer table: process-wide, unlocked; callers
// serialise whole file operations (see file.h).
ErrorBlock g_errorBlock;
// The first g_fileBufferCount entries are in use, without gaps; File_Close moves later entries
// down to keep it so.
FileBufferEntry g_fileBuffers[8];
int32_t g_fileBufferCount = 0;
// Only the addresses of these two markers matter. File_ReadBytes and File_WriteBytes return them
// when the stream has no buffer for that direction, which tells the caller that nothing was
// transferred and that it may use the C stream directly.
const int32_t g_noReadBuffer = 0;
const int32_t g_noWriteBuffer = 0;

namespace {

constexpr int kMaxBuffers = 8;

// Gives a non-null result that means "no buffer for this" rather than a failure with a text;
// success is null throughout.
ErrorBlock* ClearedBlock() {
    g_errorBlock.number = 0;
    return &g_errorBlock;
}

// The text goes into the one shared block, so a caller must use the message before the next
// failure overwrites it.
ErrorBlock* FailWith(UINT id) {
    g_errorBlock.number = 0;
    LoadLibraryText(id, g_errorBlock.message, 252);
    return &g_errorBlock;
}

// The pointer leads into the table itself and goes stale when File_Close shifts the entries, so it
// must not be kept across a close.
FileBufferEntry* FindEntry(FILE* stream, int32_t mode) {
    if (!stream) return nullptr;
    for (int i = 0; i < g_fileBufferCount; ++i)
        if (g_fileBuffers[i].stream == stream && g_fileBuffers[i].mode == mode)
            return &g_fileBuffers[i];
    return nullptr;
}

// Ignores the mode, unlike FindEntry. File_AttachBuffer relies on this to give a stream one buffer
// at most, for reading or for writing.
int FindIndex(FILE* stream) {
    for (int i = 0; i < g_fileBufferCount; ++i)
        if (g_fileBuffers[i].stream == stream) return i;
    return -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Opening, buffering, closing

FILE* File_Open(const WCHAR* path, int reason, bool showError) {
    // An unknown reason leaves the mode null and is then treated like a file that could not be
    // opened, including the message.
    const WCHAR* mode = nullptr;
    switch (reason) {
        case FILE_READ:
            mode = u"rb";
            break;
        case FILE_WRITE:
            mode = u"wb";
            break;
        case FILE_APPEND:
            mode = u"ab+";
            break;
        case FILE_UPDATE:
            mode = u"rb+";
            break;
        default:
            break;
    }
    FILE* stream = (mode && path) ? UniFOpen(path, mode) : nullptr;
    if (!stream && showError) {
        WCHAR prefix[64];
        LoadLibraryText(IDS_FILE_CANNOT_OPEN, prefix, 64);
        WCHAR text[512];
        // When formatting fails the buffer's content is not relied on; an empty text is shown
        // instead.
        if (FormatText(text, 512, u"%s%s", prefix, path ? path : u"") < 0) text[0] = 0;
        ShowError(text);
    }
    return stream;
}

bool File_AttachBuffer(FILE* stream, int32_t size, int32_t mode) {
    if (!stream || size <= 0 || (mode != FILE_READ && mode != FILE_WRITE)) return false;
    if (g_fileBufferCount >= kMaxBuffers || FindIndex(stream) >= 0) return false;
    uint8_t* buffer = new (std::nothrow) uint8_t[static_cast<size_t>(size)];
    if (!buffer) return false;
    // The table owns the memory from here until File_Close. For a write buffer, filled holds the
    // capacity; for a read buffer it is first the amount to request and, after the refill, the
    // number of valid bytes.
    g_fileBuffers[g_fileBufferCount++] = FileBufferEntry{buffer, size, 0, stream, mode};
    if (mode == FILE_READ) File_Refill(stream);
    return true;
}

// Flushes while the table entry still exists, then frees the entry, then closes the stream. The
// entry is released even when the flush failed, so the slot can be used again. Null means that
// nothing failed.
ErrorBlock* File_Close(FILE* stream) {
    g_errorBlock.number = 0;
    if (!stream) return FailWith(IDS_FILE_NOT_CLOSED);
    // A final flush that fails loses data: report it rather than success.
    ErrorBlock* flushed = FindEntry(stream, FILE_WRITE) ? File_Flush(stream) : nullptr;
    const int index = FindIndex(stream);
    if (index >= 0) {
        delete[] g_fileBuffers[index].buffer;
        // Closing the gap keeps the used entries contiguous, which both searches depend on. With
        // three entries and index 0, entries 1 and 2 move to 0 and 1, and slot 2 is cleared so
        // that no second pointer to a live buffer remains.
        for (int i = index; i + 1 < g_fileBufferCount; ++i) g_fileBuffers[i] = g_fileBuffers[i + 1];
        --g_fileBufferCount;
        g_fileBuffers[g_fileBufferCount] = FileBufferEntry{};
    }
    // A failing fclose replaces the text of a failed flush, as both use the same block.
    if (fclose(stream) != 0) return FailWith(IDS_FILE_NOT_CLOSED);
    return flushed;
}

// Hands the buffered bytes to the C stream, which may hold them in its own buffer for a while. The
// position goes back to 0 only after a complete write; after a failure it stays, so the buffer
// still counts as occupied.
ErrorBlock* File_Flush(FILE* stream) {
    FileBufferEntry* entry = FindEntry(stream, FILE_WRITE);
    if (!entry) return ClearedBlock();
    g_errorBlock.number = 0;
    const size_t wanted = static_cast<size_t>(entry->position);
    if (wanted > 0 && fwrite(entry->buffer, 1, wanted, stream) != wanted)
        return FailWith(IDS_FILE_NOT_STORED);
    entry->position = 0;
    return nullptr;
}

// Must be called only when the buffer is used up, because unread bytes are overwritten. With 100
// bytes left in the file, a 4096-byte buffer ends up with filled at 100; the next refill finds
// nothing and leaves 0, which the readers take as the end of the data.
ErrorBlock* File_Refill(FILE* stream) {
    FileBufferEntry* entry = FindEntry(stream, FILE_READ);
    if (!entry) return ClearedBlock();
    g_errorBlock.number = 0;
    entry->filled =
        static_cast<int32_t>(fread(entry->buffer, 1, static_cast<size_t>(entry->filled), stream));
    entry->position = 0;
    return nullptr;
}

int File_AtEnd(FILE* stream) {
    const FileBufferEntry* entry = FindEntry(stream, FILE_READ);
    if (entry && entry->position < entry->filled) return 0;
    // feof turns true only after a read has run into the end. A file of 8192 bytes read through a
    // 4096-byte buffer therefore does not report its end after the last byte, but after one more
    // refill was tried. A null stream counts as ended.
    return stream ? feof(stream) : 1;
}

// ---------------------------------------------------------------------------
// Bytes

const void* File_ReadBytes(FILE* stream, void* destination, int32_t n, bool reverse) {
    // Null means that the buffer was used, not that all n bytes arrived: at the end of the data
    // the rest of the destination is left alone. A caller that needs defined contents must fill it
    // beforehand, as ReadFileOrder does.
    FileBufferEntry* entry = FindEntry(stream, FILE_READ);
    if (!entry) return &g_noReadBuffer;
    uint8_t* out = static_cast<uint8_t*>(destination);
    int32_t done = 0;
    while (done < n) {
        int32_t count = entry->filled - entry->position;
        if (count > n - done) count = n - done;
        const uint8_t* from = entry->buffer + entry->position;
        if (reverse) {
            // The index counts from the far end over the whole request, so a value split by a
            // refill still comes out reversed. With n at 4 and 3 bytes in the buffer, they go to
            // out[3], out[2] and out[1], and the first byte after the refill goes to out[0].
            for (int32_t k = 0; k < count; ++k) out[n - 1 - (done + k)] = from[k];
        } else if (count > 0) {
            std::memcpy(out + done, from, static_cast<size_t>(count));
        }
        entry->position += count;
        done += count;
        if (done >= n) break;
        File_Refill(stream);
        if (entry->filled <= 0) break;  // end of the data: the rest stays as it was
    }
    return nullptr;
}

const void* File_WriteBytes(FILE* stream, const void* source, int32_t n, bool reverse) {
    FileBufferEntry* entry = FindEntry(stream, FILE_WRITE);
    if (!entry) return &g_noWriteBuffer;
    const uint8_t* in = static_cast<const uint8_t*>(source);
    int32_t done = 0;
    while (done < n) {
        const int32_t remaining = n - done;
        // Data that does not fit in the free space flushes first instead of being split. With 16
        // bytes of capacity and 6 in use, writing 12 flushes the 6 and then stores 12. A write of
        // 40 goes in pieces of 16, 16 and 8. An empty buffer is not flushed, and its free space
        // guarantees progress.
        if (entry->position != 0 && entry->filled - entry->position < remaining) {
            // The write ends on a failed flush: repeating it would store the
            // same buffered bytes twice.
            if (ErrorBlock* failed = File_Flush(stream)) return failed;
        }
        int32_t count = entry->filled - entry->position;
        if (count > remaining) count = remaining;
        uint8_t* to = entry->buffer + entry->position;
        if (reverse) {
            // Takes the source from its end backwards, counting done so that the order holds
            // across several pieces.
            for (int32_t k = 0; k < count; ++k) to[k] = in[n - 1 - (done + k)];
        } else {
            std::memcpy(to, in + done, static_cast<size_t>(count));
        }
        entry->position += count;
        done += count;
    }
    return nullptr;
}

// Gives 0 to 255 or EOF, with or without a buffer, so callers need not know which kind of stream
// they have.
int File_GetByte(FILE* stream) {
    FileBufferEntry* entry = FindEntry(stream, FILE_READ);
    if (!entry) return stream ? fgetc(stream) : EOF;
    if (entry->position >= entry->filled) {
        File_Refill(stream);
        if (entry->filled <= 0) return EOF;
    }
    return entry->buffer[entry->position++];
}

int File_PutByte(FILE* stream, int byte) {
    FileBufferEntry* entry = FindEntry(stream, FILE_WRITE);
    if (!entry) return stream ? fputc(byte, stream) : EOF;
    // The entry is known to exist here, so a non-null result from File_Flush can only be a failed
    // write. The new byte is then not stored.
    if (entry->position >= entry->filled && File_Flush(stream)) return EOF;
    entry->buffer[entry->position++] = static_cast<uint8_t>(byte);
    return byte & 0xFF;
}

int32_t File_ReadBlock(FILE* stream, void* destination, int32_t n) {
    if (n <= 0) return 0;
    if (File_ReadBytes(stream, destination, n, false) == nullptr) return 0;
    // Without a buffer the result is the number of missing bytes: asking for 100 and getting 60
    // gives 40. A buffered transfer gives 0.
    return n - static_cast<int32_t>(fread(destination, 1, static_cast<size_t>(n), stream));
}

ErrorBlock* File_WriteBlock(FILE* stream, const void* source, int32_t n) {
    if (n <= 0) return nullptr;
    const void* result = File_WriteBytes(stream, source, n, false);
    if (result == nullptr) return nullptr;
    // Comparing addresses separates a failed flush from the no-buffer marker. Only the marker
    // leads on to fwrite; after a failed flush, writing directly would put these bytes ahead of
    // the ones still buffered.
    if (result == &g_errorBlock) return &g_errorBlock;
    if (fwrite(source, 1, static_cast<size_t>(n), stream) == static_cast<size_t>(n)) return nullptr;
    return ClearedBlock();
}

int File_Copy(FILE* destination, FILE* source, int64_t n) {
    constexpr int32_t kPiece = 0x100000;
    // A negative n stands for the size of the whole source file; if that cannot be found the copy
    // gives 0.
    if (n < 0) n = File_GetSize(source);
    if (n < 0) return 0;
    uint8_t* work = new (std::nothrow) uint8_t[kPiece];
    if (!work) return 0;
    int ok = 1;
    while (n > 0 && ok) {
        // Limiting the piece before the cast keeps a 64-bit length within int32_t. For 2500000
        // bytes the pieces are 1048576, 1048576 and 402848.
        const int32_t piece = n > kPiece ? kPiece : static_cast<int32_t>(n);
        // The fread runs only when the source has no read buffer, because File_ReadBytes then
        // returns its marker.
        if (File_ReadBytes(source, work, piece, false) != nullptr &&
            fread(work, 1, static_cast<size_t>(piece), source) != static_cast<size_t>(piece))
            ok = 0;
        if (ok) {
            const void* written = File_WriteBytes(destination, work, piece, false);
            if (written == &g_errorBlock)
                ok = 0;
            else if (written != nullptr && fwrite(work, 1, static_cast<size_t>(piece),
                                                  destination) != static_cast<size_t>(piece))
                ok = 0;
        }
        n -= piece;
    }
    delete[] work;
    return ok;
}

// ---------------------------------------------------------------------------
// Typed values.  Bytes are gathered in file order and composed explicitly, so
// the result does not depend on the host's byte order.

namespace {

// Reads width bytes in file order; missing bytes (end of the data) read as 0.
void ReadFileOrder(FILE* stream, uint8_t* bytes, int width) {
    // Cleared first because a buffered read that meets the end of the data leaves the remaining
    // bytes as they were.
    std::memset(bytes, 0, static_cast<size_t>(width));
    if (File_ReadBytes(stream, bytes, width, false) == nullptr) return;
    for (int i = 0; i < width; ++i) {
        const int c = fgetc(stream);
        bytes[i] = c == EOF ? 0 : static_cast<uint8_t>(c);
    }
}

// Starts with the last byte, as it is the most significant: 34 12 gives 0x1234. Widths up to 4 fit
// the result.
uint32_t LittleEndian(const uint8_t* bytes, int width) {
    uint32_t value = 0;
    for (int i = width - 1; i >= 0; --i) value = (value << 8) | bytes[i];
    return value;
}

uint32_t BigEndian(const uint8_t* bytes, int width) {
    uint32_t value = 0;
    for (int i = 0; i < width; ++i) value = (value << 8) | bytes[i];
    return value;
}

void PutBytesDirect(FILE* stream, const uint8_t* bytes, int width) {
    for (int i = 0; i < width; ++i) fputc(bytes[i], stream);
}

// One transfer through the buffer, or fputc byte by byte without one.
void WriteFileOrder(FILE* stream, const uint8_t* bytes, int width) {
    // Only the missing buffer leads to direct output. After a failed flush it would put these
    // bytes in front of those still waiting.
    if (File_WriteBytes(stream, bytes, width, false) == &g_noWriteBuffer)
        PutBytesDirect(stream, bytes, width);
}

// The lowest byte comes first: 0x12345678 with width 4 becomes 78 56 34 12, and SplitBig gives 12
// 34 56 78.
void SplitLittle(uint32_t value, uint8_t* bytes, int width) {
    for (int i = 0; i < width; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * i));
}

void SplitBig(uint32_t value, uint8_t* bytes, int width) {
    for (int i = 0; i < width; ++i) bytes[i] = static_cast<uint8_t>(value >> (8 * (width - 1 - i)));
}

}  // namespace

// The value is zero-extended, so bytes FF FF give 65535 and not -1; a caller that wants a signed
// number must convert it.
uint32_t File_ReadInt16LE(FILE* stream) {
    uint8_t bytes[2];
    ReadFileOrder(stream, bytes, 2);
    return LittleEndian(bytes, 2);
}

uint32_t File_ReadInt16BE(FILE* stream) {
    uint8_t bytes[2];
    ReadFileOrder(stream, bytes, 2);
    return BigEndian(bytes, 2);
}

// Three bytes 01 02 03 give 0x010203; the top byte of the result is 0.
uint32_t File_ReadInt24BE(FILE* stream) {
    uint8_t bytes[3];
    ReadFileOrder(stream, bytes, 3);
    return BigEndian(bytes, 3);
}

// The cast makes the full 32 bits signed: four FF bytes give -1.
int32_t File_ReadInt32LE(FILE* stream) {
    uint8_t bytes[4];
    ReadFileOrder(stream, bytes, 4);
    return static_cast<int32_t>(LittleEndian(bytes, 4));
}

int32_t File_ReadInt32BE(FILE* stream) {
    uint8_t bytes[4];
    ReadFileOrder(stream, bytes, 4);
    return static_cast<int32_t>(BigEndian(bytes, 4));
}

float File_ReadFloat(FILE* stream) {
    const uint32_t bits = static_cast<uint32_t>(File_ReadInt32LE(stream));
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Bits above the low 16 are dropped: 0x12345 is stored as 23 45.
void File_WriteInt16BE(FILE* stream, uint32_t value) {
    File_PutByte(stream, static_cast<int>((value >> 8) & 0xFF));
    File_PutByte(stream, static_cast<int>(value & 0xFF));
}

void File_WriteInt24BE(FILE* stream, uint32_t value) {
    File_PutByte(stream, static_cast<int>((value >> 16) & 0xFF));
    File_PutByte(stream, static_cast<int>((value >> 8) & 0xFF));
    File_PutByte(stream, static_cast<int>(value & 0xFF));
}

// The 0 is fixed and says nothing about whether the bytes were stored.
int File_WriteInt32LE(FILE* stream, int32_t value) {
    uint8_t bytes[4];
    SplitLittle(static_cast<uint32_t>(value), bytes, 4);
    WriteFileOrder(stream, bytes, 4);
    return 0;
}

int File_WriteInt32BE(FILE* stream, int32_t value) {
    uint8_t bytes[4];
    SplitBig(static_cast<uint32_t>(value), bytes, 4);
    WriteFileOrder(stream, bytes, 4);
    return 0;
}

// Goes past the buffer table. On a stream with a write buffer, File_Flush must come first, or the
// value lands in front of the bytes still buffered.
void File_PutInt32LE(FILE* stream, int32_t value) {
    uint8_t bytes[4];
    SplitLittle(static_cast<uint32_t>(value), bytes, 4);
    PutBytesDirect(stream, bytes, 4);
}

void File_PutInt32BE(FILE* stream, int32_t value) {
    uint8_t bytes[4];
    SplitBig(static_cast<uint32_t>(value), bytes, 4);
    PutBytesDirect(stream, bytes, 4);
}

// ---------------------------------------------------------------------------
// Texts.  Buffered and unbuffered streams read the same way (File_GetByte
// picks the buffer or fgetc), so a text always consumes the same bytes: up to
// and including its terminator, whatever the capacity.

namespace {

bool IsBuffered(FILE* stream) {
    return FindEntry(stream, FILE_READ) != nullptr;
}

void ReadNarrowZ(FILE* stream, char* destination, int32_t capacity) {
    int32_t stored = 0;
    for (;;) {
        const int c = File_GetByte(stream);
        if (c == EOF || c == 0) break;
        // Characters that do not fit are read and dropped, so the stream ends up behind the
        // terminator. With capacity 4, "abcdef" is stored as "abc" plus the closing zero.
        if (stored < capacity - 1) destination[stored++] = static_cast<char>(c);
    }
    if (capacity > 0) destination[stored] = 0;
}

// One 16-bit little-endian unit; false at the end of the data.
bool ReadUnit(FILE* stream, WCHAR* unit) {
    // The low byte comes first: 41 00 gives 0x0041. A single byte left over at the end of the data
    // is consumed but yields no unit.
    const int low = File_GetByte(stream);
    if (low == EOF) return false;
    const int high = File_GetByte(stream);
    if (high == EOF) return false;
    *unit = static_cast<WCHAR>(low | (high << 8));
    return true;
}

void ReadWide(FILE* stream, WCHAR* destination, int32_t capacity, WCHAR terminator) {
    int32_t stored = 0;
    WCHAR unit = 0;
    // Tells a terminator that was found from data that simply ran out, as only the former can have
    // a line feed to consume after it.
    bool ended = false;
    while (ReadUnit(stream, &unit)) {
        if (unit == terminator) {
            ended = true;
            break;
        }
        // Capacity counts 16-bit units, with one kept for the closing zero; the rest of a long
        // text is consumed without being stored.
        if (stored < capacity - 1) destination[stored++] = unit;
    }
    if (ended && terminator == 13) ReadUnit(stream, &unit);  // the LF of CR LF
    if (capacity > 0) destination[stored] = 0;
}

void WriteUnit(FILE* stream, WCHAR unit) {
    File_PutByte(stream, unit & 0xFF);
    File_PutByte(stream, (unit >> 8) & 0xFF);
}

}  // namespace

ErrorBlock* File_ReadStringZ(FILE* stream, char* destination, int32_t capacity) {
    // Without a read buffer nothing is consumed: the text becomes empty and the result is
    // non-null. File_ReadString reads such a stream through fgetc instead.
    if (!IsBuffered(stream)) {
        if (destination && capacity > 0) destination[0] = 0;
        return ClearedBlock();
    }
    ReadNarrowZ(stream, destination, capacity);
    return nullptr;
}

void File_ReadString(FILE* stream, char* destination, int32_t capacity) {
    if (!destination || capacity <= 0) return;
    destination[0] = 0;
    ReadNarrowZ(stream, destination, capacity);
}

ErrorBlock* File_ReadWideUntil(FILE* stream, WCHAR* destination, int32_t capacity,
                               WCHAR terminator) {
    if (!IsBuffered(stream)) {
        if (destination && capacity > 0) destination[0] = 0;
        return ClearedBlock();
    }
    ReadWide(stream, destination, capacity, terminator);
    return nullptr;
}

void File_ReadWideStringZ(FILE* stream, WCHAR* destination, int32_t capacity) {
    // Returns before reading anything, so a missing destination leaves the stream where it was;
    // the text is not skipped.
    if (!destination || capacity <= 0) return;
    ReadWide(stream, destination, capacity, 0);
}

void File_ReadWideLine(FILE* stream, WCHAR* destination, int32_t capacity) {
    if (!destination || capacity <= 0) return;
    ReadWide(stream, destination, capacity, 13);
}

void File_WriteWideStringZ(FILE* stream, const WCHAR* text) {
    // A null text is written like an empty one: just the terminator, two zero bytes.
    for (const WCHAR* p = text; p && *p; ++p) WriteUnit(stream, *p);
    WriteUnit(stream, 0);
}

void File_WriteWideLine(FILE* stream, const WCHAR* text) {
    for (const WCHAR* p = text; p && *p; ++p) WriteUnit(stream, *p);
    // Ends the line with CR and LF as 16-bit units, the pair that File_ReadWideLine consumes.
    WriteUnit(stream, 13);
    WriteUnit(stream, 10);
}

// ---------------------------------------------------------------------------
// Whole files and the disk

ErrorBlock* File_Load(const WCHAR* path, void* memory, int64_t capacity) {
    g_errorBlock.number = 0;
    FILE* stream = path ? UniFOpen(path, u"rb") : nullptr;
    if (!stream) return FailWith(IDS_FILE_NOT_OPENED);
    if (fseeko(stream, 0, SEEK_END) != 0) {
        fclose(stream);
        return FailWith(IDS_FILE_NOT_LOADED);
    }
    const int64_t size = ftello(stream);
    // The size is checked before it is used, as ftello answers -1 on failure; the rewind must
    // succeed too, or the read would start at the end.
    if (size < 0 || fseeko(stream, 0, SEEK_SET) != 0) {
        fclose(stream);
        return FailWith(IDS_FILE_NOT_LOADED);
    }
    // A file that grew since the caller measured it must not overrun memory.
    if (size > capacity || (size > 0 && !memory)) {
        fclose(stream);
        return FailWith(IDS_FILE_LOADED_BADLY);
    }
    const size_t read = size > 0 ? fread(memory, 1, static_cast<size_t>(size), stream) : 0;
    fclose(stream);
    // A short read is a failure even though the memory already holds part of the file.
    if (static_cast<int64_t>(read) < size) return FailWith(IDS_FILE_LOADED_BADLY);
    return nullptr;
}

int64_t File_GetSize(FILE* stream) {
    if (!stream) return -1;
    // The old position is remembered and restored, so measuring does not disturb a transfer. Bytes
    // still waiting in a write buffer of the table are not part of the size.
    const int64_t old = ftello(stream);
    if (fseeko(stream, 0, SEEK_END) != 0) return -1;
    const int64_t size = ftello(stream);
    fseeko(stream, old < 0 ? 0 : old, SEEK_SET);
    return size;
}

// Moves the C stream only; a table buffer keeps its bytes and position. A write buffer needs
// File_Flush beforehand, or its bytes are stored at the new offset.
ErrorBlock* File_Seek(FILE* stream, int64_t offset) {
    g_errorBlock.number = 0;
    if (!stream || fseeko(stream, offset, SEEK_SET) != 0) return FailWith(IDS_FILE_NOT_SEEKED);
    return nullptr;
}

ErrorBlock* File_Delete(const WCHAR* path) {
    g_errorBlock.number = 0;
    if (!path || UniRemove(path) != 0) return FailWith(IDS_FILE_NOT_DELETED);
    return nullptr;
}
