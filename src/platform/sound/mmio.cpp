// Multimedia file I/O: buffered files with RIFF chunk navigation.  Every read
// is bounded by what the file holds; chunk sizes from the file are only ever
// used as positions to seek to, never as lengths to copy.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <vector>

#include "platform/sound/internal/bridge.h"
#include "platform/win32.h"

namespace {

// A file seen through one movable window: buffer[0, endRead) stands for the file bytes from
// bufferOffset on. With bufferOffset 8192 and next 100 the position is 8292. Reads and writes pass
// explicit offsets to the system, so the descriptor's own position plays no part. While `dirty` is
// set the window may be newer than the disk, and it must be flushed before it moves.
struct MmioFile {
    int fd = -1;
    DWORD openFlags = 0;
    std::vector<char> buffer;  // empty when unbuffered
    int64_t bufferOffset = 0;  // file offset of buffer[0]; the position when unbuffered
    size_t next = 0;           // index of the current position in the buffer
    size_t endRead = 0;        // valid bytes in the buffer
    bool dirty = false;

    int64_t Position() const { return bufferOffset + int64_t(next); }
};

// Open mmio files, so that a stale or foreign handle is refused instead of
// followed; guarded by g_filesMutex.  A single file is used by one thread at a
// time, as on Windows.
std::mutex g_filesMutex;
std::set<MmioFile*> g_files;

// Compares the pointer with the open set without following it, so a made-up or closed handle gives
// null. The lock is released on return and does not protect the file itself.
MmioFile* Lookup(HMMIO handle) {
    auto* file = reinterpret_cast<MmioFile*>(handle);
    std::lock_guard<std::mutex> lock(g_filesMutex);
    return g_files.count(file) ? file : nullptr;
}

// pwrite may take fewer bytes than asked, so this goes on until all are written. A result of 0
// counts as failure, which keeps the loop from spinning. After a failure some of the bytes may
// already be in the file.
bool WriteAll(int fd, const char* data, size_t bytes, int64_t offset) {
    while (bytes > 0) {
        ssize_t done = pwrite(fd, data, bytes, offset);
        if (done < 0 && errno == EINTR) continue;
        if (done <= 0) return false;
        data += done;
        bytes -= size_t(done);
        offset += done;
    }
    return true;
}

// Keeps reading until `bytes` are there or the file ends, so a short count means the end or an
// error after some data. It returns -1 only when the error came before the first byte.
ssize_t ReadSome(int fd, char* data, size_t bytes, int64_t offset) {
    size_t total = 0;
    while (total < bytes) {
        ssize_t done = pread(fd, data + total, bytes - total, offset + int64_t(total));
        if (done < 0 && errno == EINTR) continue;
        if (done < 0) return total ? ssize_t(total) : -1;
        if (done == 0) break;
        total += size_t(done);
    }
    return ssize_t(total);
}

// Writes the whole valid window, including bytes that were only read. On failure `dirty` stays
// set, so the data is kept and a later flush tries again.
bool FlushBuffer(MmioFile& file) {
    if (!file.dirty) return true;
    if (!WriteAll(file.fd, file.buffer.data(), file.endRead, file.bufferOffset)) return false;
    file.dirty = false;
    return true;
}

// Starts an empty buffer window at the current position.
bool Reposition(MmioFile& file, int64_t position) {
    // Pending bytes have to reach the file first, as the lines below forget them. If that fails,
    // the window and the position stay as they were.
    if (!FlushBuffer(file)) return false;
    file.bufferOffset = position;
    file.next = 0;
    file.endRead = 0;
    return true;
}

// Moves the window to the current position and loads it. Success with endRead 0 means the end of
// the file.
bool Fill(MmioFile& file) {
    if (!Reposition(file, file.Position())) return false;
    // A write-only descriptor cannot be read, so the window stays empty.
    if ((file.openFlags & 3) == MMIO_WRITE) return true;
    ssize_t got = ReadSome(file.fd, file.buffer.data(), file.buffer.size(), file.bufferOffset);
    if (got < 0) return false;
    file.endRead = size_t(got);
    return true;
}

// Returns the bytes copied, fewer than asked at the end of the file and 0 once there. With an
// 8192-byte buffer, a read of 10000 from the start takes 8192 from the first window and 1808 from
// the second.
LONG Read(MmioFile& file, char* out, LONG bytes) {
    if (bytes < 0 || (bytes > 0 && !out)) return -1;
    if (file.buffer.empty()) {
        ssize_t got = ReadSome(file.fd, out, size_t(bytes), file.bufferOffset);
        if (got < 0) return -1;
        file.bufferOffset += got;
        return LONG(got);
    }
    LONG done = 0;
    while (done < bytes) {
        if (file.next >= file.endRead) {
            // Bytes already copied are reported before the error; the caller meets the error on
            // its next read.
            if (!Fill(file)) return done ? done : -1;
            if (file.endRead == 0) break;  // end of file
        }
        size_t n = std::min(size_t(bytes - done), file.endRead - file.next);
        std::memcpy(out + done, file.buffer.data() + file.next, n);
        file.next += n;
        done += LONG(n);
    }
    return done;
}

// Buffered bytes reach the disk only when the window moves or is flushed, so an error may surface
// in a later call.
LONG Write(MmioFile& file, const char* data, LONG bytes) {
    if (bytes < 0 || (bytes > 0 && !data)) return -1;
    if ((file.openFlags & 3) == MMIO_READ) return -1;
    if (file.buffer.empty()) {
        if (!WriteAll(file.fd, data, size_t(bytes), file.bufferOffset)) return -1;
        file.bufferOffset += bytes;
        return bytes;
    }
    LONG done = 0;
    while (done < bytes) {
        // The window is full: write it out and start an empty one at the same position.
        if (file.next >= file.buffer.size() && !Reposition(file, file.Position()))
            return done ? done : -1;
        size_t n = std::min(size_t(bytes - done), file.buffer.size() - file.next);
        std::memcpy(file.buffer.data() + file.next, data + done, n);
        file.next += n;
        // Overwriting inside the window must not shorten it: 4 bytes written at index 4 of 100
        // valid ones leave endRead at 100.
        file.endRead = std::max(file.endRead, file.next);
        file.dirty = true;
        done += LONG(n);
    }
    return done;
}

// Counts bytes that are still only in the buffer: a new file with 50 unflushed bytes has size 50,
// although the disk says 0.
int64_t FileSize(MmioFile& file) {
    struct stat info;
    if (fstat(file.fd, &info) != 0) return -1;
    int64_t size = info.st_size;
    if (file.dirty) size = std::max<int64_t>(size, file.bufferOffset + int64_t(file.endRead));
    return size;
}

// Returns the new position, or -1 with the position unchanged. Seeking past the end of the file is
// allowed.
LONG Seek(MmioFile& file, int64_t offset, int origin) {
    int64_t target;
    switch (origin) {
        case SEEK_SET:
            target = offset;
            break;
        case SEEK_CUR:
            target = file.Position() + offset;
            break;
        case SEEK_END: {
            int64_t size = FileSize(file);
            if (size < 0) return -1;
            target = size + offset;
            break;
        }
        default:
            return -1;
    }
    // Positions are reported as a LONG, so anything above the largest positive 32-bit value is
    // refused.
    if (target < 0 || target > 0x7FFFFFFF) return -1;
    if (target == file.Position()) return LONG(target);
    // Stay in the buffer window when the target lies inside it.
    if (!file.buffer.empty() && target >= file.bufferOffset &&
        target <= file.bufferOffset + int64_t(file.endRead)) {
        // No disk access is needed. The end of the valid bytes counts as inside: a read there
        // fills the next window, and a write appends.
        file.next = size_t(target - file.bufferOffset);
        return LONG(target);
    }
    if (!Reposition(file, target)) return -1;
    return LONG(target);
}

// False on a short read as well as on an error; in either case the position may have moved.
bool ReadExactly(MmioFile& file, void* out, LONG bytes) {
    return Read(file, static_cast<char*>(out), bytes) == bytes;
}

// Assembles a little-endian value byte by byte, whatever the host's byte order or the alignment of
// `p`: 24 08 00 00 in hex gives 0x824. The casts come before the shifts so that a high top byte
// does not land in the sign bit of an int.
DWORD Le32(const unsigned char* p) {
    return DWORD(p[0]) | DWORD(p[1]) << 8 | DWORD(p[2]) << 16 | DWORD(p[3]) << 24;
}

// Opens or creates a file, or with MMIO_EXIST only tests for it. Errors go to the caller through
// wErrorRet, if there is an info structure, along with a null handle.
HMMIO Open(const std::string& hostPath, LPMMIOINFO info, DWORD flags) {
    auto fail = [&](UINT code) -> HMMIO {
        if (info) info->wErrorRet = code;
        return nullptr;
    };
    if (hostPath.empty()) return fail(MMIOERR_FILENOTFOUND);
    int mode;
    switch (flags & 3) {
        case MMIO_READ:
            mode = O_RDONLY;
            break;
        case MMIO_WRITE:
            mode = O_WRONLY;
            break;
        case MMIO_READWRITE:
            mode = O_RDWR;
            break;
        default:
            return fail(MMIOERR_CANNOTOPEN);
    }
    if (flags & MMIO_EXIST) {
        struct stat st;
        if (stat(hostPath.c_str(), &st) != 0) return fail(MMIOERR_FILENOTFOUND);
        if (info) info->wErrorRet = 0;
        // This value is not in g_files, so passing it to another function here is refused as an
        // invalid handle.
        return reinterpret_cast<HMMIO>(intptr_t(1));  // TRUE: the file exists
    }
    if (flags & MMIO_CREATE) {
        if ((flags & 3) == MMIO_READ)
            mode = O_RDWR;  // create with read implies a writable new file
        mode |= O_CREAT | O_TRUNC;
    }
    int fd = open(hostPath.c_str(), mode | O_CLOEXEC, 0666);
    if (fd < 0) {
        switch (errno) {
            case ENOENT:
                // When creating, a missing file is no error, so ENOENT then points to a missing
                // directory.
                return fail((flags & MMIO_CREATE) ? MMIOERR_PATHNOTFOUND : MMIOERR_FILENOTFOUND);
            case EACCES:
            case EPERM:
            case EROFS:
                return fail(MMIOERR_ACCESSDENIED);
            default:
                return fail(MMIOERR_CANNOTOPEN);
        }
    }
    struct stat st;
    // Opening a directory for reading succeeds on Linux, so it has to be turned away afterwards.
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        close(fd);
        return fail(MMIOERR_CANNOTOPEN);
    }
    auto* file = new MmioFile;
    file->fd = fd;
    file->openFlags = flags;
    // Without this flag the buffer stays empty, which is what the other functions take to mean
    // unbuffered.
    if (flags & MMIO_ALLOCBUF) {
        LONG size = (info && info->cchBuffer > 0) ? info->cchBuffer : MMIO_DEFAULTBUFFER;
        file->buffer.assign(size_t(size), 0);
    }
    {
        // Registered last, when the structure is complete; from here on Lookup accepts the handle.
        std::lock_guard<std::mutex> lock(g_filesMutex);
        g_files.insert(file);
    }
    if (info) info->wErrorRet = 0;
    return reinterpret_cast<HMMIO>(file);
}

}  // namespace

HMMIO WINAPI mmioOpenW(LPWSTR path, LPMMIOINFO info, DWORD flags) {
    if (!path) {
        if (info) info->wErrorRet = MMIOERR_FILENOTFOUND;
        return nullptr;
    }
    return Open(platform::media::LinuxPath(path), info, flags);
}

HMMIO WINAPI mmioOpenA(LPSTR path, LPMMIOINFO info, DWORD flags) {
    if (!path) {
        if (info) info->wErrorRet = MMIOERR_FILENOTFOUND;
        return nullptr;
    }
    return Open(platform::media::LinuxPath(platform::media::WideFromAnsi(path)), info, flags);
}

// The handle is dead after this call even if an error is returned. It leaves the set first, so
// later lookups refuse it, and a failed flush does not prevent the close. A flush error is
// reported ahead of a close error because it means lost data.
MMRESULT WINAPI mmioClose(HMMIO handle, UINT) {
    MmioFile* file = Lookup(handle);
    if (!file) return MMSYSERR_INVALHANDLE;
    {
        std::lock_guard<std::mutex> lock(g_filesMutex);
        g_files.erase(file);
    }
    bool flushed = FlushBuffer(*file);
    bool closed = close(file->fd) == 0;
    delete file;
    return !flushed ? MMIOERR_CANNOTWRITE : (closed ? MMSYSERR_NOERROR : MMIOERR_CANNOTCLOSE);
}

LONG WINAPI mmioRead(HMMIO handle, char* buffer, LONG bytes) {
    MmioFile* file = Lookup(handle);
    return file ? Read(*file, buffer, bytes) : -1;
}

LONG WINAPI mmioWrite(HMMIO handle, const char* buffer, LONG bytes) {
    MmioFile* file = Lookup(handle);
    return file ? Write(*file, buffer, bytes) : -1;
}

LONG WINAPI mmioSeek(HMMIO handle, LONG offset, int origin) {
    MmioFile* file = Lookup(handle);
    return file ? Seek(*file, offset, origin) : -1;
}

MMRESULT WINAPI mmioFlush(HMMIO handle, UINT flags) {
    MmioFile* file = Lookup(handle);
    if (!file) return MMSYSERR_INVALHANDLE;
    if (!FlushBuffer(*file)) return MMIOERR_CANNOTWRITE;
    // Dropping the window makes the next read go to the disk. The result can be ignored: the flush
    // above succeeded, so nothing is left that could fail.
    if ((flags & MMIO_EMPTYBUF) && !file->buffer.empty()) Reposition(*file, file->Position());
    return MMSYSERR_NOERROR;
}

// Exposes the live buffer, so a caller may read or write it directly and report back with
// mmioSetInfo or mmioAdvance. The pointers last until the file is closed; for an unbuffered file
// they are null and lBufOffset is the position.
MMRESULT WINAPI mmioGetInfo(HMMIO handle, LPMMIOINFO info, UINT) {
    MmioFile* file = Lookup(handle);
    if (!file) return MMSYSERR_INVALHANDLE;
    if (!info) return MMSYSERR_INVALPARAM;
    std::memset(info, 0, sizeof *info);
    info->dwFlags = file->openFlags | (file->dirty ? MMIO_DIRTY : 0);
    info->hmmio = handle;
    info->lBufOffset = LONG(file->bufferOffset);
    info->lDiskOffset = LONG(file->bufferOffset);
    if (!file->buffer.empty()) {
        char* base = file->buffer.data();
        info->cchBuffer = LONG(file->buffer.size());
        info->pchBuffer = base;
        info->pchNext = base + file->next;
        info->pchEndRead = base + file->endRead;
        info->pchEndWrite = base + file->buffer.size();
    }
    return MMSYSERR_NOERROR;
}

// Takes back the pointers a caller moved after mmioGetInfo. Both must lie within the buffer, its
// end included, and nothing is changed if either does not.
MMRESULT WINAPI mmioSetInfo(HMMIO handle, LPCMMIOINFO info, UINT) {
    MmioFile* file = Lookup(handle);
    if (!file) return MMSYSERR_INVALHANDLE;
    if (!info) return MMSYSERR_INVALPARAM;
    if (file->buffer.empty()) return MMSYSERR_NOERROR;
    char* base = file->buffer.data();
    char* end = base + file->buffer.size();
    if (info->pchNext < base || info->pchNext > end || info->pchEndRead < base ||
        info->pchEndRead > end)
        return MMSYSERR_INVALPARAM;
    file->next = size_t(info->pchNext - base);
    // The valid part can grow but not shrink here, so a smaller pchEndRead is ignored.
    file->endRead = std::max(size_t(info->pchEndRead - base), file->endRead);
    if (info->dwFlags & MMIO_DIRTY) {
        // A caller that filled the buffer may have moved only pchNext. With endRead 0 and next
        // 300, this makes the flush write those 300 bytes.
        file->endRead = std::max(file->endRead, file->next);
        file->dirty = true;
    }
    return MMSYSERR_NOERROR;
}

// Moves on to the next window for callers that work in the buffer directly: their pointers are
// taken in, pending bytes are written, and fresh pointers are handed back. At the end of the file
// it still succeeds, with pchEndRead equal to pchBuffer.
MMRESULT WINAPI mmioAdvance(HMMIO handle, LPMMIOINFO info, UINT flags) {
    MmioFile* file = Lookup(handle);
    if (!file) return MMSYSERR_INVALHANDLE;
    if (file->buffer.empty()) return MMIOERR_UNBUFFERED;
    if (info) {
        MMRESULT set = mmioSetInfo(handle, info, 0);
        if (set != MMSYSERR_NOERROR) return set;
    }
    if (flags & MMIO_WRITE) {
        if (!Reposition(*file, file->Position())) return MMIOERR_CANNOTWRITE;
    } else if (!Fill(*file)) {
        return MMIOERR_CANNOTREAD;
    }
    if (info) mmioGetInfo(handle, info, 0);
    return MMSYSERR_NOERROR;
}

// Searches forward from the current position, stepping over whole chunks without looking inside
// nested ones. On success the position is at the chunk's data, or just after the type for RIFF and
// LIST. On failure `chunk` is unchanged, but the position may have moved.
MMRESULT WINAPI mmioDescend(HMMIO handle, LPMMCKINFO chunk, const MMCKINFO* parent, UINT flags) {
    MmioFile* file = Lookup(handle);
    if (!file) return MMSYSERR_INVALHANDLE;
    if (!chunk) return MMSYSERR_INVALPARAM;
    // Saved now because a match overwrites `chunk`.
    const FOURCC wantId = chunk->ckid;
    const FOURCC wantType = chunk->fccType;
    // The parent's end bounds the search; the file's end bounds every read.
    int64_t limit = parent ? int64_t(parent->dwDataOffset) + int64_t(parent->cksize) : INT64_MAX;
    int64_t position = file->Position();
    for (;;) {
        // A header takes 8 bytes. In a RIFF with data offset 8 and size 36 the limit is 44: a
        // header at 36 still fits, while one at 44 ends the search.
        if (position + 8 > limit) return MMIOERR_CHUNKNOTFOUND;
        if (Seek(*file, position, SEEK_SET) < 0) return MMIOERR_CHUNKNOTFOUND;
        unsigned char header[8];
        if (!ReadExactly(*file, header, 8)) return MMIOERR_CHUNKNOTFOUND;
        MMCKINFO found{};
        found.ckid = Le32(header);
        found.cksize = Le32(header + 4);
        found.dwDataOffset = DWORD(position + 8);
        bool container = found.ckid == FOURCC_RIFF || found.ckid == FOURCC_LIST;
        // The type field is part of the container's data, so cksize includes its 4 bytes and
        // dwDataOffset points at it.
        if (container) {
            unsigned char type[4];
            if (found.cksize < 4 || !ReadExactly(*file, type, 4)) return MMIOERR_CHUNKNOTFOUND;
            found.fccType = Le32(type);
        }
        // Without a find flag, the first chunk met is the answer.
        bool match = true;
        if (flags & MMIO_FINDCHUNK)
            match = found.ckid == wantId;
        else if (flags & MMIO_FINDRIFF)
            match = found.ckid == FOURCC_RIFF && found.fccType == wantType;
        else if (flags & MMIO_FINDLIST)
            match = found.ckid == FOURCC_LIST && found.fccType == wantType;
        if (match) {
            *chunk = found;
            return MMSYSERR_NOERROR;
        }
        // Chunks start at even distances, so an odd size is followed by a pad byte that the size
        // leaves out: data at 20 with size 5 leads to 26. The sum is 64-bit and grows by at least
        // 8 each time, so a huge size cannot send the search backwards.
        position = int64_t(found.dwDataOffset) + int64_t(found.cksize) + (found.cksize & 1);
        if (position > 0x7FFFFFFF) return MMIOERR_CHUNKNOTFOUND;
    }
}

// Leaves the position just past the chunk and its padding. For a chunk from mmioCreateChunk it
// also completes the size field, so the caller must be at the end of the written data. Inner
// chunks are ascended before the outer one, whose size is measured from the position they leave.
MMRESULT WINAPI mmioAscend(HMMIO handle, LPMMCKINFO chunk, UINT) {
    MmioFile* file = Lookup(handle);
    if (!file) return MMSYSERR_INVALHANDLE;
    if (!chunk) return MMSYSERR_INVALPARAM;
    int64_t end;
    if (chunk->dwFlags & MMIO_DIRTY) {
        // A chunk being written: its size is what was written into it.
        int64_t position = file->Position();
        if (position < int64_t(chunk->dwDataOffset)) return MMIOERR_CANNOTSEEK;
        // With data at 44 and the position at 49 the size is 5, the size field is at 40, the pad
        // byte goes to 49 and the chunk ends at 50.
        DWORD size = DWORD(position - chunk->dwDataOffset);
        if (size != chunk->cksize) {
            unsigned char field[4] = {BYTE(size), BYTE(size >> 8), BYTE(size >> 16),
                                      BYTE(size >> 24)};
            if (Seek(*file, chunk->dwDataOffset - 4, SEEK_SET) < 0) return MMIOERR_CANNOTSEEK;
            if (Write(*file, reinterpret_cast<char*>(field), 4) != 4) return MMIOERR_CANNOTWRITE;
            chunk->cksize = size;
        }
        if (size & 1) {
            // Filling in the size moved the position back to the header, so return to the end of
            // the data.
            if (Seek(*file, int64_t(chunk->dwDataOffset) + size, SEEK_SET) < 0)
                return MMIOERR_CANNOTSEEK;
            if (Write(*file, "", 1) != 1) return MMIOERR_CANNOTWRITE;
        }
        // The size is now settled, so a second ascend just seeks to the end.
        chunk->dwFlags &= ~DWORD(MMIO_DIRTY);
        end = int64_t(chunk->dwDataOffset) + size + (size & 1);
    } else {
        end = int64_t(chunk->dwDataOffset) + int64_t(chunk->cksize) + (chunk->cksize & 1);
    }
    return Seek(*file, end, SEEK_SET) < 0 ? MMIOERR_CANNOTSEEK : MMSYSERR_NOERROR;
}

// Writes a chunk header at the current position, with a size that mmioAscend corrects once the
// data is written.
MMRESULT WINAPI mmioCreateChunk(HMMIO handle, LPMMCKINFO chunk, UINT flags) {
    MmioFile* file = Lookup(handle);
    if (!file) return MMSYSERR_INVALHANDLE;
    if (!chunk) return MMSYSERR_INVALPARAM;
    if (flags & MMIO_CREATERIFF) chunk->ckid = FOURCC_RIFF;
    if (flags & MMIO_CREATELIST) chunk->ckid = FOURCC_LIST;
    bool container = (flags & (MMIO_CREATERIFF | MMIO_CREATELIST)) != 0;
    int64_t position = file->Position();
    unsigned char header[12];
    auto put = [&](int at, DWORD v) {
        for (int i = 0; i < 4; ++i) header[at + i] = BYTE(v >> (8 * i));
    };
    put(0, chunk->ckid);
    // A container holds at least its 4-byte type.
    put(4, container ? std::max<DWORD>(chunk->cksize, 4) : chunk->cksize);
    put(8, chunk->fccType);
    LONG bytes = container ? 12 : 8;
    if (Write(*file, reinterpret_cast<char*>(header), bytes) != bytes) return MMIOERR_CANNOTWRITE;
    // Also right for containers, whose data starts with the type: a RIFF at 0 has data offset 8,
    // and ascending at 44 gives size 36.
    chunk->dwDataOffset = DWORD(position + 8);
    // This mark tells mmioAscend to measure the chunk instead of relying on cksize.
    chunk->dwFlags = MMIO_DIRTY;
    return MMSYSERR_NOERROR;
}
