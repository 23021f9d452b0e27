#include "utils/utils_fixtures.h"

#include "platform/testing.h"
#include "unicode/utils/osapi.h"

namespace utils_test {

void SetMachineDefaultValue(const std::u16string& keyPath, const std::u16string& text, REGSAM view,
                            bool dword) {
    HKEY key = nullptr;
    DWORD disposition = 0;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                    KEY_READ | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | view, nullptr, &key,
                    &disposition);
    if (!key) return;
    if (dword) {
        const DWORD one = 1;
        RegSetValueExW(key, nullptr, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
    } else {
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                       static_cast<DWORD>((text.size() + 1) * sizeof(char16_t)));
    }
    RegCloseKey(key);
}

void SetDiagnosticsVersion(const std::u16string& text, bool dword) {
    SetMachineDefaultValue(u"Software\\Derevuva Software\\DerevuvaDiagnostics\\Unicode\\Version",
                           text, 0, dword);
}

namespace {
// The library's probe state belongs to the run; every test starts unprobed.
struct ResetProbe {
    ResetProbe() {
        platform::testing::RegisterReset([] {
            g_osProbed = 0;
            g_useWideApi = 0;
            g_osVersionCode = 400;
        });
    }
} g_resetProbe;
}  // namespace

}  // namespace utils_test

namespace utils_test {

HWND CreateTestWindow() {
    // Classes go with each test's reset; registering again is harmless.
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = DefWindowProcW;
    windowClass.lpszClassName = u"UtilsTestWindow";
    RegisterClassExW(&windowClass);
    return CreateWindowExW(0, u"UtilsTestWindow", u"", WS_POPUP | WS_VISIBLE, 0, 0, 20, 20, nullptr,
                           nullptr, nullptr, nullptr);
}

}  // namespace utils_test
