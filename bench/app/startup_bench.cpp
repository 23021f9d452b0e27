// Headless start-up of the program to its first idle loop (the splash is left
// out: its 3.5 seconds are a fixed wait), with shut-down outside the timing.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <string>

#include "app/frame_setup.h"
#include "app/program_entry.h"
#include "platform/testing.h"
#include "unicode/utils/startup.h"

namespace {

void BM_StartUpToFirstIdle(benchmark::State& state) {
    char pattern[] = "/tmp/melvanta-bench-XXXXXX";
    const std::string home = mkdtemp(pattern);
    setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    setenv("HOME", home.c_str(), 1);
    platform::testing::UseRegistryMemory();
    platform::testing::SetDiskFreeSpace(uint64_t(1) << 30);
    Library_Startup();
    RegisterProgramResources();
    for (auto _ : state) {
        const bool started = StartUp(nullptr, "", false);
        PostQuitMessage(0);
        // The loop's first wait finds the quit message: the program is idle.
        RunMessageLoop();
        state.PauseTiming();
        if (started) ShutDown();
        state.ResumeTiming();
    }
    Library_Shutdown();
    std::error_code ignored;
    std::filesystem::remove_all(home, ignored);
}
BENCHMARK(BM_StartUpToFirstIdle)->Unit(benchmark::kMillisecond);

}  // namespace
