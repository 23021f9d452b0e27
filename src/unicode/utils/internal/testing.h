// Test-only resets of the library's once-per-run state.
#pragma once

namespace utils_internal {

// Forgets the notation program look-up, so the next FindNotationProgram asks
// the registry again.
void ForgetNotationProgram();

}  // namespace utils_internal
