// Audio-CD import from a disc image of two generated tracks: the WAV holds
// the track's sectors exactly, and tracks the disc does not hold, a drive
// without a disc and read failures are refused.
#include "devices/cd_import.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "app/dialogs.h"
#include "devices/mp3_import.h"
#include "devices/score_playback.h"
#include "devices_fixture.h"
#include "app/globals.h"
#include "devices/audio_state.h"
#include "model/records.h"
#include "platform/testing.h"
#include "support/signals.h"

namespace {

using devices_test::DevicesTest;

// One sector of CD audio: 44100 frames of 4 bytes are 176400 bytes a second, and at 75 sectors a
// second that is 2352 bytes.
constexpr size_t kSector = 2352;
// 0.4 s and 0.6 s of sound at 75 sectors a second.
constexpr DWORD kTrackOneSectors = 30, kTrackTwoSectors = 45;

// Builds a disc image in memory, writes it to the test folder and offers it as drive Q. The bytes
// stay in image_, so tests can compare against them or shorten the disc.
class CdImport : public DevicesTest {
protected:
    void SetUp() override {
        DevicesTest::SetUp();
        // Hidden, as in a plug-in session: the track is made without dialogs.
        savedMode_ = g_applicationMode;
        g_applicationMode = 0;
        // Two stereo sines, one per track, laid end to end as raw sectors.
        const auto one = test_signals::Tone(44100, kTrackOneSectors / 75.0, {440.0}, 0.4);
        // Another pitch than track 1, so that samples taken from the wrong track cannot match.
        const auto two = test_signals::Tone(44100, kTrackTwoSectors / 75.0, {660.0}, 0.4);
        image_ = test_signals::SampleBytes(test_signals::Interleave({one, one}), 16);
        const auto second = test_signals::SampleBytes(test_signals::Interleave({two, two}), 16);
        image_.insert(image_.end(), second.begin(), second.end());
        // 75 sectors are exactly 176400 bytes, one second of sound. A tone rounded to another
        // length would shift track 2 off its sector boundary.
        ASSERT_EQ((kTrackOneSectors + kTrackTwoSectors) * kSector, image_.size());
        ASSERT_TRUE(test_signals::WriteFile(folder_.file("disc.img"), image_));
        // Only the drives added here count, whatever the machine running the test has.
        platform::testing::SetRealCdDrivesVisible(false);
        // The table of contents pairs each track number with its first sector; the last argument
        // is the disc's total length, which bounds track 2.
        platform::testing::AddDiscImageDrive(u'Q', folder_.file("disc.img"),
                                             {{1, 0}, {2, kTrackOneSectors}},
                                             kTrackOneSectors + kTrackTwoSectors);
    }
    // The texts of the message boxes recorded so far, in the order the platform lists them.
    std::vector<std::u16string> Boxes() const {
        std::vector<std::u16string> texts;
        for (const auto& box : platform::testing::MessageBoxes()) texts.push_back(box.text);
        return texts;
    }
    void TearDown() override {
        g_applicationMode = savedMode_;
        DevicesTest::TearDown();
    }
    std::vector<uint8_t> image_;
    int32_t savedMode_ = 1;
};

// Checks the 44-byte header field by field, then the samples. Track 2 holds 45 * 2352 = 105840
// bytes, so the file has 105884.
TEST_F(CdImport, ATrackBecomesAStereoWaveOfItsExactSectors) {
    const std::string out = folder_.file("Track02.wav");
    ASSERT_EQ(0, ImportCdTrack(u"Q:\\Track02.cda", test_signals::SystemPath(out).c_str()));
    EXPECT_TRUE(Boxes().empty());
    const auto wave = test_signals::ReadFile(out);
    const uint32_t data = kTrackTwoSectors * kSector;
    ASSERT_EQ(44 + data, wave.size());
    // The RIFF size leaves out its own 8 leading bytes: 44 - 8 = 36, plus the samples.
    EXPECT_EQ(36 + data, test_signals::Le32(wave, 4));
    EXPECT_EQ(16u, test_signals::Le32(wave, 16));
    EXPECT_EQ(0x00020001u, test_signals::Le32(wave, 20)) << "PCM, two channels";
    EXPECT_EQ(44100u, test_signals::Le32(wave, 24));
    // Bytes per second: 44100 frames of 4 bytes.
    EXPECT_EQ(176400u, test_signals::Le32(wave, 28));
    EXPECT_EQ(0x00100004u, test_signals::Le32(wave, 32)) << "block align 4, 16 bits";
    EXPECT_EQ(data, test_signals::Le32(wave, 40));
    // Track 2 starts 30 * 2352 = 70560 bytes into the image.
    EXPECT_TRUE(std::equal(wave.begin() + 44, wave.end(),
                           image_.begin() + kTrackOneSectors * kSector))
        << "the samples of track 2, not of track 1";
    EXPECT_EQ(0.0f, g_songLengthSeconds) << "45 sectors are 0 whole seconds";
    ASSERT_EQ(1u, g_trackCount) << "the old track reset, one made for the audio";
    EXPECT_TRUE(g_tracks[0].flags & kTrackAudioNotes);
}

// The number comes from the entry's name, and a name without digits asks for track 0. The whole
// text is compared, so the number in it must be right too.
TEST_F(CdImport, TracksTheDiscDoesNotHoldAreRefusedByName) {
    struct Case {
        const char16_t* entry;
        const char16_t* line;
    } cases[] = {{u"Q:\\Track10.cda", u"Track 10 is not on this CD."},
                 {u"Q:\\Track.cda", u"Track 0 is not on this CD."},
                 {u"Q:\\Track03.cda", u"Track 3 is not on this CD."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.entry, c.entry + std::char_traits<char16_t>::length(c.entry)));
        // Each round starts afresh so that exactly one box can be expected. The string table and
        // the drive are set up again after the reset.
        platform::testing::ResetAll();
        RegisterStringTable();
        platform::testing::AddDiscImageDrive(u'Q', folder_.file("disc.img"),
                                             {{1, 0}, {2, kTrackOneSectors}},
                                             kTrackOneSectors + kTrackTwoSectors);
        const std::string out = folder_.file("refused.wav");
        EXPECT_EQ(-1, ImportCdTrack(c.entry, test_signals::SystemPath(out).c_str()));
        const auto boxes = Boxes();
        ASSERT_EQ(1u, boxes.size());
        EXPECT_EQ(std::u16string(u"There is a problem reading the CD:\n\n") + c.line, boxes[0]);
        EXPECT_FALSE(std::filesystem::exists(out));
        EXPECT_EQ(1u, g_trackCount) << "no track is started";
        EXPECT_FALSE(g_tracks[0].flags & kTrackAudioNotes);
    }
}

// An empty drive returns -1 silently, unlike a drive letter that does not exist, which is reported
// in a box.
TEST_F(CdImport, ADriveWithoutADiscFailsWithoutABox) {
    platform::testing::AddDiscImageDrive(u'R', "", {}, 0);
    const std::string out = folder_.file("empty.wav");
    EXPECT_EQ(-1, ImportCdTrack(u"R:\\Track01.cda", test_signals::SystemPath(out).c_str()));
    EXPECT_TRUE(Boxes().empty());
    EXPECT_FALSE(std::filesystem::exists(out));
}

TEST_F(CdImport, AReadFailureMidTrackIsReportedAndNothingIsAnalysed) {
    // The image ends 5 sectors into track 2: the sixth read fails.
    image_.resize((kTrackOneSectors + 5) * kSector);
    // Only the file shrinks: the drive still lists 75 sectors from SetUp, so track 2 is accepted
    // and the failure comes while reading.
    ASSERT_TRUE(test_signals::WriteFile(folder_.file("disc.img"), image_));
    const std::string out = folder_.file("Track02.wav");
    EXPECT_EQ(-1, ImportCdTrack(u"Q:\\Track02.cda", test_signals::SystemPath(out).c_str()));
    const auto boxes = Boxes();
    ASSERT_EQ(1u, boxes.size());
    // Found at position 0, so the text begins with this line.
    EXPECT_EQ(0u, boxes[0].find(u"There is a problem reading the CD:\n\n"));
    // The opening line and its two line breaks are 36 characters, so anything longer carries a
    // reason.
    EXPECT_GT(boxes[0].size(), 36u) << "the system's text for the failure follows";
    // The progress window must be gone after a failure too.
    EXPECT_EQ(nullptr, g_hwndProgress);
}

TEST_F(CdImport, ADriveThatDoesNotExistIsReported) {
    EXPECT_EQ(-1, ImportCdTrack(u"W:\\Track01.cda", SystemFile("w.wav").c_str()));
    const auto boxes = Boxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ(0u, boxes[0].find(u"There is a problem reading the CD:\n\n"));
}

// Only the last part of the path counts: the 7 of a folder is ignored, while "a1b2" joins its
// digits to 12. Eleven nines come back as 999999 instead of overflowing 32 bits.
TEST(CdTrackNumber, TheDigitsOfTheNameReadLeftToRight) {
    struct Case {
        const char16_t* path;
        int32_t track;
    } cases[] = {{u"D:\\Track05.cda", 5},     {u"D:\\Track10.cda", 10}, {u"D:\\Track.cda", 0},
                 {u"D:\\a1b2.cda", 12},       {u"D:\\7\\x.cda", 0},     {u"Track03", 3},
                 {u"D:\\99999999999.cda", 999999}};
    for (const Case& c : cases) EXPECT_EQ(c.track, CdTrackNumberFromPath(c.path));
}

}  // namespace
