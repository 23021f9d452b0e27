#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <set>
#include <string>

#include "app/globals.h"
#include "app/program_entry.h"
#include "app/registry_store.h"
#include "app/resources/strings.h"
#include "app/track_part.h"
#include "devices/audio_part_devices.h"
#include "devices/audio_state.h"
#include "devices/live_output.h"
#include "engine/analysis_pool.h"
#include "engine/wave_open.h"
#include "model/globals.h"
#include "model/tracks.h"
#include "platform/testing.h"
#include "platform/win32.h"
#include "render/render.h"
#include "support/temp_shared_folder.h"
#include "trackview/level_meter.h"
#include "trackview/trackview_state.h"

namespace {

using platform::testing::MessageBoxes;

// Returns void because ASSERT_TRUE needs that; a failure here leaves only this helper, and the
// calling test runs on. Each use of a settings key ends with OpenSettingsKey(nullptr).
void StoreDword(const WCHAR* section, const WCHAR* name, int32_t value) {
    HKEY key = OpenSettingsKey(section);
    ASSERT_TRUE(key);
    RegWriteDword(key, name, value);
    OpenSettingsKey(nullptr);
}

// Gives -99 both for a missing section and as the default for a missing value, so a test can tell
// "never written" from a stored number as long as it does not store -99 itself.
int32_t StoredDword(const WCHAR* section, const WCHAR* name) {
    HKEY key = OpenSettingsKey(section);
    if (!key) return -99;
    const int32_t value = RegReadDword(key, name, -99);
    OpenSettingsKey(nullptr);
    return value;
}

class TrackPartTest : public ::testing::Test {
protected:
    void SetUp() override {
        test_signals::UseTestFolderAsAppData();
        RegisterStringTable();
        Model_ResetGlobals();
        g_quit = 0;
        g_applicationMode = 1;
        g_midiDeviceActive = 0;
        g_midiDeviceMode = 0;
        g_pluginSession = 0;
    }
    // Tracks are removed first, while the model globals still refer to them; the reset then clears
    // what is left.
    void TearDown() override {
        RemoveAllTracks(FALSE, FALSE);
        Model_ResetGlobals();
        g_applicationMode = 1;
    }
};

using TrackPartMutexes = TrackPartTest;

TEST_F(TrackPartMutexes, MadeWhenNullInTheTableOrderAndClosedOnce) {
    // Start from null slots, whatever earlier code left in them; otherwise creation would keep the
    // old handles and the test would show nothing.
    CloseTrackPartMutexes();
    // The order is part of what is tested. The nullptr entries at indices 3 and 9 are slots whose
    // variable is not checked by address; they still count in the checks below.
    HANDLE* const expected[kTrackPartMutexes] = {
        &g_sliceMutex,       &g_waveviewPaintMutex, &g_analysisReadGate, nullptr,
        &g_trackFileMutex,   &g_liveNoteQueueMutex, &g_modelMutex,       &g_playbackMutex,
        &g_playbackFillMutex, nullptr,              &g_trackIdMutex,     &g_poolMutex,
        &g_blockResultMutex};
    // The table holds addresses of the handle variables, not handles, so *slots[i] shows the
    // current value after each create or close.
    HANDLE* const* slots = TrackPartMutexSlots();
    for (int i = 0; i < kTrackPartMutexes; ++i)
        if (expected[i]) {
            EXPECT_EQ(expected[i], slots[i]) << "mutex " << i + 1;
        }

    HANDLE kept = CreateMutexW(nullptr, FALSE, nullptr);
    g_modelMutex = kept;
    CreateTrackPartMutexes();
    EXPECT_EQ(kept, g_modelMutex);  // an existing handle is not replaced
    // A set drops duplicates, so a size equal to the table length proves that no two slots share
    // one handle.
    std::set<HANDLE> distinct;
    for (int i = 0; i < kTrackPartMutexes; ++i) {
        ASSERT_NE(nullptr, *slots[i]) << "mutex " << i + 1;
        distinct.insert(*slots[i]);
    }
    EXPECT_EQ(static_cast<size_t>(kTrackPartMutexes), distinct.size());
    // Unowned and recursive, as every lock of the system.
    ASSERT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_modelMutex, 0));
    // The same thread can take a mutex it already owns. Each successful wait needs its own
    // ReleaseMutex, hence the two below. The zero timeout makes an owned mutex fail the test
    // instead of hanging it.
    EXPECT_EQ(WAIT_OBJECT_0, WaitForSingleObject(g_modelMutex, 0));
    ReleaseMutex(g_modelMutex);
    ReleaseMutex(g_modelMutex);

    CloseTrackPartMutexes();
    for (int i = 0; i < kTrackPartMutexes; ++i) EXPECT_EQ(nullptr, *slots[i]);
    EXPECT_FALSE(CloseHandle(kept));  // closed already, by the table
    CloseTrackPartMutexes();          // nothing left to close twice
    // Leaves the handles in place for the tests that run after this one.
    CreateTrackPartMutexes();
}

// Entry i is the sine at (i + 0.5) / 32768 of a turn. Entry 0 is sin(pi / 32768), about 0.000096,
// and entry 32767 is its negative. Entry 8191 lies half a step before the quarter turn, about 5e-9
// below 1, which is why the tolerance is 1e-8.
TEST_F(TrackPartMutexes, SineTableHalfStepOffsetEntries) {
    FreeSineTable();
    EXPECT_EQ(nullptr, g_sineTable);
    BuildSineTable();
    ASSERT_NE(nullptr, g_sineTable);
    for (uint32_t i : {0u, 8191u, 32767u})
        EXPECT_DOUBLE_EQ(std::sin(2.0 * M_PI * (i + 0.5) / 32768.0), g_sineTable[i]) << i;
    EXPECT_GT(g_sineTable[0], 0.0);
    EXPECT_LT(g_sineTable[32767], 0.0);  // never exactly 0 at either end
    EXPECT_NEAR(1.0, g_sineTable[8191], 1e-8);
}

using TrackSettings = TrackPartTest;

TEST_F(TrackSettings, StoredValuesReadWithTheirBounds) {
    // An out-of-range value gives the default, not the nearest bound: scale mode 33 becomes 16
    // although 32 is accepted, and tempo 29 becomes 120 although 30 is accepted. Note mode -1 read
    // as unsigned is 4294967295, far above 8, so it falls back to 4. Latency is stored in
    // milliseconds but held in seconds: 3500 loads as 3.5, and the reader scales and rounds it
    // back.
    struct Case {
        const WCHAR* section;
        const WCHAR* name;
        int32_t stored;
        std::function<int64_t()> read;
        int64_t expected;
    } cases[] = {
        {u"Global settings", u"MV Scale Mode", 33, [] { return g_scaleMode; }, 16},
        {u"Global settings", u"MV Scale Mode", 32, [] { return g_scaleMode; }, 32},
        {u"Global settings", u"MV Note Mode", 9, [] { return g_noteMode; }, 4},
        {u"Global settings", u"MV Note Mode", 8, [] { return g_noteMode; }, 8},
        {u"Global settings", u"MV Note Mode", -1, [] { return g_noteMode; }, 4},  // unsigned
        {u"Global settings", u"MV Input wave quality", 3, [] { return g_recordFormatIndex; }, 3},
        {u"General settings", u"MV Metronome tempo", 29, [] { return g_metronomeTempo; }, 120},
        {u"General settings", u"MV Metronome tempo", 30, [] { return g_metronomeTempo; }, 30},
        {u"General settings", u"MV Timesig Top", 0,
         [] { return g_newTrackTimeSigNumerator; }, 4},
        {u"General settings", u"MV Timesig Top", 4,
         [] { return g_newTrackTimeSigNumerator; }, 4},
        {u"General settings", u"MV Timesig Bottom", 0,
         [] { return g_newTrackTimeSigDenominator; }, 4},
        {u"General settings", u"MV MIDI driver latency", 3500,
         [] { return std::lround(g_liveOutputDelay * 1000.0f); }, 3500},
    };
    for (const Case& c : cases) {
        // Narrows the UTF-16 name one character at a time, which is enough because the names are
        // plain ASCII.
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)) +
                     " " + std::to_string(c.stored));
        // A new store for each row, so a value written for one case cannot affect the next.
        platform::testing::UseRegistryMemory();
        StoreDword(c.section, c.name, c.stored);
        LoadTrackGeneralSettings();
        LoadTrackGlobalSettings();
        EXPECT_EQ(c.expected, c.read());
        EXPECT_EQ(0, g_quit);
    }
}

TEST_F(TrackSettings, FreshStoreGetsEveryDefaultWritten) {
    platform::testing::UseRegistryMemory();
    LoadTrackGeneralSettings();
    LoadTrackGlobalSettings();
    EXPECT_EQ(1u, g_playbackMode);
    EXPECT_EQ(1, g_recordFormatIndex);
    EXPECT_EQ(std::u16string(u"Piano"), std::u16string(g_defaultTrackName));
    EXPECT_FLOAT_EQ(2.0f, g_liveOutputDelay);
    // StoredDword would give -99 had nothing been written, so these two checks show that loading
    // also writes the defaults to the store.
    EXPECT_EQ(2000, StoredDword(u"General settings", u"MV VST plugin latency"));
    EXPECT_EQ(-78, StoredDword(u"Global settings", u"MV Meter y-offset"));
}

TEST_F(TrackSettings, DisabledVirtualDeviceClearsBothModesButAPluginSessionKeepsItActive) {
    platform::testing::UseRegistryMemory();
    HKEY key = OpenSettingsKey(u"Global settings");
    ASSERT_TRUE(key);
    RegWriteBool(key, u"MV MIDI Driver Disabled", true);
    OpenSettingsKey(nullptr);
    // Both start at 1, so the zeros checked below must come from the load.
    g_midiDeviceMode = g_midiDeviceActive = 1;
    LoadTrackGlobalSettings();
    EXPECT_EQ(0, g_midiDeviceMode);
    EXPECT_EQ(0, g_midiDeviceActive);
    // The store still says disabled; only the plugin session differs from the first load.
    g_pluginSession = 1;
    LoadTrackGlobalSettings();
    EXPECT_EQ(1, g_midiDeviceActive);
}

// The stored time signature goes into the current track, and with none it
// waits for the first track made (instead of common time).
TEST_F(TrackSettings, TimeSignatureGoesToTheCurrentTrackOrTheFirstOneMade) {
    platform::testing::UseRegistryMemory();
    StoreDword(u"General settings", u"MV Timesig Top", 3);
    StoreDword(u"General settings", u"MV Timesig Bottom", 8);
    StoreDword(u"General settings", u"MV Timesig Type", 1);
    // With no current track the loaded signature has nowhere to go yet, which is the case the
    // first half needs.
    ASSERT_EQ(-1, g_currentTrack);
    LoadTrackGeneralSettings();
    const int32_t first = MVAddTrack(0, 1, FALSE, FALSE);
    ASSERT_EQ(0, first);
    EXPECT_EQ(3, g_tracks[0].timeSigNumerator);
    EXPECT_EQ(8, g_tracks[0].timeSigDenominator);
    EXPECT_EQ(1, g_tracks[0].timeSigSymbol);

    // Now a current track exists, so the load changes it directly, from 3/8 to 5/4.
    g_currentTrack = 0;
    StoreDword(u"General settings", u"MV Timesig Top", 5);
    StoreDword(u"General settings", u"MV Timesig Bottom", 4);
    LoadTrackGeneralSettings();
    EXPECT_EQ(5, g_tracks[0].timeSigNumerator);
    EXPECT_EQ(4, g_tracks[0].timeSigDenominator);
    // Changed only in the track, so reading 7 back proves that saving takes the track's value and
    // not the 5 loaded before.
    g_tracks[0].timeSigNumerator = 7;
    SaveTrackGeneralSettings();  // the current track's signature is what is kept
    EXPECT_EQ(7, StoredDword(u"General settings", u"MV Timesig Top"));
}

TEST_F(TrackSettings, SavedDeviceChoicesCheckedAgainstTheDevicesFound) {
    const std::string silence = platform::testing::TestFolderHost() + "/none.wav";
    platform::testing::AddFileCaptureDevice(u"Added", silence);
    // Zeroed before enumerating, so the count covers this pass alone.
    g_captureDeviceCount = 0;
    DirectSoundCaptureEnumerateW(EnumCaptureDeviceCallback, nullptr);
    const int32_t captures = g_captureDeviceCount;
    // Two devices are needed so that captures - 1 is not 0; otherwise a kept choice would look the
    // same as one reset to the first device.
    ASSERT_GE(captures, 2);
    // The loopback backend has one MIDI input besides the program's own,
    // which the list leaves out.  The program's start-up has COM ready.
    ASSERT_EQ(S_OK, CoInitialize(nullptr));
    platform::testing::AddLoopbackMidiPort(u"Second keys", false, 0);
    // Valid indices run from 0 to count - 1. With 2 capture devices, choice 3 becomes 0, choice 1
    // stays, and choice 2, equal to the count, becomes 0. For the two MIDI inputs, 2 and -1 both
    // become 0. The keyboard choice is left alone, because MIDI inputs exist.
    struct Case {
        int32_t capture, midiIn;
        bool useMidi;
        int32_t captureAfter, midiInAfter;
        bool useMidiAfter;
    } cases[] = {
        {captures + 1, 2, true, 0, 0, true},  // past the ends: back to the first
        {captures - 1, 1, true, captures - 1, 1, true},  // inside: kept
        {captures, -1, false, 0, 0, false},
    };
    // The virtual device's controller works through DirectMusic, which the
    // program's start-up readies (COM) before the audio part.
    CoInitialize(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.capture);
        g_recordingDevice = c.capture;
        g_midiInputDevice = c.midiIn;
        g_recordFromMidiKeyboard = c.useMidi;
        StartAudioPart(false);
        EXPECT_EQ(captures, g_captureDeviceCount);
        EXPECT_EQ(2, g_midiInputDeviceCount);
        EXPECT_EQ(c.captureAfter, g_recordingDevice);
        EXPECT_EQ(c.midiInAfter, g_midiInputDevice);
        EXPECT_EQ(c.useMidiAfter, g_recordFromMidiKeyboard != 0);
        EXPECT_NE(nullptr, g_portCntrl);  // the virtual device exists
        EXPECT_NE(nullptr, g_sineTable);
        ShutdownAudioPart();
        EXPECT_EQ(nullptr, g_sineTable);
        EXPECT_EQ(nullptr, g_modelMutex);
        // The shutdown closed the mutexes, so they are made again for the next round and for later
        // tests.
        CreateTrackPartMutexes();
    }
    CoUninitialize();
}

TEST_F(TrackSettings, NoMidiInputClearsTheKeyboardChoice) {
    platform::testing::RemoveVirtualMidiDevice();
    g_recordFromMidiKeyboard = 1;
    StartAudioPart(false);
    EXPECT_EQ(nullptr, g_portCntrl);  // activation failed: removed
    // Removing the virtual device may still leave other MIDI inputs, and the keyboard choice has
    // to be cleared only when none is left.
    if (g_midiInputDeviceCount == 0) {
        EXPECT_EQ(0, g_recordFromMidiKeyboard);
    }
    ShutdownAudioPart();
    CreateTrackPartMutexes();
}

// Results lie between 1.8 and 5.0 seconds in steps of a tenth: 1.84 gives 1.8, 1.85 gives 1.9, and
// 7.0 gives 5.0. NaN needs its own row because every ordered comparison with it is false, so a
// plain range test can let it through; it must give the lower bound.
TEST(OutputDelay, ClampedAndRoundedToTenths) {
    const struct {
        float seconds, expected;
    } cases[] = {{1.84f, 1.8f}, {1.85f, 1.9f}, {7.0f, 5.0f}, {0.0f, 1.8f},
                 {4.975f, 5.0f}, {3.44f, 3.4f}, {NAN, 1.8f}};
    for (const auto& c : cases) EXPECT_FLOAT_EQ(c.expected, ClampOutputDelay(c.seconds)) << c.seconds;
}

// The preference pages as the preferences dialog would give them: the
// slider (a custom control answering WM_USER) and the check boxes.
class Preferences : public TrackPartTest {
protected:
    void SetUp() override {
        TrackPartTest::SetUp();
        WNDCLASSEXW slider{};
        slider.cbSize = sizeof slider;
        // A lambda can serve as a window procedure only without captures, so the position it
        // reports is a static member.
        slider.lpfnWndProc = [](HWND window, UINT message, WPARAM w, LPARAM l) -> LRESULT {
            if (message == WM_USER) return s_position;
            return DefWindowProcW(window, message, w, l);
        };
        slider.lpszClassName = u"PrefsTestSlider";
        RegisterClassExW(&slider);
        for (int page = 0; page < 3; ++page) {
            g_iconDialogs[page] = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 300, 300,
                                                  nullptr, nullptr, nullptr, nullptr);
            // Every page gets all five boxes, unchecked at first, so a test sets only the ones it
            // cares about.
            for (int id : {1239, 1204, 1210, 1122, 1123})
                CreateWindowExW(0, u"Button", u"", WS_CHILD | BS_AUTOCHECKBOX, 0, 0, 10, 10,
                                g_iconDialogs[page], reinterpret_cast<HMENU>(id), nullptr,
                                nullptr);
        }
        CreateWindowExW(0, u"PrefsTestSlider", u"", WS_CHILD, 0, 0, 10, 10, g_iconDialogs[1],
                        reinterpret_cast<HMENU>(1244), nullptr, nullptr);
        platform::testing::UseRegistryMemory();
    }
    void TearDown() override {
        // Destroying a page also destroys its child controls. The loop variable is a reference, so
        // the global handles themselves become null.
        for (HWND& page : g_iconDialogs) {
            DestroyWindow(page);
            page = nullptr;
        }
        TrackPartTest::TearDown();
    }
    static inline LRESULT s_position = 0;
};

TEST_F(Preferences, SliderGivesTheStoredOutputDelay) {
    g_applicationMode = 0;  // the input-assistant page
    // Positions 0 to 127 spread over 1.8 to 5.0 seconds: 64 gives 1.8 + 64 * 3.2 / 127 = 3.41,
    // rounded to 3.4. The capture delay follows the same value but stops at 2.0.
    const struct {
        int position;
        float delay;
        float captureDelay;
    } cases[] = {{0, 1.8f, 1.8f}, {64, 3.4f, 2.0f}, {127, 5.0f, 2.0f}};
    for (const auto& c : cases) {
        s_position = c.position;
        ApplyPreferences();
        EXPECT_FLOAT_EQ(c.delay, g_liveOutputDelay) << c.position;
        EXPECT_FLOAT_EQ(c.captureDelay, g_captureOutputDelay) << c.position;
        // Stored, so the next start keeps it.
        EXPECT_EQ(std::lround(c.delay * 1000), StoredDword(u"General settings",
                                                            u"MV MIDI driver latency"));
    }
    LoadTrackGeneralSettings();
    EXPECT_FLOAT_EQ(5.0f, g_liveOutputDelay);
}

TEST_F(Preferences, ApplicationPageSetsDrawingAndShowsTheNotices) {
    CheckDlgButton(g_iconDialogs[1], 1122, BST_UNCHECKED);  // transparencies off
    CheckDlgButton(g_iconDialogs[1], 1210, BST_CHECKED);
    g_trackPrefsChanged[0] = g_trackPrefsChanged[1] = 1;
    g_isRecording = 1;
    g_displayMeterWindow = 0;
    CheckDlgButton(g_iconDialogs[2], 1239, BST_CHECKED);
    // Created without WS_VISIBLE, so it can only be visible later if ApplyPreferences showed it.
    g_hwndMeter = CreateWindowExW(0, u"STATIC", u"", WS_POPUP, 0, 0, 100, 60, nullptr, nullptr,
                                  nullptr, nullptr);
    ASSERT_TRUE(g_hwndMeter);
    ApplyPreferences();
    EXPECT_TRUE(IsWindowVisible(g_hwndMeter));  // turned on while recording
    // The window and flags are put back before the remaining checks, because a failed ASSERT below
    // leaves the test at once.
    DestroyWindow(g_hwndMeter);
    g_hwndMeter = nullptr;
    g_isRecording = 0;
    g_trackPrefsChanged[0] = g_trackPrefsChanged[1] = 0;
    EXPECT_EQ(0, g_translucentDrawing);
    EXPECT_EQ(1, g_drawSmoothLines);
    EXPECT_EQ(1, g_displayMeterWindow);
    ASSERT_EQ(2u, MessageBoxes().size());
    EXPECT_NE(std::u16string::npos, MessageBoxes()[0].text.find(u"only take effect on new tracks"));
    EXPECT_NE(std::u16string::npos, MessageBoxes()[1].text.find(u"'Orlevant Shared' folder"));
    HKEY key = OpenSettingsKey(u"General settings");
    ASSERT_TRUE(key);
    // The default passed is true, so false can only come from a stored value.
    EXPECT_FALSE(RegReadBool(key, u"MV Draw transparencies", true));
    OpenSettingsKey(nullptr);
    g_translucentDrawing = 1;
}

}  // namespace
