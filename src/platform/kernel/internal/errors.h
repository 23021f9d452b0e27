// Windows error codes from Linux errno values, for every module's system calls.
#pragma once

#include "platform/win32/kernel.h"

namespace platform::kernel {

// ENOENT -> ERROR_FILE_NOT_FOUND, EACCES -> ERROR_ACCESS_DENIED, EEXIST ->
// ERROR_ALREADY_EXISTS, ENOSPC -> ERROR_DISK_FULL …; anything else
// ERROR_GEN_FAILURE.
DWORD ErrorFromErrno(int error);
// SetLastError(ErrorFromErrno(errno)).
void SetLastErrorFromErrno();

}  // namespace platform::kernel
