// Spanning symbol states: where their nodes fall and what they write through
// the NIFF storage, driven by a reader that opens them as the NIFF symbol
// writer does.
#include "export/reader/symbol_states.h"

#include <gtest/gtest.h>

#include "reader_fixture.h"

namespace {

using export_test::ReaderTest;
using export_test::RecordingStorage;
using export_test::SymbolWritingReader;
using score_test::NoteOptions;
using score_test::ScoreStreamBuilder;

// Runs a staff through a reader and returns what the symbol states wrote. The storage is never
// handed to the reader: the states find it as the current NIFF storage. It is declared before the
// reader and so destroyed after it, outlasting any state the reader still holds.
class SymbolStateTest : public ReaderTest {
protected:
    std::string write(const ScoreStreamBuilder& builder) {
        setStaff(builder);
        reader_.setSource(start(), 1);
        reader_.read(0);
        return storage_.text();
    }
    RecordingStorage storage_;
    SymbolWritingReader reader_;
};

// Tag 18 holds the number that links the nodes of one symbol, and tag 28 the count of nodes, which
// only the first node carries. The two bytes go 0 and 2, 1 and 1, 2 and 0 over the three nodes.
const char kThreeChordBeam[] =
    "chunk beam\n  byte 0\n  byte 2\n tag 18\n  short 0\n tag 28\n  short 3\n"
    "chunk beam\n  byte 1\n  byte 1\n tag 18\n  short 0\n"
    "chunk beam\n  byte 2\n  byte 0\n tag 18\n  short 0\n";

TEST_F(SymbolStateTest, BeamOverThreeChords) {
    reader_.beamCount = 3;
    ScoreStreamBuilder b;
    b.chord({16}, {.code = 4, .beamStart = true}).chord({17}, {.code = 4, .beamed = true});
    // The last note is outside the beam: the third node has completed it, so the unbeamed stem
    // neither writes nor throws.
    b.chord({18}, {.code = 4, .beamed = true}).note(4).bar();
    EXPECT_EQ(write(b), kThreeChordBeam);
    EXPECT_EQ(reader_.openStateCount(), 0u);
}

TEST_F(SymbolStateTest, GraceChordInsideABeamIsNoNode) {
    // The announced count leaves out the grace chord, and the output must equal that of the beam
    // without it.
    reader_.beamCount = 3;
    ScoreStreamBuilder b;
    b.chord({16}, {.code = 4, .beamStart = true});
    b.chord({20}, {.code = 3, .grace = true, .beamed = true});
    b.chord({17}, {.code = 4, .beamed = true}).chord({18}, {.code = 4, .beamed = true});
    EXPECT_EQ(write(b.bar()), kThreeChordBeam);
}

TEST_F(SymbolStateTest, OpenBeamMeetingAnUnbeamedStemThrows) {
    reader_.beamCount = 3;
    ScoreStreamBuilder b;
    // Only one of the three announced nodes has come when the unbeamed note arrives.
    b.chord({16}, {.code = 4, .beamStart = true}).note(4).bar();
    EXPECT_THROW(write(b), CNiffWriterError);
}

TEST_F(SymbolStateTest, SlurWritesAtItsFirstAndLastNote) {
    ScoreStreamBuilder b;
    // Four notes but two chunks: the notes in between write nothing.
    b.slur(128).note(5).note(5).note(5).note(5).bar();
    EXPECT_EQ(write(b),
              "chunk slur\n tag 44\n  byte 1\n tag 18\n  short 0\n tag 28\n  short 2\n"
              "chunk slur\n tag 18\n  short 0\n");
    EXPECT_EQ(reader_.openStateCount(), 0u);
}

TEST_F(SymbolStateTest, SlurNoLongerThanItsFirstNoteStaysOpenWithOneNode) {
    ScoreStreamBuilder b;
    b.slur(16).note(5).page();
    // The first node already announces two nodes, because it is written before it is known whether
    // the second will come.
    EXPECT_EQ(write(b), "chunk slur\n tag 44\n  byte 1\n tag 18\n  short 0\n tag 28\n  short 2\n");
    ASSERT_EQ(reader_.openStateCount(), 1u);
    EXPECT_EQ(reader_.FindOpenState(SymbolKind::kSlur, 0)->nodesSoFar, 1);
    // Resetting the reader is what drops a state that never completed.
    reader_.reset({});
    EXPECT_EQ(reader_.openStateCount(), 0u);
}

TEST_F(SymbolStateTest, TieFollowedByAMatchingNoteWritesTwice) {
    reader_.tieFirstChord = true;
    // Only the first chord starts a tie, so the third note writes nothing.
    EXPECT_EQ(write(ScoreStreamBuilder().note(5).note(5).note(5).bar()),
              "chunk tie \n tag 44\n  byte 2\n tag 18\n  short 0\n tag 28\n  short 2\n"
              "chunk tie \n tag 18\n  short 0\n");
}

TEST_F(SymbolStateTest, TieFollowedByARestWritesOnce) {
    reader_.tieFirstChord = true;
    EXPECT_EQ(write(ScoreStreamBuilder().note(5).rest(5).note(5).bar()),
              "chunk tie \n tag 44\n  byte 2\n tag 18\n  short 0\n tag 28\n  short 2\n");
    // The rest ends the tie after one node, although two were announced.
    EXPECT_EQ(reader_.openStateCount(), 0u);
}

TEST_F(SymbolStateTest, TupletOpenAtABarLineIsClosedThere) {
    // One note of the three is read before the bar line, so the tuplet is closed incomplete.
    write(ScoreStreamBuilder().tuplet(3, 16, 32).note(4).bar());
    EXPECT_EQ(reader_.openStateCount(), 0u);
}

TEST(SymbolStateUnitTest, TripletOfEighthsConsumesATwelfthPerNote) {
    RecordingStorage storage;
    CNiffNodeCounter counter;
    {
        // Three eighths in the time of a quarter, with number 4 and three nodes announced. The
        // surrounding block ends the state's life before the counter is checked for being closed.
        CNiffSymbolStateTuplet triplet(
            4, TupletRatio{FileExporting::CTimeSig(3, 8), CBeatCounter(1, 4)}, 7, 0, 3);
        triplet.setHandler(&counter);
        const CNiffEventOnReadStem stem(0, CBeatCounter(1, 8), false, false, 0, false);
        const CNiffEventOnOutputStem output(0, false, false);
        // The order of events matters: reading the stem sets the pending time, the output writes
        // the node, and the next block takes the time off. Each eighth counts 1/8 * (1/4) / (3/8)
        // = 1/12, so three use up the quarter and the last offer returns false.
        for (int note = 1; note <= 3; ++note) {
            ASSERT_TRUE(stem.offer(triplet));
            EXPECT_EQ(export_test::Fraction(triplet.pendingConsumption), "1/12");
            output.offer(triplet);
            EXPECT_EQ(CNiffEventPreReadNewBlock().offer(triplet), note < 3) << note;
        }
        EXPECT_FALSE(triplet.remaining.isNonZero());
        EXPECT_EQ(counter.count, 3);
        // Using up the time does not close the handler; that happens when the state is destroyed.
        EXPECT_FALSE(counter.isClosed);
        // A fourth note was never counted.
        ASSERT_TRUE(stem.offer(triplet));
        EXPECT_THROW(CNiffEventPreReadNewBlock().offer(triplet), CNiffWriterError);
    }
    EXPECT_TRUE(counter.isClosed);
    EXPECT_EQ(storage.text(),
              "chunk tupl\n tag 45\n  rational 3/8\n  rational 1/4\n  byte 7\n"
              " tag 18\n  short 4\n tag 28\n  short 3\n"
              "chunk tupl\n tag 18\n  short 4\n"
              "chunk tupl\n tag 18\n  short 4\n");
}

TEST(SymbolStateUnitTest, SlurMeasureKeepsTheElapsedTime) {
    CNiffSymbolMeasure measure;
    // Spans 3/8 in voice 1. The rest in voice 0 is accepted but adds no time.
    CNiffSymbolStateSlur slur(0, CBeatCounter(3, 8), 1);
    slur.setHandler(&measure);
    const CNiffEventOnReadRest otherVoice(0, CBeatCounter(1, 4));
    EXPECT_TRUE(otherVoice.offer(slur));
    EXPECT_FALSE(measure.measured.isNonZero());
    const CNiffEventOnReadRest rest(1, CBeatCounter(1, 4));
    EXPECT_TRUE(rest.offer(slur));
    EXPECT_EQ(export_test::Fraction(measure.measured), "1/4");
    // A second quarter would make 1/2, more than 3/8, so the measured time remains at the 1/4
    // reached within the span.
    EXPECT_TRUE(rest.offer(slur));  // past the span: the elapsed time stays
    EXPECT_EQ(export_test::Fraction(measure.measured), "1/4");
    EXPECT_EQ(slur.pendingNode, 1);
}

TEST(SymbolStateUnitTest, Refusals) {
    EXPECT_THROW(CNiffSymbolStateBeam(0, 0, 0), CNiffWriterError);
    CNiffSymbolStateSlur slur(0, CBeatCounter(1, 4), 0);
    // A slur has two nodes: the first call returns true because one is still to come, the second
    // false because it is complete, and a third is an error.
    EXPECT_TRUE(slur.addNode());
    EXPECT_FALSE(slur.addNode());
    EXPECT_THROW(slur.addNode(), CNiffWriterError);
    // Written outside a NIFF export there is no storage to write to.
    ASSERT_EQ(CurrentNiffStorage(), nullptr);
    CNiffSymbolStateTie tie(0, -1, 3);
    // Built with -1 as its voice, the tie still answers for voice 2.
    EXPECT_TRUE(tie.concernsVoice(2));
    EXPECT_THROW(CNiffEventOnOutputNotehead(2, 3, 3, false).offer(tie), CNiffWriterError);
    // Both the opening and the matching note of a tie write a node, so each needs a storage.
    tie.matched = 1;
    EXPECT_THROW(CNiffEventOnOutputNotehead(2, 3, 3, false).offer(tie), CNiffWriterError);
    EXPECT_NO_THROW(
        CNiffEventOnOutputNotehead(2, 3, 3, true).offer(tie));  // small notes tie nothing
}

}  // namespace
