/*
 * Checks two paths from audio bytes to derived data: converting a WAV to 16-bit PCM, and computing
 * the level overview of a track's work file. The conversion tests write in.wav in a chosen layout,
 * open it, convert it and read the result back byte by byte. The overview tests write 0000.fw,
 * scramble its header and set the track's frame count before calling ComputeWaveOverview, which
 * leaves its result in g_waveOverview and g_waveOverviewCount. Those two are globals, so they are
 * freed and reset after each test.
 */
#include "devices/wave_overview.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "devices/audio_state.h"
#include "devices/devices_fixture.h"
#include "devices/wave_reader.h"
#include "devices/work_wave.h"
#include "engine/analysis_setup.h"
#include "support/signals.h"

namespace {

using devices_test::DevicesTest;
using test_signals::Le32;
using test_signals::ReadFile;
using test_signals::WavFile;
using test_signals::WavLayout;
using test_signals::WriteFile;

// Reads a little-endian sample behind a plain 44-byte header, so it suits converted files only,
// not work files with their longer header. The index counts samples across channels: index 1 of a
// stereo file is the right sample of the first frame, at bytes 46 and 47.
int16_t Sample(const std::vector<uint8_t>& b, size_t index) {
    return static_cast<int16_t>(b[44 + 2 * index] | b[45 + 2 * index] << 8);
}

class Conversion : public DevicesTest {
protected:
    // Uses EXPECT throughout because gtest's ASSERT macros need a function returning void. The
    // reader stays the caller's: the conversion leaves it open, and it is closed here before the
    // output is read.
    std::vector<uint8_t> Convert(const WavLayout& layout, const std::vector<uint8_t>& data) {
        EXPECT_TRUE(WriteFile(folder_.file("in.wav"), WavFile(layout, data)));
        WaveFileReader reader;
        EXPECT_EQ(wioFileOpen(&reader, SystemFile("in.wav").c_str()), WIO_OK);
        EXPECT_EQ(ConvertWaveTo16Bit(&reader, SystemFile("w16.wav").c_str()), 0);
        CloseWaveFileReader(&reader);
        return ReadFile(folder_.file("w16.wav"));
    }
};

// Six bytes are one stereo frame. 01 02 03 is 0x030201, and dropping the low byte without rounding
// gives 0x0302; the output is 44 header bytes plus 4 of data.
TEST_F(Conversion, TwentyFourBitKeepsTheTopTwoBytes) {
    WavLayout layout;
    layout.bits = 24;
    layout.channels = 2;
    const auto out = Convert(layout, {0x01, 0x02, 0x03, 0xFF, 0xFF, 0x80});
    ASSERT_EQ(out.size(), 48u);
    EXPECT_EQ(Le32(out, 4), 4u + 36) << "RIFF size = data + 36";
    EXPECT_EQ(Le32(out, 40), 4u);
    EXPECT_EQ(out[22], 2) << "channels kept";
    EXPECT_EQ(out[32], 4) << "block align of 16-bit stereo";
    EXPECT_EQ(out[34], 16);
    EXPECT_EQ(Sample(out, 0), 0x0302);
    // The cast matters: 0x80FF as an int is 33023, while the sample read back is -32513.
    EXPECT_EQ(Sample(out, 1), static_cast<int16_t>(0x80FF));
}

TEST_F(Conversion, SixteenBitUnderAnExtensibleHeaderIsCopiedUnderAPlainOne) {
    WavLayout layout;
    // 0xFFFE is the extensible tag, and the sub-format of 1 says the samples are PCM. The output
    // size of 48 shows that the longer header was replaced and not copied.
    layout.formatTag = 0xFFFE;
    layout.subFormat = 1;
    layout.channels = 2;
    const auto out = Convert(layout, {0x01, 0x02, 0xFF, 0x80});
    ASSERT_EQ(out.size(), 48u);
    EXPECT_EQ(out[20], 1) << "plain PCM tag";
    EXPECT_EQ(out[22], 2);
    EXPECT_EQ(Sample(out, 0), 0x0201);
    EXPECT_EQ(Sample(out, 1), static_cast<int16_t>(0x80FF));
}

// 8-bit WAV samples are unsigned around 128, so each becomes (value - 128) * 256: 0x80 gives 0,
// 0x00 gives -32768 and 0xFF gives 127 * 256 = 32512.
TEST_F(Conversion, EightBitIsCentredAndScaled) {
    WavLayout layout;
    layout.bits = 8;
    const auto out = Convert(layout, {0x80, 0x00, 0xFF});
    ASSERT_EQ(out.size(), 50u);
    EXPECT_EQ(Sample(out, 0), 0);
    EXPECT_EQ(Sample(out, 1), -32768);
    EXPECT_EQ(Sample(out, 2), 32512);
}

TEST_F(Conversion, FloatIsDitheredAndClippedAtFullScale) {
    WavLayout layout;
    layout.bits = 32;
    layout.formatTag = 3;
    // The reader refuses a format other than PCM when it has no fact chunk, so the float cases
    // need one.
    layout.fact = true;
    const auto out = Convert(layout, test_signals::SampleBytes({0.0, 0.0, 0.5, 1.5, -1.5}, 32));
    ASSERT_EQ(out.size(), 54u);
    EXPECT_LE(std::abs(Sample(out, 0)), 2) << "silence is only dither";
    EXPECT_LE(std::abs(Sample(out, 1)), 2);
    EXPECT_NEAR(Sample(out, 2), 16384, 2);
    // 1.5 scales to 49152, which would wrap to -16384 if it were merely cut to 16 bits.
    EXPECT_EQ(Sample(out, 3), 32767) << "clipped, not wrapped";
    EXPECT_EQ(Sample(out, 4), -32768);
}

// The format tag stays at the layout's PCM default; only the bit depth changes. Depth alone must
// therefore not select the float path, and the top 16 bits are kept, as 0x12345678 gives 0x1234.
TEST_F(Conversion, ThirtyTwoBitIntegersAreIntegersNotFloats) {
    WavLayout layout;
    layout.bits = 32;
    std::vector<uint8_t> data;
    for (uint32_t v : {0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu, 0x12345678u})
        test_signals::Put32(data, v);
    const auto out = Convert(layout, data);
    ASSERT_EQ(out.size(), 52u);
    EXPECT_EQ(Sample(out, 0), 32767);
    EXPECT_EQ(Sample(out, 1), -32768);
    EXPECT_EQ(Sample(out, 2), -1) << "a NaN pattern as float, -1 as an integer";
    EXPECT_EQ(Sample(out, 3), 0x1234);
}

TEST_F(Conversion, FloatNaNBecomesSilence) {
    WavLayout layout;
    layout.bits = 32;
    layout.formatTag = 3;
    layout.fact = true;
    // All bits set is a NaN as a float, and 8 bytes make two of them. A NaN compares false with
    // both clipping limits, so a range check alone would not catch it.
    const auto out = Convert(layout, std::vector<uint8_t>(8, 0xFF));
    ASSERT_EQ(out.size(), 48u);
    EXPECT_LE(std::abs(Sample(out, 0)), 2) << "only dither";
    EXPECT_LE(std::abs(Sample(out, 1)), 2);
}

TEST_F(Conversion, OutputThatCannotBeCreatedFails) {
    WavLayout layout;
    layout.bits = 8;
    ASSERT_TRUE(WriteFile(folder_.file("in.wav"), WavFile(layout, {1, 2})));
    WaveFileReader reader;
    ASSERT_EQ(wioFileOpen(&reader, SystemFile("in.wav").c_str()), WIO_OK);
    // Only the output path is bad here. After the failure the reader is still open and has to be
    // closed by the caller.
    EXPECT_EQ(ConvertWaveTo16Bit(&reader, SystemFile("no such folder/w16.wav").c_str()), -1);
    CloseWaveFileReader(&reader);
}

class Overview : public DevicesTest {
protected:
    // A work WAV of 16-bit mono samples for the current track at 44100 Hz.
    void MakeWorkWave(const std::vector<double>& samples) {
        // 88200 bytes per second is 44100 samples of 2 bytes; the values must agree with the WAV
        // written below.
        g_tracks[0].waveFormat = {WAVE_FORMAT_PCM, 1, 44100, 88200, 2, 16, 0};
        SetTrackAnalysisParameters(0);
        WavLayout layout;
        layout.fact = true;
        ASSERT_TRUE(WriteFile(folder_.file("0000.fw"),
                              WavFile(layout, test_signals::SampleBytes(samples, 16))));
        // The work file is scrambled before the overview is computed, so ComputeWaveOverview has
        // to cope with a scrambled header.
        ASSERT_TRUE(ScrambleTrackWave());
        // One frame stands for 512 samples, rounded down. Fewer than 512 samples would give no
        // frames, and the overview is refused then.
        g_tracks[0].frameCount = static_cast<uint32_t>(samples.size() / 512);
    }
    // A stale overview would reach the next test, and the refusal test expects the pointer to be
    // null.
    void TearDown() override {
        std::free(g_waveOverview);
        g_waveOverview = nullptr;
        g_waveOverviewCount = 0;
        DevicesTest::TearDown();
    }
};

TEST_F(Overview, FullScaleSineGivesTopLevelAndTheFileStaysScrambled) {
    MakeWorkWave(test_signals::Tone(44100, 0.2, {1000}, 32767.0 / 32768));
    ASSERT_TRUE(ComputeWaveOverview());
    const uint32_t samples = uint32_t(0.2 * 44100 + 0.5);
    // 8820 samples give 17640 / 64 = 275 columns, though the audio fills only the first 137 and
    // part of the next.
    EXPECT_EQ(g_waveOverviewCount, samples * 2 / 64) << "data bytes / samples per column";
    // 64 samples hold 1.45 periods of 1 kHz: the RMS of a part period wanders
    // by a few levels around 255.
    for (uint32_t c = 0; c < samples / 64; ++c) EXPECT_GE(g_waveOverview[c], 240) << c;
    // Column 137 holds just the last 52 samples, so neither loop checks it: the first ends at 136
    // and this one starts at 138.
    for (uint32_t c = samples / 64 + 1; c < g_waveOverviewCount; ++c)
        EXPECT_EQ(g_waveOverview[c], 0) << "beyond the audio";
    EXPECT_TRUE(IsWaveHeaderScrambled(SystemFile("0000.fw").c_str()));
}

TEST_F(Overview, SilenceStaysZeroAndQuietAudioGainsAtMostSixteen) {
    MakeWorkWave(std::vector<double>(4096, 0.0));
    ASSERT_TRUE(ComputeWaveOverview());
    for (uint32_t c = 0; c < g_waveOverviewCount; ++c) ASSERT_EQ(g_waveOverview[c], 0);

    // Level 10 before normalisation: RMS 10 * 23166.269 / 255 of a square wave.
    const double amplitude = 10 * 23166.269 / 255 / 32767.0;
    std::vector<double> quiet(4096);
    // Alternating signs at a constant size make the RMS equal to the amplitude, about 908.5 in
    // sample units.
    for (size_t i = 0; i < quiet.size(); ++i) quiet[i] = (i % 2 ? 1 : -1) * amplitude;
    MakeWorkWave(quiet);
    ASSERT_TRUE(ComputeWaveOverview());
    // Raising level 10 to 255 would take a gain of 25.5; the limit of 16 stops it at 160.
    EXPECT_EQ(g_waveOverview[0], 160);
}

// Each condition is put back before the next is set, so every refusal has a single cause.
TEST_F(Overview, RefusedWhileBusyOrWithoutFramesOrFile) {
    MakeWorkWave(std::vector<double>(4096, 0.5));
    g_isOpeningAudio = 1;
    EXPECT_FALSE(ComputeWaveOverview());
    g_isOpeningAudio = 0;
    g_tracks[0].sourceTrack = kNoSourceTrack;
    EXPECT_FALSE(ComputeWaveOverview());
    EXPECT_EQ(g_waveOverview, nullptr);
    g_tracks[0].sourceTrack = 0;
    g_tracks[0].frameCount = 0;
    EXPECT_FALSE(ComputeWaveOverview());
}

}  // namespace
