// The whole program on an Xvfb display of its own: a toolbar button clicked
// through XTest shows its pressed face on the screen and reaches its handler,
// and File > "E&xit" closes the program; the preferences changed with the
// mouse reach the registry's file, and the Edit menu shows Undo greyed.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <thread>

#include "app/preferences.h"
#include "app/shell_fixture.h"
#include "app/toolbars.h"
#include "app/track_part.h"
#include "app/x11_shell_fixture.h"
#include "model/globals.h"
#include "platform/testing.h"
#include "support/hang_guard.h"
#include "trackview/trackview_state.h"

// Xlib after the platform's headers: its macros would break them.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace {

namespace t = platform::testing;

using shell_test::CentreOnScreen;
using shell_test::FindShownOwnedWindow;
using shell_test::Operator;
using shell_test::PumpUntil;
using shell_test::WaitUntil;

class FrameOnX11 : public shell_test::X11ShellTest {
protected:
    void Button(bool down, POINT at) {
        XTestFakeMotionEvent(probe_, -1, at.x, at.y, CurrentTime);
        XTestFakeButtonEvent(probe_, 1, down ? True : False, CurrentTime);
        XFlush(probe_);
    }

    void Key(KeySym symbol, bool down) {
        XTestFakeKeyEvent(probe_, XKeysymToKeycode(probe_, symbol), down ? True : False,
                          CurrentTime);
        XFlush(probe_);
    }
};

TEST_F(FrameOnX11, ToolbarClickShowsThePressedFaceAndExitClosesTheProgram) {
    ASSERT_TRUE(StartUp(nullptr, "", false));
    HWND frame = g_hwndFrame;
    ASSERT_TRUE(PumpUntil([&] {
        XWindowAttributes attributes{};
        const Window window = static_cast<Window>(t::X11WindowOf(frame));
        return window && XGetWindowAttributes(probe_, window, &attributes) &&
               attributes.map_state == IsViewable;
    }));
    const ToolbarButton& open = g_frameToolbarButtons[0];
    ASSERT_EQ(40017, open.command);
    POINT at{open.x + open.width - 3, open.y + 2};
    ClientToScreen(g_hwndFrameToolbar, &at);
    Button(true, at);
    ASSERT_TRUE(PumpUntil([&] { return open.state == kButtonPressed; }));
    // The pressed face's top rows are its darker blue, the flat strip's grey
    // is not.
    uint32_t pixel = 0;
    const bool sunk = PumpUntil([&] {
        pixel = ScreenPixel(at.x, at.y);
        const int r = (pixel >> 16) & 255, g = (pixel >> 8) & 255, b = pixel & 255;
        return b > r + 15 && b > g + 5 && r < 200;
    });
    EXPECT_TRUE(sunk) << std::hex << pixel;
    // The command opens the Open dialog, modal on this thread: a second
    // thread finds it (shown and owned by the frame: earlier tests of the
    // same process may have left other windows of that name) and cancels it
    // as the user would, again until it has gone, as a dialog still being
    // made may not take the first cancel.
    std::atomic<bool> dialogShown{false};
    std::thread answer([&] {
        struct Search {
            HWND owner;
            HWND found;
        };
        const auto findOpen = [](HWND window, LPARAM param) -> BOOL {
            auto* search = reinterpret_cast<Search*>(param);
            WCHAR text[16] = {};
            GetWindowTextW(window, text, 16);
            if (std::u16string(text) != u"Open" || !IsWindowVisible(window) ||
                GetWindow(window, GW_OWNER) != search->owner)
                return TRUE;
            search->found = window;
            return FALSE;
        };
        const auto until =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(test_wait::kHangGuardMs);
        while (std::chrono::steady_clock::now() < until) {
            Search search{frame, nullptr};
            EnumWindows(findOpen, reinterpret_cast<LPARAM>(&search));
            if (search.found) {
                dialogShown = true;
                PostMessageW(search.found, WM_COMMAND, IDCANCEL, 0);
            } else if (dialogShown) {
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    Button(false, at);
    EXPECT_TRUE(PumpUntil([&] { return dialogShown.load(); }))
        << "the button's command reaches the Open dialog";
    answer.join();
    EXPECT_EQ(kButtonNormal, open.state);

    // File > "E&xit" from the keyboard: Alt+F opens the menu, X chooses.  The
    // keys queue in the server; the menu loop reads them in order.
    Key(XK_Alt_L, true);
    Key(XK_f, true);
    Key(XK_f, false);
    Key(XK_Alt_L, false);
    Key(XK_x, true);
    Key(XK_x, false);
    EXPECT_TRUE(PumpUntil([&] { return !IsWindow(frame); })) << "File > Exit closes the frame";
    MSG message;
    EXPECT_TRUE(PeekMessageW(&message, nullptr, WM_QUIT, WM_QUIT, PM_NOREMOVE) ||
                g_hwndFrame == nullptr || !IsWindow(g_hwndFrame));
    ShutDown();
}

// The stored text of a value in the registry's file ("" when absent).
std::string StoredValue(const std::string& file, const std::string& name) {
    std::ifstream in(file);
    std::string line;
    const std::string key = "\"" + name + "\"=";
    while (std::getline(in, line))
        if (line.compare(0, key.size(), key) == 0) return line.substr(key.size());
    return "";
}

// The darkest and the brightest grey level (0..255, mean of the channels)
// of a screen area; text is smoothed, so its strokes show their ink only at
// their cores.
struct Levels {
    int darkest = 256, brightest = -1;
};
Levels LevelsIn(Display* display, const RECT& r) {
    Levels levels;
    const int width = r.right - r.left, height = r.bottom - r.top;
    if (width <= 0 || height <= 0) return levels;
    XImage* image =
        XGetImage(display, DefaultRootWindow(display), r.left, r.top, static_cast<unsigned>(width),
                  static_cast<unsigned>(height), AllPlanes, ZPixmap);
    if (!image) return levels;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            const int level =
                static_cast<int>(((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF)) /
                3;
            levels.darkest = std::min(levels.darkest, level);
            levels.brightest = std::max(levels.brightest, level);
        }
    XDestroyImage(image);
    return levels;
}

int GreyLevel(COLORREF colour) {
    return (GetRValue(colour) + GetGValue(colour) + GetBValue(colour)) / 3;
}

HMENU SubMenuNamed(HMENU bar, const std::u16string& name) {
    for (int i = 0; i < GetMenuItemCount(bar); ++i) {
        WCHAR text[64] = {};
        GetMenuStringW(bar, static_cast<UINT>(i), text, 64, MF_BYPOSITION);
        if (std::u16string(text) == name) return GetSubMenu(bar, i);
    }
    return nullptr;
}

// What the open Edit menu shows, found on the menu loop's thread: the place
// (screen) of its Undo and of the bar's File item, drawn plain, and Undo's
// state.  False while no Edit menu is open.
constexpr UINT kProbeMessage = WM_APP + 40;
struct ProbeAnswer {
    static inline HWND frame = nullptr;
    RECT undo{}, enabled{};
    UINT undoState = 0;
};

LRESULT CALLBACK MenuProbeProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message != kProbeMessage) return DefWindowProcW(window, message, wParam, lParam);
    auto* answer = reinterpret_cast<ProbeAnswer*>(lParam);
    HMENU edit = SubMenuNamed(GetMenu(ProbeAnswer::frame), u"&Edit");
    if (!edit || !GetMenuItemRect(ProbeAnswer::frame, edit, 0, &answer->undo)) return FALSE;
    answer->undoState = GetMenuState(edit, 57643, MF_BYCOMMAND);
    return GetMenuItemRect(ProbeAnswer::frame, GetMenu(ProbeAnswer::frame), 0, &answer->enabled);
}

HWND MakeMenuProbe() {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = MenuProbeProc;
    windowClass.lpszClassName = u"MenuProbe";
    RegisterClassExW(&windowClass);
    return CreateWindowExW(0, u"MenuProbe", u"", WS_POPUP, 0, 0, 1, 1, nullptr, nullptr, nullptr,
                           nullptr);
}

// Ctrl+comma opens the preferences; a click on the " Editing " tab shows its
// page, a click turns its first box off and OK stores that in the registry's
// file.  Then Alt+E opens the score window's Edit menu, whose Undo is greyed,
// on the screen as in the menu, with nothing done yet.
TEST_F(FrameOnX11, PreferencesChangedByMouseAreStoredAndUndoIsGreyWithNothingDone) {
    const std::string registryFile = home_ + "/config/melvanta/registry.txt";
    t::UseRegistryFile(registryFile);
    ASSERT_TRUE(StartUp(nullptr, "", false));
    HWND frame = g_hwndFrame;
    ASSERT_EQ(1, g_drawSmoothLines) << "the box starts checked";
    const DWORD mainThread = GetCurrentThreadId();
    // A score window with its menu, as the score window will give the frame
    // when it is activated (the windows themselves are stand-ins so far).
    CreateScoreOutputWindow();
    ASSERT_TRUE(IsRealHandle(g_hwndScoreFrame));
    SendMessageW(g_hwndMdiClient, WM_MDISETMENU, reinterpret_cast<WPARAM>(g_hMenuScore), 0);
    DrawMenuBar(frame);

    // Asked from the input thread while the menu is open: the menu loop
    // serves sent messages, and item places are known on its thread only.
    ProbeAnswer::frame = frame;
    HWND probe = MakeMenuProbe();
    ASSERT_NE(nullptr, probe);
    int undoDarkest = 256, fileDarkest = 256;
    // Smoothing may leave a stroke's core a little off its ink.
    const int kGrey = GreyLevel(GetSysColor(COLOR_GRAYTEXT));
    const int kPlain = GreyLevel(GetSysColor(COLOR_MENUTEXT));
    constexpr int kInkTolerance = 24;
    // The menu's face is near white.
    constexpr int kPainted = 200;
    UINT undoState = 0;

    std::string failure;
    std::atomic<bool> stored{false};
    std::thread user([&] {
        const auto fail = [&](const char* what) {
            failure = what;
            PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
        };
        Operator input(server_.name());
        if (!input.ok()) return fail("no display for the input");
        if (!WaitUntil([&] {
                const Window window = static_cast<Window>(t::X11WindowOf(frame));
                XWindowAttributes attributes{};
                return window && XGetWindowAttributes(probe_, window, &attributes) &&
                       attributes.map_state == IsViewable;
            }))
            return fail("the frame shows");
        // Keys go where the pointer is: no window manager gives the focus.
        input.MoveTo(CentreOnScreen(g_hwndMdiClient ? g_hwndMdiClient : frame));
        input.Chord({XK_Control_L, XK_comma});
        HWND dialog = nullptr;
        if (!WaitUntil([&] {
                return (dialog = FindShownOwnedWindow(frame, u"Orlevant Melvanta preferences")) !=
                       nullptr;
            }))
            return fail("Ctrl+comma opens the preferences");
        HWND tab = GetDlgItem(dialog, 1107);
        RECT editing{};
        if (!SendMessageW(tab, TCM_GETITEMRECT, 1, reinterpret_cast<LPARAM>(&editing)))
            return fail("the dialog has a second tab");
        POINT at{(editing.left + editing.right) / 2, (editing.top + editing.bottom) / 2};
        ClientToScreen(tab, &at);
        input.Click(at);
        if (!WaitUntil([&] { return g_iconDialogs[1] && IsWindowVisible(g_iconDialogs[1]); }))
            return fail("the tab shows the Editing page");
        HWND smooth = GetDlgItem(g_iconDialogs[1], 1210);
        if (SendMessageW(smooth, BM_GETCHECK, 0, 0) != BST_CHECKED)
            return fail("the page shows the setting checked");
        input.Click(CentreOnScreen(smooth));
        if (!WaitUntil([&] { return SendMessageW(smooth, BM_GETCHECK, 0, 0) == BST_UNCHECKED; }))
            return fail("the click clears the box");
        input.Click(CentreOnScreen(GetDlgItem(dialog, 1002)));
        if (!WaitUntil([&] { return !IsWindow(dialog); })) return fail("OK closes the dialog");
        stored = StoredValue(registryFile, "MV Draw smooth lines") == "\"False\"";

        // The keys go to the frame once it is active again.
        if (!WaitUntil([&] { return GetForegroundWindow() == frame; }))
            return fail("the frame is active again");
        input.MoveTo(CentreOnScreen(g_hwndScoreView));
        input.Chord({XK_Alt_L, XK_e});
        Display* looker = XOpenDisplay(server_.name().c_str());
        const bool drawn =
            looker && WaitUntil([&] {
                ProbeAnswer answer;
                if (!SendMessageW(probe, kProbeMessage, 0, reinterpret_cast<LPARAM>(&answer)))
                    return false;
                undoState = answer.undoState;
                const Levels undo = LevelsIn(looker, answer.undo);
                undoDarkest = undo.darkest;
                fileDarkest = LevelsIn(looker, answer.enabled).darkest;
                // The pop-up painted (a window not yet painted is black) with text.
                return undo.brightest >= kPainted && undo.darkest < kPainted;
            });
        if (looker) XCloseDisplay(looker);
        input.Chord({XK_Escape});
        input.Chord({XK_Escape});
        if (!drawn) return fail("Alt+E shows the Edit menu");
        PostThreadMessageW(mainThread, WM_QUIT, 0, 0);
    });
    RunMessageLoop();
    user.join();
    DestroyWindow(probe);
    EXPECT_EQ("", failure);
    EXPECT_TRUE(stored) << "stored: " << StoredValue(registryFile, "MV Draw smooth lines");
    EXPECT_EQ(0, g_drawSmoothLines);
    EXPECT_TRUE(undoState & MF_GRAYED) << "Undo is greyed in the menu";
    // Undo's darkest ink is the grey text colour, nothing darker; the bar's
    // File item shows the plain text colour on the same screen.
    EXPECT_NEAR(kGrey, undoDarkest, kInkTolerance) << "Undo is drawn grey on the screen";
    EXPECT_NEAR(kPlain, fileDarkest, kInkTolerance) << "the bar's File is drawn plain";
    ShutDown();
}

}  // namespace
