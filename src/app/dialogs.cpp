/*
 * Places dialogs, reads and steps their number fields, and runs a single progress window for long
 * jobs. ShowProgress creates that window on first use and reuses it until CloseProgress destroys
 * it; SetProgressPercent moves its bar in between. The window handle, the call counter, the last
 * percentage and the previously active window are plain globals without a lock, so these calls
 * belong on one thread.
 */
#include "app/dialogs.h"

#include "app/globals.h"
#include "score/doc/current_page.h"
#include "unicode/utils/message.h"
#include "unicode/utils/osapi.h"
#include "unicode/utils/str.h"
#include "unicode/utils/uni_user.h"
#include "unicode/utils/winstate.h"

HWND g_hwndProgress = nullptr;
uint32_t g_progressShown = 0;
// Stays -1 until the first ShowProgress call.
int32_t g_progressPercent = -1;

namespace {

constexpr int kProgressTemplate = 1105;
// The same number as the template is no clash: dialog resources and the controls inside a dialog
// are numbered separately.
constexpr int kProgressTitleLine = 1105;
constexpr int kProgressBar = 1104;
constexpr int kProgressEscapeLine = 1106;

int ClientWidth(const RECT& client) {
    return client.right - client.left;
}
int ClientHeight(const RECT& client) {
    return client.bottom - client.top;
}

void MoveDialogTo(HWND dialog, int x, int y) {
    SetWindowPos(dialog, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// The work area the cursor's dialog must stay in.
RECT CursorWorkArea(POINT cursor) {
    RECT work{};
    // The monitor functions are reached through pointers that may be null; then, or if the query
    // fails, the system-wide work area is used.
    if (g_pMonitorFromPoint && g_pGetMonitorInfoA) {
        MONITORINFO info{};
        info.cbSize = sizeof info;
        HMONITOR monitor = g_pMonitorFromPoint(cursor, MONITOR_DEFAULTTONEAREST);
        if (monitor && g_pGetMonitorInfoA(monitor, &info)) return info.rcWork;
    }
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

// The text after the last backslash, or the whole path.
const WCHAR* FileNamePart(const WCHAR* path) {
    const WCHAR* name = path;
    // For example "C:\scans\p1.tif" gives "p1.tif"; a path ending in a backslash gives an empty
    // name.
    for (const WCHAR* c = path; *c; ++c)
        if (*c == u'\\') name = c + 1;
    return name;
}

}  // namespace

void CentreOnFrame(HWND dialog) {
    RECT frame{};
    RECT client{};
    GetWindowRect(g_hwndFrame, &frame);
    GetClientRect(dialog, &client);
    // The 6 allows for the dialog's borders. A frame at 100, 1000 wide, with a client area 394
    // wide gives 100 + (1000 - 394 - 6) / 2 = 400.
    const int x = frame.left + (frame.right - frame.left - ClientWidth(client) - 6) / 2;
    const int y = frame.top + (frame.bottom - frame.top - ClientHeight(client) - 6) / 3;
    MoveDialogTo(dialog, x, y);
}

void PlaceDialogAtCursor(HWND dialog) {
    POINT cursor{};
    GetCursorPos(&cursor);
    RECT client{};
    GetClientRect(dialog, &client);
    const int width = ClientWidth(client);
    const int height = ClientHeight(client);
    const int caption = GetSystemMetrics(SM_CYSMCAPTION);
    int x = cursor.x - width / 2;
    int y = cursor.y - (caption + height / 2);
    const RECT work = CursorWorkArea(cursor);
    // In a work area from 0 to 1000, a dialog 300 wide with the cursor at 950 starts at x = 800
    // and is pulled back to 1000 - 300 - 8 = 692. The right and bottom tests must stay last to
    // keep their precedence.
    if (x < work.left + 2) x = work.left + 2;
    if (x > work.right - width - 8) x = work.right - width - 8;
    if (y < work.top + 2) y = work.top + 2;
    if (y > work.bottom - height - caption - 16) y = work.bottom - height - caption - 16;
    MoveDialogTo(dialog, x, y);
}

int32_t ReadNumberField(HWND dialog, int control, int maxChars) {
    if (maxChars < 1) return 0;
    WCHAR text[64] = {};
    // One place is for the terminator, and the local buffer limits the read to 63 characters
    // whatever maxChars says.
    const int capacity = maxChars + 1 < 64 ? maxChars + 1 : 64;
    UniGetDlgItemText(dialog, control, text, capacity);
    return _wtoi(text);
}

void StepSpinField(HWND dialog, int control, int delta, int32_t low, int32_t high) {
    // The sum is formed in 64 bits, so stepping 2147483647 up by 1 reaches the clamp instead of
    // overflowing.
    int64_t value = static_cast<int64_t>(ReadNumberField(dialog, control, 16)) + delta;
    if (value < low) value = low;
    if (value > high) value = high;
    WCHAR text[16];
    FormatText(text, 16, u"%d", static_cast<int32_t>(value));
    UniSetDlgItemText(dialog, control, text);
}

INT_PTR CALLBACK ProgressDlgProc(HWND dialog, UINT message, WPARAM, LPARAM) {
    if (message != WM_INITDIALOG) return FALSE;
    CentreOnFrame(dialog);
    UniSetDlgItemText(dialog, kProgressTitleLine, u"");
    WCHAR caption[64];
    LoadLibraryText(10284, caption, 64);
    UniSetWindowText(dialog, caption);
    HWND bar = GetDlgItem(dialog, kProgressBar);
    if (bar) {
        SendMessageW(bar, PBM_SETRANGE, 0, MAKELPARAM(0, 100));
        SendMessageW(bar, PBM_SETPOS, 0, 0);
    }
    // TRUE lets the dialog manager set the initial focus.
    return TRUE;
}

namespace {
// The window that was active when the progress window took over; it gets
// the keyboard back when the progress window goes, or the keys would go to
// whatever top-level window came next (such as the keypad).
HWND g_activeBeforeProgress = nullptr;
}  // namespace

void ShowProgress(const WCHAR* title, const WCHAR* fileName, BOOL showEscapeLine) {
    ++g_progressShown;
    g_progressPercent = 0;
    WCHAR dots[16];
    LoadLibraryText(10184, dots, 16);
    WCHAR line[256];
    FormatText(line, 256, u"%s%s", title ? title : u"", dots);
    if (!g_hwndProgress) {
        // Taken before creation, which may change the active window, and not again while the
        // window is reused, so the first caller's window is remembered.
        g_activeBeforeProgress = GetActiveWindow();
        g_hwndProgress =
            UniCreateDialogParam(MAKEINTRESOURCEW(kProgressTemplate), nullptr, ProgressDlgProc, 0);
        if (!g_hwndProgress) return;
        SetWindowPos(g_hwndProgress, HWND_TOP, 0, 0, 0, 0,
                     SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
        // Paints now, without waiting for the job to return to a message loop.
        UpdateWindow(g_hwndProgress);
    }
    SetWindowPos(g_hwndProgress, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    UniSetDlgItemText(g_hwndProgress, kProgressTitleLine, line);
    if (fileName) {
        WCHAR before[64];
        WCHAR after[16];
        LoadLibraryText(10174, before, 64);
        LoadLibraryText(10175, after, 16);
        WCHAR caption[256];
        FormatText(caption, 256, u"%s%s%s", before, FileNamePart(g_currentPagePath), after);
        UniSetWindowText(g_hwndProgress, caption);
    }
    HWND escape = GetDlgItem(g_hwndProgress, kProgressEscapeLine);
    if (escape) ShowWindow(escape, showEscapeLine ? SW_SHOWNA : SW_HIDE);
}

void SetProgressPercent(int32_t percent) {
    if (!g_hwndProgress || !IsWindowVisible(g_hwndProgress)) return;
    g_progressPercent = percent;
    HWND bar = GetDlgItem(g_hwndProgress, kProgressBar);
    if (bar) SendMessageW(bar, PBM_SETPOS, static_cast<WPARAM>(percent), 0);
    Window_RedrawNow(g_hwndProgress);
}

void CloseProgress() {
    if (!g_hwndProgress) return;
    // Must be asked before DestroyWindow, since destroying the active window makes Windows
    // activate another.
    const bool wasActive = GetActiveWindow() == g_hwndProgress;
    DestroyWindow(g_hwndProgress);
    SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    g_hwndProgress = nullptr;
    const HWND previous = g_activeBeforeProgress;
    g_activeBeforeProgress = nullptr;
    // The earlier window may have been destroyed, hidden or disabled during the job; it is then
    // left alone.
    if (wasActive && previous && IsWindow(previous) && IsWindowVisible(previous) &&
        IsWindowEnabled(previous))
        SetActiveWindow(previous);
}
