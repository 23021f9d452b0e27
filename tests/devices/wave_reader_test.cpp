/*
 * Opens WAV files built in memory through wioFileOpen and checks the result code and what the
 * WaveFileReader then holds. The cases run from sound headers through malformed ones to chunks
 * that pass the RIFF size, where a message box asks the user and the test scripts the answer
 * beforehand. A reader that opened has to be closed with CloseWaveFileReader, while a failed open
 * has already released its handle and format. Sample counts come from the fact chunk when there is
 * one and otherwise, for PCM only, from the data size.
 */
#include "devices/wave_reader.h"

#include <gtest/gtest.h>

#include "devices/devices_fixture.h"
#include "platform/testing.h"
#include "support/signals.h"

namespace {

using devices_test::DevicesTest;
using test_signals::WavFile;
using test_signals::WavLayout;
using test_signals::WriteFile;

class WaveReader : public DevicesTest {
protected:
    // Writes the bytes over the previous in.wav and hands back the code unchecked, since many
    // tests expect a failure. On WIO_OK the caller must close the reader.
    uint8_t Open(const std::vector<uint8_t>& bytes, WaveFileReader* reader) {
        EXPECT_TRUE(WriteFile(folder_.file("in.wav"), bytes));
        return wioFileOpen(reader, SystemFile("in.wav").c_str());
    }
};

TEST_F(WaveReader, PcmWithoutFactCountsFramesFromTheData) {
    WavLayout layout;
    layout.channels = 2;
    WaveFileReader reader;
    ASSERT_EQ(Open(WavFile(layout, std::vector<uint8_t>(400, 1)), &reader), WIO_OK);
    // 400 bytes divided by 4 per stereo 16-bit frame gives 100; a frame counts once however many
    // channels it has.
    EXPECT_EQ(reader.sampleCount, 100u);
    EXPECT_EQ(reader.dataSize, 400u);
    // 12 bytes of RIFF header, 8 + 16 of format chunk and 8 of data chunk header put the samples
    // at 44, with the size field 4 bytes before them.
    EXPECT_EQ(reader.dataOffset, 44u);
    EXPECT_EQ(reader.dataSizeOffset, 40u);
    // All bits set marks a file without a fact chunk.
    EXPECT_EQ(reader.factOffset, 0xFFFFFFFFu);
    EXPECT_EQ(reader.format->nChannels, 2);
    EXPECT_EQ(reader.format->nSamplesPerSec, 44100u);
    CloseWaveFileReader(&reader);
    EXPECT_EQ(reader.hmmio, nullptr);
    EXPECT_EQ(reader.format, nullptr);
}

TEST_F(WaveReader, FactChunkGivesTheSampleCount) {
    WavLayout layout;
    layout.fact = true;
    // The 200 data bytes would give 100 samples, so a result of 50 can only come from the chunk.
    layout.factCount = 50;
    WaveFileReader reader;
    ASSERT_EQ(Open(WavFile(layout, std::vector<uint8_t>(200, 0)), &reader), WIO_OK);
    EXPECT_EQ(reader.sampleCount, 50u);
    // This is the position of the count itself, behind the chunk's id and size, and not where the
    // chunk starts.
    EXPECT_EQ(reader.factOffset, 44u);
    CloseWaveFileReader(&reader);
}

struct BadHeader {
    const char* name;
    WavLayout layout;
    // Length of the data chunk; its filler bytes have no bearing on the outcome.
    size_t dataBytes;
    uint8_t expected;
};

class MalformedWave : public WaveReader, public ::testing::WithParamInterface<BadHeader> {};

TEST_P(MalformedWave, IsRefusedWithoutReadingPastIt) {
    const BadHeader& c = GetParam();
    WaveFileReader reader;
    EXPECT_EQ(Open(WavFile(c.layout, std::vector<uint8_t>(c.dataBytes, 3)), &reader), c.expected);
    // There is no close in this test because a refused open must leave nothing to release.
    EXPECT_EQ(reader.hmmio, nullptr) << "released on failure";
    EXPECT_EQ(reader.format, nullptr);
}

// Starts from the default layout, so each case differs from a valid file only in what its lambda
// changes. The lambdas must capture nothing, or they would not convert to the plain function
// pointer.
WavLayout With(void (*change)(WavLayout&)) {
    WavLayout layout;
    change(layout);
    return layout;
}

INSTANTIATE_TEST_SUITE_P(
    Headers, MalformedWave,
    ::testing::Values(
        BadHeader{"NoChannels", With([](WavLayout& l) { l.channels = 0; }), 100, WIO_CANNOT_READ},
        BadHeader{"BlockAlignZero", With([](WavLayout& l) { l.blockAlign = 0; }), 100,
                  WIO_CANNOT_READ},
        BadHeader{"RateZero", With([](WavLayout& l) { l.rate = 0; }), 100, WIO_CANNOT_READ},
        BadHeader{"FactLargerThanData", With([](WavLayout& l) {
                      l.fact = true;
                      // 100 bytes of 16-bit mono hold 50 samples, so 51 is the smallest count that
                      // is too large.
                      l.factCount = 51;
                  }),
                  100, WIO_CANNOT_READ},
        BadHeader{"NotPcmWithoutFact", With([](WavLayout& l) {
                      // Tag 3 is float. The header is valid, but without a fact chunk there is no
                      // count to go by, which has a code of its own.
                      l.formatTag = 3;
                      l.bits = 32;
                  }),
                  100, WIO_NO_SAMPLE_COUNT}),
    [](const auto& info) { return std::string(info.param.name); });

// Goes through a RIFF file of another kind, an empty file, a data chunk with no format chunk
// before it and a missing file. One reader serves them all without a close because no open
// succeeds.
TEST_F(WaveReader, NotAWaveOrNoFormat) {
    WaveFileReader reader;
    EXPECT_EQ(Open({'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '}, &reader), WIO_CANNOT_READ);
    EXPECT_EQ(Open({}, &reader), WIO_CANNOT_READ);
    EXPECT_EQ(
        Open({'R', 'I', 'F', 'F', 12, 0, 0, 0, 'W', 'A', 'V', 'E', 'd', 'a', 't', 'a', 0, 0, 0, 0},
             &reader),
        WIO_NO_FORMAT);
    EXPECT_EQ(wioFileOpen(&reader, SystemFile("missing.wav").c_str()), WIO_CANNOT_READ);
}

TEST_F(WaveReader, ChunkPastTheRiffChunkAsksBeforeLoading) {
    WavLayout layout;
    // The RIFF chunk ends at byte 8 + 40 = 48, while the data runs from 44 to 144.
    layout.riffSizeField = 40;  // ends inside the data chunk; the file holds it all
    const auto bytes = WavFile(layout, std::vector<uint8_t>(100, 0));
    WaveFileReader reader;
    // The answer has to be set before the open, because the box comes up inside it.
    platform::testing::AnswerMessageBox(IDNO);
    EXPECT_EQ(Open(bytes, &reader), WIO_DECLINED);
    auto boxes = platform::testing::MessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, u"wioFileOpen");
    EXPECT_NE(boxes[0].text.find(u"This wave file might be corrupt"), std::u16string::npos);
    // The id "data" read as a little-endian number has its letters reversed: 61 74 61 64.
    EXPECT_NE(boxes[0].text.find(u"'61746164'"), std::u16string::npos) << "the chunk id in hex";

    platform::testing::AnswerMessageBox(IDYES);
    ASSERT_EQ(Open(bytes, &reader), WIO_OK);
    // All 100 bytes count once the user agrees, not just the 4 inside the RIFF chunk.
    EXPECT_EQ(reader.sampleCount, 50u);
    CloseWaveFileReader(&reader);
}

// Recorders write 24-bit and multi-channel PCM under the extensible header,
// mostly without a "fact" chunk: its PCM is counted from the data as plain
// PCM is; what is not PCM still needs the chunk.
struct ExtensibleCase {
    const char* name;
    uint16_t subFormat;
    uint16_t bits;
    uint16_t channels;
    uint8_t expected;
    uint32_t frames;  // when opened
};

class ExtensibleWithoutFact : public WaveReader,
                              public ::testing::WithParamInterface<ExtensibleCase> {};

TEST_P(ExtensibleWithoutFact, IsCountedOnlyWhenItsSubFormatIsPcm) {
    const ExtensibleCase& c = GetParam();
    WavLayout layout;
    layout.formatTag = 0xFFFE;
    layout.subFormat = c.subFormat;
    layout.bits = c.bits;
    layout.channels = c.channels;
    WaveFileReader reader;
    ASSERT_EQ(Open(WavFile(layout, std::vector<uint8_t>(480, 0)), &reader), c.expected);
    // A refused open has no counts to check and nothing to close.
    if (c.expected != WIO_OK) return;
    EXPECT_EQ(reader.sampleCount, c.frames);
    EXPECT_EQ(reader.factOffset, 0xFFFFFFFFu);
    CloseWaveFileReader(&reader);
}

// Frames are 480 bytes divided by channels times bytes per sample: 24-bit stereo gives 480 / 6 =
// 80 and six 16-bit channels give 480 / 12 = 40. Sub-formats 3 and 2 are not PCM and need the fact
// chunk.
INSTANTIATE_TEST_SUITE_P(
    SubFormats, ExtensibleWithoutFact,
    ::testing::Values(ExtensibleCase{"Pcm16Mono", 1, 16, 1, WIO_OK, 240},
                      ExtensibleCase{"Pcm24Stereo", 1, 24, 2, WIO_OK, 80},
                      ExtensibleCase{"Pcm16SixChannels", 1, 16, 6, WIO_OK, 40},
                      ExtensibleCase{"Pcm8", 1, 8, 1, WIO_OK, 480},
                      ExtensibleCase{"Float", 3, 32, 1, WIO_NO_SAMPLE_COUNT, 0},
                      ExtensibleCase{"Adpcm", 2, 16, 1, WIO_NO_SAMPLE_COUNT, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A recording cut short: its data size says more than the file holds.  When
// the user answers Yes to loading a chunk past the RIFF size, the data is what
// is there, and No refuses it; a RIFF size that claims as much (no question
// asked) is a file cut short, opened as far as it goes and marked so.
struct CutShortCase {
    const char* name;
    // The two cases with -1 expect the question, so the declared data must pass the RIFF size
    // there; 88200 + 36 covers the declared data and the headers before it.
    int64_t riffSizeField;
    int answer;  // 0: no question expected
    uint8_t expected;
    // False for the Yes case too, although its data is just as short: the mark belongs to files
    // opened without asking.
    bool cutShort;
};

class CutShortData : public WaveReader, public ::testing::WithParamInterface<CutShortCase> {};

TEST_P(CutShortData, LoadsWhatTheFileHoldsOnlyWhenTheUserSaidYes) {
    const CutShortCase& c = GetParam();
    WavLayout layout;
    layout.dataSizeField = 88200;
    layout.riffSizeField = c.riffSizeField;
    const auto bytes = WavFile(layout, std::vector<uint8_t>(400, 0));
    if (c.answer) platform::testing::AnswerMessageBox(c.answer);
    WaveFileReader reader;
    EXPECT_EQ(Open(bytes, &reader), c.expected);
    EXPECT_EQ(platform::testing::MessageBoxes().size(), c.answer ? 1u : 0u);
    if (c.expected != WIO_OK) return;
    // The size is what the file holds, not the 88200 declared, and the count follows from it: 400
    // / 2 = 200.
    EXPECT_EQ(reader.dataSize, 400u);
    EXPECT_EQ(reader.sampleCount, 200u);
    EXPECT_EQ(reader.cutShort, c.cutShort);
    if (c.cutShort) EXPECT_EQ(reader.declaredDataSize, 88200u);
    CloseWaveFileReader(&reader);
}

INSTANTIATE_TEST_SUITE_P(Answers, CutShortData,
                         ::testing::Values(CutShortCase{"Yes", -1, IDYES, WIO_OK, false},
                                           CutShortCase{"No", -1, IDNO, WIO_DECLINED, false},
                                           CutShortCase{"RiffClaimsItToo", 88200 + 36, 0, WIO_OK,
                                                        true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
