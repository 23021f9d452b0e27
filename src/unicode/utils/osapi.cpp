// The OS probe, the diagnostics override and the wrappers over the kernel and
// the C runtime.
#include "unicode/utils/osapi.h"

#include <cstring>

// Owner of the probe's state (see osapi.h).
uint8_t g_osProbed = 0;
int32_t g_useWideApi = 0;
int32_t g_osVersionCode = 400;
uint32_t g_taskbarCreatedMsg = 0;

int OS_UseWideApi() {
    // The probe sets g_osProbed before its other work, so a nested call from inside it skips this
    // line instead of recursing.
    if (!g_osProbed) OS_DetectVersion();
    return g_useWideApi;
}

void OS_DetectVersion() {
    // Anything called while the probe runs takes the narrow path.
    g_osProbed = 1;
    g_osVersionCode = 400;
    g_useWideApi = 0;

    // An absent value and "Default" lead to GetVersionExA, "Win9X" and "WinNT" force a mode, and
    // any other text leaves the values set above: code 400 and narrow calls.
    const RefString setting = Diagnostics_ReadUnicodeSetting(u"Version");
    if (setting.equals(RefString()) || setting.equals(u"Default")) {
        OSVERSIONINFOA info{};
        info.dwOSVersionInfoSize = 148;
        if (!GetVersionExA(&info)) return;
        if (info.dwPlatformId == VER_PLATFORM_WIN32_WINDOWS) {
            // Version 4.0 gives 400 and 4.10 gives 410; every other minor version, such as 90,
            // gives 490.
            g_osVersionCode = info.dwMinorVersion == 0    ? 400
                              : info.dwMinorVersion == 10 ? 410
                                                          : 490;
        } else if (info.dwPlatformId == VER_PLATFORM_WIN32_NT) {
            // On the NT family the wide calls are used whatever the version. The codes stop at
            // 510, so 6.1 gets the same code as 5.1.
            g_useWideApi = 1;
            if (info.dwMajorVersion == 3)
                g_osVersionCode = 351;
            else if (info.dwMajorVersion == 4)
                g_osVersionCode = 400;
            else if (info.dwMajorVersion == 5 && info.dwMinorVersion == 0)
                g_osVersionCode = 500;
            else
                g_osVersionCode = 510;
        }
    } else if (setting.equals(u"Win9X")) {
        g_osVersionCode = 400;
        g_useWideApi = 0;
        ShowDiagnosticMessage(u"Running as a Windows 95 (Win9x) Application");
    } else if (setting.equals(u"WinNT")) {
        g_osVersionCode = 500;
        g_useWideApi = 1;
    }
}

RefNarrowString DiagnosticsKey(const WCHAR* name) {
    const RefString path = RefString(u"Software\\Derevuva Software\\") +
                           RefString(u"DerevuvaDiagnostics") + RefString(u"\\") +
                           RefString(u"Unicode") + RefString(u"\\") + RefString(name);
    return RefNarrowString::FromWide(path.c_str());
}

// OS_DetectVersion calls this while the mode is still undecided, so it uses the narrow registry
// calls directly.
RefString Diagnostics_ReadUnicodeSetting(const WCHAR* name) {
    const RefNarrowString path = DiagnosticsKey(name);
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
        return RefString();
    // One byte more than the value may hold, so the text always ends.
    char value[261];
    std::memset(value, 0, sizeof value);
    DWORD type = 0;
    // A value longer than this makes the read fail, so it counts as absent and is not cut short.
    DWORD size = 260;
    const LONG read =
        RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<LPBYTE>(value), &size);
    const LONG closed = RegCloseKey(key);
    if (read != ERROR_SUCCESS || type != REG_SZ || closed != ERROR_SUCCESS) return RefString();
    return RefString::FromAnsi(value);
}
