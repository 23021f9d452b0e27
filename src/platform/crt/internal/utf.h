// UTF-8 <-> UTF-16 and Windows-1252 for every platform module: host names,
// the CP_UTF8 conversions, the narrow entry points, the registry file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace platform::crt {

// Invalid or truncated UTF-8 sequences (overlong forms, surrogates, values
// past U+10FFFF) become U+FFFD; invalid is set when any was met.
std::u16string Utf16FromUtf8(std::string_view text, bool* invalid = nullptr);
// Unpaired surrogates become U+FFFD unless strict, when they give nullopt.
std::optional<std::string> Utf8FromUtf16(std::u16string_view text, bool strict);

// Windows-1252 single characters.
char16_t WideFromCp1252(unsigned char byte);
// The 1252 byte of a character, or -1 when it has none.
int Cp1252FromWide(char16_t character);

std::u16string WideFromCp1252(std::string_view text);
// Characters the code page lacks become '?', as WideCharToMultiByte's default.
std::string Cp1252FromWide(std::u16string_view text);

}  // namespace platform::crt
