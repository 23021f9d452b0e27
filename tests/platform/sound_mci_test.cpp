/*
 * Drives waveform playback through mciSendCommandW and checks the messages posted to a window, the
 * error codes and the samples that reach a WAV output file. The fixture writes a 100 ms sound,
 * picks the output device and makes the window; each test then opens a device, plays with
 * MCI_NOTIFY and moves a manual clock instead of waiting. Notifications are collected from the
 * window after each clock step, so the order of advancing and collecting decides what a check
 * sees.
 */
#include <gtest/gtest.h>

#include "platform/sound_fixture.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "test_window.h"

using namespace sound_test;
namespace pt = platform::testing;

namespace {

class SoundMci : public ::testing::Test {
protected:
    void SetUp() override {
        // Keeps the machine's own sound cards out of the test, so that results depend only on the
        // device chosen below.
        pt::SetRealSoundDevicesVisible(false);
        pt::UseManualClock(0);
        out = TempPath("out.wav");
        pt::UseWavPlaybackDevice(out);
        // Same name as in the WriteFile call below, so both refer to one file. The extension is
        // not .wav, so the open request names the device type itself.
        element = Wide(TempPath("MV.fp"));
        samples = Ramp16(800);  // 100 ms at 8 kHz
        WriteFile(TempPath("MV.fp"), WavBytes(Pcm(1, 8000, 16), samples));
        frame = platform_test::MakeTestWindow();
        ASSERT_NE(frame, nullptr);
    }

    std::vector<MSG> Notifications() { return platform_test::TakePosted(frame); }

    MCIDEVICEID OpenElement() {
        MCI_OPEN_PARMSW open{};
        // MCI accepts a numeric type id in this pointer field; it is a number in a cast, not the
        // address of a string.
        open.lpstrDeviceType = reinterpret_cast<LPCWSTR>(uintptr_t(MCI_DEVTYPE_WAVEFORM_AUDIO));
        open.lpstrElementName = element.c_str();
        // EXPECT rather than ASSERT, since ASSERT can't be used in a function that returns a
        // value. Callers that need a valid device check the id themselves.
        EXPECT_EQ(mciSendCommandW(0, MCI_OPEN, 0x3202, reinterpret_cast<DWORD_PTR>(&open)), 0u);
        return open.wDeviceID;
    }

    std::string out;
    std::u16string element;
    std::vector<uint8_t> samples;
    HWND frame = nullptr;
};

TEST_F(SoundMci, PlayNotifiesTheWindowAtTheEnd) {
    MCIDEVICEID id = OpenElement();
    ASSERT_NE(id, 0u);
    MCI_PLAY_PARMS play{reinterpret_cast<DWORD_PTR>(frame), 0, 0};
    ASSERT_EQ(mciSendCommandW(id, MCI_PLAY, MCI_NOTIFY, reinterpret_cast<DWORD_PTR>(&play)), 0u);
    // At 99 ms, 792 of the 800 samples are due, so the end has not been reached; the next
    // millisecond completes the sound.
    pt::AdvanceSoundClock(99);
    EXPECT_TRUE(Notifications().empty());
    pt::AdvanceSoundClock(1);
    auto posted = Notifications();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].hwnd, frame);
    EXPECT_EQ(posted[0].message, UINT(MM_MCINOTIFY));
    EXPECT_EQ(posted[0].wParam, WPARAM(MCI_NOTIFY_SUCCESSFUL));
    EXPECT_EQ(posted[0].lParam, LPARAM(id));
    MCI_GENERIC_PARMS generic{};
    // The success message has already been delivered, so neither this stop nor the close may post
    // an aborted one.
    EXPECT_EQ(mciSendCommandW(id, MCI_STOP, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&generic)), 0u);
    EXPECT_EQ(mciSendCommandW(id, MCI_CLOSE, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&generic)), 0u);
    EXPECT_TRUE(Notifications().empty()) << "nothing owed after the end";
    auto file = ReadFile(out);
    // The output may run on after the sound, so only the first 1600 bytes behind the 44-byte
    // header are compared.
    ASSERT_GE(file.size(), 44 + samples.size());
    EXPECT_EQ(std::vector<uint8_t>(file.begin() + 44, file.begin() + 44 + long(samples.size())),
              samples);
}

TEST_F(SoundMci, StopAbortsThePendingNotification) {
    MCIDEVICEID id = OpenElement();
    MCI_PLAY_PARMS play{reinterpret_cast<DWORD_PTR>(frame), 0, 0};
    ASSERT_EQ(mciSendCommandW(id, MCI_PLAY, MCI_NOTIFY, reinterpret_cast<DWORD_PTR>(&play)), 0u);
    pt::AdvanceSoundClock(30);
    MCI_GENERIC_PARMS generic{};
    ASSERT_EQ(mciSendCommandW(id, MCI_STOP, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&generic)), 0u);
    // Goes to 230 ms, well past the natural end at 100 ms, so that a success message still pending
    // after the stop would show up as a second one.
    pt::AdvanceSoundClock(200);
    auto posted = Notifications();
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(posted[0].wParam, WPARAM(MCI_NOTIFY_ABORTED));
    ASSERT_EQ(mciSendCommandW(id, MCI_CLOSE, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&generic)), 0u);
    // Closing retires the id, so a later command with it must fail.
    EXPECT_EQ(mciSendCommandW(id, MCI_STOP, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&generic)),
              MCIERROR(MCIERR_INVALID_DEVICE_ID));
}

TEST_F(SoundMci, FailuresHaveErrorTexts) {
    MCI_OPEN_PARMSW open{};
    open.lpstrDeviceType = reinterpret_cast<LPCWSTR>(uintptr_t(MCI_DEVTYPE_WAVEFORM_AUDIO));
    std::u16string missing = Wide(TempPath("missing.wav"));
    open.lpstrElementName = missing.c_str();
    MCIERROR error = mciSendCommandW(0, MCI_OPEN, 0x3202, reinterpret_cast<DWORD_PTR>(&open));
    EXPECT_EQ(error, MCIERROR(MCIERR_FILE_NOT_FOUND));

    std::u16string junk = Wide(TempPath("junk.wav"));
    WriteFile(TempPath("junk.wav"), {'n', 'o', 't', ' ', 'a', ' ', 'w', 'a', 'v'});
    open.lpstrElementName = junk.c_str();
    EXPECT_EQ(mciSendCommandW(0, MCI_OPEN, 0x3202, reinterpret_cast<DWORD_PTR>(&open)),
              MCIERROR(MCIERR_INVALID_FILE));

    WCHAR text[1024];
    EXPECT_TRUE(mciGetErrorStringW(error, text, 1024));
    EXPECT_GT(std::u16string(text).size(), 10u);
    // An unknown code must also clear the buffer, which still holds the previous text here.
    EXPECT_FALSE(mciGetErrorStringW(12345, text, 1024));
    EXPECT_EQ(text[0], 0);

    // Opening needs only the file, so it still succeeds without an output device; the lack shows
    // at play, and the device can still be closed.
    pt::UseNoPlaybackDevice();
    MCIDEVICEID id = OpenElement();
    MCI_PLAY_PARMS play{reinterpret_cast<DWORD_PTR>(frame), 0, 0};
    EXPECT_NE(mciSendCommandW(id, MCI_PLAY, MCI_NOTIFY, reinterpret_cast<DWORD_PTR>(&play)), 0u);
    MCI_GENERIC_PARMS generic{};
    EXPECT_EQ(mciSendCommandW(id, MCI_CLOSE, MCI_WAIT, reinterpret_cast<DWORD_PTR>(&generic)), 0u);
}

}  // namespace
