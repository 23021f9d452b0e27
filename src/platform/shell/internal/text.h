// Text conversions shared by the DDE and shell modules: UTF-8 (Linux names),
// UTF-16 (the system's wide text) and Windows-1252 (the ANSI code page).
// INTERIM: stands in for the C runtime's code-page services until they exist;
// switch the callers over then and delete this file.
#pragma once

#include <string>
#include <string_view>

namespace platform::shell::internal {

// Invalid UTF-8 sequences become U+FFFD.
std::u16string Utf16FromUtf8(std::string_view text);
// Unpaired surrogates become U+FFFD.
std::string Utf8FromUtf16(std::u16string_view text);

// Every byte maps; the five bytes 1252 leaves undefined map to their C1 control.
std::u16string Utf16FromCp1252(std::string_view text);
// Characters without a 1252 byte become '?'.
std::string Cp1252FromUtf16(std::u16string_view text);

// Length of a NUL-terminated wide string; 0 for null.
size_t WideLength(const char16_t* text);

// Simple one-to-one case folding (ASCII, Latin-1, Latin Extended-A, Greek and
// Cyrillic capitals), enough for the names the system compares.
char16_t FoldCase(char16_t c);
std::u16string Folded(std::u16string_view text);
bool EqualNoCase(std::u16string_view a, std::u16string_view b);

}  // namespace platform::shell::internal
