// Default handling of messages (DefWindowProc).
#include <algorithm>

#include "platform/user/draw/painters.h"
#include "platform/user/internal/menus.h"
#include "platform/user/internal/metrics.h"
#include "platform/user/internal/presenter.h"
#include "platform/user/internal/system_bridge.h"
#include "platform/user/internal/windows.h"

namespace platform::user {

namespace {

bool Inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

LRESULT HitTest(HWND hwnd, POINT screen) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    if (!w) return HTNOWHERE;
    RECT window = ScreenRectLocked(*w);
    if (!Inside(window, screen)) return HTNOWHERE;
    if (w->style & WS_MINIMIZE) return HTCAPTION;
    POINT origin = ClientOriginLocked(*w);
    RECT client = ClientRectLocked(*w);
    RECT clientScreen{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    if (Inside(clientScreen, screen)) return HTCLIENT;
    if ((w->style & WS_VSCROLL) && screen.x >= clientScreen.right &&
        screen.x < clientScreen.right + metrics::kScrollBar && screen.y >= clientScreen.top &&
        screen.y < clientScreen.bottom)
        return HTVSCROLL;
    if ((w->style & WS_HSCROLL) && screen.y >= clientScreen.bottom &&
        screen.y < clientScreen.bottom + metrics::kScrollBar && screen.x >= clientScreen.left &&
        screen.x < clientScreen.right)
        return HTHSCROLL;
    RECT in = ClientInsetsLocked(*w);
    int frame = (w->style & WS_THICKFRAME) ? metrics::kSizeFrame : 0;
    if (frame) {
        bool left = screen.x < window.left + frame, right = screen.x >= window.right - frame;
        bool top = screen.y < window.top + frame, bottom = screen.y >= window.bottom - frame;
        if (top && left) return HTTOPLEFT;
        if (top && right) return HTTOPRIGHT;
        if (bottom && left) return HTBOTTOMLEFT;
        if (bottom && right) return HTBOTTOMRIGHT;
        if (left) return HTLEFT;
        if (right) return HTRIGHT;
        if (top) return HTTOP;
        if (bottom) return HTBOTTOM;
    }
    if ((w->style & WS_CAPTION) == WS_CAPTION) {
        int border = in.left - ((w->exStyle & WS_EX_CLIENTEDGE) ? metrics::kClientEdge : 0) -
                     ((w->exStyle & WS_EX_STATICEDGE) ? metrics::kStaticEdge : 0);
        bool small = (w->exStyle & WS_EX_TOOLWINDOW) != 0;
        int caption = small ? metrics::kSmallCaption : metrics::kCaption;
        if (screen.y >= window.top + border && screen.y < window.top + border + caption) {
            // The buttons as the caption painter places them (draw/nonclient.cpp).
            int height = caption - 1 - 4, width = small ? height : height + 2;
            int right = window.right - border - 2;
            if (w->style & WS_SYSMENU) {
                if (screen.x >= right - width && screen.x < right) return HTCLOSE;
                right -= width + 2;
                if (!small && (w->style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX))) {
                    if (screen.x >= right - width && screen.x < right) return HTMAXBUTTON;
                    if (screen.x >= right - 2 * width && screen.x < right - width)
                        return HTMINBUTTON;
                }
            }
            return HTCAPTION;
        }
        if (!(w->style & WS_CHILD) && w->menu && screen.y < origin.y) return HTMENU;
    } else if (!(w->style & WS_CHILD) && w->menu && screen.y < origin.y) {
        return HTMENU;
    }
    return HTBORDER;
}

// A click on a window scroll bar: an arrow scrolls a line, the track a page,
// the thumb reports where it is; then SB_ENDSCROLL.
void ClickScrollBar(HWND hwnd, bool vertical, POINT screen) {
    ScrollBarState state;
    int along, length;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        if (!w) return;
        state = w->scroll[vertical ? SB_VERT : SB_HORZ];
        POINT origin = ClientOriginLocked(*w);
        RECT client = ClientRectLocked(*w);
        along = vertical ? screen.y - origin.y : screen.x - origin.x;
        length = vertical ? client.bottom : client.right;
    }
    int arrow = std::min<int>(metrics::kScrollBar, length / 2);
    int start = 0, size = 0;
    draw::ScrollThumb(length, arrow, state, &start, &size);
    UINT code = along < arrow             ? SB_LINEUP
                : along >= length - arrow ? SB_LINEDOWN
                : along < start           ? SB_PAGEUP
                : along >= start + size   ? SB_PAGEDOWN
                                          : SB_THUMBPOSITION;
    UINT message = vertical ? WM_VSCROLL : WM_HSCROLL;
    if (code == SB_THUMBPOSITION) {
        // The thumb follows the pointer until the button goes up.
        int grab = along - start, position = state.position;
        SetCapture(hwnd);
        for (;;) {
            MSG msg;
            if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) break;
                WaitMessage();
                continue;
            }
            if (msg.message == WM_QUIT) {
                PostQuitMessage((int)msg.wParam);
                break;
            }
            if (msg.message == WM_LBUTTONUP || msg.message == WM_NCLBUTTONUP) break;
            if (msg.message != WM_MOUSEMOVE && msg.message != WM_NCMOUSEMOVE) {
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
                continue;
            }
            int at;
            {
                std::lock_guard<std::mutex> lock(S().mutex);
                WindowRecord* w = FindLocked(hwnd);
                if (!w) break;
                POINT origin = ClientOriginLocked(*w);
                at = vertical ? msg.pt.y - origin.y : msg.pt.x - origin.x;
            }
            int next = draw::ScrollPositionAt(length, arrow, state, at - grab);
            if (next == position) continue;
            position = next;
            {
                std::lock_guard<std::mutex> lock(S().mutex);
                if (WindowRecord* w = FindLocked(hwnd))
                    w->scroll[vertical ? SB_VERT : SB_HORZ].trackPosition = position;
            }
            SendMessageW(hwnd, message, MAKEWPARAM(SB_THUMBTRACK, position), 0);
        }
        if (GetCapture() == hwnd) ReleaseCapture();
        if (!IsWindow(hwnd)) return;
        SendMessageW(hwnd, message, MAKEWPARAM(SB_THUMBPOSITION, position), 0);
        SendMessageW(hwnd, message, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
        return;
    }
    SendMessageW(hwnd, message, MAKEWPARAM(code, state.position), 0);
    SendMessageW(hwnd, message, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
}

HBRUSH ClassBrush(HWND hwnd) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    return w ? w->cls->info.hbrBackground : nullptr;
}

}  // namespace

}  // namespace platform::user

using namespace platform::user;

LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if ((message == WM_SYSKEYDOWN || message == WM_SYSKEYUP || message == WM_SYSCHAR ||
         message == WM_KEYDOWN) &&
        MenuKeyDefault(hwnd, message, wParam))
        return 0;
    switch (message) {
        case WM_NCCREATE: {
            auto* cs = (CREATESTRUCTW*)lParam;
            if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
                std::lock_guard<std::mutex> lock(S().mutex);
                if (WindowRecord* w = FindLocked(hwnd)) w->text = FromWide(cs->lpszName);
            }
            return TRUE;
        }
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_NCHITTEST:
            return HitTest(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        case WM_SETCURSOR: {
            HWND parent = GetParent(hwnd);
            if (parent && (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) &&
                SendMessageW(parent, WM_SETCURSOR, wParam, lParam))
                return TRUE;
            if (LOWORD(lParam) == HTCLIENT) {
                HCURSOR cursor = (HCURSOR)GetClassLongPtrW(hwnd, GCLP_HCURSOR);
                if (cursor) {
                    SetCursor(cursor);
                    return TRUE;
                }
                return FALSE;
            }
            switch ((short)LOWORD(lParam)) {
                case HTLEFT:
                case HTRIGHT:
                    SetCursor(LoadCursorW(nullptr, IDC_SIZEWE));
                    return TRUE;
                case HTTOP:
                case HTBOTTOM:
                    SetCursor(LoadCursorW(nullptr, IDC_SIZENS));
                    return TRUE;
                case HTTOPLEFT:
                case HTBOTTOMRIGHT:
                    SetCursor(LoadCursorW(nullptr, IDC_SIZENWSE));
                    return TRUE;
                case HTTOPRIGHT:
                case HTBOTTOMLEFT:
                    SetCursor(LoadCursorW(nullptr, IDC_SIZENESW));
                    return TRUE;
            }
            SetCursor(LoadCursorW(nullptr, IDC_ARROW));
            return FALSE;
        }
        case WM_ERASEBKGND: {
            HBRUSH brush = ClassBrush(hwnd);
            if (!brush) return 0;
            RECT client;
            GetClientRect(hwnd, &client);
            FillWithBrush((HDC)wParam, client, brush);
            return 1;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_SETTEXT: {
            bool topLevel, caption;
            {
                std::lock_guard<std::mutex> lock(S().mutex);
                WindowRecord* w = FindLocked(hwnd);
                if (!w) return FALSE;
                w->text = FromWide((LPCWSTR)lParam);
                topLevel = !FindLocked(w->parent);
                caption = (w->style & WS_CAPTION) == WS_CAPTION;
            }
            if (caption) RedrawFrame(hwnd);
            if (topLevel) CurrentPresenter().WindowChanged(hwnd);
            return TRUE;
        }
        case WM_GETTEXT: {
            std::lock_guard<std::mutex> lock(S().mutex);
            WindowRecord* w = FindLocked(hwnd);
            if (!w) return 0;
            return CopyOut(w->text, (LPWSTR)lParam, (int)wParam);
        }
        case WM_GETTEXTLENGTH: {
            std::lock_guard<std::mutex> lock(S().mutex);
            WindowRecord* w = FindLocked(hwnd);
            return w ? (LRESULT)w->text.size() : 0;
        }
        case WM_WINDOWPOSCHANGED: {
            auto* pos = (WINDOWPOS*)lParam;
            if (!pos) return 0;
            if (!(pos->flags & SWP_NOSIZE) || !(pos->flags & SWP_NOMOVE) ||
                (pos->flags & SWP_FRAMECHANGED)) {
                RECT client;
                POINT origin;
                WPARAM type;
                {
                    std::lock_guard<std::mutex> lock(S().mutex);
                    WindowRecord* w = FindLocked(hwnd);
                    if (!w) return 0;
                    client = ClientRectLocked(*w);
                    RECT in = ClientInsetsLocked(*w);
                    origin = POINT{w->rect.left + in.left, w->rect.top + in.top};
                    type = (w->style & WS_MAXIMIZE)   ? SIZE_MAXIMIZED
                           : (w->style & WS_MINIMIZE) ? SIZE_MINIMIZED
                                                      : SIZE_RESTORED;
                }
                if (!(pos->flags & SWP_NOSIZE) || (pos->flags & SWP_FRAMECHANGED))
                    SendMessageW(hwnd, WM_SIZE, type, MAKELPARAM(client.right, client.bottom));
                if (!(pos->flags & SWP_NOMOVE))
                    SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
            }
            return 0;
        }
        case WM_ACTIVATE:
            if (LOWORD(wParam) != WA_INACTIVE && !IsIconic(hwnd)) SetFocus(hwnd);
            return 0;
        case WM_MOUSEACTIVATE: {
            HWND parent = GetParent(hwnd);
            if (parent && (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) {
                LRESULT r = SendMessageW(parent, WM_MOUSEACTIVATE, wParam, lParam);
                if (r) return r;
            }
            return 1;  // MA_ACTIVATE
        }
        case WM_SYSCOMMAND:
            switch (wParam & 0xFFF0) {
                case SC_CLOSE:
                    SendMessageW(hwnd, WM_CLOSE, 0, 0);
                    return 0;
                case SC_MINIMIZE:
                    ShowWindow(hwnd, SW_MINIMIZE);
                    return 0;
                case SC_MAXIMIZE:
                    ShowWindow(hwnd, SW_MAXIMIZE);
                    return 0;
                case SC_RESTORE:
                    ShowWindow(hwnd, SW_RESTORE);
                    return 0;
                case SC_KEYMENU:
                    TrackMenuBar(hwnd, false, (WPARAM)lParam, POINT{0, 0});
                    return 0;
                case SC_MOUSEMENU:
                    TrackMenuBar(hwnd, true, 0, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
                    return 0;
            }
            return 0;
        // INTERIM: the system-menu icon opens nothing, and moving or sizing by the
        // frame is left to a display presenter (top-levels only).
        case WM_NCLBUTTONDOWN:
            if (wParam == HTVSCROLL || wParam == HTHSCROLL)
                ClickScrollBar(hwnd, wParam == HTVSCROLL,
                               POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            if (wParam == HTMENU) SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU, lParam);
            if ((wParam == HTCAPTION || (wParam >= HTLEFT && wParam <= HTBOTTOMRIGHT)) &&
                GetAncestor(hwnd, GA_ROOT) == hwnd)
                CurrentPresenter().BeginMoveSize(hwnd, (int)wParam,
                                                 POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            return 0;
        case WM_SYSKEYDOWN:
            if (wParam == VK_F4 && (lParam & (1 << 29))) {
                HWND top = GetAncestor(hwnd, GA_ROOT);
                PostMessageW(top, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
            return 0;
        case WM_NCLBUTTONDBLCLK:
            if (wParam == HTCAPTION && (GetWindowLongW(hwnd, GWL_STYLE) & WS_MAXIMIZEBOX))
                SendMessageW(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE,
                             lParam);
            return 0;
        case WM_NCLBUTTONUP:
            if (wParam == HTCLOSE) SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
            if (wParam == HTMINBUTTON) SendMessageW(hwnd, WM_SYSCOMMAND, SC_MINIMIZE, lParam);
            if (wParam == HTMAXBUTTON)
                SendMessageW(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE,
                             lParam);
            return 0;
        case WM_CONTEXTMENU:
        case WM_MOUSEWHEEL:
        case WM_HELP: {
            HWND parent = GetParent(hwnd);
            if (parent && (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD))
                return SendMessageW(parent, message, wParam, lParam);
            return 0;
        }
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORSCROLLBAR:
            return (LRESULT)GetSysColorBrush(COLOR_BTNFACE);
        case WM_CTLCOLOREDIT:
        case WM_CTLCOLORLISTBOX:
            return (LRESULT)GetSysColorBrush(COLOR_WINDOW);
        case WM_CANCELMODE:
            if (GetCapture() == hwnd) ReleaseCapture();
            return 0;
        case WM_QUERYENDSESSION:
            return TRUE;
        case WM_NCACTIVATE: {
            {
                std::lock_guard<std::mutex> lock(S().mutex);
                WindowRecord* w = FindLocked(hwnd);
                if (!w) return TRUE;
                w->frameActive = wParam != 0;
            }
            RedrawFrame(hwnd);
            return TRUE;
        }
        case WM_NCPAINT:
            draw::PaintNonClient(hwnd);
            return 0;
        case WM_VKEYTOITEM:
        case WM_CHARTOITEM:
            return -1;
        case WM_GETICON: {
            std::lock_guard<std::mutex> lock(S().mutex);
            WindowRecord* w = FindLocked(hwnd);
            if (!w) return 0;
            return (LRESULT)(wParam == 0 ? w->smallIcon : w->bigIcon);
        }
        case WM_SETICON: {
            std::lock_guard<std::mutex> lock(S().mutex);
            WindowRecord* w = FindLocked(hwnd);
            if (!w) return 0;
            HICON& slot = wParam == 0 ? w->smallIcon : w->bigIcon;
            HICON old = slot;
            slot = (HICON)lParam;
            return (LRESULT)old;
        }
        case WM_SETFONT: {
            std::lock_guard<std::mutex> lock(S().mutex);
            if (WindowRecord* w = FindLocked(hwnd)) w->font = (HFONT)wParam;
            return 0;
        }
        case WM_GETFONT: {
            std::lock_guard<std::mutex> lock(S().mutex);
            WindowRecord* w = FindLocked(hwnd);
            return w ? (LRESULT)w->font : 0;
        }
    }
    return 0;
}

LRESULT DefWindowProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
