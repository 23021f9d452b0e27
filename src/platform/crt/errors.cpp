/*
 * Records one failure in both places a caller may look, errno and the last-error code.
 * FailWithErrno starts from a host error and FailWithWin32 from a Windows code, and each derives
 * the other value.
 */
#include "platform/crt/internal/errors.h"

#include <cerrno>

#include "platform/kernel/internal/errors.h"
#include "platform/win32.h"

namespace platform::crt {

void FailWithErrno(int error) {
    errno = error;
    SetLastError(platform::kernel::ErrorFromErrno(error));
}

void FailWithWin32(DWORD code) {
    SetLastError(code);
    switch (code) {
        case ERROR_FILE_NOT_FOUND:
        case ERROR_PATH_NOT_FOUND:
        case ERROR_NO_MORE_FILES:
            errno = ENOENT;
            break;
        case ERROR_ACCESS_DENIED:
            errno = EACCES;
            break;
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            errno = EEXIST;
            break;
        case ERROR_FILENAME_EXCED_RANGE:
            errno = ENAMETOOLONG;
            break;
        case ERROR_DIR_NOT_EMPTY:
            errno = ENOTEMPTY;
            break;
        // Codes without a closer match still leave a definite errno.
        default:
            errno = EINVAL;
            break;
    }
}

}  // namespace platform::crt
