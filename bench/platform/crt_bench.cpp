// The formatter and the path mapping sit under most of the system's text and
// file work; these keep their cost visible.
#include <benchmark/benchmark.h>

#include "platform/crt/internal/paths.h"
#include "platform/win32.h"

namespace {

void FormatMixedText(benchmark::State& state) {
    char16_t buffer[MAX_PATH];
    for (auto _ : state) {
        const int count = _snwprintf(buffer, MAX_PATH, u"%s\\TDir%04x\\Data%04x - %d:%05.2f",
                                     u"Z:\\work", 7, 31, 3, 7.5);
        benchmark::DoNotOptimize(count);
        benchmark::DoNotOptimize(buffer);
    }
}
BENCHMARK(FormatMixedText);

void MapExistingPath(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::crt::ToHostPath(u"Z:\\usr\\share\\doc"));
}
BENCHMARK(MapExistingPath);

void MapPathIgnoringCase(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(platform::crt::ToHostPath(u"Z:\\USR\\SHARE\\DOC"));
}
BENCHMARK(MapPathIgnoringCase);

}  // namespace
