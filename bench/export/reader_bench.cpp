// The base score reader over a 32-staff, 400-bar score: every chord costs a
// reader copy for the fit test, and every bar end pads through the reader.
#include <benchmark/benchmark.h>

#include "export/reader/reader.h"
#include "score/model.h"
#include "support/bench_score.h"

namespace {

constexpr int kReaderStaves = 32;
constexpr int kReaderBars = 400;

// Reads a whole staff in one call.
class WholeStaffReader : public CGYReader {
public:
    void onSystemEnd() override {}
    void onPageMark() override {}
};

void BuildReaderScore() {
    score_test::ScoreStreamBuilder builder;
    builder.clef(0).key(2, true).time(4, 4);
    for (int bar = 1; bar <= kReaderBars; ++bar) {
        builder.slur(64);
        builder.chord({14, 16, 18}, {.code = 5, .beamStart = true});
        builder.chord({15, 17}, {.code = 5, .beamed = true});
        builder.tuplet(3, 16, 32).note(4).note(4).note(4);
        builder.chord({16}, {.code = 5, .voice = 1, .sameTime = true});
        builder.note(5);
        builder.bar();
        if (bar % 4 == 0) builder.endSystem();
        if (bar % 40 == 0) builder.page();
    }
    builder.endScore();
    bench_score::InstallScore(kReaderStaves, kReaderBars / 40, builder.bytes());
}

void BM_ReaderWholeScore(benchmark::State& state) {
    BuildReaderScore();
    int64_t bars = 0;
    for (auto _ : state) {
        for (int staff = 1; staff <= kReaderStaves; ++staff) {
            WholeStaffReader reader;
            reader.reset({});
            reader.setSource(g_staffStreams[staff], staff);
            reader.read(0);
            bars += reader.clock.barNumber - 1;
        }
    }
    state.counters["bars/s"] =
        benchmark::Counter(static_cast<double>(bars), benchmark::Counter::kIsRate);
    FreeStaffStreams();
}
BENCHMARK(BM_ReaderWholeScore)->Unit(benchmark::kMillisecond);

}  // namespace
