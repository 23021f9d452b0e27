#include "support/source_file.h"

#include <cstdlib>
#include <fstream>
#include <string>
#include <system_error>

namespace test_support {

namespace {

namespace fs = std::filesystem;

// The build writes the checkout's folder beside the test binaries.
fs::path CheckoutFolder() {
    if (const char* set = std::getenv("MELVANTA_SOURCE_DIR"); set && *set) return set;
    std::ifstream note(BuildFolder() / "melvanta-source-dir");
    std::string folder;
    if (note && std::getline(note, folder) && !folder.empty()) return folder;
    std::error_code error;
    return fs::current_path(error);
}

}  // namespace

fs::path BuildFolder() {
    std::error_code error;
    const fs::path binary = fs::read_symlink("/proc/self/exe", error);
    return error ? fs::current_path(error) : binary.parent_path();
}

fs::path SourceFile(const char* file) {
    const fs::path given(file);
    if (given.is_absolute()) return given;
    static const fs::path root = CheckoutFolder();
    std::error_code error;
    if (fs::exists(root / given, error)) return root / given;
    // A file compiled on its own is named relative to the build folder.
    return fs::absolute(given, error);
}

}  // namespace test_support
