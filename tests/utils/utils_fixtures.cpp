#include "utils/utils_fixtures.h"

#include "platform/testing.h"
#include "unicode/utils/osapi.h"

namespace utils_test {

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
