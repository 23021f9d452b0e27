// NIFF export of a 32-staff, 400-bar score with texts, dynamics, lyrics,
// beams, slurs and tuplets: the string collection pass, the set-up section
// and the data section with every spanning symbol's look-ahead, written
// through the file-backed storage into a temporary file.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "export/niff/niff_export.h"
#include "score/doc/score_file.h"
#include "score/model.h"
#include "support/bench_score.h"

namespace {

constexpr int kNiffStaves = 32;
constexpr int kNiffBars = 400;

void BM_NiffExport(benchmark::State& state) {
    bench_score::BuildExportScore(kNiffStaves, kNiffBars, false);
    g_staffSpace = 70;
    g_staffLength = 1800;
    g_pageWidth = 2100;
    g_pageHeight = 2970;
    long bytes = 0;
    for (auto _ : state) {
        FILE* file = std::tmpfile();
        NiffFileStorage storage(NiffStdioCallbacks(file));
        NiffStorage* previous = SetCurrentNiffStorage(&storage);
        CGYReaderIndexer index;
        NiffStringList strings;
        CollectNiffStrings(index, strings);
        WriteNiffSetup(storage, strings);
        benchmark::DoNotOptimize(WriteNiffData(index, strings));
        SetCurrentNiffStorage(previous);
        if (storage.failed() || storage.depth() != 0) state.SkipWithError("the export failed");
        bytes = std::ftell(file);
        std::fclose(file);
    }
    state.counters["file KiB"] = static_cast<double>(bytes) / 1024.0;
    state.counters["peak RSS MiB"] = bench_score::PeakRssMiB();
    FreeStaffStreams();
}
BENCHMARK(BM_NiffExport)->Unit(benchmark::kMillisecond);

}  // namespace
