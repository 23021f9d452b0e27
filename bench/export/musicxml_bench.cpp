// MusicXML export of a 32-staff, 400-bar score whose notes carry texts,
// dynamics, lyrics in two verses, chord symbols and hairpins: every chord
// and rest runs the text and lyric look-aheads, each on a reader copy.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "export/musicxml/musicxml_export.h"
#include "export/musicxml/xml_writer.h"
#include "export/reader/indexer.h"
#include "score/doc/score_file.h"
#include "score/model.h"
#include "support/score_stream_builder.h"

namespace {

constexpr int kXmlStaves = 32;
constexpr int kXmlBars = 400;

void SetXmlSlot(int slot, const std::vector<uint8_t>& bytes) {
    std::free(g_staffStreams[slot]);
    g_staffStreams[slot] = static_cast<uint8_t*>(std::calloc(bytes.size() + kStreamSlack, 1));
    std::memcpy(g_staffStreams[slot], bytes.data(), bytes.size());
    g_staffStreamLengths[slot] = static_cast<int32_t>(bytes.size());
    g_staffStreamCapacities[slot] = static_cast<int32_t>(bytes.size()) + kStreamSlack;
    g_staffLineCount[slot] = 5;
}

void BuildXmlScore() {
    score_test::ScoreStreamBuilder builder;
    builder.clef(1).key(2, true).time(4, 4);
    for (int bar = 1; bar <= kXmlBars; ++bar) {
        builder.slur(64);
        builder.chord({14, 16, 18}, {.code = 5, .beamStart = true});
        builder.textItem(1, {0, 0x84}, u"la-").textItem(1, {0, 0x88}, u"lo");
        builder.item(14, {0, 0, 2, 0, 0, 0x80, 2}).item(18, {0, 0, 0, 0, 0, 0, 3});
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
    g_staffCount = kXmlStaves + 1;
    std::vector<uint8_t> pages;
    for (int page = 0; page < kXmlBars / 40; ++page) pages.insert(pages.end(), {0x80, 0x88});
    pages.push_back(0x90);
    SetXmlSlot(0, pages);
    for (int slot = 1; slot <= kXmlStaves; ++slot) SetXmlSlot(slot, builder.bytes());
}

void BM_MusicXmlExport(benchmark::State& state) {
    BuildXmlScore();
    g_staffSpace = 70;
    for (auto _ : state) {
        CGYReaderIndexer index;
        index.indexPass();
        index.pageStarts();
        FILE* sink = std::fopen("/dev/null", "wb");
        {
            XmlWriter writer(sink);
            benchmark::DoNotOptimize(WriteMusicXmlDocument(writer, index));
        }
        std::fclose(sink);
    }
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["peak RSS MiB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
    FreeStaffStreams();
}
BENCHMARK(BM_MusicXmlExport)->Unit(benchmark::kMillisecond);

}  // namespace
