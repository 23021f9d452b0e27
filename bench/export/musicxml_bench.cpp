// MusicXML export of a 32-staff, 400-bar score whose notes carry texts,
// dynamics, lyrics in two verses, chord symbols and hairpins: every chord
// and rest runs the text and lyric look-aheads, each on a reader copy.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "export/musicxml/musicxml_export.h"
#include "export/musicxml/xml_writer.h"
#include "export/reader/indexer.h"
#include "score/doc/score_file.h"
#include "score/model.h"
#include "support/bench_score.h"

namespace {

constexpr int kXmlStaves = 32;
constexpr int kXmlBars = 400;

void BM_MusicXmlExport(benchmark::State& state) {
    bench_score::BuildExportScore(kXmlStaves, kXmlBars, true);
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
    state.counters["peak RSS MiB"] = bench_score::PeakRssMiB();
    FreeStaffStreams();
}
BENCHMARK(BM_MusicXmlExport)->Unit(benchmark::kMillisecond);

}  // namespace
