// Runs a target over every file of its corpus folder: the regression test of
// each reader of outside input, without libFuzzer.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "fuzz/support/fuzz_target.h"

// Returns 2 for wrong arguments, an unknown target or a folder without usable inputs, and 0 once
// every input has run. A broken round trip aborts the process instead.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_replay TARGET CORPUS-FOLDER\n");
        return 2;
    }
    const auto& targets = melvanta_fuzz::Targets();
    const auto target = std::find_if(targets.begin(), targets.end(),
                                     [&](const auto& t) { return t.name == argv[1]; });
    if (target == targets.end()) {
        std::fprintf(stderr, "no fuzz target named %s\n", argv[1]);
        return 2;
    }
    std::vector<std::filesystem::path> inputs;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(argv[2], error))
        if (entry.is_regular_file()) inputs.push_back(entry.path());
    // An empty folder counts as an error, so a wrong path can't pass as a successful test.
    if (error || inputs.empty()) {
        std::fprintf(stderr, "no inputs in %s\n", argv[2]);
        return 2;
    }
    // Directory iteration has no fixed order; sorting makes runs repeatable.
    std::sort(inputs.begin(), inputs.end());
    for (const auto& path : inputs) {
        std::ifstream in(path, std::ios::binary);
        const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                         std::istreambuf_iterator<char>());
        std::printf("%s\n", path.filename().c_str());
        // The name is flushed before the target runs, so after a crash the last name printed is
        // the input that caused it.
        std::fflush(stdout);
        target->run(bytes.data(), bytes.size());
    }
    std::printf("%zu inputs of %s replayed\n", inputs.size(), argv[1]);
    return 0;
}
