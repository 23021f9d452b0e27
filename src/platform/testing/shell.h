// Test controls of the shell module.
#pragma once

#include <string>
#include <vector>

#include "platform/win32/types.h"

namespace platform::testing {

// ---- ShellExecute: recorded, and only run when a test asks for it ----------
struct ShellExecuteCall {
    HWND owner;
    std::u16string verb, file, parameters, folder;
    int show;
    // "open-document", "open-address", "run-program", "sound-panel" or "refused".
    std::string action;
    // What would be (or was) started: program and arguments, host paths.
    std::vector<std::string> arguments;
    std::string workingFolder;  // host path; empty: the current one
    intptr_t result;            // what ShellExecute returned
};
std::vector<ShellExecuteCall> ShellExecuteCalls();
// true: really start xdg-open and programs (still recorded).  Off after reset.
void ShellRunForReal(bool run);

// ---- Notification-area icon ------------------------------------------------
struct TrayIcon {
    HWND window;
    UINT id;
    UINT callbackMessage;
    HICON icon;
    std::u16string tip;
};
struct TrayBalloon {
    HWND window;
    UINT id;
    std::u16string text, title;
    UINT timeoutMs;
    DWORD infoFlags;
};
// Icons now in the notification area, in the order they were added.
std::vector<TrayIcon> TrayIcons();
// Every balloon shown since the reset, in order.
std::vector<TrayBalloon> TrayBalloons();
// false: there is no notification area, so NIM_ADD fails.  On after reset.
void TraySetAvailable(bool available);
// The user clicks the icon: posts its callback message (wParam the icon id,
// lParam the mouse message, e.g. WM_LBUTTONDBLCLK) to its window.  False when
// no such icon has a callback message.
bool ClickTrayIcon(HWND window, UINT id, UINT mouseMessage);

// ---- Dropped files ---------------------------------------------------------
// Drops files on `window` (host paths are shown in "Z:\…" form; Windows paths
// pass unchanged) and posts WM_DROPFILES.  Null, and nothing posted, when the
// window does not accept files.
HDROP DropFiles(HWND window, const std::vector<std::string>& paths);
// True while the window has the WS_EX_ACCEPTFILES style (DragAcceptFiles).
bool AcceptsDroppedFiles(HWND window);

// ---- File version data -----------------------------------------------------
// The file at `path` (Windows or host form) carries this version.
void SetFileVersion(const std::u16string& path, WORD major, WORD minor, WORD build, WORD revision);

}  // namespace platform::testing
