// Buffered binary files and the error block.
//
// Files are C library streams opened by a reason code.  A stream may be given
// a large memory buffer (File_AttachBuffer); every byte operation looks the
// stream up in the table of at most 8 buffered streams and works in its buffer,
// or reports that the stream has no buffer so the caller falls back to the C
// library.  Failures return &g_errorBlock (number 0 and a string-table text);
// a null result means success.  Nothing here throws.
//
// Threads: the buffer table and the error block are process-wide and unlocked.
// Callers serialise whole file operations (user-interface thread, or the
// wave-data thread under the model or work-file mutex).  Every buffered stream
// must be closed with File_Close, which frees its buffer and table entry.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/win32/types.h"

struct ErrorBlock {
    int32_t number;      // always 0; set to 0 on entry by every call returning it
    WCHAR message[252];  // text from the string table when a failure sets one
};
extern ErrorBlock g_errorBlock;

// String-table ids of the file layer's texts.
enum : UINT {
    IDS_FILE_NOT_DELETED = 25012,   // "File could not be deleted"
    IDS_FILE_CANNOT_OPEN = 25013,   // "Cannot open "
    IDS_FILE_NOT_CLOSED = 25014,    // "File could not be closed"
    IDS_FILE_NOT_SEEKED = 25015,    // "File could not be seeked"
    IDS_FILE_NOT_STORED = 25016,    // "Bytes were not stored properly"
    IDS_FILE_NOT_OPENED = 25017,    // "File could not be opened"
    IDS_FILE_NOT_LOADED = 25018,    // "File could not be loaded"
    IDS_FILE_LOADED_BADLY = 25019,  // "File was not loaded properly"
};

// Reason codes of File_Open and buffer modes of File_AttachBuffer.
enum : int {
    FILE_READ = 0x40,    // "rb"; also the read buffer mode 64
    FILE_WRITE = 0x80,   // "wb"; also the write buffer mode 128
    FILE_APPEND = 0xC0,  // "ab+"
    FILE_UPDATE = 0xF0,  // "rb+"
};

struct FileBufferEntry {
    uint8_t* buffer;   // owned by the entry
    int32_t filled;    // read: bytes valid after the last refill; write: capacity
    int32_t position;  // next byte to read or write
    FILE* stream;      // the key
    int32_t mode;      // 64 read, 128 write
};
// The table, packed in the order the entries were added.  Unlocked (see above).
extern FileBufferEntry g_fileBuffers[8];
extern int32_t g_fileBufferCount;

// Marker results of File_ReadBytes / File_WriteBytes: the stream has no
// buffer, the caller transfers the bytes with the C library itself.
extern const int32_t g_noReadBuffer;
extern const int32_t g_noWriteBuffer;

// Opening, buffering, closing.
// Opens with the reason's mode; any other reason fails without touching the
// disk.  With showError a failure shows "Cannot open " + path.
FILE* File_Open(const WCHAR* path, int reason, bool showError);
// Gives the stream a buffer of size bytes (mode 64 reads it full at once).
// False when the table is full or memory is short: the stream then simply
// stays unbuffered.
bool File_AttachBuffer(FILE* stream, int32_t size, int32_t mode);
// Flushes and frees the buffer, then fcloses.  Null or 25014.
ErrorBlock* File_Close(FILE* stream);
// Writes out a write buffer.  Null, 25016 on a short write (position kept),
// or the block without text when the stream has no write buffer.
ErrorBlock* File_Flush(FILE* stream);
// Refills a read buffer (never asking for more than the previous fill gave).
ErrorBlock* File_Refill(FILE* stream);
// 0 while the buffer holds unread bytes; else the C library's end-of-file flag.
int File_AtEnd(FILE* stream);

// Bytes.  With reverse, byte k of the transfer goes to / comes from
// [n - 1 - k], so a big-endian value lands in a little-endian integer.
// Buffered: null (a read that meets the end leaves the rest of destination as
// it was).  Unbuffered: the no-buffer marker.  On a failed flush inside a
// write: the error block (25016) and the remaining bytes are not stored.
const void* File_ReadBytes(FILE* stream, void* destination, int32_t n, bool reverse);
const void* File_WriteBytes(FILE* stream, const void* source, int32_t n, bool reverse);
// One byte through the buffer, else fgetc / fputc (EOF at the end).
int File_GetByte(FILE* stream);
int File_PutByte(FILE* stream, int byte);
// 0 when buffered; else the bytes fread did not deliver.
int32_t File_ReadBlock(FILE* stream, void* destination, int32_t n);
// Null when buffered or fwrite wrote all; else the error block (no text).
ErrorBlock* File_WriteBlock(FILE* stream, const void* source, int32_t n);
// Copies n bytes (n < 0: File_GetSize(source)) in 1 MiB pieces; 1 or 0.
int File_Copy(FILE* destination, FILE* source, int64_t n);

// Typed values (read into a zeroed value; 16- and 24-bit reads are unsigned).
uint32_t File_ReadInt16LE(FILE* stream);
uint32_t File_ReadInt16BE(FILE* stream);
uint32_t File_ReadInt24BE(FILE* stream);
int32_t File_ReadInt32LE(FILE* stream);
int32_t File_ReadInt32BE(FILE* stream);
float File_ReadFloat(FILE* stream);
void File_WriteInt16BE(FILE* stream, uint32_t value);
void File_WriteInt24BE(FILE* stream, uint32_t value);
int File_WriteInt32LE(FILE* stream, int32_t value);
int File_WriteInt32BE(FILE* stream, int32_t value);
// Always fputc, never the buffer.
void File_PutInt32LE(FILE* stream, int32_t value);
void File_PutInt32BE(FILE* stream, int32_t value);

// Texts.  Each stores at most capacity - 1 units and always terminates.
// 8-bit characters up to and including a NUL or the end of the data.  Null
// when buffered, else the error block (no text) as the no-buffer sign.
ErrorBlock* File_ReadStringZ(FILE* stream, char* destination, int32_t capacity);
// Empties destination, then reads as File_ReadStringZ, with fgetc unbuffered.
void File_ReadString(FILE* stream, char* destination, int32_t capacity);
// 16-bit little-endian units up to terminator (not stored); after CR the LF is
// dropped.  A line longer than capacity is cut and the rest skipped.
ErrorBlock* File_ReadWideUntil(FILE* stream, WCHAR* destination, int32_t capacity,
                               WCHAR terminator);
void File_ReadWideStringZ(FILE* stream, WCHAR* destination, int32_t capacity);
void File_ReadWideLine(FILE* stream, WCHAR* destination, int32_t capacity);
void File_WriteWideStringZ(FILE* stream, const WCHAR* text);
void File_WriteWideLine(FILE* stream, const WCHAR* text);

// Whole files and the disk.
// Reads the whole file into memory, which holds capacity bytes.  Null, or
// 25017 (cannot open), 25018 (cannot measure), 25019 (short read, or the file
// is larger than capacity: nothing beyond capacity is ever written).
ErrorBlock* File_Load(const WCHAR* path, void* memory, int64_t capacity);
// Size by seeking to the end, then back; -1 when the seek fails.
int64_t File_GetSize(FILE* stream);
// fseek from the start (unbuffered streams).  Null or 25015.
ErrorBlock* File_Seek(FILE* stream, int64_t offset);
// Null or 25012.
ErrorBlock* File_Delete(const WCHAR* path);

// Free bytes available to the user on the drive of path (null: the shared
// work folder), as an unsigned 32-bit value: 0x80000000 when there are
// 4 GiB or more.  When the free space cannot be read the result is
// DISK_SPACE_UNKNOWN (0), so callers comparing it with their thresholds treat
// an unknown disk as full rather than as roomy.
constexpr uint32_t DISK_SPACE_LARGE = 0x80000000u;
constexpr uint32_t DISK_SPACE_UNKNOWN = 0;
uint32_t Disk_FreeSpace(const WCHAR* path);
