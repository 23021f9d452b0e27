// INTERIM: stands in for the desktop library's TempAnsiFromWide until it is in.
// The writers print every wide name and text in the ANSI code page (1252);
// characters without a 1252 form become '?'.  An owned copy, so a result
// stays valid across later conversions on the same thread.
#pragma once

#include <string>

#include "platform/win32.h"

namespace FileExporting {

// Null gives an empty text.
std::string AnsiFromWide(const WCHAR* text);

}  // namespace FileExporting
