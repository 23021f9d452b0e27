/*
 * Keeps the list of fuzz targets and gives them a failure check, a scratch folder and a reset of
 * program state. Targets add themselves through TargetRegistration objects, and the replay program
 * looks them up in the same list. The scratch folder is made on first use, and the path helpers
 * and the reset all go through it.
 */
#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "app/resources/strings.h"
#include "fuzz/support/fuzz_target.h"
#include "platform/crt/internal/paths.h"
#include "platform/testing.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/str.h"

namespace melvanta_fuzz {

namespace {
// A function-local static is built on first use, so registrations in other files can run in
// whatever order static initialisation takes.
std::vector<RegisteredTarget>& MutableTargets() {
    static std::vector<RegisteredTarget> targets;
    return targets;
}

void RemoveScratchFolder() {
    // This runs at exit, where a failed removal has nobody to report to.
    std::error_code ignored;
    std::filesystem::remove_all(ScratchFolder(), ignored);
}
}  // namespace

TargetRegistration::TargetRegistration(const char* name, TargetFunction run) {
    MutableTargets().push_back({name, run});
}

const std::vector<RegisteredTarget>& Targets() {
    return MutableTargets();
}

void FuzzCheck(bool holds, const char* what) {
    if (holds) return;
    std::fprintf(stderr, "round trip broken: %s\n", what);
    // An abort is seen as a crash by libFuzzer and ends a replay with a failure.
    std::abort();
}

const std::string& ScratchFolder() {
    static const std::string folder = [] {
        char pattern[] = "/tmp/melvanta-fuzz-XXXXXX";
        const char* made = mkdtemp(pattern);
        if (!made) {
            std::perror("mkdtemp");
            std::abort();
        }
        std::string path = made;
        std::filesystem::create_directories(path + "/Orlevant/Orlevant Shared");
        return path;
    }();
    static std::once_flag cleanup;
    // The handler is registered after the folder string is built, so it runs before that string is
    // destroyed and can still read it.
    std::call_once(cleanup, [] { std::atexit(RemoveScratchFolder); });
    return folder;
}

std::string ScratchHostPath(const std::string& name) {
    return ScratchFolder() + "/" + name;
}

std::u16string ScratchSystemPath(const std::string& name) {
    return platform::crt::FromHostPath(ScratchHostPath(name));
}

std::u16string WriteScratchFile(const std::string& name, const uint8_t* data, size_t size) {
    const std::string path = ScratchHostPath(name);
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    return platform::crt::FromHostPath(path);
}

void ResetProgramState() {
    platform::testing::ResetAll();
    RegisterStringTable();
    const std::u16string shared = platform::crt::FromHostPath(ScratchFolder() + "/Orlevant");
    // Set after the platform reset on every call, so the application data path points into the
    // scratch folder again.
    Text_Copy(g_appDataPath, MAX_PATH, shared.c_str());
}

}  // namespace melvanta_fuzz
