/*
 * Starts the whole program headless and checks what each kind of start leaves behind: run mode,
 * folders, saved settings, message boxes and the value the message loop returns. A case sets the
 * conditions first (command line, backup files, disk space, a failing COM or GDI+), because
 * StartUp reads them and raises its boxes before it returns. It then goes through StartUp,
 * RunMessageLoop and ShutDown, by Run when only the end result matters, or call by call when
 * globals or the frame must be read in between. The loop needs a quit message already queued, or
 * it would wait for ever.
 */
#include "unicode/utils/startup.h"

#include <gtest/gtest.h>

#include "app/registry_store.h"
#include "app/shell_fixture.h"
#include "devices/audio_state.h"
#include "devices/run_end_services.h"
#include "devices/shell_services.h"
#include "model/globals.h"
#include "unicode/utils/filename.h"

namespace {

using platform::testing::AnswerMessageBox;
using platform::testing::MessageBoxes;
using shell_test::ShellTest;

constexpr char16_t kRecoveryText[] = u"An automatically saved backup file";
constexpr char16_t kBelow1Mb[] = u"less than 1Mb";
constexpr char16_t kBelow4Mb[] = u"less than 4MB";

// Matches a part of the text, so a test depends only on the telling words of a box. An empty list
// gives false.
bool HasBox(const std::vector<std::u16string>& texts, const char16_t* part) {
    for (const auto& text : texts)
        if (text.find(part) != std::u16string::npos) return true;
    return false;
}

using RunMode = ShellTest;

TEST_F(RunMode, WholeLineComparedWithoutCase) {
    struct Case {
        const char* line;
        bool hidden;
    } cases[] = {{"VSTPlugin", true},
                 {"vstplugin", true},
                 {"MIDIDriver", true},
                 {"VSTPlugin x", false},
                 {"", false}};
    // All five starts share one process, so each pass must shut down fully before the next.
    // "VSTPlugin x" is the row that rules out a prefix match: it begins with a known word and
    // still starts the interactive program.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        ASSERT_TRUE(StartUp(nullptr, c.line, false));
        EXPECT_EQ(c.hidden ? 0 : 1, g_fullApplication);
        EXPECT_EQ(c.hidden ? 0 : 1, g_applicationMode);
        EXPECT_EQ(0, g_pluginSession);
        EXPECT_EQ(0, g_midiDeviceActive);
        // A hidden start never shows the frame.
        ASSERT_TRUE(g_hwndFrame);
        // IsWindowVisible may return any nonzero value for true, so it is reduced to a bool before
        // it is compared.
        EXPECT_EQ(!c.hidden, IsWindowVisible(g_hwndFrame) != FALSE);
        EXPECT_EQ(1, g_startupDone);
        // Posted before the loop runs, so the loop finds it and returns its code, here 3.
        PostQuitMessage(3);
        EXPECT_EQ(3u, RunMessageLoop());
        ShutDown();
        EXPECT_EQ(nullptr, g_hwndFrame);
    }
}

// The number of pixels of the icon drawn on white that are not white.
int InkOf(HICON icon) {
    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    // The negative height makes row 0 the top one, and 32 bits per pixel keep the icon's colours
    // exact.
    info.bmiHeader = {sizeof info.bmiHeader, 16, -16, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP target = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, target);
    RECT all{0, 0, 16, 16};
    // White is the base the count compares with. Without this fill, pixels the icon leaves alone
    // could count as ink.
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    DrawIconEx(dc, 0, 0, icon, 16, 16, 0, nullptr, DI_NORMAL);
    int ink = 0;
    // Each comparison adds 0 or 1, so the result lies between 0 and 256.
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x) ink += GetPixel(dc, x, y) != RGB(255, 255, 255);
    // The bitmap must leave the device context before it is deleted, since GDI does not delete an
    // object that is still selected.
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteDC(dc);
    return ink;
}

// The hidden program's tray icon shows a picture in each of its looks:
// shown, off, waiting and recording.
TEST_F(RunMode, TheTrayIconHasAPictureInEveryMode) {
    Library_Startup();
    ASSERT_TRUE(StartUp(nullptr, "MIDIDriver", false));
    // Stops the test here if there is no icon, because back() on an empty list below would be
    // undefined.
    ASSERT_FALSE(platform::testing::TrayIcons().empty());
    struct Case {
        const char* look;
        uint8_t shown, input, session, feeding;
    } cases[] = {
        {"shown", 1, 0, 0, 0},
        {"off", 0, 0, 0, 0},
        {"waiting", 0, 1, 1, 0},
        {"recording", 0, 1, 1, 1},
    };
    std::vector<HICON> icons;
    for (const Case& c : cases) {
        // The looks are forced through the four flags alone, with no real recording.
        // UpdateTrayState has to be called after them, as setting a flag does not redraw the icon.
        g_applicationMode = c.shown;
        g_midiDeviceActive = c.input;
        g_pluginSession = c.session;
        g_pluginFeeding = c.feeding;
        UpdateTrayState();
        const HICON icon = platform::testing::TrayIcons().back().icon;
        ASSERT_NE(icon, nullptr) << c.look;
        EXPECT_GT(InkOf(icon), 10) << c.look;
        // Compares the new icon with every earlier one, so four looks need four different handles:
        // 0 + 1 + 2 + 3 = 6 comparisons in all.
        for (HICON earlier : icons) EXPECT_NE(earlier, icon) << c.look;
        icons.push_back(icon);
    }
    // Cleared before the loop and ShutDown, so that neither sees a recording session that was
    // never started.
    g_midiDeviceActive = g_pluginSession = g_pluginFeeding = 0;
    PostQuitMessage(0);
    RunMessageLoop();
    ShutDown();
    // Later tests run the interactive program.
    g_fullApplication = g_applicationMode = 1;
}

TEST_F(RunMode, ProgramFolderIsTheExecutablesFolder) {
    ASSERT_EQ(7, Run(""));
    WCHAR module[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    ASSERT_GT(length, 3u);
    std::u16string folder(module, length);
    // Keeps the closing backslash: "Z:\a\b.exe" becomes "Z:\a\".
    folder.resize(folder.rfind(u'\\') + 1);
    EXPECT_EQ(folder, std::u16string(g_startFolder));
    EXPECT_EQ(u"Z:\\", folder.substr(0, 3));
}

TEST_F(RunMode, FreshStartMakesTheSharedFoldersAndSavesTheSettings) {
    ASSERT_EQ(7, Run(""));
    for (const char* name : {"Saved", "PDF", "Transfers", "Working Documents", "VST"})
        EXPECT_TRUE(std::filesystem::is_directory(Shared(name))) << name;
    HKEY key = OpenSettingsKey(u"Global settings");
    ASSERT_TRUE(key);
    // 99 differs from the expected 1, so a fallback value could not pass for the stored count.
    EXPECT_EQ(1, RegReadDword(key, u"Product run", 99));
    EXPECT_EQ(std::u16string(u"True"),
              std::u16string(RegReadString(key, u"Scan in grey shades", u"")));
    OpenSettingsKey(nullptr);
    // The second run counts on.
    ASSERT_EQ(7, Run(""));
    EXPECT_EQ(2, g_productRun);
}

using Recovery = ShellTest;

TEST_F(Recovery, NoDeletesEveryBackupAndReadsNothing) {
    MakeSharedFile("_BackupFile_");
    MakeSharedFile("_MVBackupFile_");
    // The answer has to be in place before the start, because the question comes up while StartUp
    // is still running.
    AnswerMessageBox(IDNO, kRecoveryText);
    ASSERT_EQ(7, Run("VSTPlugin"));
    EXPECT_TRUE(HasBox(BoxTexts(), kRecoveryText));
    EXPECT_FALSE(SharedExists("_BackupFile_"));
    EXPECT_FALSE(SharedExists("_MVBackupFile_"));
    EXPECT_EQ(0, g_fullApplication);  // No keeps the hidden start
}

TEST_F(Recovery, YesMakesTheProgramInteractiveAndReadsTheScoreBackup) {
    MakeSharedFile("_BackupFile_");
    AnswerMessageBox(IDYES, kRecoveryText);
    // StartUp is called directly because the frame's visibility can only be checked before
    // ShutDown destroys it. MakeSharedFile wrote a single "x", so the backup exists but holds no
    // readable score.
    ASSERT_TRUE(StartUp(nullptr, "MIDIDriver", false));
    EXPECT_EQ(1, g_fullApplication);
    EXPECT_EQ(1, g_applicationMode);
    EXPECT_TRUE(IsWindowVisible(g_hwndFrame));
    // The damaged score backup is refused but the score counts as unsaved
    // and the project part was skipped.
    EXPECT_EQ(0, g_scoreIsSaved);
    EXPECT_EQ(std::u16string(u""), std::u16string(g_documentTitle));
    PostQuitMessage(0);
    RunMessageLoop();
    ShutDown();
    // A clean end removes the score backup.
    EXPECT_FALSE(SharedExists("_BackupFile_"));
}

TEST_F(Recovery, NoBackupAsksNothing) {
    ASSERT_EQ(7, Run(""));
    EXPECT_FALSE(HasBox(BoxTexts(), kRecoveryText));
}

using FreeSpace = ShellTest;

// The rows stand on both sides of the two limits: 1 MB is 1048576 bytes and 4 MB is 4194304. One
// byte below the first ends the start, from there up to 4194303 it only warns, and 4194304 is
// silent.
TEST_F(FreeSpace, FloorAndWarning) {
    struct Case {
        std::optional<uint64_t> bytes;
        bool ends, warns;
    } cases[] = {{1048575, true, false},
                 {1048576, false, true},
                 {4194303, false, true},
                 {4194304, false, false},
                 {std::nullopt, false, true}};  // unknown: warn and go on
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bytes ? static_cast<long>(*c.bytes) : -1L);
        platform::testing::ResetAll();
        // SetUp sets a roomy disk, so it must come before the row's own disk space, which it would
        // otherwise overwrite.
        SetUp();
        if (c.bytes)
            platform::testing::SetDiskFreeSpace(*c.bytes);
        else
            platform::testing::SetDiskFreeSpaceFails(true);
        const int result = Run("");
        EXPECT_EQ(c.ends ? -1 : 7, result);
        EXPECT_EQ(c.ends, HasBox(BoxTexts(), kBelow1Mb));
        EXPECT_EQ(c.warns, HasBox(BoxTexts(), kBelow4Mb));
        if (c.ends) {
            // Ended at once: the run count read at start-up was not saved.
            HKEY key = OpenSettingsKey(u"Global settings");
            // Had the start gone through and ended normally, the count would be 1.
            EXPECT_EQ(0, RegReadDword(key, u"Product run", 99));
            OpenSettingsKey(nullptr);
            // Run returns -1 before it reaches its own ShutDown, so what start-up had already
            // opened is closed here.
            ShutDown();
        }
        // Restores the environment and empties saved_, so the next pass saves it anew. The
        // TearDown that gtest runs at the end then finds nothing left to restore.
        TearDown();
    }
}

using Failures = ShellTest;

TEST_F(Failures, ComFailingQuitsSkipsTheLoopAndShutsDown) {
    platform::testing::SetCoInitializeFails(true);
    // StartUp still answers true here. The failure is passed on through g_quit, which makes the
    // loop return at once, so ShutDown is still due.
    ASSERT_TRUE(StartUp(nullptr, "", false));
    EXPECT_EQ(1, g_quit);
    EXPECT_TRUE(HasBox(BoxTexts(), u"COM could not be initialized"));
    PostQuitMessage(9);
    EXPECT_EQ(0u, RunMessageLoop());  // skipped: the quit message stays queued
    MSG message;
    // PM_REMOVE also takes the quit message off the thread's queue, where it could end a later
    // loop too early.
    EXPECT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE));
    ShutDown();
    HKEY key = OpenSettingsKey(u"Global settings");
    EXPECT_EQ(1, RegReadDword(key, u"Product run", 99));  // the settings were saved
    OpenSettingsKey(nullptr);
}

TEST_F(Failures, GdiplusFailingShowsTheBoxAndReturnsZero) {
    platform::testing::gdi::SetGdiplusStartupFails(true);
    // Goes through WinMain itself, as the box and the returned 0 are its answer to the failure.
    // The cast is needed because WinMain takes a writable command line.
    EXPECT_EQ(0, WinMain(nullptr, nullptr, const_cast<char*>(""), SW_SHOWDEFAULT));
    EXPECT_TRUE(HasBox(BoxTexts(), u"GDI+ cannot be started"));
    EXPECT_EQ(nullptr, g_hwndFrame);
}

using Loop = ShellTest;

TEST_F(Loop, CaptureEventIsServedBeforeWaitingMessages) {
    ASSERT_TRUE(StartUp(nullptr, "VSTPlugin", false));
    // The event and a quit message at once: the pump runs first (with no
    // recording it answers 1, which the loop reports), then the quit ends
    // the loop.
    const size_t boxesBefore = MessageBoxes().size();
    // The quit is queued before the event is set. A loop that looked at messages first would also
    // return 4, but without the extra box counted below.
    PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 4, 0);
    SetEvent(g_captureEvent);
    EXPECT_EQ(4u, RunMessageLoop());
    EXPECT_EQ(boxesBefore + 1, MessageBoxes().size());
    ShutDown();
}

TEST_F(Loop, PumpFailureShowsTheDirectSoundError) {
    ASSERT_TRUE(StartUp(nullptr, "VSTPlugin", false));
    // Counted from here, so boxes raised during start-up do not matter.
    const size_t boxesBefore = MessageBoxes().size();
    PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 0, 0);
    SetEvent(g_captureEvent);  // no capture runs: the pump answers 1
    RunMessageLoop();
    const auto boxes = MessageBoxes();
    ASSERT_EQ(boxesBefore + 1, boxes.size());
    EXPECT_EQ(u"Error handling DirectSound notifications.", boxes.back().text);
    EXPECT_EQ(u"Melvanta DirectSound", boxes.back().caption);
    ShutDown();
}

TEST_F(Loop, QuitInABurstLeavesTheRestQueued) {
    ASSERT_TRUE(StartUp(nullptr, "VSTPlugin", false));
    const UINT kMark = WM_APP + 77;
    PostThreadMessageW(GetCurrentThreadId(), WM_APP + 76, 0, 0);
    // Posted as an ordinary message so that it keeps its place between the other two.
    // PostQuitMessage only sets a flag, which Windows reports once no posted messages are left,
    // and kMark would then be handled first.
    PostThreadMessageW(GetCurrentThreadId(), WM_QUIT, 2, 0);
    PostThreadMessageW(GetCurrentThreadId(), kMark, 0, 0);
    EXPECT_EQ(2u, RunMessageLoop());
    MSG message;
    // Finding kMark shows that the loop stopped at the quit and did not drain the queue.
    EXPECT_TRUE(PeekMessageW(&message, nullptr, kMark, kMark, PM_REMOVE));
    ShutDown();
}

}  // namespace
