/*
 * Starts the whole application and checks the menus, the accelerator table and the main window's
 * placement that result. What start-up reads, such as the reported Windows version, the registry
 * and a stored placement, has to be prepared before Start, because the menus and windows are built
 * there. The tests then look at global menu and window handles and end through Stop, except for
 * the one that closes the frame itself. That one runs the message loop and ShutDown on its own to
 * show that closing is enough to end the program.
 */
#include <gtest/gtest.h>

#include <string>

#include "app/registry_store.h"
#include "app/shell_fixture.h"

namespace {

using shell_test::ShellTest;

// The zeroed buffer makes a missing item read as an empty string. Text beyond 255 characters is
// cut.
std::u16string ItemText(HMENU menu, int position) {
    WCHAR text[256] = {};
    GetMenuStringW(menu, position, text, 256, MF_BYPOSITION);
    return text;
}

// The pop-up of a menu whose text starts with `label`, or null.
HMENU PopupNamed(HMENU menu, const std::u16string& label) {
    // The rfind from position 0 is a prefix test, so the label must include its ampersand but may
    // leave out a shortcut after it. An invalid menu has a count of -1 and gives null, as does a
    // matching item without a pop-up.
    for (int i = 0; i < GetMenuItemCount(menu); ++i)
        if (ItemText(menu, i).rfind(label, 0) == 0) return GetSubMenu(menu, i);
    return nullptr;
}

class FrameMenus : public ShellTest {
protected:
    // Must run before Start. It writes the program's folder as the key's default value in the
    // 32-bit registry view.
    void InstallNotationProgram() {
        HKEY key = nullptr;
        RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Kelmora\\Derevuva 7 First\\ApplicationPath",
                        0, nullptr, 0, KEY_WOW64_32KEY | KEY_SET_VALUE, nullptr, &key, nullptr);
        const std::u16string path = u"Z:\\opt\\dv7";
        // The size is in bytes and includes the closing zero: 10 characters and one zero make 22.
        RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                       static_cast<DWORD>((path.size() + 1) * 2));
        RegCloseKey(key);
    }
    void Start(const char* line = "") { ASSERT_TRUE(StartUp(nullptr, line, false)); }
    void Stop() {
        // The quit message is posted first, so the loop has something to end on and returns
        // instead of waiting for input.
        PostQuitMessage(0);
        RunMessageLoop();
        ShutDown();
    }
};

TEST_F(FrameMenus, NoNotationProgramAndNoLayeredWindows) {
    platform::testing::SetReportedVersion(VER_PLATFORM_WIN32_WINDOWS, 4, 10, 2222);
    Start();
    EXPECT_EQ(0, g_layeredPanes);
    for (HMENU bar : {g_hMenuNoDocument, g_hMenuTracks, g_hMenuScore}) {
        HMENU file = GetSubMenu(bar, 0);
        EXPECT_EQ(nullptr, PopupNamed(file, u"Send &to"));
        // GetMenuState also searches the pop-ups below the bar and returns -1 for an unknown id,
        // so the command is absent from the whole menu.
        EXPECT_EQ(UINT(-1), GetMenuState(bar, 42068, MF_BYCOMMAND));
    }
    // The score menu's Window pop-up ends with "Close &All".
    HMENU window = g_hMenuScoreWindow;
    ASSERT_TRUE(window);
    EXPECT_EQ(u"Close &All", ItemText(window, GetMenuItemCount(window) - 1));
    Stop();
}

TEST_F(FrameMenus, NotationProgramAndLayeredWindows) {
    platform::testing::SetReportedVersion(VER_PLATFORM_WIN32_NT, 5, 1, 2600);
    InstallNotationProgram();
    Start();
    EXPECT_EQ(1, g_layeredPanes);
    EXPECT_TRUE(g_pSetLayeredWindowAttributes);
    EXPECT_TRUE(g_pMonitorFromPoint);
    for (HMENU bar : {g_hMenuNoDocument, g_hMenuTracks, g_hMenuScore}) {
        HMENU sendTo = PopupNamed(GetSubMenu(bar, 0), u"Send &to");
        ASSERT_TRUE(sendTo);
        ASSERT_EQ(1, GetMenuItemCount(sendTo));
        EXPECT_EQ(42068u, GetMenuItemID(sendTo, 0));
    }
    // Translucent Keypad stays and carries its setting's check.
    EXPECT_EQ(UINT(MF_CHECKED), GetMenuState(g_hMenuScoreWindow, 461, MF_BYCOMMAND) & MF_CHECKED);
    Stop();
}

TEST_F(FrameMenus, SymbolPopupsAndDropDownsAreBuilt) {
    Start();
    HMENU create = GetSubMenu(g_hMenuScore, 4);
    // Compares handles, not contents: the pop-up in the menu is the very one the global names, so
    // a change through either shows in both.
    EXPECT_EQ(g_hMenuBarlineSymbols, GetSubMenu(create, 1));
    EXPECT_EQ(g_hMenuSymbols, GetSubMenu(create, 7));
    EXPECT_EQ(u"B&arline", ItemText(create, 1));
    EXPECT_EQ(7, GetMenuItemCount(g_hMenuBarlineSymbols));
    EXPECT_EQ(9, GetMenuItemCount(g_hMenuSymbols));
    EXPECT_TRUE(GetMenuState(g_hMenuSymbols, 54007, MF_BYCOMMAND) & MF_MENUBARBREAK);
    EXPECT_EQ(u"Record Ne&w Track\t*", ItemText(g_hMenuRecordDropDown, 1));
    EXPECT_EQ(u"Create Not&e Filled Track", ItemText(g_hMenuNewTrackDropDown, 1));
    Stop();
}

// Records the commands a window receives.
std::vector<UINT> g_commands;
LRESULT CALLBACK RecordingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_COMMAND) g_commands.push_back(LOWORD(wParam));
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST_F(FrameMenus, AcceleratorsTakeMenuKeysAndLeaveViewKeys) {
    Start();
    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = RecordingProc;
    windowClass.lpszClassName = u"AccelTarget";
    RegisterClassW(&windowClass);
    HWND target = CreateWindowExW(0, u"AccelTarget", u"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10,
                                  nullptr, nullptr, nullptr, nullptr);
    SetForegroundWindow(target);
    SetFocus(target);
    platform::testing::PumpMessages();
    g_commands.clear();
    // The modifiers are held as the user holds them: through the input queue.
    auto translate = [&](UINT message, WPARAM key, std::vector<int> modifiers) {
        for (int modifier : modifiers) platform::testing::KeyDown(modifier);
        // Accelerators take the modifiers from the thread's key state, which follows the input
        // messages as they are retrieved. Without this pump Ctrl would still read as up.
        platform::testing::PumpMessages();
        // The key message is built by hand and passed on directly, so just the modifiers travel
        // through the queue.
        MSG msg{target, message, key, 0, 0, {0, 0}};
        const int result = TranslateAcceleratorW(target, g_hAccel, &msg);
        // Released and pumped again, so that a held Ctrl does not reach the next case.
        for (int modifier : modifiers) platform::testing::KeyUp(modifier);
        platform::testing::PumpMessages();
        return result;
    };
    EXPECT_TRUE(translate(WM_KEYDOWN, 'S', {VK_CONTROL}));
    EXPECT_TRUE(translate(WM_KEYDOWN, VK_F1, {}));
    EXPECT_TRUE(translate(WM_KEYDOWN, VK_SPACE, {}));
    EXPECT_TRUE(translate(WM_CHAR, '*', {}));
    EXPECT_TRUE(translate(WM_KEYDOWN, VK_DELETE, {VK_CONTROL}));
    // The page field's own keys, and the views' plain letters.
    EXPECT_FALSE(translate(WM_KEYDOWN, VK_DELETE, {}));
    EXPECT_FALSE(translate(WM_KEYDOWN, VK_RETURN, {}));
    EXPECT_FALSE(translate(WM_KEYDOWN, VK_BACK, {}));
    EXPECT_FALSE(translate(WM_KEYDOWN, VK_ESCAPE, {}));
    EXPECT_FALSE(translate(WM_KEYDOWN, 'T', {}));
    // One command for each accepted key, in order. The exact comparison also shows that the
    // refused keys sent nothing.
    EXPECT_EQ((std::vector<UINT>{42002, 42005, 42028, 42120, 42242}), g_commands);
    DestroyWindow(target);
    Stop();
}

TEST_F(FrameMenus, StoredMinimisedPlacementOpensMaximised) {
    WINDOWPLACEMENT placement{};
    placement.length = sizeof(placement);
    // Stored before Start, since the frame takes its placement while starting. A minimised state
    // must come back as maximised, not as an icon.
    placement.showCmd = SW_SHOWMINIMIZED;
    placement.rcNormalPosition = {10, 20, 610, 420};
    HKEY key = OpenSettingsKey(u"Global settings");
    RegWriteBinary(key, u"Main window position", &placement, sizeof(placement));
    OpenSettingsKey(nullptr);
    Start();
    EXPECT_TRUE(IsWindowVisible(g_hwndFrame));
    EXPECT_TRUE(IsZoomed(g_hwndFrame));
    EXPECT_FALSE(IsIconic(g_hwndFrame));
    EXPECT_TRUE(g_hwndMdiClient);
    EXPECT_TRUE(IsWindow(g_hwndPerformanceView));
    EXPECT_FALSE(IsWindowVisible(g_hwndPerformanceView));
    Stop();
}

TEST_F(FrameMenus, ClosingTheFrameEndsTheLoopAndKeepsItsPlacement) {
    Start();
    // SendMessageW returns after the close has been handled, so the frame can be checked at once.
    SendMessageW(g_hwndFrame, WM_CLOSE, 0, 0);
    EXPECT_FALSE(IsWindow(g_hwndFrame));
    // Nothing here posts a quit message, so the loop ends with 0 because closing the frame did so.
    EXPECT_EQ(0u, RunMessageLoop());
    ShutDown();
    HKEY key = OpenSettingsKey(u"Global settings");
    WINDOWPLACEMENT stored{};
    DWORD size = sizeof(stored);
    const WINDOWPLACEMENT none{};
    EXPECT_EQ(0, RegReadBinary(key, u"Main window position", &stored, &size, &none, sizeof(none)));
    OpenSettingsKey(nullptr);
    // The fallback passed above has length 0, so a full length shows that a placement was really
    // stored.
    EXPECT_EQ(sizeof(WINDOWPLACEMENT), stored.length);
    EXPECT_EQ(UINT(SW_SHOWMAXIMIZED), stored.showCmd);
}

}  // namespace
