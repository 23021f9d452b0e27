// Shared helpers of the desktop library's tests.
#pragma once

#include <string>

#include "platform/win32.h"

namespace utils_test {

// Writes a REG_SZ (or, with dword, a REG_DWORD 1) as the default value of an
// HKLM key, creating the key path; view 0 is the default (32-bit) view.
void SetMachineDefaultValue(const std::u16string& keyPath, const std::u16string& text,
                            REGSAM view = 0, bool dword = false);
// The diagnostics key's "Version" setting.
void SetDiagnosticsVersion(const std::u16string& text, bool dword = false);

}  // namespace utils_test

namespace utils_test {

// A plain visible top-level window of a test class, owned by the calling
// thread (the window manager's own control classes are not needed).
HWND CreateTestWindow();

}  // namespace utils_test
