// Replacing a file without ever leaving a half-written one in its place.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/win32/types.h"

// Writes size bytes to path through a temporary file in the same folder
// (path + "~new").  Only when that file is complete and closed does it take
// path's place: an existing file is first renamed to path + "~old", the new
// one renamed to path, and the old one removed; if the second rename fails
// the old file is renamed back.  Renames refuse to overwrite here, hence the
// two steps.  False, with the temporary file removed, when anything fails.
bool WriteWholeFile(const WCHAR* path, const uint8_t* bytes, size_t size);

// The replace step of WriteWholeFile: the complete, closed file fresh takes
// path's place (an existing file goes to path + "~old" first and is removed
// after).  On failure fresh is removed, path is left as it was, and the
// result is false.
bool ReplaceWithNewFile(const WCHAR* path, const WCHAR* fresh);
// The temporary path WriteWholeFile writes first (path + "~new", MAX_PATH
// characters), for writers that stream into the file themselves before
// ReplaceWithNewFile; false when it does not fit.
bool SafeWrite_TemporaryPath(WCHAR* out, const WCHAR* path);
