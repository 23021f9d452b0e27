// Wrappers over the shell: documents, special folders and version resources
// (wide calls; see osapi.h).
#pragma once

#include "platform/win32.h"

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

// The shell calls of the wrapper family, in the form OS_UseWideApi chooses;
// each takes the W call's arguments and returns what the call returns.  The
// tray icon and dropped files still call the platform's W forms directly;
// they switch to these wrappers when the tray and drop handling are built.
//
// Shell_NotifyIcon.  Narrow: a 508-byte NOTIFYICONDATAA with the tip, balloon
// text and balloon title converted and cut to their fields, the other fields
// that the system reads copied and the rest zero.
BOOL UniShellNotifyIcon(DWORD message, const NOTIFYICONDATAW* data);
// GetFileVersionInfoSize / GetFileVersionInfo (handle 0) / VerQueryValue;
// narrow: the path or sub-block name converted.
DWORD UniGetFileVersionInfoSize(const WCHAR* path, DWORD* handle);
BOOL UniGetFileVersionInfo(const WCHAR* path, DWORD size, void* data);
BOOL UniVerQueryValue(const void* block, const WCHAR* subBlock, void** value, UINT* length);
// DragQueryFile.  A null buffer asks for the count (index 0xFFFFFFFF) or a
// name's length.  Narrow: the name is read into a narrow buffer of size bytes
// (size 0: the wide buffer's current length + 1) and converted back, cut to
// size characters.
UINT UniDragQueryFile(HDROP drop, UINT index, WCHAR* buffer, UINT size);
