// The frame window's procedure: creation with the MDI client and the toolbar
// strip, layout, the close sequence, palette, MCI notifications, menu help
// and the notification-area callback.  Commands are in frame_commands.cpp.
#include "app/frame_window.h"

#include <algorithm>

#include "app/file_commands.h"
#include "app/frame_setup.h"
#include "app/globals.h"
#include "app/menu_state.h"
#include "app/preferences.h"
#include "app/program_entry.h"
#include "app/shell_dialogs.h"
#include "app/shell_settings.h"
#include "app/symbol_menus.h"
#include "app/toolbars.h"
#include "app/track_save.h"
#include "app/view_routing.h"
#include "devices/audio_state.h"
#include "devices/input_assistant.h"
#include "devices/playback.h"
#include "devices/recording.h"
#include "devices/score_playback.h"
#include "devices/systray.h"
#include "render/drawing/fonts.h"
#include "score/score_session.h"
#include "trackview/trackview_state.h"
#include "unicode/utils/drag.h"
#include "unicode/utils/message.h"
#include "unicode/utils/toolpane.h"
#include "unicode/utils/uni_user.h"
#include "unicode/utils/winstate.h"

HWND g_hwndFrameTooltip = nullptr;
uint8_t g_trackDialogOpen = 0;
int32_t g_scoreMidiOption = 0;
int32_t g_defaultSwingStyle = 0;

namespace {

// The strip takes the top of the client area and the MDI client the rest, so OnCreate and OnSize
// must both use this height.
constexpr int kFrameToolbarHeight = 24;

// Menu help: field 2 of the status texts is saved while a menu is open.
struct MenuHelpState {
    // True from the first highlighted item until the menu closes. It keeps OnMenuSelect from
    // saving a help text over the real status text.
    bool saved = false;
    WCHAR text[256] = {};
} g_menuHelp;

HINSTANCE FrameInstance(HWND frame) {
    return reinterpret_cast<HINSTANCE>(GetWindowLongPtrW(frame, GWLP_HINSTANCE));
}

// Makes the strip, then its tooltip window, then the buttons from left to right. If the strip
// cannot be created, the button array and its count stay untouched; if only the tooltip fails, the
// buttons are still added.
void CreateFrameToolbar(HWND frame, int width) {
    g_hwndFrameToolbar = UniCreateWindowEx(
        0, u"OwnToolbar", u"", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, width,
        kFrameToolbarHeight, frame, reinterpret_cast<HMENU>(static_cast<INT_PTR>(1)),
        FrameInstance(frame), nullptr);
    if (!g_hwndFrameToolbar) return;
    g_hwndFrameTooltip =
        UniCreateWindowEx(0, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_NOPREFIX | TTS_ALWAYSTIP,
                        CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                        g_hwndFrameToolbar, nullptr, FrameInstance(frame), nullptr);
    if (g_hwndFrameTooltip) {
        SetWindowPos(g_hwndFrameTooltip, HWND_TOPMOST, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        SendMessageW(g_hwndFrameTooltip, TTM_ACTIVATE, TRUE, 0);
        SetToolbarTooltip(g_hwndFrameToolbar, g_hwndFrameTooltip);
    }
    ToolbarButton* buttons = g_frameToolbarButtons;
    int* count = &g_frameToolbarCount;
    *count = 0;
    AddToolbarButton(buttons, count, 0, 27, 0x00, 1, 1);
    AddToolbarSpacer(buttons, count, 2, 0, nullptr);
    AddToolbarButton(buttons, count, 2, 26, 0x1000, 1, 2);
    // Wide enough for the longer labels the record button takes while it runs.
    const int extra = std::max(LabelWidth(217), LabelWidth(218)) - LabelWidth(194);
    // This widens the button added last, so it has to stay right behind the call that added it. If
    // the running labels measure 70 and 82 and the idle one 60, the button grows by 22; shorter
    // labels never shrink it.
    if (extra > 0) buttons[*count - 1].width += extra;
    AddToolbarButton(buttons, count, 0, 8, 0x1001, 2, 2);
    AddToolbarButton(buttons, count, 2, 26, 0x1002, 1, 2);
    AddToolbarButton(buttons, count, 0, 8, 0x1003, 2, 2);
    AddToolbarSpacer(buttons, count, 2, 0, nullptr);
    AddToolbarButton(buttons, count, 2, 22, 0x05, 1, 1);
    AddToolbarButton(buttons, count, 2, 22, 0x06, 1, 1);
    AddToolbarSpacer(buttons, count, 2, 0, nullptr);
    AddToolbarButton(buttons, count, 2, 22, 0x07, 1, 1);
    // The tooltip tools of the widened button follow its new width.
    if (g_hwndFrameTooltip)
        for (int i = 0; i < *count; ++i) {
            // The tooltip finds a tool by its window and id, then takes the new rectangle. Right
            // and bottom are sums: x 30 and width 48 give a right edge of 78.
            TOOLINFOW tool{};
            tool.cbSize = sizeof tool;
            tool.hwnd = g_hwndFrameToolbar;
            tool.uId = buttons[i].helpId;
            tool.rect = RECT{buttons[i].x, buttons[i].y, buttons[i].x + buttons[i].width,
                             buttons[i].y + buttons[i].height};
            SendMessageW(g_hwndFrameTooltip, TTM_NEWTOOLRECTW, 0, reinterpret_cast<LPARAM>(&tool));
        }
}

// Runs while UniCreateWindow is still busy, so g_hwndFrame is not yet set and the frame has to
// come in as a parameter.
LRESULT OnCreate(HWND frame) {
    RECT client{};
    GetClientRect(frame, &client);
    CLIENTCREATESTRUCT mdi{};
    mdi.hWindowMenu = g_hMenuTrackWindow;
    // MDI children are numbered upwards from here, the third getting 50002, and the window list in
    // the menu uses the same numbers. The range must stay clear of the menu commands and of the
    // symbol items from 52000 on.
    mdi.idFirstChild = 50000;
    g_hwndMdiClient = UniCreateWindowEx(
        WS_EX_STATICEDGE, u"MDICLIENT", nullptr,
        WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_VSCROLL | WS_HSCROLL | MDIS_ALLCHILDSTYLES, 0,
        kFrameToolbarHeight, client.right, std::max<LONG>(0, client.bottom - kFrameToolbarHeight),
        frame, reinterpret_cast<HMENU>(static_cast<INT_PTR>(1)), FrameInstance(frame), &mdi);
    CreateFrameToolbar(frame, client.right);
    View_UpdateMetrics();
    // These windows do not exist yet, but their handles are not null either, so a null test proves
    // nothing. Code such as FrameClose and CheckScoreOptions asks IsRealHandle before it uses one.
    g_hwndScoreFrame = g_hwndScoreView = PseudoHandle(1);
    g_hwndScannedFrame = g_hwndScannedView = PseudoHandle(2);
    g_hwndInkFrame = g_hwndInkView = PseudoHandle(4);
    g_hwndWaveFrame = g_hwndWaveview = PseudoHandle(3);
    return 0;
}

// Gives the client all but the toolbar strip: 800 by 600 leaves 800 by 576. A frame lower than the
// strip would give a negative height, which is raised to 0. The floating panes are placed last,
// when the client has its new size.
void OnSize(int width, int height) {
    View_UpdateMetrics();
    if (g_hwndMdiClient)
        MoveWindow(g_hwndMdiClient, 0, kFrameToolbarHeight, width,
                   std::max(0, height - kFrameToolbarHeight), TRUE);
    if (g_hwndFrameToolbar)
        SetWindowPos(g_hwndFrameToolbar, nullptr, 0, 0, width, kFrameToolbarHeight,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    PlaceFloatingPanes();
}

// Realizes the program's palette and returns how many entries were remapped. The frame is
// repainted only if that number is neither 0 nor an error. The old palette goes back into the
// device context before the context is released.
LRESULT OnPalette(HWND frame) {
    if (!g_hPalette) return 0;
    HDC dc = GetDC(frame);
    if (!dc) return 0;
    HPALETTE old = SelectPalette(dc, g_hPalette, FALSE);
    const UINT changed = RealizePalette(dc);
    if (old) SelectPalette(dc, old, FALSE);
    ReleaseDC(frame, dc);
    if (changed && changed != GDI_ERROR) InvalidateRect(frame, nullptr, TRUE);
    return changed == GDI_ERROR ? 0 : changed;
}

// A device of -1 stands for MIDI playback, and g_midiPlaybackKind picks which player to stop.
// Otherwise the id must equal the open device, and a negative g_mciDevice matches nothing. Returns
// 0 when the notification was dealt with and 1 when it belongs to no known device.
LRESULT OnMciNotify(LPARAM device) {
    if (static_cast<LONG>(device) == -1) {
        if (g_midiPlaybackKind == 1)
            StopScorePlayback();
        else if (g_midiPlaybackKind == 3)
            StopMidiPlayback();
        return 0;
    }
    if (g_mciDevice > -1 && static_cast<int32_t>(device) == g_mciDevice) {
        StopAudioPlayback(TRUE);
        StopMidiPlayback();
        return 0;
    }
    return 1;
}

void OnMenuSelect(WPARAM wParam, LPARAM lParam) {
    const UINT flags = HIWORD(wParam);
    // Windows reports a closed menu with all flag bits set and no menu handle.
    if (flags == 0xFFFF && lParam == 0) {
        // The menu closed.
        if (g_menuHelp.saved) {
            std::copy(std::begin(g_menuHelp.text), std::end(g_menuHelp.text), g_statusText);
            g_menuHelp.saved = false;
        }
        return;
    }
    if (!g_menuHelp.saved) {
        // The whole arrays are copied in both directions, so the status field and the two buffers
        // must keep the same length.
        std::copy(std::begin(g_statusText), std::end(g_statusText), g_menuHelp.text);
        g_menuHelp.saved = true;
    }
    WCHAR help[256] = {};
    // For an entry that opens a pop-up the low word is a position, not a command id, and would
    // fetch an unrelated text. Such entries and separators blank the field instead.
    if (!(flags & (MF_POPUP | MF_SEPARATOR))) LoadLibraryText(LOWORD(wParam), help, 256);
    std::copy(std::begin(help), std::end(help), g_statusText);
}

}  // namespace

// Asks everything that can stop the closing before it changes the frame, so a refusal leaves the
// program running as it was. Returning 0 refuses, and for WM_QUERYENDSESSION that also holds up
// the end of the session.
LRESULT FrameClose(HWND frame, UINT message, WPARAM wParam, LPARAM lParam) {
    if (g_isRecording || g_midiRecording) {
        ShowMessageId(10334);
        return 0;
    }
    if (g_isOpeningAudio) {
        ShowMessageId(10335);
        return 0;
    }
    // A WM_CLOSE with 0xFFFF in both parameters passes this test and really closes the frame, even
    // when the program is not running as the full application.
    if (message == WM_CLOSE && !g_fullApplication && !(wParam == 0xFFFF && lParam == 0xFFFF)) {
        // The hidden modes hide the frame instead of closing it.
        if (LeaveApplicationMode()) EnableMidiInputDevice();
        return 0;
    }
    if (!g_scoreIsSaved && !CloseScore(0, true, true)) return 0;
    if (g_applicationMode && !g_projectSaved) {
        WCHAR question[256];
        LoadLibraryText(10477, question, 256);
        const int answer =
            MessageBox_Show(question, IDS_CAPTION_WARNING, MB_YESNOCANCEL | MB_ICONQUESTION);
        if (answer == IDCANCEL) return 0;
        if (answer == IDYES) {
            if (IsRealHandle(g_hwndWaveFrame) && g_hwndMdiClient)
                SendMessageW(g_hwndMdiClient, WM_MDIACTIVATE,
                             reinterpret_cast<WPARAM>(g_hwndWaveFrame), 0);
            // Sent rather than posted, so the command has finished and g_projectSaved is up to
            // date when it is tested next. The wave window is activated first so that the command
            // finds it as the active child.
            SendMessageW(frame, WM_COMMAND, 42002, 0);
            // A save that failed keeps the program open: closing now would
            // lose the project the user just asked to keep.
            if (!g_projectSaved) return 0;
        }
        // Also reached after the answer No, so that a second close request does not ask again.
        g_projectSaved = 1;
    }
    // The length must be filled in before GetWindowPlacement will accept the structure; 44 is the
    // size of WINDOWPLACEMENT. PlaceFrame later reads a non-zero length as a saved placement.
    g_mainWindowPlacement.length = 44;
    GetWindowPlacement(frame, &g_mainWindowPlacement);
    DragAcceptFiles(frame, FALSE);
    // The session may still be kept alive by another program, so the frame and its client stay
    // intact here.
    if (message == WM_QUERYENDSESSION) {
        return 1;
    }
    // The global is cleared before the frame goes, so the default frame
    // procedure gets the client kept here rather than UniDefFrameProc's.
    HWND client = g_hwndMdiClient;
    g_hwndMdiClient = nullptr;
    // For WM_CLOSE the default handling destroys the frame, which brings WM_DESTROY and with it
    // the quit message.
    return DefFrameProcW(frame, client, message, wParam, lParam);
}

// Cases that break go on to UniDefFrameProc, which the MDI frame needs for its menu, focus and
// child window handling; cases that return keep the message from it.
LRESULT CALLBACK FrameWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_CREATE:
            return OnCreate(window);
        case WM_DESTROY:
            PostQuitMessage(0);
            return 0;
        case WM_MOVE:
            if (window == g_hwndFrame) PlaceFloatingPanes();
            break;
        case WM_SIZE:
            // The first sizes arrive before g_hwndFrame is set, so a null global counts as this
            // frame. Returning 0 matters: the default frame procedure would stretch the MDI client
            // over the whole client area and under the toolbar.
            if (window == g_hwndFrame || !g_hwndFrame) {
                OnSize(LOWORD(lParam), HIWORD(lParam));
                return 0;
            }
            break;
        case WM_CLOSE:
        case WM_QUERYENDSESSION:
            return FrameClose(window, message, wParam, lParam);
        case WM_DRAWITEM:
            if (DrawSymbolMenuItem(reinterpret_cast<const DRAWITEMSTRUCT*>(lParam))) return 1;
            break;
        case WM_MEASUREITEM:
            if (MeasureSymbolMenuItem(reinterpret_cast<MEASUREITEMSTRUCT*>(lParam))) return 1;
            break;
        case WM_DISPLAYCHANGE:
            SetCursor(g_arrowCursor ? g_arrowCursor : LoadCursorW(nullptr, IDC_ARROW));
            InitScoreGraphics();
            break;
        case WM_NCMOUSEMOVE:
            g_pointerWindow = window;
            Pointer_LeaveCurrent();
            break;
        case WM_MOUSEMOVE:
            g_pointerWindow = window;
            Pointer_Enter(window);
            break;
        case WM_COMMAND:
            return FrameCommand(window, wParam, lParam);
        case WM_INITMENUPOPUP:
            OnInitMenuPopup(reinterpret_cast<HMENU>(wParam));
            break;
        case WM_MENUSELECT:
            OnMenuSelect(wParam, lParam);
            break;
        case WM_DROPFILES:
            if (OnDropFiles(reinterpret_cast<HDROP>(wParam))) return 0;
            break;
        case WM_QUERYNEWPALETTE:
            return OnPalette(window);
        case WM_PALETTECHANGED:
            // The frame's own palette change is ignored, as answering it by realizing the palette
            // again could go on without end.
            if (reinterpret_cast<HWND>(wParam) != window) return OnPalette(window);
            break;
        case MM_MCINOTIFY:
            return OnMciNotify(lParam);
        case WM_APP + 10:
            return g_systemTray ? g_systemTray->HandleTrayMessage(wParam, lParam) : 0;
        case kPreferencesCallMessage:
            return RunPreferencesCall(lParam);
    }
    return UniDefFrameProc(window, message, wParam, lParam);
}
