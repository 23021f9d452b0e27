// Playback start: the score MIDI writer in playback mode on a score of 20
// staves and 200 bars (four quarters a bar, a dynamic word every 8 bars),
// straight (0) and with repeats and endings played out (1: jump points are
// collected in two passes over every staff); 2: straight with the five pages
// counted, so that the walks look up every note's object (each page is laid
// out once per write, without page data).
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/resources/strings.h"
#include "export/midi/score_midi_writer.h"
#include "score/model.h"
#include "support/score_stream_builder.h"
#include "support/bench_score.h"
#include "support/temp_shared_folder.h"

namespace {

void PlaybackStartTwentyStaves(benchmark::State& state) {
    const bool repeats = state.range(0) == 1;
    test_signals::TempSharedFolder folder;
    RegisterStringTable();
    FreeStaffStreams();
    g_scoreFormatVersion = 5;
    g_staffCount = 21;
    bench_score::SetStream(0, {0x80, 0x88, 0x90});
    for (int slot = 1; slot <= 20; ++slot) {
        score_test::ScoreStreamBuilder staff;
        staff.clef(1).key(2, true).time(4, 4);
        for (int bar = 0; bar < 200; ++bar) {
            for (int beat = 0; beat < 4; ++beat) {
                staff.chord({static_cast<uint8_t>(10 + (bar + beat + slot) % 12),
                             static_cast<uint8_t>(14 + (bar + beat) % 6)},
                            {.code = 5});
                if (beat == 0 && bar % 8 == 0) staff.textItem(21, {0, 0}, bar % 16 ? u"p" : u"f");
            }
            // With repeats: every 8 bars a repeated passage, a first and second ending.
            const int style = !repeats ? 0 : bar % 8 == 0 ? 2 : bar % 8 == 6 ? 3 : 0;
            if (repeats && bar % 8 == 6) staff.textItem(12, {0, 0, 1}, u"1.");
            if (repeats && bar % 8 == 7) staff.textItem(12, {0, 0, 1}, u"2.");
            staff.bar(style);
            if (bar % 4 == 3) staff.endSystem();
            if (bar % 40 == 39) staff.page();
        }
        staff.endScore();
        bench_score::SetStream(slot, staff.bytes());
        g_staffLineCount[slot] = 5;
    }
    if (state.range(0) == 2) CountScorePages();
    const std::u16string path = test_signals::SystemPath(folder.file("Temp0001.dat"));
    for (auto _ : state)
        benchmark::DoNotOptimize(WriteScoreMidiFile(path.c_str(), nullptr, nullptr, nullptr, true));
    FreeStaffStreams();
    g_staffCount = 0;
    g_pageCount = 0;
    g_currentPage = 0;
}
BENCHMARK(PlaybackStartTwentyStaves)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

}  // namespace
