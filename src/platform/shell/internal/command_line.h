// Splits a Windows command line into arguments the way Windows programs do:
// white space separates; double quotes group; 2n backslashes before a quote
// give n backslashes and the quote groups, 2n+1 give n and a literal quote;
// other backslashes stay as they are.
#pragma once

#include <string>
#include <vector>

namespace platform::shell::internal {

std::vector<std::u16string> SplitCommandLine(std::u16string_view line);

}  // namespace platform::shell::internal
