// CreateFile for the devices the program opens: CD drives.  The handles belong
// to the CD module; CloseHandle hands them back to it.
#include <string>

#include "platform/crt/internal/utf.h"
#include "platform/win32/cdrom.h"
#include "platform/win32/kernel.h"

namespace {

HANDLE FailDevice(DWORD error) {
    SetLastError(error);
    return INVALID_HANDLE_VALUE;
}

}  // namespace

HANDLE CreateFileW(LPCWSTR path, DWORD desiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                   DWORD creationDisposition, DWORD flagsAndAttributes, HANDLE templateFile) {
    if (!path) return FailDevice(ERROR_INVALID_PARAMETER);
    if (!platform::cdrom::IsDrivePath(path)) return FailDevice(ERROR_NOT_SUPPORTED);
    // A drive opens only as it is: read-only, already there, synchronous.
    if (creationDisposition != OPEN_EXISTING || flagsAndAttributes != 0 || templateFile)
        return FailDevice(ERROR_INVALID_PARAMETER);
    if (desiredAccess & ~DWORD(GENERIC_READ)) return FailDevice(ERROR_ACCESS_DENIED);
    HANDLE drive = platform::cdrom::OpenDrive(path);  // sets the last error
    return drive ? drive : INVALID_HANDLE_VALUE;
}

HANDLE CreateFileA(LPCSTR path, DWORD desiredAccess, DWORD shareMode,
                   LPSECURITY_ATTRIBUTES security, DWORD creationDisposition,
                   DWORD flagsAndAttributes, HANDLE templateFile) {
    if (!path) return FailDevice(ERROR_INVALID_PARAMETER);
    const std::u16string wide = platform::crt::WideFromCp1252(path);
    return CreateFileW(wide.c_str(), desiredAccess, shareMode, security, creationDisposition,
                       flagsAndAttributes, templateFile);
}
