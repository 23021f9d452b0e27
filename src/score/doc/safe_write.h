// Replacing a file without ever leaving a half-written one in its place.
//
// Every writer of the program's documents replaces its file in the same way:
// the bytes go to path + "~new" in the same folder; that file is flushed to
// the disk and renamed over path in one step (the host's rename replaces the
// old entry atomically), and the folder is flushed so that the new entry
// survives a power cut.  A kill or crash at any moment leaves path holding the
// old file or the new one, complete; a stray "~new" of such a crash is
// replaced by the next save of the same file.  No copy of the old file is
// kept.
#pragma once

#include <cstddef>
#include <cstdint>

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
// The temporary path WriteWholeFile writes first (path + "~new", MAX_PATH
// characters), for writers that stream into the file themselves before
// ReplaceWithNewFile; false when it does not fit.
bool SafeWrite_TemporaryPath(WCHAR* out, const WCHAR* path);

// Fault injection for tests: the hook is called at each step of the
// replacement (in this order); returning false fails the save at that step
// as a failing system call would (errno EIO).  Null: no hook.  Not for use
// while other threads save.
enum class SafeWriteStep {
    FreshWritten,  // path + "~new" is complete and on the disk
    BeforeRename,
    AfterRename,  // path holds the new file; the folder is not flushed yet
};
using SafeWriteFaultHook = bool (*)(SafeWriteStep step);
void SafeWrite_SetFaultHook(SafeWriteFaultHook hook);
