// NIFF export of a 32-staff, 400-bar score with texts, dynamics, lyrics,
// beams, slurs and tuplets: the string collection pass, the set-up section
// and the data section with every spanning symbol's look-ahead, written
// through the file-backed storage into a temporary file.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "export/niff/niff_export.h"
#include "score/doc/score_file.h"
#include "score/model.h"
#include "support/score_stream_builder.h"

namespace {

constexpr int kNiffStaves = 32;
constexpr int kNiffBars = 400;

void SetNiffSlot(int slot, const std::vector<uint8_t>& bytes) {
    std::free(g_staffStreams[slot]);
    g_staffStreams[slot] = static_cast<uint8_t*>(std::calloc(bytes.size() + kStreamSlack, 1));
    std::memcpy(g_staffStreams[slot], bytes.data(), bytes.size());
    g_staffStreamLengths[slot] = static_cast<int32_t>(bytes.size());
    g_staffStreamCapacities[slot] = static_cast<int32_t>(bytes.size()) + kStreamSlack;
    g_staffLineCount[slot] = 5;
}

void BuildNiffScore() {
    score_test::ScoreStreamBuilder builder;
    builder.clef(1).key(2, true).time(4, 4);
    for (int bar = 1; bar <= kNiffBars; ++bar) {
        builder.slur(64);
        builder.chord({14, 16, 18}, {.code = 5, .beamStart = true});
        builder.textItem(1, {0, 0x84}, u"la-").textItem(1, {0, 0x88}, u"lo");
        builder.chord({15, 17}, {.code = 5, .beamed = true}).textItem(21, {0, 0}, u"mf");
        builder.tuplet(3, 16, 32).note(4).note(4).note(4);
        builder.textItem(0, {0, 4}, u"dolce").textItem(1, {0, 0x84}, u"la");
        builder.chord({16}, {.code = 5, .voice = 1, .sameTime = true});
        builder.note(5).rest(5);
        builder.bar();
        if (bar % 4 == 0) builder.endSystem();
        if (bar % 40 == 0) builder.page();
    }
    builder.endScore();
    g_scoreFormatVersion = 5;
    g_staffCount = kNiffStaves + 1;
    std::vector<uint8_t> pages;
    for (int page = 0; page < kNiffBars / 40; ++page) pages.insert(pages.end(), {0x80, 0x88});
    pages.push_back(0x90);
    SetNiffSlot(0, pages);
    for (int slot = 1; slot <= kNiffStaves; ++slot) SetNiffSlot(slot, builder.bytes());
}

void BM_NiffExport(benchmark::State& state) {
    BuildNiffScore();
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
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak RSS MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    FreeStaffStreams();
}
BENCHMARK(BM_NiffExport)->Unit(benchmark::kMillisecond);

}  // namespace
