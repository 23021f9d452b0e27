// MP3 import from tones encoded with the system's MP3 encoder at test time:
// the WAV written, its header and samples, and the refusals.
#include "devices/mp3_import.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>

#include "app/dialogs.h"
#include "app/resources/dialogs.h"
#include "devices/score_playback.h"
#include "devices_fixture.h"
#include "app/globals.h"
#include "devices/audio_state.h"
#include "model/records.h"
#include "platform/testing.h"
#include "support/signals.h"

namespace {

using devices_test::DevicesTest;

// The shell's lookup exits with 0 only when lame is on the path; its output is discarded to keep
// the test log clean.
bool HaveEncoder() {
    return std::system("command -v lame >/dev/null 2>&1") == 0;
}

// Joins two bytes with the low one first: 0x44, 0xAC gives 0xAC44 = 44100. The caller makes sure
// that at + 1 is inside the vector.
uint16_t Le16(const std::vector<uint8_t>& b, size_t at) {
    return static_cast<uint16_t>(b[at] | (b[at + 1] << 8));
}

// Sign changes of the first channel's 16-bit samples per second: twice the
// frequency of a pure tone.
double ZeroCrossingHz(const std::vector<uint8_t>& wave, size_t headerBytes, int channels,
                      uint32_t rate) {
    // One frame holds a 16-bit sample for each channel, so 2 * channels bytes; an incomplete frame
    // at the end is dropped by the division.
    const size_t frames = (wave.size() - headerBytes) / (2 * channels);
    int crossings = 0;
    int16_t previous = 0;
    for (size_t i = 0; i < frames; ++i) {
        const int16_t sample = static_cast<int16_t>(Le16(wave, headerBytes + i * 2 * channels));
        // The first sample has no predecessor, and without the i > 0 test a negative one would
        // count as a crossing from the initial 0. Zero belongs to the positive side, so -5, 0, 5
        // is one crossing.
        if (i > 0 && ((previous < 0) != (sample < 0))) ++crossings;
        previous = sample;
    }
    // A pure tone crosses zero twice in a period, hence the halving: 441 Hz over 2 s gives about
    // 1764 crossings, and 1764 / 2 / 2 = 441.
    return crossings / 2.0 / (static_cast<double>(frames) / rate);
}

// Supplies MP3 sources by writing a tone as a WAV and running the encoder on it, and collects the
// texts of the message boxes for the checks.
class Mp3Import : public DevicesTest {
protected:
    void SetUp() override {
        DevicesTest::SetUp();
        RegisterDialogTemplates();  // the progress window
        // Hidden, as in a plug-in session: the track is made without dialogs.
        savedMode_ = g_applicationMode;
        g_applicationMode = 0;
    }
    // g_isRecording is cleared here because one case sets it to provoke a refusal, and it would
    // otherwise block imports in later tests.
    void TearDown() override {
        g_applicationMode = savedMode_;
        g_isRecording = 0;
        DevicesTest::TearDown();
    }
    // The application mode found at the start, put back afterwards because the global outlives the
    // fixture.
    int32_t savedMode_ = 1;
    // A tone of seconds at 44100 Hz in channels, encoded to name.mp3; its
    // system path.
    std::u16string EncodeTone(const std::string& name, int channels, double seconds, double hz) {
        // For stereo the same tone goes into both channels, so measuring the first channel is
        // enough.
        const auto tone = test_signals::Tone(44100, seconds, {hz}, 0.5);
        std::vector<double> samples = tone;
        if (channels == 2) samples = test_signals::Interleave({tone, tone});
        const std::string wav = folder_.file(name + ".src.wav");
        EXPECT_TRUE(test_signals::WriteFile(
            wav, test_signals::WavOf(samples, 44100, static_cast<uint16_t>(channels), 16)));
        const std::string mp3 = folder_.file(name + ".mp3");
        // Encodes at 128 kbit/s, with -m m forcing mono. The quotes keep paths with spaces in one
        // piece.
        const std::string command = "lame --quiet -b 128 " + std::string(channels == 1 ? "-m m " : "") +
                                    "'" + wav + "' '" + mp3 + "'";
        // EXPECT and not ASSERT, as the fatal form returns without a value and so cannot be used
        // in a function that returns a string.
        EXPECT_EQ(0, std::system(command.c_str()));
        return test_signals::SystemPath(mp3);
    }
    std::vector<std::u16string> Boxes() const {
        std::vector<std::u16string> texts;
        for (const auto& box : platform::testing::MessageBoxes()) texts.push_back(box.text);
        return texts;
    }
};

TEST_F(Mp3Import, ATonesChannelsRateAndSamplesReachTheWaveWithAnHonestHeader) {
    if (!HaveEncoder()) GTEST_SKIP() << "no MP3 encoder (scripts/deps installs lame)";
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const std::string name = "tone" + std::to_string(channels);
        const std::u16string mp3 = EncodeTone(name, channels, 2.0, 441.0);
        const std::string out = folder_.file(name + ".wav");
        const uint32_t shownBefore = g_progressShown;
        ASSERT_EQ(0, DecodeMp3ToWave(mp3.c_str(), test_signals::SystemPath(out).c_str()));
        EXPECT_TRUE(Boxes().empty());
        const auto wave = test_signals::ReadFile(out);
        // More than 46 bytes means that there is sample data, and it keeps the header reads below
        // inside the vector.
        ASSERT_GT(wave.size(), 46u);
        // The header is 46 bytes: 12 for RIFF and WAVE, 8 + 18 for the format chunk and 8 for the
        // start of the data chunk, whose size field is at 42. The RIFF size leaves out its own
        // first 8 bytes, so it is data + 46 - 8 = data + 38.
        const uint32_t data = test_signals::Le32(wave, 42);
        EXPECT_EQ(std::string(wave.begin(), wave.begin() + 4), "RIFF");
        EXPECT_EQ(data + 38, test_signals::Le32(wave, 4));
        EXPECT_EQ(wave.size() - 46, data);
        EXPECT_EQ(18u, test_signals::Le32(wave, 16));
        EXPECT_EQ(1, Le16(wave, 20));
        EXPECT_EQ(channels, Le16(wave, 22));
        EXPECT_EQ(44100u, test_signals::Le32(wave, 24));
        // Bytes per second: 88,200 for mono and 176,400 for stereo.
        EXPECT_EQ(44100u * 2 * channels, test_signals::Le32(wave, 28));
        EXPECT_EQ(2 * channels, Le16(wave, 32));
        EXPECT_EQ(16, Le16(wave, 34));
        EXPECT_EQ(std::string(wave.begin() + 38, wave.begin() + 42), "data");
        // The encoder pads by up to a few frames of 1152 samples.
        const double seconds = static_cast<double>(data) / (2 * channels) / 44100;
        // 0.1 s is 4410 samples, a little under four MP3 frames.
        EXPECT_NEAR(2.0, seconds, 0.1);
        // 1 % of the tone: the decoded signal is the tone, not noise or silence.
        EXPECT_NEAR(441.0, ZeroCrossingHz(wave, 46, channels, 44100), 4.4);
        // The length probe: whole seconds of the decoder's sample count.
        EXPECT_EQ(2.0f, g_songLengthSeconds);
        EXPECT_EQ(-1.0f, g_openFromSeconds);
        EXPECT_EQ(-1.0f, g_openToSeconds);
        EXPECT_EQ(shownBefore + 1, g_progressShown);
        EXPECT_EQ(nullptr, g_hwndProgress) << "the progress window closes";
        EXPECT_EQ(nullptr, g_mp3Library) << "the library is freed after each import";
    }
}

TEST_F(Mp3Import, ProgressReachesAHundredPercentOnTheLastPiece) {
    if (!HaveEncoder()) GTEST_SKIP() << "no MP3 encoder";
    // More than two 16 KiB input pieces.
    const std::u16string mp3 = EncodeTone("long", 1, 4.0, 300.0);
    // Four seconds at 128 kbit/s come to about 64,000 bytes, against the 32,768 of two pieces.
    ASSERT_GT(std::filesystem::file_size(folder_.file("long.mp3")), 2u * 16384);
    ASSERT_EQ(0, DecodeMp3ToWave(mp3.c_str(), SystemFile("long.wav").c_str()));
    EXPECT_EQ(100, g_progressPercent);
    EXPECT_EQ(nullptr, g_hwndProgress);
}

// A null entry name stands for the whole library being missing, the other case for a library that
// lacks one function.
TEST_F(Mp3Import, WithoutTheLibraryOrAnEntryPointNothingIsWrittenAndTheImportFails) {
    for (const char* missing : {static_cast<const char*>(nullptr), "mpg123_decode"}) {
        SCOPED_TRACE(missing ? missing : "library");
        // Clears what the previous pass left, its message box included, so that exactly one box
        // can be expected. The string table is registered again afterwards, since the message text
        // is needed.
        platform::testing::ResetAll();
        RegisterStringTable();
        platform::testing::SetEntryMissing("libmpg123-0.dll", missing);
        const std::string out = folder_.file("never.wav");
        // The source does not exist either, yet the message is about the missing library: that
        // check comes before the source is opened.
        EXPECT_EQ(-1, DecodeMp3ToWave(SystemFile("absent.mp3").c_str(),
                                      test_signals::SystemPath(out).c_str()));
        const auto boxes = Boxes();
        ASSERT_EQ(1u, boxes.size());
        EXPECT_NE(std::u16string::npos, boxes[0].find(u"An important file is missing"));
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_FALSE(g_tracks[0].flags & kTrackAudioNotes) << "no track is started";
        EXPECT_EQ(nullptr, g_mp3Library);
    }
}

// Here the library is available, so the missing source is what stops the import.
TEST_F(Mp3Import, ASourceThatCannotBeOpenedShowsTheOpenMessage) {
    const std::string out = folder_.file("none.wav");
    EXPECT_EQ(-1, DecodeMp3ToWave(SystemFile("absent.mp3").c_str(),
                                  test_signals::SystemPath(out).c_str()));
    const auto boxes = Boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_NE(std::u16string::npos, boxes[0].find(u"This file cannot be opened."));
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(Mp3Import, ARefusedTrackLeavesNoWaveToAnalyse) {
    if (!HaveEncoder()) GTEST_SKIP() << "no MP3 encoder";
    const std::u16string mp3 = EncodeTone("refused", 1, 0.5, 440.0);
    // An audio recording in progress makes the import's new track be refused; TearDown clears the
    // flag.
    g_isRecording = 1;
    const std::string out = folder_.file("refused.wav");
    EXPECT_EQ(-1, DecodeMp3ToWave(mp3.c_str(), test_signals::SystemPath(out).c_str()));
    // Comparing the whole list also proves that no second box follows the refusal.
    EXPECT_EQ(Boxes(), std::vector<std::u16string>{u"Sorry - this cannot be done whilst recording audio."})
        << "the refusal shows its own message, not the decoder's";
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(Mp3Import, ADamagedStreamGivesAWellFormedWaveOrTheDecodersMessage) {
    if (!HaveEncoder()) GTEST_SKIP() << "no MP3 encoder";
    EncodeTone("good", 2, 1.0, 440.0);
    // The first third stays as encoded, so decoding can begin normally. From there, each seventh
    // byte has four of its bits flipped by the XOR with 0xA5.
    auto bytes = test_signals::ReadFile(folder_.file("good.mp3"));
    // A valid start, then frame headers that announce a different layer and
    // rate mid-stream with garbage in between.
    for (size_t i = bytes.size() / 3; i < bytes.size(); i += 7) bytes[i] ^= 0xA5;
    ASSERT_TRUE(test_signals::WriteFile(folder_.file("bad.mp3"), bytes));
    const std::string out = folder_.file("bad.wav");
    const int result =
        DecodeMp3ToWave(SystemFile("bad.mp3").c_str(), test_signals::SystemPath(out).c_str());
    // Either outcome is accepted, as it depends on how far the decoder recovers: a failure must
    // show its message and leave no WAV, a success must leave a header that fits its data.
    if (result == -1) {
        const auto boxes = Boxes();
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ(0u, boxes[0].find(u"There is a problem opening the MP3:\n\n"));
        // The fixed opening is 37 characters long, so a size above 38 means that at least two more
        // follow it.
        EXPECT_GT(boxes[0].size(), 38u) << "the decoder's own text follows";
        EXPECT_FALSE(std::filesystem::exists(out));
    } else {
        // The decoder resynchronised past the damage: whatever it made is a
        // well-formed WAV.
        const auto wave = test_signals::ReadFile(out);
        // A bare header is allowed, but anything shorter would make the unsigned subtraction below
        // wrap around.
        ASSERT_GE(wave.size(), 46u);
        EXPECT_EQ(wave.size() - 46, test_signals::Le32(wave, 42));
    }
}

TEST_F(Mp3Import, AFileWithoutAudioIsRefusedWithTheDecodersMessage) {
    // 20,000 bytes is more than one 16 KiB input piece, so the refusal must hold over more than a
    // single read. The text repeats its 11 characters and never reaches the terminating zero.
    std::vector<uint8_t> text(20000);
    for (size_t i = 0; i < text.size(); ++i) text[i] = static_cast<uint8_t>("not an mp3 "[i % 11]);
    ASSERT_TRUE(test_signals::WriteFile(folder_.file("text.mp3"), text));
    const std::string out = folder_.file("text.wav");
    EXPECT_EQ(-1, DecodeMp3ToWave(SystemFile("text.mp3").c_str(),
                                  test_signals::SystemPath(out).c_str()));
    const auto boxes = Boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(0u, boxes[0].find(u"There is a problem opening the MP3:\n\n"));
    EXPECT_GT(boxes[0].size(), 38u) << "the decoder's own text follows";
    EXPECT_FALSE(std::filesystem::exists(out)) << "no half-made WAV is left";
}

TEST_F(Mp3Import, TheBytesEntryWritesAHeaderThatMatchesItsData) {
    // Not an MP3 at all: the decoder finds no frame and nothing is decoded,
    // but the header still describes exactly the data that follows.
    std::vector<uint8_t> noise(5000);
    // A fixed pattern, the same on each run: 11, 48, 85 and so on, modulo 256. As 37 is odd, it
    // passes through all 256 byte values before it repeats.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<uint8_t>(i * 37 + 11);
    std::vector<uint8_t> wave;
    // The result is left unchecked, because this case is only about the header agreeing with the
    // bytes after it, even when there are none: then the sizes are 0 and 38.
    DecodeMp3Bytes(noise.data(), noise.size(), &wave);
    ASSERT_GE(wave.size(), 46u);
    EXPECT_EQ(wave.size() - 46, test_signals::Le32(wave, 42));
    EXPECT_EQ(wave.size() - 8, test_signals::Le32(wave, 4));
}

// Writes the header alone to a temporary file and reads it back. Six channels are written as one,
// and the byte rate follows that: 48000 * 2 * 1 = 96,000. A data size of 0 gives a RIFF size of
// 38.
TEST(WaveHeader46, FieldsFollowTheFormatAndAnythingButTwoChannelsIsMono) {
    struct Case {
        WORD channels;
        DWORD rate;
        uint32_t data;
        uint16_t expectChannels;
    } cases[] = {{1, 22050, 0, 1}, {2, 44100, 1000, 2}, {6, 48000, 12, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channels);
        FILE* file = std::tmpfile();
        ASSERT_NE(nullptr, file);
        // Just channels and rate are filled in and the rest stays zero, so the 2 bytes per sample
        // in the expected byte rate do not come from this structure.
        WAVEFORMATEX format{};
        format.nChannels = c.channels;
        format.nSamplesPerSec = c.rate;
        ASSERT_TRUE(WriteWaveHeader46(file, format, c.data));
        std::vector<uint8_t> header(46);
        // Goes back to the start, and is also required by C between writing to a stream and
        // reading from it.
        std::rewind(file);
        ASSERT_EQ(46u, std::fread(header.data(), 1, 46, file));
        std::fclose(file);
        EXPECT_EQ(c.data + 38, test_signals::Le32(header, 4));
        EXPECT_EQ(c.expectChannels, Le16(header, 22));
        EXPECT_EQ(c.rate, test_signals::Le32(header, 24));
        EXPECT_EQ(c.rate * 2 * c.expectChannels, test_signals::Le32(header, 28));
        EXPECT_EQ(c.data, test_signals::Le32(header, 42));
    }
}

}  // namespace
