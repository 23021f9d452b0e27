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

// The two steps of WriteWholeFile for writers that stream into the file
// themselves: the temporary path (path + "~new", MAX_PATH characters) to write
// and close first, then the replacement of path by it.  SafeWrite_Replace
// removes the temporary file whenever it returns false.
bool SafeWrite_TemporaryPath(WCHAR* out, const WCHAR* path);
bool SafeWrite_Replace(const WCHAR* path, const WCHAR* fresh);
