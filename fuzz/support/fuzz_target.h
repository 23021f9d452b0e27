// One fuzz target per reader of outside input.  A target takes the bytes a
// user's file or a peer could hold, feeds them through the entry the program
// uses and, where the reader accepts them and a writer exists, writes them
// back and reads them again: the two readings must agree.  A target aborts
// (FuzzCheck) on a broken round trip; crashes and sanitizer reports speak for
// themselves.
//
// Normal and sanitizer builds link every target into fuzz_replay, which runs
// the inputs of a corpus folder as a test.  The libFuzzer build
// (MELVANTA_LIBFUZZER, scripts/fuzz) makes each target a fuzzer of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace melvanta_fuzz {

using TargetFunction = int (*)(const uint8_t* data, size_t size);

struct TargetRegistration {
    TargetRegistration(const char* name, TargetFunction run);
};

struct RegisteredTarget {
    std::string name;
    TargetFunction run;
};
const std::vector<RegisteredTarget>& Targets();

// Aborts with the message when a round trip disagrees.
void FuzzCheck(bool holds, const char* what);

// A private folder for the process's temporary files, made once and removed
// at exit; the program's shared folder (SharedPath) points into it too.
const std::string& ScratchFolder();
// Writes bytes to a file of that name in the scratch folder and returns its
// path as the program names it (Z:\...).
std::u16string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size);
std::string ScratchHostPath(const std::string& name);
std::u16string ScratchSystemPath(const std::string& name);

// Resets the platform's recorded state (message boxes answered so far and
// the like) so a long run does not grow; the first call also sets up the
// string table.
void ResetProgramState();

}  // namespace melvanta_fuzz

#ifdef MELVANTA_LIBFUZZER
#define MELVANTA_FUZZ_TARGET(name, function)                                  \
    extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { \
        return function(data, size);                                          \
    }
#else
#define MELVANTA_FUZZ_TARGET(name, function) \
    static const melvanta_fuzz::TargetRegistration registration_##function(name, function);
#endif
