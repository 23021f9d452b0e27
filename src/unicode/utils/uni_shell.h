// Wrappers over the shell: documents, special folders and version resources
// (wide calls; see osapi.h).
#pragma once

#include "platform/win32/types.h"

// ShellExecute owned by the main frame with SW_SHOWDEFAULT; the call's result
// (above 32 on success).
INT_PTR UniShellExecute(const WCHAR* verb, const WCHAR* file, const WCHAR* parameters,
                        const WCHAR* folder);
// The user's application-data folder into out (MAX_PATH characters): through
// SHGetFolderPathW, or SHGetSpecialFolderPathW when that answers S_FALSE.
// False (out empty) when there is none.
bool UniAppDataFolder(WCHAR* out);
// The fixed file version of the file at path: the two 32-bit halves, through
// GetFileVersionInfoSize, GetFileVersionInfo (a buffer of twice the size) and
// VerQueryValue of the root block "\".  False (both 0) without a version
// resource.
bool UniFixedFileVersion(const WCHAR* path, DWORD* mostSignificant, DWORD* leastSignificant);
