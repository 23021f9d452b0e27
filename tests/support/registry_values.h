// Registry values the tests set up as an installer would.
#pragma once

#include <string>

#include "platform/win32.h"

namespace testsupport {

// Writes a REG_SZ (or, with dword, a REG_DWORD 1) as the default value of an
// HKLM key, creating the key path; view 0 is the default (32-bit) view.
void SetMachineDefaultValue(const std::u16string& keyPath, const std::u16string& text,
                            REGSAM view = 0, bool dword = false);

}  // namespace testsupport
