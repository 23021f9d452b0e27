#include "unicode/utils/startup.h"

#include "devices/systray.h"
#include "platform/win32.h"
#include "unicode/utils/osapi.h"

// Owner of the start-up objects (see startup.h); made and released on the
// thread that runs the program entry.
StaffDisplayNameEntry* g_staffDisplayNames = nullptr;
IsWow64ProcessFunction g_isWow64Process = nullptr;

namespace {
bool g_started = false;
}  // namespace

void Library_Startup() {
    if (g_started) return;
    g_started = true;
    g_staffDisplayNames = new StaffDisplayNameEntry[kStaffDisplayNameCount]();
    CSystemTray::Initialise();
    g_isWow64Process = ProcAs<IsWow64ProcessFunction>(
        GetProcAddress(GetModuleHandleA("kernel32"), "IsWow64Process"));
    // Choosing the form runs the OS probe.
    g_taskbarCreatedMsg = OS_UseWideApi()
                              ? RegisterWindowMessageW(u"TaskbarCreated")
                              : RegisterWindowMessageA(TempAnsiFromWide(u"TaskbarCreated"));
}

void Library_Shutdown() {
    CSystemTray::Destroy();
    if (g_staffDisplayNames) {
        for (int i = 0; i < kStaffDisplayNameCount; ++i) {
            delete[] g_staffDisplayNames[i].staffName;
            delete[] g_staffDisplayNames[i].displayName;
        }
        delete[] g_staffDisplayNames;
        g_staffDisplayNames = nullptr;
    }
    g_isWow64Process = nullptr;
    g_started = false;
}
