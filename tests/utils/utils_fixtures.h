// Shared helpers of the desktop library's tests.
#pragma once

#include <string>

#include "platform/win32.h"
#include "support/registry_values.h"

namespace utils_test {

using testsupport::SetMachineDefaultValue;

// The diagnostics key's "Version" setting.
void SetDiagnosticsVersion(const std::u16string& text, bool dword = false);

}  // namespace utils_test

namespace utils_test {

// A plain visible top-level window of a test class, owned by the calling
// thread (the window manager's own control classes are not needed).
HWND CreateTestWindow();

}  // namespace utils_test
