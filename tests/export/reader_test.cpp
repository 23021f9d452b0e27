// The score reader's walk: bar ends, system ends, start repeats, the
// four-voice clock, the fit test and its padding, and bad streams.
#include "export/reader/reader.h"

#include <gtest/gtest.h>

#include "reader_fixture.h"

namespace {

using export_test::LoggingReader;
using export_test::ReaderTest;
using score_test::ScoreStreamBuilder;

class ReaderWalkTest : public ReaderTest {
protected:
    // Order matters: the staff must be in the model before start() can point into it, and the
    // queue is set before reading. With an empty queue bars are a whole note long, as the padding
    // in the tests below shows. The log is not cleared, so call this once per test.
    std::string walk(const ScoreStreamBuilder& builder, TimeSigQueue queue = {}) {
        setStaff(builder);
        reader_.reset(queue);
        reader_.setSource(start(), 1);
        reader_.read(0);
        return reader_.text();
    }
    LoggingReader reader_;
};

// The same mark code acts in two ways. Before any note there is no bar to end, so it is logged as
// a start repeat; after four quarters it ends the bar with code 2.
TEST_F(ReaderWalkTest, OpeningStartRepeatOpensTheBarAndASecondOneEndsIt) {
    ScoreStreamBuilder b;
    b.bar(2).note(5).note(5).note(5).note(5).bar(2).note(5).note(5).note(5).note(5).bar(0);
    b.endSystem().endScore();
    EXPECT_EQ(walk(b),
              "startRepeat 2\n"
              "chord v0 1/4 @0/1\nchord v0 1/4 @1/4\nchord v0 1/4 @1/2\nchord v0 1/4 @3/4\n"
              "endBar 2 at 3/4\n"
              "chord v0 1/4 @0/1\nchord v0 1/4 @1/4\nchord v0 1/4 @1/2\nchord v0 1/4 @3/4\n"
              "endBar 0 at 3/4\n"
              "systemEnd\n");
    // Two bars have ended, so the clock stands in bar 3, two whole notes from the start.
    EXPECT_EQ(reader_.clock.barNumber, 3);
    EXPECT_EQ(export_test::Fraction(reader_.clock.barStart), "2/1");
}

// Two quarters fill half the bar. The system end first closes it with code 0, then quarter rests
// fill 1/2 and 3/4, and only then is the system end reported.
TEST_F(ReaderWalkTest, UnfinishedLastBarIsClosedAndPaddedBeforeTheSystemEnd) {
    EXPECT_EQ(walk(ScoreStreamBuilder().note(5).note(5).endSystem().endScore()),
              "chord v0 1/4 @0/1\nchord v0 1/4 @1/4\n"
              "endBar 0 at 1/4\n"
              "rest v0 1/4 shape 4 @1/2\nrest v0 1/4 shape 4 @3/4\n"
              "systemEnd\n");
}

// The bar line has already closed the bar, so the system end adds nothing. The quarter after it
// does not appear in the log because the walk stops there.
TEST_F(ReaderWalkTest, SystemEndingOnABarLineGetsNoSecondBarEnd) {
    const std::string log =
        walk(ScoreStreamBuilder().note(7).bar(0).endSystem().note(5).endScore());
    EXPECT_EQ(log, "chord v0 1/1 @0/1\nendBar 0 at 0/1\nsystemEnd\n");
}

// Unlike the voice 0 notes above, notes in voices 2 and 3 alone do not make the system end close
// the bar, so there is neither a bar end nor padding.
TEST_F(ReaderWalkTest, BarWithNotesOnlyInVoicesTwoAndThreeStaysOpen) {
    ScoreStreamBuilder b;
    b.note(5, 2).chord({16}, {.code = 5, .voice = 3, .sameTime = true}).endSystem();
    EXPECT_EQ(walk(b), "chord v2 1/4 @0/1\nchord v3 1/4 @0/1\nsystemEnd\n");
}

TEST_F(ReaderWalkTest, MarkCodes) {
    struct Case {
        int code;
        int endBars;         // bar ends in the walk
        const char* second;  // where the second note starts
    };
    // Two bar ends are the mark's own and the one made by the system end. Code 9 leaves the bar
    // open, so its second note follows at 1/4 and just the system end closes the bar.
    std::vector<Case> cases = {{1, 2, "@0/1"}, {3, 2, "@0/1"}, {8, 2, "@0/1"}, {9, 1, "@1/4"}};
    for (int code = 10; code <= 15; ++code) cases.push_back({code, 2, "@0/1"});
    for (int code = 19; code <= 31; ++code) cases.push_back({code, 2, "@0/1"});
    for (const Case& c : cases) {
        // A new reader for each code keeps the counted bar ends to this one walk.
        LoggingReader reader;
        setStaff(ScoreStreamBuilder().note(5).bar(c.code).note(5).endSystem());
        reader.setSource(start(), 1);
        reader.read(0);
        const std::string log = reader.text();
        size_t endBars = 0;
        for (size_t at = log.find("endBar"); at != std::string::npos;
             at = log.find("endBar", at + 1)) {
            ++endBars;
        }
        EXPECT_EQ(endBars, static_cast<size_t>(c.endBars)) << "code " << c.code << "\n" << log;
        // Codes from 10 up are reported as a plain bar end with code 0; 1, 3 and 8 keep their own
        // number.
        const bool plain = c.code >= 10 || c.code == 0;
        if (c.code != 9) {
            EXPECT_NE(log.find("endBar " + std::to_string(plain ? 0 : c.code)), std::string::npos)
                << "code " << c.code;
        }
        EXPECT_NE(log.find(std::string("chord v0 1/4 ") + c.second), std::string::npos)
            << "code " << c.code << "\n"
            << log;
    }
}

// The quarter in voice 1 shares the start of the half note before it, and the next quarter follows
// it at 1/4. Padding then continues in voice 1 from 1/2, although voice 0 is filled to the same
// point.
TEST_F(ReaderWalkTest, SameTimeChordStartsWithThePreviousElement) {
    ScoreStreamBuilder b;
    b.note(6, 0).chord({16}, {.code = 5, .voice = 1, .sameTime = true}).note(5, 1).bar();
    EXPECT_EQ(walk(b),
              "chord v0 1/2 @0/1\nchord v1 1/4 @0/1\nchord v1 1/4 @1/4\n"
              "endBar 0 at 1/4\n"
              "rest v1 1/4 shape 4 @1/2\nrest v1 1/4 shape 4 @3/4\nscoreEnd\n");
}

// Without the flag an element starts where the previous one ended, even in another voice: the
// quarter waits for the half note until 1/2, leaving one quarter to pad.
TEST_F(ReaderWalkTest, WithoutSameTimeTheOtherVoiceWaitsForTheFirst) {
    EXPECT_EQ(walk(ScoreStreamBuilder().note(6, 0).note(5, 1).bar()),
              "chord v0 1/2 @0/1\nchord v1 1/4 @1/2\n"
              "endBar 0 at 1/2\n"
              "rest v1 1/4 shape 4 @3/4\nscoreEnd\n");
}

// A whole note cannot fit in 2/4, so everything up to the bar line is dropped and one rest of 1/2
// with voice -1 takes its place. The bar end reads -1/1 because no element was placed. The half
// note then exactly fills the next bar, which shows that reading recovers.
TEST_F(ReaderWalkTest, ChordThatDoesNotFitIsSkippedWithTheRestOfItsBar) {
    ScoreStreamBuilder b;
    b.note(7).note(5).slur(32).bar().note(6).bar();
    const std::string log = walk(b, {FileExporting::CTimeSig(2, 4)});
    EXPECT_EQ(log,
              "endBar 0 at -1/1\n"
              "rest v-1 1/2 shape 2 @0/1 bars 1\n"
              "chord v0 1/2 @0/1\n"
              "endBar 0 at 0/1\nscoreEnd\n");
    EXPECT_EQ(reader_.skippedElements, 3);  // the whole note, the quarter and the slur
}

TEST_F(ReaderWalkTest, SkipCountStepsOverElementsWithoutPreRead) {
    setStaff(ScoreStreamBuilder().clef(0).key(2, true).note(5).endSystem());
    reader_.setSource(start(), 1);
    // Two elements are stepped over, the clef and the key signature, so reading begins at the
    // note.
    reader_.read(2);
    EXPECT_EQ(reader_.preReads, 5);  // the note, the system end and three padding rests
    EXPECT_EQ(reader_.text().find("clef"), std::string::npos);
    EXPECT_EQ(reader_.text().find("key"), std::string::npos);
}

TEST_F(ReaderWalkTest, ClockFollowsTheSignatureQueue) {
    ScoreStreamBuilder b;
    b.note(6).bar().note(6).bar().note(6).endSystem();
    walk(b, {FileExporting::CTimeSig(3, 4), FileExporting::CTimeSig(0, 1),
             FileExporting::CTimeSig(6, 8)});
    // 3/4, then 3/4 kept by the 0/1 entry, then 6/8.
    EXPECT_EQ(reader_.clock.timeSig.numerator(), 6);
    EXPECT_EQ(reader_.clock.timeSig.denominator(), 8);
    // The system end closes the third bar as well. 6/8 is as long as 3/4, so the start of the next
    // bar is 3 × 3/4 = 9/4.
    EXPECT_EQ(export_test::Fraction(reader_.clock.barStart), "9/4");
}

// A written 3/8 sounds in 1/4, a factor of 2/3, so each eighth takes 1/12 and they start at 0,
// 1/12 and 1/6. The span is used up at 1/4, and the following quarter keeps its full length.
TEST_F(ReaderWalkTest, TupletScalesItsVoiceAndClosesAfterItsSpan) {
    ScoreStreamBuilder b;
    b.tuplet(3, 16, 32).note(4).note(4).note(4).note(5).bar();
    EXPECT_EQ(walk(b),
              "tuplet 3/8 span 1/4 v0\n"
              "chord v0 1/8 @0/1\nchord v0 1/8 @1/12\nchord v0 1/8 @1/6\nchord v0 1/4 @1/4\n"
              "endBar 0 at 1/4\n"
              "rest v0 1/4 shape 4 @1/2\nrest v0 1/4 shape 4 @3/4\nscoreEnd\n");
    EXPECT_EQ(reader_.openStateCount(), 0u);
}

// The clock moves by a single 3/8 bar however many bars the rest stands for. The 12 is passed on
// in the rest's bar count and as a text, and since the bar is full there is no padding.
TEST_F(ReaderWalkTest, MultiBarRestTakesOneBarAndHandsOnItsCount) {
    const std::string log =
        walk(ScoreStreamBuilder().multiRest(12).bar(), {FileExporting::CTimeSig(3, 8)});
    EXPECT_EQ(log,
              "rest v0 3/8 shape 12 @0/1 bars 12\n"
              "text 15 \"12\"\n"
              "endBar 0 at 0/1\nscoreEnd\n");
}

TEST_F(ReaderWalkTest, CopiedReaderOwnsClonesOfTheOpenStates) {
    setStaff(ScoreStreamBuilder().tuplet(3, 16, 32).note(4).endSystem());
    reader_.setSource(start(), 1);
    reader_.read(0);
    {
        CGYReader copy(reader_);
        // Padding rests fed through the bar end have closed the tuplet.
        EXPECT_EQ(copy.openStateCount(), reader_.openStateCount());
    }
    // A page mark stops the walk without closing the bar, so no padding completes the tuplet and
    // it stays open after one of its three notes.
    setStaff(ScoreStreamBuilder().tuplet(3, 16, 32).note(4).page());
    LoggingReader open;
    open.setSource(start(), 1);
    open.read(0);
    ASSERT_EQ(open.openStateCount(), 1u);
    CGYReader copy(open);
    ASSERT_EQ(copy.openStateCount(), 1u);
    // Equal counts would also hold for shared states. Different addresses show that the copy has
    // its own, which must be so when both readers destroy their states.
    EXPECT_NE(copy.FindOpenState(SymbolKind::kTuplet, 0),
              open.FindOpenState(SymbolKind::kTuplet, 0));
    CGYReader other;
    other.copyState(open);
    EXPECT_EQ(other.openStateCount(), 1u);
    // copyState brings the clock along with the states: the pending time is one triplet eighth,
    // 1/8 × 2/3 = 1/12.
    EXPECT_EQ(export_test::Fraction(other.clock.voices[0].pending), "1/12");
}

// Bad streams: a clear error or a clean stop, never a read past the buffer.

TEST_F(ReaderWalkTest, StreamWithoutEndMarksEndsAtItsLength) {
    // The score end is reported when the read position reaches the stream length, without an end
    // mark. The single quarter leaves three to pad.
    EXPECT_EQ(walk(ScoreStreamBuilder().note(5).bar()),
              "chord v0 1/4 @0/1\nendBar 0 at 0/1\n"
              "rest v0 1/4 shape 4 @1/4\nrest v0 1/4 shape 4 @1/2\nrest v0 1/4 shape 4 @3/4\n"
              "scoreEnd\n");
    EXPECT_TRUE(reader_.stop);
}

TEST_F(ReaderWalkTest, MalformedElementsThrow) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
    };
    const Case cases[] = {
        {"chord with more heads than bytes", {0x04 | 3 << 3, 0x14, 0, 0, 0, 16}},
        {"item longer than the stream", {0x07, 20, 0, 'a', 0}},
        {"time signature of no beats", {0x03, 0x05, 0x90}},
        {"clef type 11", {0x01 | 11 << 3, 0, 0x90}},
        {"duration code 9", {0x0C, 9 << 2, 0, 0, 0, 16, 0x90}},
        {"head set 3", {0x0C, 5 << 2, 0, 0, 3, 16, 0x90}},
        {"tuplet of no notes", {0x06, 32, 0, 0, 15, 0x90}},
    };
    // The bytes go into the model unchecked, and setSource stands outside the expectation, so the
    // error has to come from read. Each case gets a new reader because a throw leaves the walk
    // half done.
    for (const Case& c : cases) {
        setStaff(ScoreStreamBuilder().raw(c.bytes));
        LoggingReader reader;
        reader.setSource(start(), 1);
        EXPECT_THROW(reader.read(0), CNiffWriterError) << c.what;
    }
}

TEST_F(ReaderWalkTest, TupletCheckCarriesItsOwnCode) {
    setStaff(ScoreStreamBuilder().tuplet(0, 16, 32));
    reader_.setSource(start(), 1);
    // EXPECT_THROW cannot look at the error's fields, so the exception is caught by hand, and FAIL
    // covers the case where read returns normally.
    try {
        reader_.read(0);
        FAIL() << "no error";
    } catch (const CNiffWriterError& error) {
        EXPECT_EQ(error.code, 1);
        EXPECT_EQ(error.value, 4);
    }
}

TEST_F(ReaderWalkTest, SetSourceRefusesStavesAndPointersOutsideTheStreams) {
    setStaff(ScoreStreamBuilder().note(5).endScore());
    // With one staff g_staffCount is 2, so slot 2 is the first one out of range.
    EXPECT_THROW(reader_.setSource(start(), 2), CNiffWriterError);
    EXPECT_THROW(reader_.setSource(start(), -1), CNiffWriterError);
    // A valid pointer is still refused when it belongs to another slot's stream.
    EXPECT_THROW(reader_.setSource(start(0), 1), CNiffWriterError);
    EXPECT_THROW(reader_.setSource(start() + g_staffStreamLengths[1] + 1, 1), CNiffWriterError);
    // The end of the stream itself is allowed, one byte further is not. Reading from the end gives
    // an empty walk that reports the score end at once, and the refused calls before it leave the
    // reader usable.
    EXPECT_NO_THROW(reader_.setSource(start() + g_staffStreamLengths[1], 1));
    reader_.read(0);
    EXPECT_EQ(reader_.text(), "scoreEnd\n");
}

}  // namespace
