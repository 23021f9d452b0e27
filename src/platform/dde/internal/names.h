// Text helpers of the DDE module over the C runtime's case and code pages.
#pragma once

#include <string>
#include <string_view>

namespace platform::dde::internal {

// The key two names share when they differ only in case (lower case).
std::u16string FoldedName(std::u16string_view name);
bool NamesEqual(std::u16string_view a, std::u16string_view b);
// Windows-1252 <-> UTF-16; a character without a 1252 byte becomes '?'.
std::u16string WideFromAnsi(std::string_view text);
std::string AnsiFromWide(std::u16string_view text);

}  // namespace platform::dde::internal
