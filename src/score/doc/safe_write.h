// Replacing a file without ever leaving a half-written one in its place.
//
// Every writer of the program's documents replaces its file in the same way:
// the bytes go to path + "~new" in the same folder; that file is flushed to
// the disk and renamed over path in one step (the host's rename replaces the
// old entry atomically), and the folder is flushed so that the new entry
// survives a power cut.  A kill or crash at any moment leaves path holding the
// old file or the new one, complete; a stray "~new" of such a crash is
// replaced by the next save of the same file.  No copy of the old file is
// kept.  The temporary file is always made afresh (O_EXCL, O_NOFOLLOW): a
// link or anything else found under its name is removed, never written
// through.  Its writer holds it locked until it takes path's place or is
// given up, so that two saves of one file at once, in two processes or two
// threads, never touch each other's: the second writes to "~new2" (and so
// on), and each puts a whole file in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/win32/types.h"

// Writes size bytes to path as described above.  False, with the temporary
// file removed, path as it was and errno saying why, when anything fails.
bool WriteWholeFile(const WCHAR* path, const uint8_t* bytes, size_t size);

// The replace step of WriteWholeFile for writers that stream into the
// temporary file themselves: fresh, complete and closed, is flushed to the
// disk and takes path's place.  A "~old" file left by the two-rename
// replacement of earlier versions is removed after a successful replace.  On
// failure before the rename fresh is removed, path is left as it was and the
// result is false with errno set; a device, pipe or folder under the name is
// refused (EINVAL, EISDIR).  A failure to flush the folder after the
// rename also gives false; path then already holds the new file.
bool ReplaceWithNewFile(const WCHAR* path, const WCHAR* fresh);
// For writers that stream into the temporary file themselves before
// ReplaceWithNewFile: names it in fresh (MAX_PATH characters) and creates it
// new and empty for writing ("wb"), in place of a stray under that name or
// under the next name when a live writer has it.  Null with errno set when
// it cannot be made.
FILE* SafeWrite_CreateTemporary(WCHAR* fresh, const WCHAR* path);
// A streaming writer that failed gives its temporary file up this way (errno
// kept): it is removed and an open batch fails with it.  False when the file
// could not be removed.
bool SafeWrite_Abandon(const WCHAR* fresh);

// Several files replaced as one, for a run that writes more than one output:
// while a batch is open on this thread, ReplaceWithNewFile flushes each new
// file to the disk and keeps it under its temporary name; Commit then puts
// them all in place.  Should any step fail, every name holds its old file (or
// none, as before) and no temporary file is left.  The destructor of a batch
// not committed discards the new files.  One batch per thread at a time.
class SafeWriteBatch {
public:
    SafeWriteBatch();
    ~SafeWriteBatch();
    SafeWriteBatch(const SafeWriteBatch&) = delete;
    SafeWriteBatch& operator=(const SafeWriteBatch&) = delete;
    // False with errno set when any file of the batch failed, before or now.
    bool Commit();

    // ReplaceWithNewFile's side: a new file ready to take its place, or the
    // reason one of the batch failed.
    void Add(const std::string& hostPath, const std::string& hostFresh);
    void Fail(int error);

private:
    struct Entry {
        std::string path;
        std::string fresh;
        std::string kept;  // a second link to the old file while the batch commits
    };
    void Discard();
    std::vector<Entry> entries_;
    int error_ = 0;
    bool committed_ = false;
};

// Fault injection for tests: the hook is called at each step of the
// replacement (in this order); returning false fails the save at that step
// as a failing system call would (errno EIO).  Null: no hook.  Not for use
// while other threads save.
enum class SafeWriteStep {
    Open,          // the temporary file is not made yet
    Write,         // its bytes are written and it is closed
    Sync,          // its bytes go to the disk (fsync)
    FreshWritten,  // path + "~new" is complete and on the disk
    BeforeRename,  // a failure here stands for a failed rename
    AfterRename,   // path holds the new file; the folder is not flushed yet
};
using SafeWriteFaultHook = bool (*)(SafeWriteStep step);
void SafeWrite_SetFaultHook(SafeWriteFaultHook hook);
