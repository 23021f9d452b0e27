/*
 * Keeps one notification-area icon and answers its mouse messages. Create fills notifyData; later
 * calls change a field, set uFlags to say which fields count, and send the same structure again.
 * The flags hidden, removed and showPending record what the shell last accepted: they decide
 * whether a new tip goes out at once, whether a delete is needed and whether a new taskbar gets
 * the icon. Create has to run before the icon can change, since it sets enabled, instance and the
 * windows.
 */
#include "devices/systray.h"

#include <cstring>

#include "app/globals.h"
#include "app/program_entry.h"
#include "devices/audio_state.h"
#include "devices/input_assistant.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"
#include "unicode/utils/uni_shell.h"
#include "unicode/utils/uni_user.h"

CSystemTray* g_systemTray = nullptr;  // made and destroyed by the library start-up

namespace {

constexpr WCHAR kTrayClass[] = u"TrayIconClass";

// The library's start-up registers it; registering again gives the same id.
UINT TaskbarCreatedMessage() {
    // Zero means no id yet, so a failed registration is tried again at the next call.
    if (!g_taskbarCreatedMsg) g_taskbarCreatedMsg = RegisterWindowMessageW(u"TaskbarCreated");
    return g_taskbarCreatedMsg;
}

}  // namespace

void CSystemTray::Initialise() {
    if (!g_systemTray) g_systemTray = new CSystemTray;
}

void CSystemTray::Destroy() {
    // The pointer is cleared after the delete, so WindowProc still finds the object for messages
    // that DestroyWindow sends from the destructor.
    delete g_systemTray;
    g_systemTray = nullptr;
}

CSystemTray::CSystemTray() {
    Reset();
}

void CSystemTray::Reset() {
    std::memset(&notifyData, 0, sizeof notifyData);
    enabled = FALSE;
    // No icon exists yet, so a RemoveIcon before Create sends nothing to the shell.
    hidden = TRUE;
    removed = TRUE;
    showPending = FALSE;
    defaultItem = 0;
    defaultByPosition = TRUE;
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    // The platform test rules out the Windows 9x line; major version 5 is Windows 2000.
    balloonsSupported = GetVersionExW(&version) && version.dwPlatformId == VER_PLATFORM_WIN32_NT &&
                        version.dwMajorVersion >= 5;
}

CSystemTray::~CSystemTray() {
    // The icon goes first, because hiddenWindow may be the window it reports to.
    RemoveIcon();
    if (hiddenWindow && IsWindow(hiddenWindow)) DestroyWindow(hiddenWindow);
    hiddenWindow = nullptr;
}

BOOL CSystemTray::Create(HINSTANCE module, HWND parent, UINT callbackMessage, const WCHAR* tip,
                         UINT iconId, UINT id) {
    // A second set-up (a plug-in joining the interactive program) starts
    // from an empty area rather than failing to add the icon twice.
    RemoveIcon();
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof version;
    enabled = GetVersionExW(&version) && version.dwMajorVersion >= 4;
    instance = module;
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
    windowClass.lpfnWndProc = WindowProc;
    windowClass.hInstance = module;
    windowClass.lpszClassName = kTrayClass;
    // The result is not checked: on a second Create the class may exist already, and the window is
    // then made from it.
    UniRegisterClassEx(&windowClass);
    if (!hiddenWindow || !IsWindow(hiddenWindow))
        hiddenWindow =
            UniCreateWindowEx(0, kTrayClass, u"", WS_POPUP, CW_USEDEFAULT, CW_USEDEFAULT,
                            CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, module, nullptr);
    TaskbarCreatedMessage();
    std::memset(&notifyData, 0, sizeof notifyData);
    notifyData.cbSize = NOTIFYICONDATAW_SIZE;
    notifyData.hWnd = parent ? parent : hiddenWindow;
    notifyData.uID = id;
    notifyData.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    notifyData.uCallbackMessage = callbackMessage;
    notifyData.hIcon = LoadIconW(module, MAKEINTRESOURCEW(iconId));
    Text_Copy(notifyData.szTip, 128, tip ? tip : u"");
    targetWindow = notifyData.hWnd;
    // Later calls overwrite uFlags, so the full set is kept for WindowProc to add the icon again.
    savedFlags = notifyData.uFlags;
    const BOOL added = enabled && UniShellNotifyIcon(NIM_ADD, &notifyData);
    // After a failed add, hidden keeps tip changes off the shell, removed spares a pointless
    // delete, and showPending makes WindowProc try again when a taskbar is created.
    hidden = removed = showPending = !added;
    return added;
}

BOOL CSystemTray::SetIcon(UINT iconId) {
    HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(iconId));
    if (!enabled) return FALSE;
    notifyData.hIcon = icon;
    BOOL result = icon != nullptr;
    if (!hidden) {
        notifyData.uFlags = NIF_ICON;
        result = UniShellNotifyIcon(NIM_MODIFY, &notifyData);
    }
    if (icon) DestroyIcon(icon);
    return result;
}

BOOL CSystemTray::SetTooltip(const WCHAR* text) {
    if (!enabled) return FALSE;
    // The tip holds 127 characters and its terminator.
    Text_Copy(notifyData.szTip, 128, text ? text : u"");
    notifyData.uFlags = NIF_TIP;
    // The text stays in notifyData and goes out with the next NIM_ADD.
    if (hidden) return TRUE;
    return UniShellNotifyIcon(NIM_MODIFY, &notifyData);
}

BOOL CSystemTray::ShowBalloon(const WCHAR* text, const WCHAR* title, UINT timeoutSeconds) {
    if (!balloonsSupported) return FALSE;
    notifyData.uFlags = NIF_INFO;
    Text_Copy(notifyData.szInfo, 256, text ? text : u"");
    Text_Copy(notifyData.szInfoTitle, 64, title ? title : u"");
    // The shell takes milliseconds: 10 seconds become 10000.
    notifyData.uTimeout = timeoutSeconds * 1000;
    notifyData.dwInfoFlags = NIIF_ERROR;
    const BOOL result = UniShellNotifyIcon(NIM_MODIFY, &notifyData);
    notifyData.szInfo[0] = 0;
    return result;
}

void CSystemTray::RemoveIcon() {
    if (enabled && !removed) {
        notifyData.uFlags = 0;
        // The state changes only when the shell accepts the delete; after a refusal a later call
        // tries again.
        if (UniShellNotifyIcon(NIM_DELETE, &notifyData)) hidden = removed = TRUE;
    }
    // Also cancels the retry, so a new taskbar does not bring in an icon that could not be added
    // before.
    showPending = FALSE;
}

void CSystemTray::PrepareMenu(HMENU popup) {
    // defaultItem is a position or a command id, as defaultByPosition says; the initial 0 and TRUE
    // pick the first item.
    SetMenuDefaultItem(popup, defaultItem, defaultByPosition);
    SetMenuItemText(popup, 42225, g_applicationMode ? 11501 : 11500);
    SetMenuItemText(popup, 42223, g_midiDeviceActive && !g_pluginSession ? 11503 : 11502);
    const auto grey = [](bool off) { return MF_BYCOMMAND | (off ? MF_GRAYED : MF_ENABLED); };
    EnableMenuItem(popup, 42223, grey(g_pluginSession || g_applicationMode));
    EnableMenuItem(popup, 42225, grey(g_pluginSession != 0));
    EnableMenuItem(popup, 42220, grey(g_applicationMode != 0));
}

LRESULT CSystemTray::HandleTrayMessage(WPARAM id, LPARAM message) {
    if (id != notifyData.uID) return 0;
    HWND target = targetWindow ? targetWindow : hiddenWindow;
    if (!target) return 0;
    if (LOWORD(message) == WM_RBUTTONUP) {
        HMENU menu = LoadMenuW(instance, MAKEINTRESOURCEW(kTrayMenu));
        if (!menu) return 0;
        // The resource is a menu bar whose first submenu is the popup. Destroying the bar destroys
        // the popup too, so one DestroyMenu is enough.
        HMENU popup = GetSubMenu(menu, 0);
        if (!popup) {
            DestroyMenu(menu);
            return 0;
        }
        PrepareMenu(popup);
        POINT at{};
        GetCursorPos(&at);
        SetForegroundWindow(hiddenWindow);
        // Returns when the menu closes; the chosen command reaches target as WM_COMMAND, not as
        // the return value.
        TrackPopupMenu(popup, TPM_LEFTBUTTON, at.x, at.y, 0, target, nullptr);
        // Lets the menu close when the user clicks elsewhere.
        PostMessageW(hiddenWindow, WM_NULL, 0, 0);
        DestroyMenu(menu);
    } else if (LOWORD(message) == WM_LBUTTONDBLCLK) {
        SetForegroundWindow(hiddenWindow);
        UINT command = defaultItem;
        if (defaultByPosition) {
            // Loaded only to turn the position into a command id, since WM_COMMAND needs the id.
            HMENU menu = LoadMenuW(instance, MAKEINTRESOURCEW(kTrayMenu));
            if (!menu) return 0;
            command = GetMenuItemID(GetSubMenu(menu, 0), static_cast<int>(defaultItem));
            DestroyMenu(menu);
        }
        SendMessageW(target, WM_COMMAND, command, 0);
    }
    return 1;
}

LRESULT CALLBACK CSystemTray::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    CSystemTray* tray = g_systemTray;
    const bool wide = OS_UseWideApi() != 0;
    // Messages sent while the window is being created come before hiddenWindow is set, and take
    // this default path as well.
    if (!tray || window != tray->hiddenWindow)
        return wide ? DefWindowProcW(window, message, wParam, lParam)
                    : DefWindowProcA(window, message, wParam, lParam);
    if (message == TaskbarCreatedMessage()) {
        // A new taskbar knows no icons: one that was shown, or one that
        // could not be added before, is added now.
        if (!tray->hidden || tray->showPending) {
            tray->notifyData.uFlags = 0;
            if (!tray->hidden) UniShellNotifyIcon(NIM_DELETE, &tray->notifyData);
            tray->notifyData.uFlags = tray->savedFlags;
            const BOOL added = UniShellNotifyIcon(NIM_ADD, &tray->notifyData);
            tray->hidden = tray->removed = tray->showPending = !added;
        }
    } else if (message == tray->notifyData.uCallbackMessage && message != 0) {
        // The test for 0 in the condition keeps WM_NULL, which HandleTrayMessage posts to this
        // window, from matching a callback message that is still 0.
        return tray->HandleTrayMessage(wParam, lParam);
    }
    return wide ? DefWindowProcW(window, message, wParam, lParam)
                : DefWindowProcA(window, message, wParam, lParam);
}
