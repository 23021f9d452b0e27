// Error reporting shared by the C runtime calls: errno for the C-style calls and
// a Win32 code for GetLastError.
#pragma once

#include "platform/win32/types.h"

namespace platform::crt {

// The calling thread's last Win32 error code.  INTERIM: kept here per thread
// until the kernel's SetLastError/GetLastError exist; then these forward there.
void SetLastErrorCode(DWORD code);
DWORD LastErrorCode();

// The Win32 code matching a host errno value.
DWORD Win32FromErrno(int error);
// Sets errno and the matching Win32 code together.
void FailWithErrno(int error);
// Sets a Win32 code and the errno the Windows runtime pairs with it.
void FailWithWin32(DWORD code);

}  // namespace platform::crt
