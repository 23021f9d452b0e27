// Free disk space with the 32-bit cap of the callers.
#include "platform/win32.h"
#include "unicode/utils/file.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"

namespace {
typedef BOOL (*FreeSpaceW)(LPCWSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
typedef BOOL (*FreeSpaceA)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER, PULARGE_INTEGER);
}  // namespace

uint32_t Disk_FreeSpace(const WCHAR* path) {
    WCHAR folder[MAX_PATH];
    if (path) {
        // A failed copy ends here, so the system is not asked about a partial path.
        if (!Text_Copy(folder, MAX_PATH, path)) return DISK_SPACE_UNKNOWN;
    } else if (!SharedPath(folder, u"")) {
        return DISK_SPACE_UNKNOWN;
    }

    OSVERSIONINFOA version{};
    // GetVersionExA needs the structure size set beforehand: five 4-byte fields plus 128
    // characters of text give 148.
    version.dwOSVersionInfoSize = 148;
    if (!GetVersionExA(&version)) return DISK_SPACE_UNKNOWN;
    // On this platform id the build number is in the low 16 bits, hence the mask: build 950 is
    // refused, 1111 is accepted.
    const bool supported = version.dwPlatformId == VER_PLATFORM_WIN32_NT ||
                           (version.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS &&
                            (version.dwBuildNumber & 0xFFFF) > 1000);
    if (!supported) return DISK_SPACE_UNKNOWN;

    // The library stays loaded until the call returned.
    HMODULE kernel = UniLoadLibrary(u"KERNEL32.DLL");
    if (!kernel) return DISK_SPACE_UNKNOWN;
    ULARGE_INTEGER available{};
    ULARGE_INTEGER total{};
    ULARGE_INTEGER free{};
    BOOL ok = FALSE;
    bool found = false;
    // The entry point is looked up at run time; when it is absent, found stays false and the
    // answer is unknown.
    if (OS_UseWideApi()) {
        if (auto call = ProcAs<FreeSpaceW>(GetProcAddress(kernel, "GetDiskFreeSpaceExW"))) {
            found = true;
            ok = call(folder, &available, &total, &free);
        }
    } else if (auto call = ProcAs<FreeSpaceA>(GetProcAddress(kernel, "GetDiskFreeSpaceExA"))) {
        found = true;
        ok = call(TempAnsiFromWide(folder), &available, &total, &free);
    }
    FreeLibrary(kernel);
    if (!found || !ok) return DISK_SPACE_UNKNOWN;
    // A nonzero high part means at least 4294967296 bytes, more than the 32-bit result can hold,
    // so a marker value is returned instead.
    if (available.u.HighPart != 0) return DISK_SPACE_LARGE;
    return available.u.LowPart;
}
