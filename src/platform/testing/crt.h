// Test controls of the C runtime: a private folder for file tests.  The
// current directory is put back at every reset, whatever a test set.
#pragma once

#include <string>

namespace platform::testing {

// A private folder for the running test, made on first use after a reset and
// removed with all it holds at the next reset (links inside are removed, never
// followed).  In Z: form, without a trailing backslash.
std::u16string TestFolder();
// The same folder as a host path.
std::string TestFolderHost();

}  // namespace platform::testing
