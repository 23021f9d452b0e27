// The preferences dialog in both forms: its tabs and pages, the device
// lists, OK and Cancel, the dialog on its own thread, the sound panel's way
// in, the latency text and the shortest latency.
#include "app/preferences.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/globals.h"
#include "app/registry_store.h"
#include "app/shell_fixture.h"
#include "app/shell_settings.h"
#include "app/track_part.h"
#include "devices/audio_part_devices.h"
#include "devices/midi_playback.h"
#include "devices/shell_services.h"
#include "devices/audio_state.h"
#include "devices/live_output.h"
#include "render/render.h"
#include "support/hang_guard.h"

namespace {

namespace t = platform::testing;

// The expected value is 4096 samples at 22050 Hz, about 0.186 seconds; a change to either number
// in MinimumLatency has to be matched here.
TEST(MinimumLatency, IsTheWindowThatSeparatesLowSemitones) {
    EXPECT_DOUBLE_EQ(4096.0 / 22050.0, MinimumLatency());
}

// A plain popup with a trackbar (1244) and a label (1245) takes the page slot that ShowLatencyText
// works on, so the text can be tested without starting the program or opening the dialog.
class LatencyText : public shell_test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        RegisterProgramResources();
        page_ = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 200, 100, nullptr, nullptr,
                                nullptr, nullptr);
        trackbar_ = CreateWindowExW(0, u"msctls_trackbar32", u"", WS_CHILD, 0, 0, 150, 20, page_,
                                    reinterpret_cast<HMENU>(1244), nullptr, nullptr);
        CreateWindowExW(0, u"Static", u"", WS_CHILD, 0, 30, 150, 20, page_,
                        reinterpret_cast<HMENU>(1245), nullptr, nullptr);
        // The range 0 to 128 bounds the positions in the test table, whose first two rows are the
        // two ends.
        SendMessageW(trackbar_, TBM_SETRANGE, FALSE, MAKELPARAM(0, 128));
        // The test switches the mode both ways, so the value found here is put back in TearDown.
        savedMode_ = g_applicationMode;
        g_iconDialogs[1] = page_;
    }
    void TearDown() override {
        // The slot is emptied before the window goes, so that no later code finds a destroyed
        // window through g_iconDialogs.
        g_iconDialogs[1] = nullptr;
        g_applicationMode = savedMode_;
        DestroyWindow(page_);
        ShellTest::TearDown();
    }
    std::u16string Label() {
        WCHAR text[64] = {};
        GetDlgItemTextW(page_, 1245, text, 64);
        return text;
    }
    HWND page_ = nullptr;
    HWND trackbar_ = nullptr;
    int32_t savedMode_ = 0;
};

// The rows pin both ends and two points between. Position 64 is half way and reads 3.4, half way
// between 1.8 and 5.0, while position 2 is already enough to move the text from 1.8 to 1.9.
TEST_F(LatencyText, TrackbarPositionShownInTenthsOfSeconds) {
    g_applicationMode = 0;
    const struct {
        int position;
        const char16_t* text;
    } cases[] = {{0, u"1.8 secs"}, {128, u"5.0 secs"}, {64, u"3.4 secs"}, {2, u"1.9 secs"}};
    for (const auto& row : cases) {
        SendMessageW(trackbar_, TBM_SETPOS, TRUE, row.position);
        ShowLatencyText();
        EXPECT_EQ(std::u16string(row.text), Label()) << row.position;
    }
    // The application form has no latency text.
    g_applicationMode = 1;
    // The loop leaves its last text in the label, so it is emptied first; a text found afterwards
    // could then only come from this call of ShowLatencyText.
    SetDlgItemTextW(page_, 1245, u"");
    ShowLatencyText();
    EXPECT_EQ(u"", Label());
}

// ---- The dialog in the running program.

uint32_t StoredGeneralDword(const WCHAR* name, uint32_t missing) {
    // The caller's fallback comes back when the key cannot be opened and is also handed to
    // RegReadDword, so a test should pass a fallback that differs from the value it expects.
    HKEY key = OpenSettingsKey(u"General settings");
    const uint32_t value = key ? RegReadDword(key, name, missing) : missing;
    OpenSettingsKey(nullptr);
    return value;
}

// An empty slot counts as not visible. IsWindowVisible also looks at the parents, so a page inside
// a hidden dialog is reported as hidden too.
bool PageVisible(int index) {
    return g_iconDialogs[index] && IsWindowVisible(g_iconDialogs[index]);
}

// Gives null when the page slot is empty, which is the case for every slot once the dialog has
// closed; call it from within a dialog script.
HWND PageControl(int page, int id) {
    return g_iconDialogs[page] ? GetDlgItem(g_iconDialogs[page], id) : nullptr;
}

// BM_SETCHECK changes the box without a BN_CLICKED to the page, so this only prepares a state for
// OK to read. Use NotifyFromPage as well when the page has to react at once.
void SetPageCheck(int page, int id, bool checked) {
    SendMessageW(PageControl(page, id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

// A page's control notifies as the user's change would.
void NotifyFromPage(int page, int id, int code) {
    // The control's number goes in the low word and the notification code in the high word, as
    // WM_COMMAND lays them out. SendMessageW returns after the page has handled it, so results can
    // be read on the next line.
    SendMessageW(g_iconDialogs[page], WM_COMMAND, MAKEWPARAM(id, code),
                 reinterpret_cast<LPARAM>(PageControl(page, id)));
}

// Copies the rows in list order. A null combo or a failed count gives zero or a negative number,
// so the loop does not run and the result is empty.
std::vector<std::u16string> ComboRows(HWND combo) {
    std::vector<std::u16string> rows;
    const int count = static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
    for (int i = 0; i < count; ++i) {
        // CB_GETLBTEXT takes no buffer size, so the buffer must be larger than the longest device
        // name expected in a list.
        WCHAR text[300] = {};
        SendMessageW(combo, CB_GETLBTEXT, i, reinterpret_cast<LPARAM>(text));
        rows.push_back(text);
    }
    return rows;
}

// A capture device fed by four silent samples (16-bit mono 22050 Hz).
void AddSilentCaptureDevice(const std::string& folder, const std::u16string& name) {
    // The path is the same on each call, so a second device in the same folder rewrites the file
    // with identical bytes and shares it with the first.
    const std::string path = folder + "/in.wav";
    const uint8_t wav[] = {'R', 'I', 'F',  'F',  44, 0, 0, 0, 'W', 'A', 'V', 'E',  'f',
                           'm', 't', ' ',  16,   0,  0, 0, 1, 0,   1,   0,   0x22, 0x56,
                           0,   0,   0x44, 0xAC, 0,  0, 2, 0, 16,  0,   'd', 'a',  't',
                           'a', 8,   0,    0,    0,  0, 0, 0, 0,   0,   0,   0,    0};
    // The stream is a temporary that closes at the end of this statement, so the file is complete
    // on disk before the next line hands over its path.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(wav), sizeof wav);
    platform::testing::AddFileCaptureDevice(name, path);
}

// Runs the dialog inside the started program. A script must be registered before the dialog is
// opened, because ShowPreferences and OpenPreferences with false return only after the dialog has
// closed. What a script sees is therefore copied to locals and checked afterwards.
class PreferencesDialog : public shell_test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        // A failed start ends SetUp and skips the test body, but TearDown still runs, which is why
        // it tests the frame window before destroying it.
        ASSERT_TRUE(StartUp(nullptr, "", false));
        t::PumpMessages();
    }
    void TearDown() override {
        // Tests leave these globals changed, some with a recording still marked as running, so
        // they are reset before the frame is destroyed and the program shuts down.
        g_isRecording = 0;
        g_midiRecording = 0;
        g_midiDeviceMode = 0;
        g_applicationMode = 1;
        if (IsWindow(g_hwndFrame)) DestroyWindow(g_hwndFrame);
        ShutDown();
        ShellTest::TearDown();
    }
    // Serves the dialog thread's calls until it is gone.
    void PumpUntilThreadEnds() {
        // The time limit lets a dialog thread that never ends leave the loop instead of pumping
        // for ever.
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(test_wait::kHangGuardMs);
        // The wait has a timeout of zero and only polls. A blocking wait would stop this thread
        // from serving the calls that the dialog thread is waiting on, and neither could go on.
        // The handle is tested anew each turn, since pumping may clear it.
        while (g_preferencesThread && WaitForSingleObject(g_preferencesThread, 0) == WAIT_TIMEOUT &&
               std::chrono::steady_clock::now() < until) {
            t::PumpMessages();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // One more round serves whatever arrived between the last pump and the end of the thread.
        t::PumpMessages();
        WaitForPreferencesThread();
    }
};

TEST_F(PreferencesDialog, SelectDevicesShowsOnlyTheDevicesTabAndNoOtherPage) {
    // Both starting values are ones the checks below reject, so the test also fails if the script
    // never runs.
    int tabs = -1;
    bool otherPageReached = true;
    t::ScriptDialog(1149,
                    t::DialogScript()
                        .Call([&](HWND dialog) {
                            HWND tab = GetDlgItem(dialog, 1107);
                            tabs = static_cast<int>(SendMessageW(tab, TCM_GETITEMCOUNT, 0, 0));
                            // Neither a tab change nor a notification from a page leaves the
                            // first page.
                            SendMessageW(tab, TCM_SETCURFOCUS, 1, 0);
                            NotifyFromPage(0, 1243, CBN_DROPDOWN);
                            otherPageReached = !PageVisible(0) || PageVisible(1) || PageVisible(2);
                        })
                        .End(IDCANCEL));
    ASSERT_TRUE(t::ChooseMenuCommand(g_hwndFrame, 42119));
    t::PumpMessages();
    EXPECT_EQ(1, tabs);
    EXPECT_FALSE(otherPageReached);
    // A closed dialog must leave both the kind and the window handle cleared; the kind returns to
    // zero in the tests with a separate thread as well.
    EXPECT_EQ(0, g_preferencesKind.load());
    EXPECT_EQ(nullptr, g_hwndPreferences);
}

TEST_F(PreferencesDialog, PlainDialogSwitchesPagesAndOkStoresThePageValues) {
    // Each setting starts opposite to what the script chooses, so the values checked at the end
    // can only come from OK.
    g_translucentDrawing = 0;
    g_splashScreen = 1;
    g_outputDragMode = 0;
    bool editingShown = false;
    std::u16string periodShown;
    t::ScriptDialog(1149, t::DialogScript()
                              .Call([&](HWND dialog) {
                                  // TCM_SETCURFOCUS also selects the tab and sends the selection
                                  // notifications, which TCM_SETCURSEL would not, so the dialog
                                  // gets its cue to switch pages.
                                  SendMessageW(GetDlgItem(dialog, 1107), TCM_SETCURFOCUS, 1, 0);
                                  editingShown = PageVisible(1) && !PageVisible(0);
                                  SetPageCheck(1, 1122, true);
                                  // BM_SETCHECK affects just the button it is sent to, so 1022 is
                                  // cleared explicitly when 1023 is set.
                                  SetPageCheck(1, 1022, false);
                                  SetPageCheck(1, 1023, true);
                                  // Page 2 has not been brought forward here, yet its controls
                                  // exist and OK reads them.
                                  SetPageCheck(2, 1119, false);
                                  WCHAR text[16] = {};
                                  GetWindowTextW(PageControl(2, 1244), text, 16);
                                  periodShown = text;
                                  SetWindowTextW(PageControl(2, 1244), u"12");
                              })
                              .Click(1002));
    // Setting the period after registering the script is early enough, because the script runs
    // inside ShowPreferences.
    g_autoSavePeriod = 7;
    ShowPreferences();
    EXPECT_TRUE(editingShown);
    EXPECT_EQ(u"7", periodShown) << "the field shows the period OK reads back";
    EXPECT_EQ(1, g_translucentDrawing);
    EXPECT_EQ(0, g_splashScreen);
    EXPECT_EQ(1, g_outputDragMode);
    EXPECT_EQ(12, g_autoSavePeriod);
    // The fallback of 0 differs from 12, so a value that was never stored would fail here.
    EXPECT_EQ(12u, StoredGeneralDword(u"Auto save period", 0));
    EXPECT_EQ(1u, StoredGeneralDword(u"Output Drag Mode", 0));
    EXPECT_EQ(nullptr, g_hwndPreferences);
    for (HWND page : g_iconDialogs) EXPECT_EQ(nullptr, page);
}

TEST_F(PreferencesDialog, AutoSaveFieldBelowOneOrNotANumberSavesFive) {
    // The first two inputs are numbers below one, the last two are no numbers at all. Each must
    // end as 5, not as the 9 that was set before and not as 1.
    for (const char16_t* typed : {u"0", u"-3", u"x", u""}) {
        g_autoSavePeriod = 9;
        t::ScriptDialog(1149, t::DialogScript()
                                  .Call([&](HWND) { SetWindowTextW(PageControl(2, 1244), typed); })
                                  .Click(1002));
        ShowPreferences();
        EXPECT_EQ(5, g_autoSavePeriod);
        EXPECT_EQ(5u, StoredGeneralDword(u"Auto save period", 0));
    }
}

TEST_F(PreferencesDialog, RecordingComboChoiceSetsTheDeviceAtOnce) {
    // With the real devices hidden, "Line A" is the last row whatever hardware the machine has.
    t::SetRealSoundDevicesVisible(false);
    AddSilentCaptureDevice(home_, u"Line A");
    // The list: the loopback MIDI inputs, then the primary capture driver and
    // "Line A".  Each choice holds even though the dialog is cancelled.
    struct Case {
        int rowFromEnd;  // -1: the last row; else a MIDI row from the start
        uint8_t fromKeyboard;
        int32_t device;
    } cases[] = {{-1, 0, 1}, {1, 1, 1}, {0, 1, 0}};
    for (const Case& c : cases) {
        std::u16string chosenText;
        int midiRows = -1;
        t::ScriptDialog(1149, t::DialogScript()
                                  .Call([&](HWND) {
                                      HWND combo = PageControl(0, 1243);
                                      const int rows =
                                          static_cast<int>(SendMessageW(combo, CB_GETCOUNT, 0, 0));
                                      // Read while the dialog is open, since the MIDI rows in its
                                      // list belong to this count.
                                      midiRows = g_midiInputDeviceCount;
                                      // With -1 the last row is taken: that is "Line A", which
                                      // follows the primary driver and so is capture device 1. The
                                      // other cases use the row directly as the MIDI device
                                      // number.
                                      const int row = c.rowFromEnd < 0 ? rows - 1 : c.rowFromEnd;
                                      SendMessageW(combo, CB_SETCURSEL, row, 0);
                                      chosenText = ComboRows(combo)[row];
                                      // CB_SETCURSEL sends no CBN_SELCHANGE, so without this call
                                      // the page would never learn of the choice.
                                      NotifyFromPage(0, 1243, CBN_SELCHANGE);
                                  })
                                  .End(IDCANCEL));
        // The source starts as the opposite of the expected one and both device numbers start at
        // 5, which no case expects, so a choice that was not taken over shows up.
        g_recordFromMidiKeyboard = !c.fromKeyboard;
        g_recordingDevice = g_midiInputDevice = 5;
        ShowPreferences();
        // The cases pick MIDI rows 0 and 1; with fewer than two inputs, row 1 would be a capture
        // device.
        ASSERT_GE(midiRows, 2) << "the loopback inputs";
        if (c.rowFromEnd < 0)
            EXPECT_EQ(u"Wave - Line A", chosenText);
        else
            EXPECT_EQ(u"MIDI - ", chosenText.substr(0, 7));
        EXPECT_EQ(c.fromKeyboard, g_recordFromMidiKeyboard);
        EXPECT_EQ(c.device, c.fromKeyboard ? g_midiInputDevice : g_recordingDevice);
    }
}

// Controls 1210 and 1244 are changed but must be dropped. This differs from the recording combo,
// whose choice is kept even on Cancel.
TEST_F(PreferencesDialog, CancelTakesOverNoPageValue) {
    g_drawSmoothLines = 0;
    g_autoSavePeriod = 9;
    t::ScriptDialog(1149, t::DialogScript()
                              .Call([&](HWND) {
                                  SetPageCheck(1, 1210, true);
                                  SetWindowTextW(PageControl(2, 1244), u"30");
                              })
                              .Click(1009));
    ShowPreferences();
    EXPECT_EQ(0, g_drawSmoothLines);
    EXPECT_EQ(9, g_autoSavePeriod);
}

// This form has two pages, and none of the last three settings checked is changed by the script.
// OK must leave them as they are and not overwrite them with values for pages that do not exist
// here.
TEST_F(PreferencesDialog, InputAssistantOkKeepsTheApplicationOnlySettings) {
    g_applicationMode = 0;
    g_midiDeviceMode = 1;
    g_splashScreen = 1;
    g_outputDragMode = 1;
    g_autoSavePeriod = 17;
    g_vstRhythmAnalysis = 0;
    int tabs = 0;
    int firstPage = -1;
    t::ScriptDialog(1145, t::DialogScript()
                              .Call([&](HWND dialog) {
                                  tabs = static_cast<int>(
                                      SendDlgItemMessageW(dialog, 1107, TCM_GETITEMCOUNT, 0, 0));
                                  firstPage = g_preferencesPage;
                                  SetPageCheck(1, 1204, true);
                                  // In this form 1244 is the latency trackbar on page 1, whereas
                                  // in the other form it is the auto save field on page 2.
                                  // Position 128 is the top end, 5.0 seconds.
                                  SendMessageW(PageControl(1, 1244), TBM_SETPOS, TRUE, 128);
                              })
                              .Click(1002));
    // With false the dialog runs on the calling thread, so its results are ready when the call
    // returns.
    ASSERT_TRUE(OpenPreferences(10, false));
    EXPECT_EQ(2, tabs);
    EXPECT_EQ(0, firstPage);
    EXPECT_EQ(1, g_vstRhythmAnalysis);
    EXPECT_FLOAT_EQ(5.0f, g_liveOutputDelay.load());
    EXPECT_EQ(1, g_splashScreen);
    EXPECT_EQ(1, g_outputDragMode);
    EXPECT_EQ(17, g_autoSavePeriod);
}

TEST_F(PreferencesDialog, ProcessingPageComesFirstDuringAPluginSession) {
    g_applicationMode = 0;
    g_midiDeviceMode = 1;
    g_pluginSession = 1;
    int firstPage = -1;
    std::vector<std::u16string> rows;
    // Starts as true so that a script that never ran cannot pass for a disabled combo.
    bool comboEnabled = true;
    t::ScriptDialog(1145, t::DialogScript()
                              .Call([&](HWND) {
                                  firstPage = g_preferencesPage;
                                  rows = ComboRows(PageControl(0, 1243));
                                  comboEnabled = IsWindowEnabled(PageControl(0, 1243));
                              })
                              .End(IDCANCEL));
    ASSERT_TRUE(OpenPreferences(10, false));
    // TearDown does not reset this flag, so it is cleared here before the checks.
    g_pluginSession = 0;
    EXPECT_EQ(1, firstPage);
    EXPECT_EQ(std::vector<std::u16string>{u"VST Input"}, rows);
    EXPECT_FALSE(comboEnabled);
}

TEST_F(PreferencesDialog, RecordingButtonBringsTheDevicesPageForwardAndStartsNothing) {
    HWND focused = nullptr;
    HWND combo = nullptr;
    t::ScriptDialog(1149, t::DialogScript()
                              .Call([&](HWND dialog) {
                                  // Page 2 is brought forward first, so that the devices page has
                                  // to be fetched back by the button.
                                  SendMessageW(GetDlgItem(dialog, 1107), TCM_SETCURFOCUS, 2, 0);
                                  NotifyFromPage(0, 1276, BN_CLICKED);
                                  // GetFocus reports the focus of the calling thread, and only
                                  // while the dialog exists, so it is read inside the script.
                                  focused = GetFocus();
                                  combo = PageControl(0, 1243);
                              })
                              .End(IDCANCEL));
    ShowPreferences();
    // Both handles start as null and would compare equal, so this check must stand beside the next
    // one.
    EXPECT_NE(nullptr, combo);
    EXPECT_EQ(combo, focused);
    const auto calls = t::ShellExecuteCalls();
    // An empty list would let the loop below pass without testing anything.
    ASSERT_FALSE(calls.empty());
    for (const auto& call : calls) EXPECT_EQ("sound-panel", call.action);
}

TEST_F(PreferencesDialog, SoundPanelOpensTheDevicesPageWithThePlaybackComboFocused) {
    HWND focused = nullptr;
    HWND combo = nullptr;
    int page = -1;
    t::ScriptDialog(1149, t::DialogScript()
                              .Call([&](HWND) {
                                  focused = GetFocus();
                                  combo = PageControl(0, 1277);
                                  page = g_preferencesPage;
                              })
                              .End(IDCANCEL));
    // As the level meter and the playback button ask for it.
    ShellExecuteW(nullptr, u"open", u"RunDLL32.exe", u"shell32.dll,Control_RunDLL MMSys.cpl,,0",
                  nullptr, SW_SHOWNORMAL);
    // These checks need ShellExecuteW to return only after the dialog has closed; otherwise the
    // locals would still hold their starting values.
    EXPECT_EQ(0, page);
    EXPECT_NE(nullptr, combo);
    EXPECT_EQ(combo, focused);
    // The request must be answered by the dialog alone, with no call recorded as starting a
    // program.
    for (const auto& call : t::ShellExecuteCalls()) EXPECT_NE("run-program", call.action);
}

TEST_F(PreferencesDialog, OwnThreadDialogAppliesItsOkOnTheInterfaceThread) {
    g_isRecording = 1;
    g_drawSmoothLines = 0;
    DWORD dialogThread = 0;
    t::ScriptDialog(1149, t::DialogScript()
                              .Call([&](HWND) {
                                  // Written on the dialog's thread and read here only after
                                  // PumpUntilThreadEnds.
                                  dialogThread = GetCurrentThreadId();
                                  SetPageCheck(1, 1210, true);
                              })
                              .Click(1002));
    ASSERT_TRUE(OpenPreferences(10, true));
    // Nothing is taken over until this thread serves the dialog's calls, and
    // no second dialog opens meanwhile.
    EXPECT_FALSE(OpenPreferences(10, false));
    EXPECT_EQ(0, g_drawSmoothLines);
    PumpUntilThreadEnds();
    // Zero would mean that the script never ran, and would satisfy the comparison on the next
    // line.
    EXPECT_NE(0u, dialogThread);
    EXPECT_NE(GetCurrentThreadId(), dialogThread);
    EXPECT_EQ(1, g_drawSmoothLines);
    HKEY key = OpenSettingsKey(u"General settings");
    ASSERT_NE(nullptr, key);
    // The fallback is false, so true shows that OK stored the setting as well as changing the
    // global.
    EXPECT_TRUE(RegReadBool(key, u"MV Draw smooth lines", false));
    OpenSettingsKey(nullptr);
    EXPECT_EQ(1, g_isRecording) << "the recording goes on";
    EXPECT_EQ(0, g_preferencesKind.load());
    EXPECT_EQ(nullptr, g_preferencesThread);
}

TEST_F(PreferencesDialog, PreferencesCommandWhileRecordingReplacesAnOpenDialog) {
    g_isRecording = 1;
    // This script leaves the first dialog open, so that the command below finds one to replace.
    t::ScriptDialog(1149, t::DialogScript().Wait());
    ASSERT_TRUE(OpenPreferences(10, true));
    const auto until =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(test_wait::kHangGuardMs);
    // The other thread creates the window, so the handle appears some time after OpenPreferences
    // returns; messages are pumped meanwhile in case that thread calls into this one.
    while (!g_hwndPreferences && std::chrono::steady_clock::now() < until) {
        t::PumpMessages();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_NE(nullptr, g_hwndPreferences);
    // Kept in a local because the global changes when the second dialog replaces the first.
    HWND first = g_hwndPreferences;
    // Both dialogs use template 1149, so the second script is registered only once the first
    // dialog is up and running its own.
    t::ScriptDialog(1149, t::DialogScript().End(IDCANCEL));
    SendMessageW(g_hwndFrame, WM_COMMAND, 42088, 0);
    PumpUntilThreadEnds();
    EXPECT_FALSE(IsWindow(first));
    int opened = 0;
    // The comparison adds one for each record of this template; two means the command opened a new
    // dialog and did not just close the old one.
    for (const auto& record : t::Dialogs()) opened += record.templateId == 1149;
    EXPECT_EQ(2, opened);
    EXPECT_EQ(0, g_preferencesKind.load());
}

// ---- The device lists, on combo boxes of their own.

class DeviceLists : public shell_test::ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        savedController_ = g_midiLiveCntrl;
        // The lists are tested without a live controller; the earlier pointer is kept and restored
        // in TearDown.
        g_midiLiveCntrl = nullptr;
        savedMode_ = g_applicationMode;
        parent_ = CreateWindowExW(0, u"Static", u"", WS_POPUP, 0, 0, 200, 200, nullptr, nullptr,
                                  nullptr, nullptr);
        combo_ = CreateWindowExW(0, u"ComboBox", u"", WS_CHILD | CBS_DROPDOWNLIST, 0, 0, 150, 100,
                                 parent_, reinterpret_cast<HMENU>(1243), nullptr, nullptr);
        t::SetRealSoundDevicesVisible(false);
    }
    void TearDown() override {
        g_midiLiveCntrl = savedController_;
        g_applicationMode = savedMode_;
        // The test names remain in the global array, so the count is set to zero to keep them from
        // being used.
        g_midiInputDeviceCount = 0;
        g_isRecording = 0;
        DestroyWindow(parent_);
        ShellTest::TearDown();
    }
    void AddCaptureDevice(const std::u16string& name) { AddSilentCaptureDevice(home_, name); }
    // Sets the global list directly. The count says how many names are valid, and names from an
    // earlier call stay behind it. The caller must keep within the array's rows and their length,
    // as neither is checked.
    void MidiInputs(std::vector<std::u16string> names) {
        g_midiInputDeviceCount = static_cast<int32_t>(names.size());
        // The extra unit copies the terminating zero: "Keys" takes five units, not four.
        for (size_t i = 0; i < names.size(); ++i)
            std::memcpy(g_midiInputDeviceNames[i], names[i].c_str(),
                        (names[i].size() + 1) * sizeof(WCHAR));
    }
    MIDILivePortCntrl* savedController_ = nullptr;
    int32_t savedMode_ = 0;
    HWND parent_ = nullptr;
    HWND combo_ = nullptr;
};

// In the third case a MIDI input exists, but application mode 0 does not list MIDI inputs, so the
// list is still without a usable device.
TEST_F(DeviceLists, NoUsableRecordingDeviceGivesOneDisabledEntry) {
    struct Case {
        int32_t applicationMode;
        std::vector<std::u16string> midiInputs;
    } cases[] = {{1, {}}, {0, {}}, {0, {u"Keys"}}};
    for (const Case& c : cases) {
        g_applicationMode = c.applicationMode;
        MidiInputs(c.midiInputs);
        // The same combo is filled for each case, so the single expected row also shows that the
        // earlier content is removed first.
        FillRecordingDevices(combo_);
        EXPECT_EQ(std::vector<std::u16string>{u"No recording devices available"}, ComboRows(combo_))
            << c.applicationMode << " " << c.midiInputs.size();
        EXPECT_EQ(0, SendMessageW(combo_, CB_GETCURSEL, 0, 0));
        EXPECT_FALSE(IsWindowEnabled(combo_));
    }
}

TEST_F(DeviceLists, RecordingListHoldsMidiInputsThenCaptureDevices) {
    AddCaptureDevice(u"Line A");
    AddCaptureDevice(u"Line B");
    MidiInputs({u"Keys"});
    // Enumeration names the primary driver first.
    const std::u16string kPrimary = u"Wave - Primary Sound Capture Driver";
    // The selected row counts from the top of the whole list. In the second case capture device 2
    // comes after one MIDI row and so is row 3. In the third the MIDI input is left out, so
    // although the keyboard is set as the source, capture device 1 is chosen at row 1.
    struct Case {
        int32_t applicationMode;
        uint8_t fromKeyboard;
        int32_t midiDevice, captureDevice;
        std::vector<std::u16string> rows;
        int selected;
    } cases[] = {
        {1, 1, 0, 1, {u"MIDI - Keys", kPrimary, u"Wave - Line A", u"Wave - Line B"}, 0},
        {1, 0, 0, 2, {u"MIDI - Keys", kPrimary, u"Wave - Line A", u"Wave - Line B"}, 3},
        {0, 1, 0, 1, {kPrimary, u"Wave - Line A", u"Wave - Line B"}, 1},
    };
    for (const Case& c : cases) {
        g_applicationMode = c.applicationMode;
        g_recordFromMidiKeyboard = c.fromKeyboard;
        g_midiInputDevice = c.midiDevice;
        g_recordingDevice = c.captureDevice;
        FillRecordingDevices(combo_);
        EXPECT_EQ(c.rows, ComboRows(combo_));
        EXPECT_EQ(c.selected, SendMessageW(combo_, CB_GETCURSEL, 0, 0));
        EXPECT_TRUE(IsWindowEnabled(combo_));
    }
    // The devices are the same as in the last case, so only the running recording can be what
    // disables the combo.
    g_isRecording = 1;
    FillRecordingDevices(combo_);
    EXPECT_FALSE(IsWindowEnabled(combo_)) << "no device change while recording";
}

TEST_F(DeviceLists, PlaybackListShowsTheOutputPortsWithTheChosenOne) {
    ASSERT_TRUE(InitSegmentPlayer(false));  // made at start-up
    // The second port is chosen because row 0 could also be selected by default.
    g_midiPlaybackDevice = 1;
    FillMidiPlaybackDevices(combo_);
    const auto rows = ComboRows(combo_);
    ASSERT_EQ(static_cast<size_t>(g_midiOutPortCount), rows.size());
    // The chosen port 1 needs at least two rows to exist.
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(u"Loopback Out", rows[0]);
    EXPECT_EQ(1, SendMessageW(combo_, CB_GETCURSEL, 0, 0));
    EXPECT_TRUE(IsWindowEnabled(combo_));
    // This fixture does not start or shut down the program, so the test releases the player it
    // made.
    ReleaseSegmentPlayer();
}

}  // namespace
