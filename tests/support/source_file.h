// Files of the checkout and of the build that tests read (scripts, schemas,
// goldens, built resources).  No absolute folder is compiled into a test, so
// that a clone in another folder reuses the compiler cache: __FILE__ is
// mapped to the checkout's relative path, and the folders are found at run
// time instead.
#pragma once

#include <filesystem>

namespace test_support {

// The absolute path of `file`, a __FILE__ of a test source.
std::filesystem::path SourceFile(const char* file);
// The build folder: the running test binary's own, where the tools and the
// built resources ("resources/") are.
std::filesystem::path BuildFolder();

}  // namespace test_support
