// Arc spans and ties on hand-built staff streams.
#include "scorebuild/format/arc_spans.h"

#include <gtest/gtest.h>

#include <vector>

#include "score/model.h"
#include "support/score_stream_builder.h"

namespace {

using score_test::NoteOptions;
using score_test::ScoreStreamBuilder;

// An arc as the formatter leaves it: first byte, chord count, voice.
std::vector<uint8_t> Arc(uint8_t first, int chords, int voice = 0) {
    return {first, static_cast<uint8_t>(chords), static_cast<uint8_t>(voice << 6), 64, 20};
}

std::vector<uint8_t> Finish(std::vector<uint8_t> stream) {
    g_scoreFormatVersion = 5;
    const int32_t length = static_cast<int32_t>(stream.size());
    ComputeTupletSpans(stream.data(), 0, &length);
    ResolveTies(stream.data(), length, 1);
    return stream;
}

TEST(ArcSpans, NeverClosedArcBecomesEmpty) {
    auto stream = Finish(ScoreStreamBuilder().raw({0x8E, 0xFF, 0xFF, 64, 20}).chord({16}).bytes());
    EXPECT_EQ(0xFE, stream[0]);
    EXPECT_EQ(0, stream[1]);
    EXPECT_EQ(64, stream[3]);  // shape bytes kept
}

TEST(ArcSpans, TwoNoteChordTiedToTheSamePitches) {
    auto stream =
        Finish(ScoreStreamBuilder().raw(Arc(0x8E, 0)).chord({12, 16}).chord({12, 16}).bytes());
    EXPECT_EQ(0x96, stream[0]);
    EXPECT_EQ(1, stream[1]);
    EXPECT_EQ(0, stream[2]);
}

TEST(ArcSpans, SpanCountsTheVoicesDurations) {
    g_scoreFormatVersion = 5;
    NoteOptions half;
    half.code = 6;
    NoteOptions other;
    other.voice = 1;
    std::vector<uint8_t> stream = ScoreStreamBuilder()
                                      .raw(Arc(0xF6, 1))
                                      .chord({12})
                                      .chord({14}, other)
                                      .chord({16}, half)
                                      .chord({18})
                                      .bytes();
    const int32_t length = static_cast<int32_t>(stream.size());
    ComputeTupletSpans(stream.data(), 0, &length);
    // Two later notes reach c + 1 = 2 (the other voice's counts too); the
    // sum holds voice 0's half only: 64 units.
    EXPECT_EQ(64, stream[1]);
    EXPECT_EQ(0, stream[2]);
    ResolveTies(stream.data(), length, 1);
    EXPECT_EQ(0x8E, stream[0]);  // a slur-only arc ends as a slur
}

TEST(ArcSpans, SlurAndTieFromOneChordKeepOneTie) {
    auto stream = Finish(ScoreStreamBuilder()
                             .raw(Arc(0x8E, 0))
                             .raw(Arc(0x8E, 0))
                             .chord({12, 16})
                             .chord({12, 16})
                             .bytes());
    EXPECT_EQ(0x96, stream[0]);
    EXPECT_EQ(0xFE, stream[5]);
}

TEST(ArcSpans, NoTieBetweenThreeAndFiveHeadsOrOverARest) {
    auto stream = Finish(ScoreStreamBuilder()
                             .raw(Arc(0x8E, 0))
                             .chord({12, 14, 16})
                             .chord({10, 12, 14, 16, 18})
                             .bytes());
    EXPECT_EQ(0x8E, stream[0]);
    stream = Finish(ScoreStreamBuilder()
                        .raw(Arc(0x8E, 0))
                        .chord({12})
                        .raw({0x55, 0x00})  // a quarter rest of voice 0
                        .chord({12})
                        .bytes());
    EXPECT_EQ(0x8E, stream[0]);
}

TEST(ArcSpans, CutStreamIsNeverReadPastItsEnd) {
    std::vector<uint8_t> stream = {0x8E, 0, 0, 64, 20, 0x14};  // a chord cut after one byte
    const int32_t length = static_cast<int32_t>(stream.size());
    ComputeTupletSpans(stream.data(), 0, &length);
    ResolveTies(stream.data(), length, 1);
    EXPECT_EQ(0x96, stream[0]);  // span 0: no later note, a tie mark of no length
}

TEST(DottedUnits, Table) {
    EXPECT_EQ(32, DottedUnits(5, 0));
    EXPECT_EQ(48, DottedUnits(5, 1));
    EXPECT_EQ(56, DottedUnits(5, 2));
    EXPECT_EQ(1, DottedUnits(15, 0));
}

}  // namespace
