/*
 * Opens documents, finds the application-data folder and reads a file's fixed version. The folder
 * and version functions clear their outputs before they look, so a failure cannot leave old values
 * behind. The version is read in a fixed order: size, block, then root query. A build without the
 * shell header gets bodies that just report failure.
 */
#include "unicode/utils/uni_shell.h"

#include <memory>
#include <new>

#include "app/globals.h"
#include "platform/win32.h"

// The shell module of the platform may be absent from a build; the library
// then behaves as on a system without an application-data folder, version
// resources or a document opener.
#if __has_include("platform/win32/shell.h")

INT_PTR UniShellExecute(const WCHAR* verb, const WCHAR* file, const WCHAR* parameters,
                        const WCHAR* folder) {
    return reinterpret_cast<INT_PTR>(
        ShellExecuteW(g_hwndFrame, verb, file, parameters, folder, SW_SHOWDEFAULT));
}

bool UniAppDataFolder(WCHAR* out) {
    out[0] = 0;
    const HRESULT found =
        SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, SHGFP_TYPE_CURRENT, out);
    // S_FALSE is a success code, so FAILED alone would let it pass as a folder found.
    if (found == S_FALSE) {
        out[0] = 0;
        if (!SHGetSpecialFolderPathW(nullptr, out, CSIDL_APPDATA, FALSE)) out[0] = 0;
    } else if (FAILED(found)) {
        out[0] = 0;
    }
    return out[0] != 0;
}

bool UniFixedFileVersion(const WCHAR* path, DWORD* mostSignificant, DWORD* leastSignificant) {
    *mostSignificant = *leastSignificant = 0;
    DWORD handle = 0;
    const DWORD size = UniGetFileVersionInfoSize(path, &handle);
    if (size == 0) return false;
    std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[size * 2]);
    if (!data || !UniGetFileVersionInfo(path, size * 2, data.get())) return false;
    VS_FIXEDFILEINFO* info = nullptr;
    UINT length = 0;
    // info points into data, so both halves are copied out before the buffer is freed on return.
    if (!UniVerQueryValue(data.get(), u"\\", reinterpret_cast<void**>(&info), &length) || !info)
        return false;
    *mostSignificant = info->dwFileVersionMS;
    *leastSignificant = info->dwFileVersionLS;
    return true;
}

#else

// 0 is not above 32, so it reads as a failed launch.
INT_PTR UniShellExecute(const WCHAR*, const WCHAR*, const WCHAR*, const WCHAR*) {
    return 0;
}

bool UniAppDataFolder(WCHAR* out) {
    out[0] = 0;
    return false;
}

bool UniFixedFileVersion(const WCHAR*, DWORD* mostSignificant, DWORD* leastSignificant) {
    *mostSignificant = *leastSignificant = 0;
    return false;
}

#endif
