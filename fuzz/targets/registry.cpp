// The registry's text file: a store the parser accepts is written out and
// parsed again, and the second text must be the first.
#include "fuzz/support/fuzz_target.h"
#include "platform/registry/internal/store.h"

namespace {

int FuzzRegistry(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::string reason;
    const auto tree = platform::registry::ParseTree(text, reason);
    if (!tree) return 0;
    const std::string written = platform::registry::FormatTree(*tree);
    const auto again = platform::registry::ParseTree(written, reason);
    melvanta_fuzz::FuzzCheck(again.has_value(), "a written store parses");
    melvanta_fuzz::FuzzCheck(platform::registry::FormatTree(*again) == written,
                             "a written store reads back the same");
    return 0;
}

}  // namespace

MELVANTA_FUZZ_TARGET("registry", FuzzRegistry)
