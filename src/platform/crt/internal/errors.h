// Error reporting shared by the C runtime calls: errno for the C-style calls and
// the Win32 code for GetLastError, always set together.
#pragma once

#include "platform/win32/types.h"

namespace platform::crt {

// Sets errno and the matching Win32 code.
void FailWithErrno(int error);
// Sets a Win32 code and the errno the Windows runtime pairs with it.
void FailWithWin32(DWORD code);

}  // namespace platform::crt
