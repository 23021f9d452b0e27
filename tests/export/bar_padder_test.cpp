// Bar padding: which rests fill the rest of a bar, and the MusicXML rests.
#include "export/reader/bar_padder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "export/musicxml/xml_writer.h"
#include "reader_fixture.h"

namespace {

// Stands in for a real writer: pad() reaches the output through the two emit hooks, so overriding
// both turns its choices into text. Whole-bar rests get the prefix "bar", and each entry ends in a
// space, which the expected strings must repeat.
class RecordingPadder : public CBarPadder {
public:
    void emitRest(ReaderClock&, const CBeatCounter& length, int32_t, int32_t) override {
        log += export_test::Fraction(length) + " ";
    }
    void emitBarRest(ReaderClock&, const CBeatCounter& length, int32_t, int32_t) override {
        log += "bar " + export_test::Fraction(length) + " ";
    }
    std::string log;
};

// reset() has to come first, so that it cannot undo the time signature and position set after it.
ReaderClock ClockAt(const FileExporting::CTimeSig& timeSig, const CBeatCounter& position) {
    ReaderClock clock;
    clock.reset();
    clock.timeSig = timeSig;
    clock.position = position;
    return clock;
}

TEST(BarPadderTest, Splits) {
    using FileExporting::CTimeSig;
    struct Case {
        CTimeSig timeSig;
        CBeatCounter position;
        // The remainder must be larger than this to get a rest. At 127/128 of a 4/4 bar the 1/128
        // left equals the limit and is dropped; at 7/8 the 1/8 left is below 1/4.
        CBeatCounter smallest;
        const char* rests;
    };
    // Short rests come first, to bring the position back onto the beat. From 13/16 in 4/4, a 1/16
    // leads to 7/8 and a 1/8 ends the bar. In 6/8 the five eighths left stay separate.
    const Case cases[] = {
        {CTimeSig(4, 4), CBeatCounter(5, 8), CBeatCounter(1, 128), "1/8 1/4 "},
        {CTimeSig(4, 4), CBeatCounter(0, 1), CBeatCounter(1, 128), "bar 1/1 "},
        {CTimeSig(3, 4), CBeatCounter(0, 1), CBeatCounter(1, 128), "bar 3/4 "},
        {CTimeSig(6, 8), CBeatCounter(1, 8), CBeatCounter(1, 128), "1/8 1/8 1/8 1/8 1/8 "},
        {CTimeSig(4, 4), CBeatCounter(127, 128), CBeatCounter(1, 128), ""},
        {CTimeSig(4, 4), CBeatCounter(7, 8), CBeatCounter(1, 4), ""},
        {CTimeSig(4, 4), CBeatCounter(13, 16), CBeatCounter(1, 128), "1/16 1/8 "},
        {CTimeSig(2, 2), CBeatCounter(1, 4), CBeatCounter(1, 128), "1/4 1/2 "},
        // A bar already overfull (a reader that takes everything) gets nothing.
        {CTimeSig(2, 4), CBeatCounter(3, 4), CBeatCounter(1, 128), ""},
    };
    for (const Case& c : cases) {
        ReaderClock clock = ClockAt(c.timeSig, c.position);
        RecordingPadder padder;
        padder.pad(clock, c.smallest);
        EXPECT_EQ(padder.log, c.rests) << c.timeSig.numerator() << "/" << c.timeSig.denominator()
                                       << " at " << export_test::Fraction(c.position);
    }
}

class XmlPadderTest : public testing::Test {
protected:
    void SetUp() override { stream_ = open_memstream(&buffer_, &size_); }
    // fclose may still update the buffer, so free has to follow it; memory from open_memstream
    // belongs to the caller.
    void TearDown() override {
        fclose(stream_);
        free(buffer_);
    }
    std::string output() {
        // buffer_ and size_ are valid only after a flush, and later writes may move the buffer,
        // hence the copy.
        fflush(stream_);
        return std::string(buffer_, size_);
    }
    char* buffer_ = nullptr;
    size_t size_ = 0;
    FILE* stream_ = nullptr;
};

TEST_F(XmlPadderTest, QuarterRestExample) {
    XmlWriter writer(stream_);
    writer.setDepth(3);
    CBarPadderXML padder(writer, 256);
    ReaderClock clock = ClockAt(FileExporting::CTimeSig(4, 4), CBeatCounter(3, 4));
    clock.lastVoice = 0;
    clock.lastTag = 0;
    // With 256 divisions to a quarter, 1/1024 is one division, and the quarter left becomes
    // duration 256.
    padder.pad(clock, CBeatCounter(1, 4 * 256));
    EXPECT_EQ(output(),
              "   <note>\r\n    <rest/>\r\n    <duration>256</duration>\r\n    <voice>1</voice>\r\n"
              "    <type>quarter</type>\r\n   </note>\r\n");
    EXPECT_EQ(writer.depth(), 3);
    EXPECT_EQ(export_test::Fraction(clock.voices[0].pending), "1/4");
}

TEST_F(XmlPadderTest, WholeBarRestOfThreeFour) {
    XmlWriter writer(stream_);
    CBarPadderXML padder(writer, 2);
    ReaderClock clock = ClockAt(FileExporting::CTimeSig(3, 4), CBeatCounter());
    // Two divisions per quarter make 3/4 six divisions, yet the type stays "whole" because the
    // rest stands for the bar.
    padder.pad(clock, CBeatCounter(1, 8));
    EXPECT_EQ(
        output(),
        "<note>\r\n <rest/>\r\n <duration>6</duration>\r\n <type>whole</type>\r\n</note>\r\n");
}

TEST_F(XmlPadderTest, RestTheDivisionsCannotExpressIsRefused) {
    XmlWriter writer(stream_);
    CBarPadderXML padder(writer, 3);
    ReaderClock clock = ClockAt(FileExporting::CTimeSig(4, 4), CBeatCounter(7, 8));
    // At three divisions per quarter the 1/8 left would be 1.5 divisions. It exceeds the 1/12
    // limit, so it is not skipped, and the throw comes before any output.
    EXPECT_THROW(padder.pad(clock, CBeatCounter(1, 12)), CNiffWriterError);
    EXPECT_EQ(output(), "");
}

TEST(NiffPadderTest, StoppedReaderGetsNoRests) {
    export_test::LoggingReader reader;
    reader.clock.position = CBeatCounter(1, 2);
    for (ReaderClock::Voice& voice : reader.clock.voices) voice.position = CBeatCounter(1, 2);
    reader.stop = 1;
    CBarPadderNiff padder(reader);
    padder.pad(reader.clock, CBeatCounter(1, 128));
    EXPECT_EQ(reader.text(), "");
    reader.stop = 0;
    // The same padder now writes, so stop is read on each call. The second rest at 3/4 shows that
    // the first one moved the clock.
    padder.pad(reader.clock, CBeatCounter(1, 128));
    EXPECT_EQ(reader.text(), "rest v-1 1/4 shape 4 @1/2\nrest v-1 1/4 shape 4 @3/4\n");
}

}  // namespace
