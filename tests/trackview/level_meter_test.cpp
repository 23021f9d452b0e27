// The recording level meter: history length, the capture pump's levels, the
// bars' colour ramp as drawn, the caption per input and closing the meter.
#include "trackview/level_meter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "app/globals.h"
#include "app/preferences.h"
#include "app/track_part.h"
#include "devices/audio_part_devices.h"
#include "devices/audio_state.h"
#include "platform/testing.h"
#include "trackview/track_window_fixture.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/clock.h"
#include "unicode/utils/str.h"

namespace trackview_test {
namespace level_meter_cases {

namespace testing_user = platform::testing;

// The length is trunc(0.371 / latency x 32), halved while a file is opened and kept within 1 to
// 1024. A latency of zero, below zero or NaN is replaced by the shortest one, 256 / 22050 s, which
// gives 1022. For 4096 / 22050 s the quotient is 63.9, cut to 63, and for 100 s it is 0.1, raised
// to 1.
TEST(MeterHistory, LengthFollowsTheLatencyWithinItsRoom) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct {
        double latency;
        bool opening;
        int32_t expected;
    } cases[] = {
        {0.0116, false, 1023},  // trunc(0.371 / 0.0116 x 32)
        {0.0116, true, 511},    // halved while a file is opened
        {4096.0 / 22050.0, false, 63},
        {0.0, false, 1022},     // the shortest latency, 256 frames at 22050 Hz
        {-1.0, false, 1022},
        {nan, true, 511},
        {0.001, false, 1024},   // more than the room holds
        {100.0, false, 1},      // never empty
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.expected, MeterHistoryLength(c.latency, c.opening))
            << c.latency << (c.opening ? " opening" : "");
}

TEST(MeterHistory, PushesShiftOldestFirstClampAndNoteLoudLevels) {
    // Only the first four cells are in use, so the fifth push drops the oldest level, 10.
    g_meterLevelCount = 4;
    for (uint32_t level : {10u, 20u, 30u, 40u, 50u}) PushMeterLevel(level);
    EXPECT_EQ((std::vector<uint32_t>{20, 30, 40, 50}),
              std::vector<uint32_t>(g_meterLevels, g_meterLevels + 4));

    // A clock that moves only on request makes the time stamped on a loud level predictable.
    testing_user::UseManualClock(50000);
    g_meterLoudClock = -1;
    PushMeterLevel(94);  // below 3/8 of full scale
    EXPECT_EQ(-1, g_meterLoudClock);
    // 3/8 of 255 is 95.6, cut to 95, so 95 itself already counts as loud.
    PushMeterLevel(95);
    EXPECT_NEAR(Clock_Centiseconds(), g_meterLoudClock, 1);
    // Moves the clock on so that the stamp left by the push of 95 cannot pass for a new one.
    testing_user::AdvanceClock(2000);
    PushMeterLevel(1000);
    EXPECT_EQ(kMeterLevelMax, g_meterLevels[3]);
    EXPECT_NEAR(Clock_Centiseconds(), g_meterLoudClock, 1);
    testing_user::UseRealClock();

    // A count out of range is brought back into it, not written past.
    g_meterLevelCount = 0;
    // With a count of 0 the level has to land in the first cell, as it would with a count of 1.
    PushMeterLevel(7);
    EXPECT_EQ(7u, g_meterLevels[0]);
    g_meterLevelCount = 32;
}

// ---------------------------------------------------------------------------
// With the track window set and its meter.

class Meter : public TrackWindowTest {
protected:
    // The meter comes into being with the track window but stays hidden, and each test starts from
    // that state.
    void SetUp() override {
        TrackWindowTest::SetUp();
        AddTrackWithNotes(u"Voice", 0, {60});
        CreateWaveviewWindow();
        testing_user::PumpMessages();
        ASSERT_TRUE(IsRealHandle(g_hwndMeter));
        ASSERT_FALSE(IsWindowVisible(g_hwndMeter));
    }
    void TearDown() override {
        g_pluginSession = 0;
        g_recordFromMidiKeyboard = 0;
        TrackWindowTest::TearDown();
    }
    static std::u16string Caption() {
        WCHAR text[256] = {};
        GetWindowTextW(g_hwndMeter, text, 256);
        return text;
    }
    // Makes the meter's client area the size.
    static void SizeClient(int width, int height) {
        RECT window{}, client{};
        GetWindowRect(g_hwndMeter, &window);
        GetClientRect(g_hwndMeter, &client);
        // SetWindowPos takes the outer size, so the thickness of frame and caption, window size
        // less client size, is added to the wanted client size.
        SetWindowPos(g_hwndMeter, nullptr, 0, 0,
                     width + (window.right - window.left) - client.right,
                     height + (window.bottom - window.top) - client.bottom,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // Reads back from the window itself, so the meter has to be visible and painted first.
    static COLORREF PixelAt(int x, int y) {
        HDC dc = GetDC(g_hwndMeter);
        const COLORREF colour = GetPixel(dc, x, y);
        ReleaseDC(g_hwndMeter, dc);
        return colour;
    }
};

TEST_F(Meter, ShowingEmptiesTheHistoryForTheLatencyInUse) {
    const int32_t full = static_cast<int32_t>(0.371 / MinimumLatency() * 32);
    for (uint8_t opening : {0, 1}) {
        // Hidden again so that the second round also proves that ShowLevelMeter shows it.
        ShowWindow(g_hwndMeter, SW_HIDE);
        // Fills the whole history with a level other than 0, so that a cell left uncleared shows
        // up in the maximum below.
        std::fill(g_meterLevels, g_meterLevels + kMeterHistoryCapacity, 9u);
        g_isOpeningAudio = opening;
        ShowLevelMeter();
        g_isOpeningAudio = 0;
        EXPECT_TRUE(IsWindowVisible(g_hwndMeter));
        const int32_t n = opening ? full / 2 : full;
        EXPECT_EQ(n, g_meterLevelCount);
        EXPECT_EQ(0u, *std::max_element(g_meterLevels, g_meterLevels + n));
    }
}

TEST_F(Meter, BarsFollowTheColourRampAndTheirLevel) {
    // 16 columns of 10 pixels, 116 pixels of bar height below an 8-pixel
    // margin: a bar of level d starts at row (255 - d) x 116 / 255 + 8.
    SizeClient(176, 132);
    // The ramp runs from red at the bottom over yellow at 63 to green at 95, stays green up to 191
    // and returns over yellow at 223 to red at 255.
    const struct {
        uint32_t level;
        COLORREF colour;
    } cases[] = {
        {1, RGB(255, 4, 0)},     {31, RGB(255, 125, 0)}, {63, RGB(255, 255, 0)},
        {79, RGB(128, 255, 0)},  {95, RGB(0, 255, 0)},   {150, RGB(0, 255, 0)},
        {191, RGB(0, 255, 0)},   {207, RGB(127, 255, 0)}, {223, RGB(255, 255, 0)},
        {239, RGB(255, 128, 0)}, {255, RGB(255, 0, 0)},   {0, RGB(32, 32, 32)},
    };
    ShowLevelMeter();
    // Has to follow ShowLevelMeter, which sets the count from the latency.
    g_meterLevelCount = 16;
    for (const auto& c : cases) PushMeterLevel(c.level);
    // Twelve cases and four zeros make 16 pushes, filling the history exactly, so case i ends up
    // in column i from the left.
    for (int i = 0; i < 4; ++i) PushMeterLevel(0);
    // RDW_UPDATENOW paints before the call returns, so the pixels can be read straight away.
    RedrawWindow(g_hwndMeter, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
    int column = 0;
    for (const auto& c : cases) {
        const int x = 8 + 10 * column + 5;
        ++column;
        // Row 123 is the lowest of the bar area, which spans rows 8 to 123; x is the middle of the
        // column.
        EXPECT_EQ(c.colour, PixelAt(x, 132 - 9)) << "level " << c.level;
        if (c.level == 0) continue;
        // Level 150 gives 105 x 116 / 255 = 47 in whole numbers, so its bar starts at row 55.
        const int top = static_cast<int>((255 - c.level) * 116 / 255 + 8);
        EXPECT_EQ(c.colour, PixelAt(x, top)) << "level " << c.level;
        if (top > 8) {
            EXPECT_EQ(RGB(32, 32, 32), PixelAt(x, top - 1)) << "level " << c.level;
        }
    }
    // The margins and the columns of silence stay dark.
    EXPECT_EQ(RGB(32, 32, 32), PixelAt(4, 100));
    EXPECT_EQ(RGB(32, 32, 32), PixelAt(8 + 10 * 14 + 5, 120));
}

TEST_F(Meter, CaptionNamesTheInput) {
    g_captureDeviceCount = 2;
    Text_Copy(g_captureDeviceNames[1], kDeviceNameUnits, u"Line In");
    g_midiInputDeviceCount = 1;
    Text_Copy(g_midiInputDeviceNames[0], kDeviceNameUnits, u"Keys");
    // The rows go down in order of precedence: plug-in session, file being opened, MIDI keyboard,
    // listed capture device, default device. The first row sets all three flags and the plug-in
    // still wins.
    const struct {
        uint8_t plugin, opening, midiKeyboard;
        int32_t captureCount, device;
        const char16_t* expected;
    } cases[] = {
        {1, 1, 1, 2, 1, u"Sound level on VST Input"},
        {0, 1, 1, 2, 1, u"Sound level on Wave file"},
        {0, 0, 1, 2, 1, u"Sound level on Keys"},
        {0, 0, 0, 2, 1, u"Sound level on Line In"},
        {0, 0, 0, 0, 1, u"Sound level on default device"},
        {0, 0, 0, 2, 7, u"Sound level on default device"},  // a device no longer listed
    };
    for (const auto& c : cases) {
        g_pluginSession = c.plugin;
        g_isOpeningAudio = c.opening;
        g_recordFromMidiKeyboard = c.midiKeyboard;
        g_midiInputDevice = 0;
        g_captureDeviceCount = c.captureCount;
        g_recordingDevice = c.device;
        UpdateMeterCaption();
        EXPECT_EQ(std::u16string(c.expected), Caption());
    }
    // TearDown resets the plug-in and keyboard flags but not these, so they are put back here.
    g_isOpeningAudio = 0;
    g_captureDeviceCount = 0;
    g_midiInputDeviceCount = 0;
}

TEST_F(Meter, AClosedMeterStaysHiddenAtTheNextRecording) {
    ShowLevelMeter();
    ASSERT_TRUE(IsWindowVisible(g_hwndMeter));
    // SendMessageW returns only after the window has handled the close, so the setting can be
    // checked at once. Closing clears that setting, and this is what keeps the next ShowLevelMeter
    // from showing the meter.
    SendMessageW(g_hwndMeter, WM_CLOSE, 0, 0);
    EXPECT_EQ(0, g_displayMeterWindow);
    g_isRecording = 1;
    ShowLevelMeter();
    // Either a destroyed or a hidden window will do; the handle is tested first so that visibility
    // is asked only of a real one.
    EXPECT_TRUE(!IsRealHandle(g_hwndMeter) || !IsWindowVisible(g_hwndMeter));
    // The level hand-over goes on without a window to paint.
    PushMeterLevel(120);
    g_isRecording = 0;
}

TEST_F(Meter, AHiddenMeterIsNotShownWhileTheSettingIsOff) {
    // Clears the setting directly, without a close message, to show that ShowLevelMeter itself
    // obeys it.
    g_displayMeterWindow = 0;
    ShowLevelMeter();
    EXPECT_FALSE(IsWindowVisible(g_hwndMeter));
}

}  // namespace level_meter_cases
}  // namespace trackview_test
