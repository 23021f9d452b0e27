// Blocks per second through the analysis pool: a 60-second generated file
// opened for analysis with one and with two workers (the stages built so far).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "app/resources/strings.h"
#include "engine/analysis_pool.h"
#include "engine/internal/job_output.h"
#include "engine/wave_open.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "support/signals.h"
#include "support/temp_shared_folder.h"
#include "unicode/utils/processors.h"

namespace {

// Runs once per job output record; data is the atomic counter registered with the observer, so
// increments made by two workers at the same moment are both kept.
void CountJob(const JobOutputRecord&, void* data) {
    ++*static_cast<std::atomic<int64_t>*>(data);
}

void BM_PoolBlocksPerSecond(benchmark::State& state) {
    RegisterStringTable();
    test_signals::TempSharedFolder folder;
    const auto signal = test_signals::Tone(44100, 60, {220, 330, 440}, 0.25);
    test_signals::WriteFile(folder.file("sixty.wav"), test_signals::WavOf(signal, 44100, 1, 16));
    const std::u16string path = test_signals::SystemPath(folder.file("sixty.wav"));
    std::atomic<int64_t> jobs{0};
    SetJobOutputObserver(CountJob, &jobs);
    // The benchmark argument, 1 or 2, must be in place before the file is opened.
    g_logicalProcessorCount = static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        // Each iteration rebuilds the model with a single current track, so no run inherits the
        // previous run's notes.
        RemoveAllTracks(FALSE, FALSE);
        Model_ResetGlobals();
        MVAddTrack(0, 1, FALSE, TRUE);
        g_currentTrack = 0;
        // Opening does not wait for the analysis, hence the polling loop below; its 1 ms sleep is
        // part of the measured time.
        OpenWaveForAnalysis(path.c_str());
        while (g_waveDataThreadRunning) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // The observer holds a pointer to the local counter, so it is removed before that goes out of
    // scope.
    SetJobOutputObserver(nullptr, nullptr);
    RemoveAllTracks(FALSE, FALSE);
    state.counters["blocks/s"] =
        benchmark::Counter(static_cast<double>(jobs.load()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_PoolBlocksPerSecond)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
