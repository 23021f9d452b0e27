// UTF-16 <-> UTF-8 for the kernel's and registry's own needs.  Unpaired
// surrogates and invalid UTF-8 become U+FFFD.
#pragma once

#include <string>
#include <string_view>

namespace platform::kernel {

std::string Utf8FromUtf16(std::u16string_view text);
std::u16string Utf16FromUtf8(std::string_view text);
// Windows-1252 (the ANSI code page); characters it lacks become '?'.
std::u16string WideFromCp1252(std::string_view text);
std::string Cp1252FromWide(std::u16string_view text);
// Length of a NUL-terminated wide text.
size_t WideLength(const char16_t* text);

}  // namespace platform::kernel
