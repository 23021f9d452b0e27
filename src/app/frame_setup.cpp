/*
 * Builds the frame window with its classes, menus and images, shows the splash window, and takes
 * the frame side down again. InitInstance fixes the order: window classes first, then the menus,
 * which are trimmed and given their symbol pop-ups before the frame is created with one of them,
 * and last the placement, the full-monitor pop-ups and the check marks. The results live in global
 * handles, one of which the frame's window procedure already reads while the frame is being
 * created. SplashThreadProc runs a window and message loop of its own. ReleaseFrameResources
 * destroys the windows before the menus and images.
 */
#include "app/frame_setup.h"

#include "app/globals.h"
#include "app/program_entry.h"
#include "app/resources/menus.h"
#include "app/resources/dialogs.h"
#include "app/resources/string_ids.h"
#include "app/resources/strings.h"
#include "app/resources/version.h"
#include "app/shell_settings.h"
#include "app/toolbars.h"
#include "app/document_windows.h"
#include "app/symbol_menus.h"
#include "devices/shell_services.h"
#include "trackview/waveview_window.h"
#include "unicode/utils/filename.h"
#include "unicode/utils/message.h"
#include "unicode/utils/uni_user.h"

UINT g_wheelMessage = 0;
HMENU g_hMenuNoDocument = nullptr;
HMENU g_hMenuTracks = nullptr;
HMENU g_hMenuBarlineSymbols = nullptr;
HMENU g_hMenuSymbols = nullptr;
HMENU g_hMenuRecordDropDown = nullptr;
HMENU g_hMenuNewTrackDropDown = nullptr;
HMENU g_hMenuTrackNotes = nullptr;
HMENU g_hMenuTrackProject = nullptr;
HMENU g_hMenuScoreWindow = nullptr;
HMENU g_hMenuTrackWindow = nullptr;
HACCEL g_hAccel = nullptr;
HIMAGELIST g_toolbarImages[4] = {};
HBITMAP g_hPanesBitmap = nullptr;
HWND g_hwndPerformanceView = nullptr;
HWND g_hwndInkPopup = nullptr;
HBITMAP g_hSplashBitmap = nullptr;
HWND g_hwndSplash = nullptr;

namespace {

// Positions in the menu bars.
constexpr int kFilePopup = 0;
// These count from zero along the bar as the menu resources lay it out, so they must change
// together with those resources. They hold while no MDI child is maximised; CheckScoreOptions
// corrects for that case.
constexpr int kScoreViewPopup = 2;
constexpr int kScoreCreatePopup = 4;
constexpr int kScoreWindowPopup = 6;
constexpr int kTrackNotesPopup = 3;
constexpr int kTrackProjectPopup = 4;
constexpr int kTrackWindowPopup = 6;

// One window class in table form. An icon id of 0 means no icon, and arrow false leaves the class
// without a cursor, so its window procedure has to set the pointer shape itself.
struct ClassRow {
    const WCHAR* name;
    WNDPROC procedure;
    UINT style;
    int extraBytes;
    UINT icon;
    UINT smallIcon;
    bool arrow;
};

// Turns a row into a WNDCLASSEXW. The structure starts zeroed, so whatever the row leaves out
// stays null. A null background means the system does not erase the window, and the painting has
// to cover the whole client area.
void RegisterClassRow(HINSTANCE instance, const ClassRow& row, HBRUSH background) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.style = row.style;
    windowClass.lpfnWndProc = row.procedure;
    windowClass.cbWndExtra = row.extraBytes;
    windowClass.hInstance = instance;
    if (row.icon) windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(row.icon));
    if (row.smallIcon)
        windowClass.hIconSm = static_cast<HICON>(
            LoadImageW(instance, MAKEINTRESOURCEW(row.smallIcon), IMAGE_ICON, 0, 0, 0));
    if (row.arrow) windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = row.name;
    UniRegisterClassEx(&windowClass);
}

void RegisterClasses(HINSTANCE instance) {
    // The frame is registered apart from the table because it is the one class here with a
    // background brush. Windows expects a system colour index plus one in place of a real brush,
    // so that colour index 0 is not taken for null.
    RegisterClassRow(instance, {u"MELVANTA_APP", FrameWndProc, 0, 0, 481, 184, true},
                     reinterpret_cast<HBRUSH>(static_cast<INT_PTR>(COLOR_APPWORKSPACE + 1)));
    // Every program that registers this same string gets the same message number, which is only
    // known at run time and so cannot be a case label.
    g_wheelMessage = RegisterWindowMessageW(u"MSWHEEL_ROLLMSG");
    // Several rows share a procedure: the names ending in M carry icons, and their partners add
    // CS_DBLCLKS, without which Windows sends no double-click messages. The names must match the
    // strings passed at window creation, such as "Output" and "Inkvale" in CreateMonitorPopups and
    // "OwnToolbar" in CreateFrameToolbar.
    const ClassRow rows[] = {
        {u"OutputM", ScoreOutputWndProc, 0, 4, 190, 175, false},
        {u"Output", ScoreOutputWndProc, CS_DBLCLKS, 4, 0, 0, false},
        {u"OutImage", OutImageWndProc, CS_DBLCLKS, 4, 0, 0, false},
        {u"Basic", BasicWndProc, 0, 4, 0, 0, true},
        {u"Detail", DetailWndProc, CS_SAVEBITS, 4, 0, 0, true},
        {u"RhythmError", RhythmErrorWndProc, CS_SAVEBITS, 4, 0, 0, true},
        {u"ScannedM", ScannedPageWndProc, 0, 4, 191, 191, false},
        {u"Scanned", ScannedPageWndProc, CS_DBLCLKS, 4, 0, 0, false},
        {u"InkvaleM", HandwritingWndProc, 0, 4, 11910, 11910, false},
        {u"Inkvale", HandwritingWndProc, CS_DBLCLKS, 4, 0, 0, false},
        {u"OwnToolbar", ToolbarWndProc, 0, 4, 0, 0, true},
        {u"ZevArizov", ToolbarWndProc, 0, 4, 0, 0, true},
        {u"MyStatic", StaticWndProc, 0, 4, 0, 0, true},
        {u"MVMeter", LevelMeterWndProc, CS_SAVEBITS, 4, 0, 0, true},
    };
    for (const ClassRow& row : rows) RegisterClassRow(instance, row, nullptr);
}

// Deletes the entry only if it really opens a sub-menu, so a plain command that happens to stand
// at that position is left alone. DeleteMenu also destroys the sub-menu's handle.
void RemoveSendTo(HMENU bar, int position) {
    HMENU file = GetSubMenu(bar, kFilePopup);
    if (file && GetSubMenu(file, position)) DeleteMenu(file, position, MF_BYPOSITION);
}

// Takes out entries that cannot work in this session: item 461 without layered panes, and the
// commands 42068 and 42069 when their program is not found. With neither program present the
// pop-up in the File menu goes as well; it stands at position 5 in two of the bars and at 6 in the
// score bar.
void TrimMenus() {
    HMENU scoreWindow = g_hMenuScore ? GetSubMenu(g_hMenuScore, kScoreWindowPopup) : nullptr;
    if (!g_layeredPanes && scoreWindow) {
        const int count = GetMenuItemCount(scoreWindow);
        for (int i = 0; i < count; ++i)
            if (GetMenuItemID(scoreWindow, i) == 461) {
                // The item goes before its separator, so the lower index stays valid: with the
                // item at 4 and a separator at 3, deleting 4 does not move 3. The loop must end
                // here, because count no longer matches the menu.
                DeleteMenu(scoreWindow, i, MF_BYPOSITION);
                if (i > 0 && (GetMenuState(scoreWindow, i - 1, MF_BYPOSITION) & MF_SEPARATOR))
                    DeleteMenu(scoreWindow, i - 1, MF_BYPOSITION);
                break;
            }
    }
    const bool notation = FindNotationProgram() != 0;
    const bool tablature = FindTablatureProgram() != 0;
    for (HMENU bar : {g_hMenuNoDocument, g_hMenuScore, g_hMenuTracks}) {
        if (!bar) continue;
        if (!notation) DeleteMenu(bar, 42068, MF_BYCOMMAND);
        if (!tablature) DeleteMenu(bar, 42069, MF_BYCOMMAND);
    }
    if (!notation && !tablature) {
        if (g_hMenuNoDocument) RemoveSendTo(g_hMenuNoDocument, 5);
        if (g_hMenuTracks) RemoveSendTo(g_hMenuTracks, 5);
        if (g_hMenuScore) RemoveSendTo(g_hMenuScore, 6);
    }
}

// Builds a pop-up of owner-drawn items with consecutive ids. Each index in breaks starts a new
// column with a dividing bar: 9 items with breaks 2 and 7 give columns of items 0 to 1, 2 to 6 and
// 7 to 8. The frame receives the measure and draw messages for them.
HMENU SymbolPopup(UINT firstId, int count, std::initializer_list<int> breaks) {
    HMENU popup = CreatePopupMenu();
    for (int i = 0; i < count; ++i) {
        UINT flags = MF_OWNERDRAW;
        for (int column : breaks)
            if (column == i) flags |= MF_MENUBARBREAK;
        // The item data is the item's index.
        AppendMenuW(popup, flags, firstId + i, reinterpret_cast<LPCWSTR>(static_cast<INT_PTR>(i)));
    }
    return popup;
}

// Hangs the two symbol pop-ups on entries 1 and 7 of the score menu's Create pop-up. From then on
// that menu owns them, which is why ReleaseFrameResources only clears their handles.
void AttachSymbolPopups() {
    g_hMenuBarlineSymbols = SymbolPopup(52000, 7, {4});
    g_hMenuSymbols = SymbolPopup(54000, 9, {2, 7});
    HMENU create = g_hMenuScore ? GetSubMenu(g_hMenuScore, kScoreCreatePopup) : nullptr;
    if (!create) return;
    const std::pair<int, HMENU> items[] = {{1, g_hMenuBarlineSymbols}, {7, g_hMenuSymbols}};
    for (const auto& [position, popup] : items) {
        WCHAR text[256] = {};
        // ModifyMenuW replaces the whole entry, caption included, so the caption is read first and
        // handed back.
        GetMenuStringW(create, position, text, 256, MF_BYPOSITION);
        ModifyMenuW(create, position, MF_BYPOSITION | MF_POPUP, reinterpret_cast<UINT_PTR>(popup),
                    text);
    }
}

// Borrows the captions from the no-document menu, so that menu must be loaded before this is
// called; without it the items get empty captions. The pop-up belongs to no other menu and has to
// be destroyed by itself.
HMENU DropDown(std::initializer_list<UINT> commands) {
    HMENU popup = CreatePopupMenu();
    for (UINT command : commands) {
        WCHAR text[256] = {};
        if (g_hMenuNoDocument) GetMenuStringW(g_hMenuNoDocument, command, text, 256, MF_BYCOMMAND);
        AppendMenuW(popup, MF_STRING, command, text);
    }
    return popup;
}

void LoadImages(HINSTANCE instance) {
    const struct {
        UINT id;
        int width;
    } strips[4] = {{200, 18}, {201, 18}, {264, 23}, {265, 25}};
    for (int i = 0; i < 4; ++i)
        g_toolbarImages[i] =
            UniImageListLoadImage(instance, MAKEINTRESOURCEW(strips[i].id), strips[i].width, 0,
                                  RGB(192, 192, 192), IMAGE_BITMAP, LR_CREATEDIBSECTION);
    g_hPanesBitmap = static_cast<HBITMAP>(
        LoadImageW(instance, MAKEINTRESOURCEW(640), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    LoadToolbarImages(instance);
    g_hBarlineImages = UniImageListLoadImage(instance, MAKEINTRESOURCEW(kBarlineBitmap), 25, 0,
                                             CLR_NONE, IMAGE_BITMAP, LR_CREATEDIBSECTION);
}

// Works on a copy of the saved placement, where a length of 0 means that none was saved. A saved
// state other than normal or maximised, such as minimised, becomes maximised, so the program does
// not start as a taskbar button. Outside application mode the frame is hidden whatever was saved,
// but its saved rectangle is still applied.
void PlaceFrame() {
    WINDOWPLACEMENT placement = g_mainWindowPlacement;
    if (placement.length != 0) {
        placement.length = sizeof(WINDOWPLACEMENT);
        if (placement.showCmd != SW_SHOWNORMAL && placement.showCmd != SW_SHOWMAXIMIZED)
            placement.showCmd = SW_SHOWMAXIMIZED;
    } else {
        placement.length = sizeof(WINDOWPLACEMENT);
        GetWindowPlacement(g_hwndFrame, &placement);
        placement.showCmd = SW_SHOWMAXIMIZED;
    }
    if (!g_applicationMode) {
        placement.showCmd = SW_HIDE;
        HideFrameToTray();
    }
    SetWindowPlacement(g_hwndFrame, &placement);
}

// Must follow PlaceFrame, since the monitor is chosen by where the frame now stands. The full
// monitor rectangle is used, not the work area, so the taskbar is covered too. A monitor left of
// the primary one has negative coordinates: left -1920 and right 0 give x = -1920 and width 1920.
// Without WS_VISIBLE both windows start hidden.
void CreateMonitorPopups(HINSTANCE instance) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    HMONITOR monitor = MonitorFromWindow(g_hwndFrame, MONITOR_DEFAULTTONEAREST);
    int x = CW_USEDEFAULT, y = CW_USEDEFAULT, width = CW_USEDEFAULT, height = CW_USEDEFAULT;
    if (monitor && GetMonitorInfoW(monitor, &info)) {
        x = info.rcMonitor.left;
        y = info.rcMonitor.top;
        width = info.rcMonitor.right - info.rcMonitor.left;
        height = info.rcMonitor.bottom - info.rcMonitor.top;
    }
    g_hwndPerformanceView = UniCreateWindow(u"Output", u"", WS_POPUP, x, y, width, height,
                                            g_hwndFrame, nullptr, instance);
    g_hwndInkPopup = UniCreateWindow(u"Inkvale", u"", WS_POPUP, x, y, width, height, g_hwndFrame,
                                     nullptr, instance);
}

void CheckScoreOptions() {
    if (!g_hMenuScore) return;
    int shift = 0;
    if (g_hwndMdiClient && IsRealHandle(g_hwndScoreFrame)) {
        BOOL maximised = FALSE;
        const HWND active = reinterpret_cast<HWND>(SendMessageW(
            g_hwndMdiClient, WM_MDIGETACTIVE, 0, reinterpret_cast<LPARAM>(&maximised)));
        // A maximised MDI child puts its system menu at the front of the frame's menu bar, which
        // moves each pop-up one place on: View is then found at 3 instead of 2.
        if (active == g_hwndScoreFrame && maximised) shift = 1;
    }
    auto check = [](HMENU menu, UINT command, bool on) {
        if (menu) CheckMenuItem(menu, command, MF_BYCOMMAND | (on ? MF_CHECKED : MF_UNCHECKED));
    };
    HMENU view = GetSubMenu(g_hMenuScore, kScoreViewPopup + shift);
    check(view, 42010, g_viewPalette);
    check(view, 40083, g_showBadTiming);
    check(view, 40082, g_showVoiceNumbers);
    check(view, 42018, g_showAttachment);
    check(view, 42061, g_shadeUnhighlighted);
    if (g_layeredPanes)
        check(GetSubMenu(g_hMenuScore, kScoreWindowPopup + shift), 461, g_translucentWindows);
}

}  // namespace

void RegisterProgramResources() {
    RegisterStringTable();
    RegisterDialogTemplates();
    RegisterProgramVersion();
    RegisterMenusAndKeys();
    RegisterImages();
}

// The menus come before the frame because WM_CREATE arrives inside UniCreateWindow, and OnCreate
// there hands g_hMenuTrackWindow to the MDI client. If the frame cannot be made the function
// returns early with g_hwndFrame null, and the menus and images already loaded wait for
// ReleaseFrameResources.
void InitInstance(HINSTANCE instance) {
    RegisterClasses(instance);
    g_hMenuNoDocument = LoadMenuW(instance, MAKEINTRESOURCEW(kMenuNoDocument));
    g_hMenuScore = LoadMenuW(instance, MAKEINTRESOURCEW(kMenuScore));
    g_hMenuTracks = LoadMenuW(instance, MAKEINTRESOURCEW(kMenuTracks));
    TrimMenus();
    AttachSymbolPopups();
    if (g_hMenuTracks) {
        g_hMenuTrackNotes = GetSubMenu(g_hMenuTracks, kTrackNotesPopup);
        g_hMenuTrackProject = GetSubMenu(g_hMenuTracks, kTrackProjectPopup);
        g_hMenuTrackWindow = GetSubMenu(g_hMenuTracks, kTrackWindowPopup);
    }
    if (g_hMenuScore) g_hMenuScoreWindow = GetSubMenu(g_hMenuScore, kScoreWindowPopup);
    g_hMenuRecordDropDown = DropDown({42119, 42120});
    g_hMenuNewTrackDropDown = DropDown({42246, 42247});
    g_hAccel = LoadAcceleratorsW(instance, MAKEINTRESOURCEW(kAcceleratorTable));
    LoadImages(instance);

    WCHAR title[256];
    LoadLibraryText(IDS_PRODUCT_TITLE, title, 256);
    g_hwndFrame = UniCreateWindow(u"MELVANTA_APP", title, WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                                  CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                                  nullptr, g_hMenuNoDocument, instance);
    if (!g_hwndFrame) return;
    PlaceFrame();
    // OnCreate normally has set the client by now; this is a fallback that takes the frame's first
    // child window.
    if (!g_hwndMdiClient) g_hwndMdiClient = GetWindow(g_hwndFrame, GW_CHILD);
    CreateMonitorPopups(instance);
    g_hwndPreferences = nullptr;
    g_hwndScoreToolbar = nullptr;
    g_hwndKeypad = nullptr;
    g_hwndWaveToolbar = nullptr;
    g_hwndDetail = nullptr;
    g_hwndNavigator = nullptr;
    g_hwndMeter = nullptr;
    CheckScoreOptions();
}

// Creates, serves and destroys the window on one thread, as Windows delivers a window's messages
// to the thread that created it and lets only that thread destroy it.
void SplashThreadProc(void* instance) {
    HINSTANCE module = static_cast<HINSTANCE>(instance);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof(windowClass);
    windowClass.lpfnWndProc = SplashWndProc;
    windowClass.cbWndExtra = 4;
    windowClass.hInstance = module;
    windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    windowClass.lpszClassName = u"Loader";
    UniRegisterClassEx(&windowClass);
    // Loaded before the window exists, because a window created visible can be asked to paint at
    // once. For the same reason the bitmap is deleted only after the window has gone.
    g_hSplashBitmap = static_cast<HBITMAP>(
        LoadImageW(module, MAKEINTRESOURCEW(497), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    WCHAR caption[256];
    LoadLibraryText(IDS_SPLASH_CAPTION, caption, 256);
    // Centres the window on the primary monitor: on a 1920 by 1080 screen x is 722 and y is 347.
    const int x = (GetSystemMetrics(SM_CXSCREEN) - 475) / 2;
    const int y = (GetSystemMetrics(SM_CYSCREEN) - 386) / 2;
    g_hwndSplash = UniCreateWindowEx(0, u"Loader", caption, WS_POPUP | WS_VISIBLE | WS_BORDER, x, y,
                                   475, 386, nullptr, nullptr, module, nullptr);
    auto centiseconds = [] { return static_cast<int32_t>((Clock() / 10) & 0x7FFFFFFF); };
    // Time is counted in hundredths of a second and turned back into milliseconds for the wait:
    // with 20 units left the timeout is 200.
    const int32_t deadline = centiseconds() + 350;
    // Sleeps until a message comes or the time is up instead of spinning.
    for (int32_t now = centiseconds(); now < deadline; now = centiseconds()) {
        MsgWaitForMultipleObjects(0, nullptr, FALSE, static_cast<DWORD>((deadline - now) * 10),
                                  QS_ALLINPUT);
        MSG message;
        // The queue is emptied completely, since the wait above wakes only for input that has
        // arrived since the queue was last looked at.
        while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }
    if (g_hwndSplash) DestroyWindow(g_hwndSplash);
    g_hwndSplash = nullptr;
    if (g_hSplashBitmap) DeleteObject(g_hSplashBitmap);
    g_hSplashBitmap = nullptr;
}

// Safe to call after a partial InitInstance or a second time, as each handle is tested and then
// cleared. The frame may already be gone through a normal close, hence the IsWindow test, and
// IsMenu skips the bar that went with it.
void ReleaseFrameResources() {
    for (HWND* window : {&g_hwndPerformanceView, &g_hwndInkPopup, &g_hwndFrame}) {
        if (*window && IsWindow(*window)) DestroyWindow(*window);
        *window = nullptr;
    }
    g_hwndMdiClient = nullptr;
    // A menu bar goes with its window; each pop-up owned by another menu goes
    // with that menu.
    for (HMENU* menu : {&g_hMenuNoDocument, &g_hMenuScore, &g_hMenuTracks, &g_hMenuRecordDropDown,
                        &g_hMenuNewTrackDropDown}) {
        if (*menu && IsMenu(*menu)) DestroyMenu(*menu);
        *menu = nullptr;
    }
    for (HMENU* menu : {&g_hMenuBarlineSymbols, &g_hMenuSymbols, &g_hMenuTrackNotes,
                        &g_hMenuTrackProject, &g_hMenuScoreWindow, &g_hMenuTrackWindow})
        *menu = nullptr;
    if (g_hAccel) DestroyAcceleratorTable(g_hAccel);
    g_hAccel = nullptr;
    for (HIMAGELIST& list : g_toolbarImages) {
        if (list) ImageList_Destroy(list);
        list = nullptr;
    }
    if (g_hBarlineImages) ImageList_Destroy(g_hBarlineImages);
    g_hBarlineImages = nullptr;
    if (g_hPanesBitmap) DeleteObject(g_hPanesBitmap);
    g_hPanesBitmap = nullptr;
    ReleaseToolbarImages();
}
