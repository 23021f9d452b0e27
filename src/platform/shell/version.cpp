// File version data.  Linux executables carry none; tests provide it per
// path.  The block handed out is ours: a marker, its size, then the
// VS_FIXEDFILEINFO that VerQueryValue("\") points into.
#include <cstring>

#include "platform/crt/internal/utf.h"
#include "platform/shell/internal/state.h"
#include "platform/user_resources.h"
#include "platform/win32/crt.h"
#include "platform/win32/kernel.h"

namespace {

using platform::shell::internal::GlobalShellState;
using platform::shell::internal::ShellState;

// Stands at the start of each block VersionBlock writes, and QueryValue refuses a block without
// it.
constexpr DWORD kBlockMarker = 0x4956564D;  // "MVVI"
// The header is two DWORDs of 4 bytes, the marker and the block size, so the version structure
// starts at byte 8.
constexpr DWORD kFixedOffset = 8;
constexpr DWORD kBlockSize = kFixedOffset + sizeof(VS_FIXEDFILEINFO);

// The program's own executable carries the version its resources register.
bool OwnVersion(const std::u16string& key, VS_FIXEDFILEINFO& info) {
    platform::user::VersionResource version;
    if (!platform::user::RegisteredVersion(&version)) return false;
    WCHAR own[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, own, MAX_PATH);
    // A length of MAX_PATH means the name was cut short, and a cut name could match the wrong key.
    if (length == 0 || length >= MAX_PATH) return false;
    // Both sides have gone through VersionKey, so upper or lower case and the Windows or host form
    // of the path make no difference.
    if (platform::shell::internal::VersionKey(std::u16string(own, length)) != key) return false;
    // Fields not set below, such as the flags and the date, stay 0.
    info = VS_FIXEDFILEINFO{};
    info.dwSignature = VS_FFI_SIGNATURE;
    info.dwStrucVersion = VS_FFI_STRUCVERSION;
    // Major goes into the upper 16 bits and minor into the lower: 1.2 gives 0x00010002. Build and
    // revision are packed the same way.
    info.dwFileVersionMS = (DWORD{version.major} << 16) | version.minor;
    info.dwFileVersionLS = (DWORD{version.build} << 16) | version.revision;
    info.dwProductVersionMS = info.dwFileVersionMS;
    info.dwProductVersionLS = info.dwFileVersionLS;
    info.dwFileOS = 0x00040004;  // NT, 32-bit
    info.dwFileType = 1;         // application
    return true;
}

// The table is asked first, so an entry for the program's own path overrides its registered
// version. The entry is copied under the lock, which is released before OwnVersion runs.
bool FindVersion(const std::u16string& path, VS_FIXEDFILEINFO& info) {
    const std::u16string key = platform::shell::internal::VersionKey(path);
    {
        ShellState& state = GlobalShellState();
        std::lock_guard<std::mutex> lock(state.mutex);
        auto found = state.versions.find(key);
        if (found != state.versions.end()) {
            info = found->second;
            return true;
        }
    }
    return OwnVersion(key, info);
}

DWORD VersionSize(const std::u16string& path, LPDWORD handle) {
    // The handle carries no information, and the GetFileVersionInfo functions ignore the one they
    // are given.
    if (handle) *handle = 0;
    VS_FIXEDFILEINFO info;
    if (FindVersion(path, info)) return kBlockSize;
    // The last error tells a file that exists without version data from one that is not there.
    SetLastError(PathFileExistsW(path.c_str()) ? ERROR_RESOURCE_TYPE_NOT_FOUND
                                               : ERROR_FILE_NOT_FOUND);
    return 0;
}

BOOL VersionBlock(const std::u16string& path, DWORD size, LPVOID data) {
    VS_FIXEDFILEINFO info;
    // The lookup is repeated here, so nothing is carried over from the size call. info is filled
    // only when data is not null.
    if (!data || !FindVersion(path, info)) {
        SetLastError(ERROR_RESOURCE_TYPE_NOT_FOUND);
        return FALSE;
    }
    // Nothing is written unless the whole block fits, so a short buffer keeps its old content.
    if (size < kBlockSize) {
        SetLastError(ERROR_INSUFFICIENT_BUFFER);
        return FALSE;
    }
    auto* bytes = static_cast<BYTE*>(data);
    const DWORD header[2] = {kBlockMarker, kBlockSize};
    // memcpy is used because the caller's buffer may have any alignment.
    std::memcpy(bytes, header, sizeof header);
    std::memcpy(bytes + kFixedOffset, &info, sizeof info);
    return TRUE;
}

// On success value points into the caller's block, so it is valid only as long as that block.
// Value is required, length may be null, and both are cleared first so that a failed query leaves
// no stale result.
BOOL QueryValue(LPCVOID block, bool root, LPVOID* value, PUINT length) {
    if (value) *value = nullptr;
    if (length) *length = 0;
    DWORD marker = 0;
    if (!block || !value) return FALSE;
    // At least four bytes must be readable here, as the function is given no block size.
    std::memcpy(&marker, block, sizeof marker);
    if (marker != kBlockMarker || !root) return FALSE;
    *value = const_cast<BYTE*>(static_cast<const BYTE*>(block) + kFixedOffset);
    if (length) *length = sizeof(VS_FIXEDFILEINFO);
    return TRUE;
}

// Null becomes an empty path, which then goes through the normal lookup.
std::u16string WideArgument(LPCWSTR text) {
    return text ? std::u16string(text) : std::u16string();
}
std::u16string WideArgument(LPCSTR text) {
    return text ? platform::crt::WideFromCp1252(text) : std::u16string();
}

}  // namespace

DWORD GetFileVersionInfoSizeW(LPCWSTR path, LPDWORD handle) {
    return VersionSize(WideArgument(path), handle);
}
DWORD GetFileVersionInfoSizeA(LPCSTR path, LPDWORD handle) {
    return VersionSize(WideArgument(path), handle);
}

BOOL GetFileVersionInfoW(LPCWSTR path, DWORD, DWORD size, LPVOID data) {
    return VersionBlock(WideArgument(path), size, data);
}
BOOL GetFileVersionInfoA(LPCSTR path, DWORD, DWORD size, LPVOID data) {
    return VersionBlock(WideArgument(path), size, data);
}

// Only the root query "\" is answered. Null or any other sub-block makes root false, and
// QueryValue returns FALSE.
BOOL VerQueryValueW(LPCVOID block, LPCWSTR subBlock, LPVOID* value, PUINT length) {
    return QueryValue(block, subBlock && WideArgument(subBlock) == u"\\", value, length);
}

BOOL VerQueryValueA(LPCVOID block, LPCSTR subBlock, LPVOID* value, PUINT length) {
    return QueryValue(block, subBlock && std::string(subBlock) == "\\", value, length);
}
