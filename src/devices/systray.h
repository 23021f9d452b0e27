// The notification-area icon of the hidden modes: one icon (id 21) whose
// mouse messages come to the frame as WM_APP + 10 and are handed to
// HandleTrayMessage; its menu (menu resource 21), tips and balloons.
//
// User-interface thread only.  The library's start-up makes the one
// instance (g_systemTray) and its shut-down destroys it; the icon itself
// is added by InitTrayMenu (input_assistant.h) in the hidden modes only.
#pragma once

#include "platform/win32.h"

constexpr UINT kTrayIconId = 21;
constexpr UINT kTrayCallbackMessage = WM_APP + 10;
constexpr UINT kTrayMenu = 21;

class CSystemTray {
public:
    // Makes the one global instance (g_systemTray); Destroy removes it.
    static void Initialise();
    static void Destroy();

    CSystemTray();
    virtual ~CSystemTray();
    CSystemTray(const CSystemTray&) = delete;
    CSystemTray& operator=(const CSystemTray&) = delete;

    // Adds the icon: registers "TrayIconClass", makes the hidden window and
    // adds icon iconId with callbackMessage to the notification area, sent
    // to parent (the hidden window without one).  False when the icon could
    // not be added (it then stays hidden).
    BOOL Create(HINSTANCE instance, HWND parent, UINT callbackMessage, const WCHAR* tip,
                UINT iconId, UINT id);
    BOOL SetIcon(UINT iconId);
    // At most 127 characters of text.
    BOOL SetTooltip(const WCHAR* text);
    // An error balloon; false where balloons are not supported.
    BOOL ShowBalloon(const WCHAR* text, const WCHAR* title, UINT timeoutSeconds);
    void RemoveIcon();

    // The icon's mouse message: the menu on a right-button release, the
    // default command on a double click.  1 when handled.
    virtual LRESULT HandleTrayMessage(WPARAM id, LPARAM message);
    virtual void Reserved() {}

    // What each right-click does to the menu before it shows: default item,
    // the texts of 42225 and 42223, grey items by mode.
    void PrepareMenu(HMENU popup);

    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

    NOTIFYICONDATAW notifyData;
    HINSTANCE instance = nullptr;
    HWND hiddenWindow = nullptr;
    HWND targetWindow = nullptr;
    BOOL enabled = FALSE;
    BOOL hidden = TRUE;
    BOOL removed = TRUE;
    BOOL showPending = FALSE;
    BOOL balloonsSupported = FALSE;
    UINT defaultItem = 0;
    BOOL defaultByPosition = TRUE;
    UINT savedFlags = 0;

private:
    void Reset();
};

// The global instance; null before start-up and after exit.
extern CSystemTray* g_systemTray;
