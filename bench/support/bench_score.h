// Score streams for the benches that read, export or show whole scores.
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "score/model.h"
#include "support/score_stream_builder.h"

namespace bench_score {

// Replaces slot's stream with bytes, with the slack every stream keeps.
inline void SetStream(int slot, const std::vector<uint8_t>& bytes) {
    std::free(g_staffStreams[slot]);
    g_staffStreams[slot] = static_cast<uint8_t*>(std::calloc(bytes.size() + kStreamSlack, 1));
    std::memcpy(g_staffStreams[slot], bytes.data(), bytes.size());
    g_staffStreamLengths[slot] = static_cast<int32_t>(bytes.size());
    g_staffStreamCapacities[slot] = static_cast<int32_t>(bytes.size()) + kStreamSlack;
}

// A page stream of `pages` pages in slot 0 and `staves` copies of one staff,
// five lines each.
inline void InstallScore(int staves, int pages, const std::vector<uint8_t>& staff) {
    g_scoreFormatVersion = 5;
    g_staffCount = staves + 1;
    std::vector<uint8_t> pageStream;
    for (int page = 0; page < pages; ++page) pageStream.insert(pageStream.end(), {0x80, 0x88});
    pageStream.push_back(0x90);
    SetStream(0, pageStream);
    for (int slot = 1; slot <= staves; ++slot) {
        SetStream(slot, staff);
        g_staffLineCount[slot] = 5;
    }
}

// The exporters' score: every bar has a slur, beamed chords, lyrics in two
// verses, a dynamic, a triplet, a word and a second voice; four bars a
// system, 40 a page.  chordSymbols adds two chord-symbol items a bar.
inline void BuildExportScore(int staves, int bars, bool chordSymbols) {
    score_test::ScoreStreamBuilder builder;
    builder.clef(1).key(2, true).time(4, 4);
    for (int bar = 1; bar <= bars; ++bar) {
        builder.slur(64);
        builder.chord({14, 16, 18}, {.code = 5, .beamStart = true});
        builder.textItem(1, {0, 0x84}, u"la-").textItem(1, {0, 0x88}, u"lo");
        if (chordSymbols) builder.item(14, {0, 0, 2, 0, 0, 0x80, 2}).item(18, {0, 0, 0, 0, 0, 0, 3});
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
    InstallScore(staves, bars / 40, builder.bytes());
}

inline double PeakRssMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

}  // namespace bench_score
