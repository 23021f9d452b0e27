/*
 * Positions floating panes over the MDI client and holds the status text. A pane remembers a
 * corner and an offset from it, so it can follow the client when that moves or grows.
 * ToolPane_Create finishes with ToolPane_Place, which turns corner and offset into a screen
 * position; ToolPane_Drag works the other way and records a new corner and offset. The drag start
 * fields must be filled before ToolPane_Drag runs.
 */
#include "unicode/utils/toolpane.h"

#include <algorithm>

#include "app/globals.h"
#include "devices/audio_state.h"
#include "platform/win32.h"
#include "unicode/utils/message.h"
#include "unicode/utils/str.h"
#include "unicode/utils/uni_user.h"

const WCHAR kKeypadClass[] = u"ZevArizov";
// Owner of the status text copy; user-interface thread.
WCHAR g_statusText[256] = {};

namespace {

constexpr int kSnapDistance = 16;
constexpr int kSnapInset = 2;

// Compares class names without regard to ASCII case and ends at the common terminator. A pane
// without a window gives false, so callers that get true may measure the window.
bool IsKeypad(const ToolPane* pane) {
    if (!pane->window) return false;
    WCHAR name[64] = {};
    GetClassNameW(pane->window, name, 64);
    for (int i = 0;; ++i) {
        auto lower = [](WCHAR ch) { return ch >= u'A' && ch <= u'Z' ? WCHAR(ch + 32) : ch; };
        if (lower(name[i]) != lower(kKeypadClass[i])) return false;
        if (!name[i]) return true;
    }
}

// Without an MDI client the rectangle is all zero, and offsets then act as plain screen
// coordinates.
RECT ClientAnchorRect() {
    RECT r{};
    if (g_hwndMdiClient) GetWindowRect(g_hwndMdiClient, &r);
    return r;
}

// Version 5.1 passes and 5.0 does not, because WS_EX_COMPOSITED needs Windows XP.
bool IsXpOrLater() {
    OSVERSIONINFOA info{};
    info.dwOSVersionInfoSize = sizeof info;
    if (!GetVersionExA(&info)) return false;
    return info.dwMajorVersion > 5 || (info.dwMajorVersion == 5 && info.dwMinorVersion > 0);
}

}  // namespace

HWND ToolPane_Create(ToolPane* pane, const WCHAR* className, const WCHAR* title) {
    if (!pane) return nullptr;
    const int c = GetSystemMetrics(SM_CYSMCAPTION);
    DWORD style = 0;
    if (pane->systemMenu) style |= WS_SYSMENU;
    if (pane->thickFrame) style |= WS_THICKFRAME;
    const bool layered = g_layeredPanes && g_pSetLayeredWindowAttributes;
    DWORD exStyle = WS_EX_TOOLWINDOW;
    if (layered) {
        exStyle |= WS_EX_LAYERED;
        if (IsXpOrLater()) exStyle |= WS_EX_COMPOSITED;
    }
    // The outer size allows 6 pixels for borders plus the small caption: a 200 by 100 pane with a
    // 17 pixel caption is created as 206 by 123.
    pane->window =
        UniCreateWindowEx(exStyle, className, title, style, 0, 0, pane->width + 6,
                          pane->height + c + 6, pane->parent, nullptr, pane->instance, nullptr);
    if (!pane->window) return nullptr;
    if (layered) g_pSetLayeredWindowAttributes(pane->window, 0, pane->alpha, LWA_ALPHA);
    if (IsKeypad(pane)) {
        RECT window{}, client{};
        GetWindowRect(pane->window, &window);
        GetClientRect(pane->window, &client);
        // A client rectangle starts at 0,0, so its right and bottom are its size. The difference
        // is the real frame; if 206 outer pixels leave 196 inside, extraX is 10 and the window
        // becomes 210 wide for a 200 pixel client.
        const int extraX = (window.right - window.left) - client.right;
        const int extraY = (window.bottom - window.top) - client.bottom;
        SetWindowPos(pane->window, nullptr, 0, 0, pane->width + extraX, pane->height + extraY,
                     SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    }
    ToolPane_Place(pane);
    return pane->window;
}

void ToolPane_Place(ToolPane* pane) {
    if (!pane || !pane->window) return;
    RECT work{};
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &work, 0);
    // The work area read above is the primary monitor's. Where the monitor functions exist, that
    // of the monitor nearest the frame's centre replaces it, so panes open beside the program.
    if (g_pMonitorFromPoint && g_pGetMonitorInfoA && g_hwndFrame) {
        RECT frame{};
        GetWindowRect(g_hwndFrame, &frame);
        POINT centre{(frame.left + frame.right) / 2, (frame.top + frame.bottom) / 2};
        MONITORINFO info{};
        info.cbSize = sizeof info;
        if (g_pGetMonitorInfoA(g_pMonitorFromPoint(centre, MONITOR_DEFAULTTONEAREST), &info))
            work = info.rcWork;
    }
    work.right -= 6;
    work.bottom -= 6;
    const RECT R = ClientAnchorRect();
    const int c = GetSystemMetrics(SM_CYSMCAPTION);
    // The negative top makes room for the caption: height 100 and caption 17 give h = 117, or 119
    // with the thick frame's extra pixel on each side.
    RECT box{0, -c, pane->width, pane->height};
    if (pane->thickFrame) {
        box.left -= 1;
        box.top -= 1;
        box.right += 1;
        box.bottom += 1;
    }
    const int w = box.right - box.left;
    const int h = box.bottom - box.top;
    const int m = IsKeypad(pane) ? 12 : 6;
    int x, y;
    switch (pane->corner) {
        case 0:
            x = R.left + pane->xOffset;
            y = R.top + pane->yOffset;
            break;
        case 1:
            // Right-hand corners subtract the pane's width and margin: right edge 1000, offset 0,
            // w 200 and m 6 give x = 794.
            x = R.right + pane->xOffset - w - m;
            y = R.top + pane->yOffset;
            break;
        case 2:
            x = R.left + pane->xOffset;
            y = R.bottom + pane->yOffset - h - m;
            break;
        case 3:
            x = R.right + pane->xOffset - w - m;
            y = R.bottom + pane->yOffset - h - m;
            break;
        default:
            return;
    }
    // Keeps the pane inside the reduced work area: with work.right at 794 and w at 200, x can be
    // at most 594.
    x = std::min(std::max(static_cast<int>(work.left), x), static_cast<int>(work.right) - w);
    y = std::min(std::max(static_cast<int>(work.top), y), static_cast<int>(work.bottom) - h);
    SetWindowPos(pane->window, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ToolPane_Resize(ToolPane* pane, int32_t width, int32_t height) {
    if (!pane) return;
    // The keypad's requested client size grows by its measured frame, while other panes add only
    // the caption height.
    if (IsKeypad(pane)) {
        RECT window{}, client{};
        GetWindowRect(pane->window, &window);
        GetClientRect(pane->window, &client);
        width += (window.right - window.left) - client.right;
        height += (window.bottom - window.top) - client.bottom;
    } else {
        height += GetSystemMetrics(SM_CYSMCAPTION);
    }
    pane->width = width;
    pane->height = height;
    if (!pane->window) return;
    const RECT R = ClientAnchorRect();
    int x = R.left + pane->xOffset, y = R.top + pane->yOffset;
    // Here the offset runs from the client's right edge to the pane's right edge, the same measure
    // ToolPane_Drag records.
    if (pane->corner == 1 || pane->corner == 3) x = R.right + pane->xOffset - width;
    if (pane->corner == 2 || pane->corner == 3) y = R.bottom + pane->yOffset - height;
    MoveWindow(pane->window, x, y, width, height, FALSE);
    if (IsWindowVisible(pane->window)) {
        InvalidateRect(pane->window, nullptr, FALSE);
        UpdateWindow(pane->window);
    }
}

void ToolPane_Drag(ToolPane* pane) {
    if (!pane || !pane->window) return;
    POINT cursor{};
    GetCursorPos(&cursor);
    RECT rect{};
    GetWindowRect(pane->window, &rect);
    const int width = rect.right - rect.left;
    const int height = rect.bottom - rect.top;
    // Measured from where the drag began, not from the last position, so snapping does not build
    // up and the pane comes loose once the cursor has moved far enough.
    int left = pane->dragLeft + (cursor.x - pane->dragCursor.x);
    int top = pane->dragTop + (cursor.y - pane->dragCursor.y);
    const RECT R = ClientAnchorRect();
    if (!g_pluginSession && !g_midiDeviceMode) {
        auto near = [](int value, int edge) {
            // The range is half open: an edge at 100 catches values from 84 to 115, and the pane
            // then lands 2 pixels inside, at 102 for a left edge.
            return value >= edge - kSnapDistance && value < edge + kSnapDistance;
        };
        if (near(left, R.left))
            left = R.left + kSnapInset;
        else if (near(left, R.right - width))
            left = R.right - width - kSnapInset;
        if (near(top, R.top))
            top = R.top + kSnapInset;
        else if (near(top, R.bottom - height))
            top = R.bottom - height - kSnapInset;
    }
    SetWindowPos(pane->window, nullptr, left, top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // The pane's centre chooses the corner, and a tie goes right or down. Lower adds 2 and right
    // adds 1, so both together give 3, bottom-right.
    const bool right = left + width / 2 >= (R.left + R.right) / 2;
    const bool lower = top + height / 2 >= (R.top + R.bottom) / 2;
    pane->corner = static_cast<uint8_t>((lower ? 2 : 0) + (right ? 1 : 0));
    // Measured between like edges: left 700, width 200 and client right 1000 store -100, which
    // holds the gap when the client is resized.
    pane->xOffset = right ? (left + width) - R.right : left - R.left;
    pane->yOffset = lower ? (top + height) - R.bottom : top - R.top;
}

// The text is kept even when there is no status window. The result counts bytes with the
// terminator, so "abc" gives 8.
int StatusBar_SetTextId(UINT id) {
    LoadLibraryText(id, g_statusText, 256);
    if (IsRealHandle(g_hwndStatus)) {
        UniSetWindowText(g_hwndStatus, g_statusText);
        InvalidateRect(g_hwndStatus, nullptr, FALSE);
    }
    // Wide text: two bytes a character.
    return (Text_Length(g_statusText) + 1) * 2;
}
