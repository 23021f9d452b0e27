/*
 * Covers the life of a track's work file, 0000.fw: its creation as a bare 56-byte header,
 * scrambling and restoring that header, and adding or removing audio at its end.
 * CreateCaptureWaveFile leaves an open file object in g_captureWaveFile, which the tests delete
 * and clear before they change the file by other means. Results are judged from the raw bytes on
 * disk, so the header has to be plain whenever its size fields are read.
 */
#include "devices/work_wave.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "devices/audio_state.h"
#include "devices/devices_fixture.h"
#include "model/globals.h"
#include "support/signals.h"

namespace {

using devices_test::DevicesTest;
using test_signals::Le32;
using test_signals::ReadFile;
using test_signals::WriteFile;

class WorkWave : public DevicesTest {};

TEST_F(WorkWave, NewWorkFileIsAnEmpty56ByteHeaderForOneChannel) {
    // A stereo capture format shows the reduction to one channel: block align goes from 4 to 2 and
    // the byte rate from 88200 to 44100.
    WAVEFORMATEX stereo{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    g_waveFormat = &stereo;
    // A leftover count that creating the file must reset to 0.
    g_capturedBytes = 99;
    ASSERT_EQ(CreateCaptureWaveFile(0), 0);
    // The global points at a local variable, so it must not outlive this test.
    g_waveFormat = nullptr;
    // The file object still exists at this point, so the whole header has to be on disk by the
    // time CreateCaptureWaveFile returns.
    const auto bytes = ReadFile(folder_.file("0000.fw"));
    ASSERT_EQ(bytes.size(), 56u);
    EXPECT_EQ(std::memcmp(bytes.data(), "RIFF", 4), 0);
    // A RIFF size leaves out the first 8 bytes: 56 - 8 = 48.
    EXPECT_EQ(Le32(bytes, 4), 48u);
    EXPECT_EQ(std::memcmp(bytes.data() + 8, "WAVEfmt ", 8), 0);
    EXPECT_EQ(Le32(bytes, 16), 16u);
    EXPECT_EQ(bytes[22], 1) << "one channel";
    EXPECT_EQ(Le32(bytes, 24), 22050u);
    EXPECT_EQ(Le32(bytes, 28), 44100u) << "bytes per second of one channel";
    EXPECT_EQ(bytes[32], 2) << "block align of one channel";
    EXPECT_EQ(bytes[34], 16);
    EXPECT_EQ(std::memcmp(bytes.data() + 36, "fact", 4), 0);
    EXPECT_EQ(Le32(bytes, 40), 4u);
    EXPECT_EQ(Le32(bytes, 44), 0u);
    EXPECT_EQ(std::memcmp(bytes.data() + 48, "data", 4), 0);
    EXPECT_EQ(Le32(bytes, 52), 0u);
    EXPECT_EQ(g_capturedBytes, 0u);
    delete g_captureWaveFile;
    g_captureWaveFile = nullptr;
}

TEST_F(WorkWave, ScrambleRoundTripRestoresEveryByte) {
    ASSERT_EQ(CreateCaptureWaveFile(0), 0);
    delete g_captureWaveFile;
    g_captureWaveFile = nullptr;
    std::vector<uint8_t> plain = ReadFile(folder_.file("0000.fw"));
    // Six bytes of audio behind the header show where the scrambling stops. The header's sizes
    // still say 0, which the scrambling does not mind.
    plain.insert(plain.end(), {1, 2, 3, 4, 5, 6});
    ASSERT_TRUE(WriteFile(folder_.file("0000.fw"), plain));

    ASSERT_TRUE(ScrambleTrackWave());
    auto scrambled = ReadFile(folder_.file("0000.fw"));
    ASSERT_EQ(scrambled.size(), plain.size());
    EXPECT_TRUE(IsWaveHeaderScrambled(SystemFile("0000.fw").c_str()));
    // Every header byte has to change, the zero ones included.
    for (size_t i = 0; i < 56; ++i) EXPECT_NE(scrambled[i], plain[i]) << "header byte " << i;
    EXPECT_TRUE(std::equal(plain.begin() + 56, plain.end(), scrambled.begin() + 56))
        << "samples untouched";

    // Scrambling and restoring each look at the state of the file first. Without that, a repeated
    // call would transform the header again and the next restore would not bring it back.
    ASSERT_TRUE(ScrambleTrackWave());
    EXPECT_EQ(ReadFile(folder_.file("0000.fw")), scrambled) << "scrambling twice scrambles once";
    ASSERT_TRUE(RestoreTrackWave());
    EXPECT_EQ(ReadFile(folder_.file("0000.fw")), plain);
    ASSERT_TRUE(RestoreTrackWave());
    EXPECT_EQ(ReadFile(folder_.file("0000.fw")), plain) << "restoring a plain file changes nothing";
}

// Seven bytes are fewer than the 56 normally transformed; the file must neither grow nor lose
// bytes. The flag picks the direction: true scrambles, false restores.
TEST_F(WorkWave, ShortFileIsTransformedOverItsWholeLength) {
    const std::vector<uint8_t> plain = {'R', 'I', 'F', 'F', 9, 8, 7};
    ASSERT_TRUE(WriteFile(folder_.file("0000.fw"), plain));
    ASSERT_TRUE(ScrambleWaveHeader(SystemFile("0000.fw").c_str(), true));
    const auto scrambled = ReadFile(folder_.file("0000.fw"));
    ASSERT_EQ(scrambled.size(), plain.size());
    EXPECT_NE(scrambled, plain);
    ASSERT_TRUE(ScrambleWaveHeader(SystemFile("0000.fw").c_str(), false));
    EXPECT_EQ(ReadFile(folder_.file("0000.fw")), plain);
}

TEST_F(WorkWave, TrackWithoutWorkFileOrFileMissing) {
    EXPECT_FALSE(ScrambleTrackWave()) << "no file yet";
    // With no source track there is no file to look for, which is a different refusal from a file
    // that is missing.
    g_tracks[0].sourceTrack = kNoSourceTrack;
    EXPECT_FALSE(RestoreTrackWave());
    EXPECT_FALSE(ScrambleWaveHeader(SystemFile("missing.fw").c_str(), false))
        << "a missing file cannot be opened for update";
}

TEST_F(WorkWave, WorkFileFollowsTheSourceTrack) {
    ASSERT_EQ(MVAddTrack(1, 1, FALSE, TRUE), 1);
    // Track 1 takes its audio from track 0, so working on track 1 must reach 0000.fw and not a
    // file numbered after itself.
    g_tracks[1].sourceTrack = 0;
    ASSERT_EQ(CreateCaptureWaveFile(0), 0);
    delete g_captureWaveFile;
    g_captureWaveFile = nullptr;
    g_currentTrack = 1;
    ASSERT_TRUE(ScrambleTrackWave());
    EXPECT_TRUE(IsWaveHeaderScrambled(SystemFile("0000.fw").c_str()));
}

// The part a punch-in sets aside leaves the work file and comes back later:
// the file always ends at its data with sizes that match, silence fills a
// gap, audio already there is never overwritten, and the header stays
// scrambled as it was found.
TEST_F(WorkWave, ATailTakenOutAndAudioPutBackKeepTheFileConsistent) {
    WAVEFORMATEX mono{WAVE_FORMAT_PCM, 1, 22050, 44100, 2, 16, 0};
    g_waveFormat = &mono;
    ASSERT_EQ(CreateCaptureWaveFile(0), 0);
    g_waveFormat = nullptr;
    delete g_captureWaveFile;
    g_captureWaveFile = nullptr;
    // Checks the three sizes that must move together: RIFF 48 + data, the fact count in 2-byte
    // samples, and the data size. With 26 bytes of data they are 74, 13 and 26.
    auto expectSizes = [&](uint32_t data) {
        const auto bytes = ReadFile(folder_.file("0000.fw"));
        ASSERT_EQ(bytes.size(), 56u + data) << "the file ends at its data";
        EXPECT_EQ(Le32(bytes, 4), 48u + data);
        EXPECT_EQ(Le32(bytes, 44), data / 2);
        EXPECT_EQ(Le32(bytes, 52), data);
    };
    auto data = [&] {
        const auto bytes = ReadFile(folder_.file("0000.fw"));
        return std::vector<uint8_t>(bytes.begin() + 56, bytes.end());
    };

    const uint8_t first[10] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    // The return value is the size of the data after the append, not the number of bytes written.
    EXPECT_EQ(AppendTrackWave(0, first, 10), 10);
    const uint8_t later[4] = {11, 12, 13, 14};
    // The data ends at 10 and the new part belongs at 20, so bytes 10 to 19 are filled with zeros.
    EXPECT_EQ(AppendTrackWave(20, later, 4), 24) << "a gap of silence before";
    const uint8_t early[2] = {15, 16};
    // Position 4 lies inside existing audio, so the two bytes go to the end, at 24.
    EXPECT_EQ(AppendTrackWave(4, early, 2), 26) << "at the end, not over the audio";
    expectSizes(26);
    EXPECT_EQ(data(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6, 7, 8,  9,  10, 0,  0,  0,
                                            0, 0, 0, 0, 0, 0, 0, 11, 12, 13, 14, 15, 16}));

    ASSERT_TRUE(ScrambleTrackWave());
    std::vector<uint8_t> tail;
    // Offset 7 is the second half of a sample, so the cut moves down to 6 and 20 of the 26 bytes
    // come out. Cutting at 7 would leave half a sample in the file.
    ASSERT_TRUE(TakeTrackWaveTail(7, &tail)) << "an odd byte counts from its sample";
    EXPECT_EQ(tail, (std::vector<uint8_t>{7, 8, 9, 10, 0,  0,  0,  0,  0,  0,
                                          0, 0, 0, 0,  11, 12, 13, 14, 15, 16}));
    EXPECT_TRUE(IsWaveHeaderScrambled(SystemFile("0000.fw").c_str()));
    // The tail still holds 20 bytes from the call before, so it has to be emptied and not just
    // left alone.
    ASSERT_TRUE(TakeTrackWaveTail(100, &tail));
    EXPECT_TRUE(tail.empty()) << "nothing past the data";
    // expectSizes reads the header fields directly and needs them plain.
    ASSERT_TRUE(RestoreTrackWave());
    expectSizes(6);
    EXPECT_EQ(data(), (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));

    _wremove(SystemFile("0000.fw").c_str());
    EXPECT_EQ(AppendTrackWave(0, first, 2), -1) << "no file";
    EXPECT_FALSE(TakeTrackWaveTail(0, &tail));
}

}  // namespace
