// Windows error codes the window manager reports through SetLastError.
#pragma once

#include "platform/win32/types.h"

namespace platform::user {
// The numbers are the system's own, which programs compare with GetLastError, so a value must not
// be renumbered.
constexpr DWORD kErrorAccessDenied = 5;
constexpr DWORD kErrorInvalidParameter = 87;
constexpr DWORD kErrorInsufficientBuffer = 122;
constexpr DWORD kErrorInvalidWindowHandle = 1400;
constexpr DWORD kErrorInvalidMenuHandle = 1401;
constexpr DWORD kErrorInvalidCursorHandle = 1402;
constexpr DWORD kErrorInvalidAccelHandle = 1403;
// In Win32, WS_CHILD needs a parent window; creating such a window without one gives this code.
constexpr DWORD kErrorTopLevelWithChildStyle = 1406;
// In Win32, window creation reports an unknown class as 1407, while class queries and
// unregistering use 1411.
constexpr DWORD kErrorCannotFindClass = 1407;
constexpr DWORD kErrorClassAlreadyExists = 1410;
constexpr DWORD kErrorClassDoesNotExist = 1411;
constexpr DWORD kErrorClassHasWindows = 1412;
constexpr DWORD kErrorInvalidIndex = 1413;
constexpr DWORD kErrorTimerNotFound = 1402;
constexpr DWORD kErrorClipboardNotOpen = 1418;
constexpr DWORD kErrorResourceNameNotFound = 1814;
// The type is missing altogether; 1814 means that the type exists but the name doesn't.
constexpr DWORD kErrorResourceTypeNotFound = 1813;
constexpr DWORD kErrorResourceDataInvalid = 13;  // ERROR_INVALID_DATA
}  // namespace platform::user
