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

// The right and bottom edges lie outside, so two rectangles side by side never both claim a point.
// In 0..100, 99 is inside and 100 is not.
bool Inside(const RECT& r, POINT p) {
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// Works from the client area outwards: scroll bars, sizing frame, caption with its buttons, menu,
// and what is left is border. The first match wins, so the order of the tests is part of the
// result. The mutex is held throughout, which is why just the Locked helpers are used.
LRESULT HitTest(HWND hwnd, POINT screen) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    if (!w) return HTNOWHERE;
    RECT window = ScreenRectLocked(*w);
    if (!Inside(window, screen)) return HTNOWHERE;
    if (w->style & WS_MINIMIZE) return HTCAPTION;
    POINT origin = ClientOriginLocked(*w);
    RECT client = ClientRectLocked(*w);
    // ClientRectLocked starts at 0,0, so it is moved to the client origin before the comparison
    // with a screen point.
    RECT clientScreen{origin.x, origin.y, origin.x + client.right, origin.y + client.bottom};
    if (Inside(clientScreen, screen)) return HTCLIENT;
    // The bars lie directly against the client area. The corner where two of them meet belongs to
    // neither and goes on to the tests below.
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
        // Corners come before sides, since a point in a corner lies on two sides at once.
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
        // The left inset is the frame plus the inner edges. The caption sits outside those edges,
        // so they are taken off again to leave the frame alone.
        int border = in.left - ((w->exStyle & WS_EX_CLIENTEDGE) ? metrics::kClientEdge : 0) -
                     ((w->exStyle & WS_EX_STATICEDGE) ? metrics::kStaticEdge : 0);
        bool small = (w->exStyle & WS_EX_TOOLWINDOW) != 0;
        int caption = small ? metrics::kSmallCaption : metrics::kCaption;
        if (screen.y >= window.top + border && screen.y < window.top + border + caption) {
            // The buttons as the caption painter places them (draw/nonclient.cpp).
            int height = caption - 1 - 4, width = small ? height : height + 2;
            // Right end of the close button. With a caption of 18, say, the buttons are 13 high
            // and 15 wide: close takes the 15 pixels left of this point, and the next button ends
            // 17 to the left of it.
            int right = window.right - border - 2;
            const bool dialogFrame = (w->style & WS_DLGFRAME) && !(w->style & WS_THICKFRAME) &&
                                     (w->exStyle & WS_EX_DLGMODALFRAME);
            // The icon as the caption painter places it, left of the title.
            if ((w->style & WS_SYSMENU) && !small && !dialogFrame &&
                screen.x >= window.left + border + 2 &&
                screen.x < window.left + border + 2 + metrics::kSmallIcon)
                return HTSYSMENU;
            if (w->style & WS_SYSMENU) {
                if (screen.x >= right - width && screen.x < right) return HTCLOSE;
                right -= width + 2;
                // Either style is enough for both button areas to count. The two touch each other,
                // while the gap beside the close button counts as caption.
                if (!small && (w->style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX))) {
                    if (screen.x >= right - width && screen.x < right) return HTMAXBUTTON;
                    if (screen.x >= right - 2 * width && screen.x < right - width)
                        return HTMINBUTTON;
                }
            }
            return HTCAPTION;
        }
        // The frame and the caption are already ruled out, so what remains above the client area
        // is the menu bar.
        if (!(w->style & WS_CHILD) && w->menu && screen.y < origin.y) return HTMENU;
    } else if (!(w->style & WS_CHILD) && w->menu && screen.y < origin.y) {
        return HTMENU;
    }
    return HTBORDER;
}

// A click on a window scroll bar: an arrow scrolls a line, the track a page,
// the thumb reports where it is; then SB_ENDSCROLL.
void ClickScrollBar(HWND hwnd, bool vertical, POINT screen) {
    // Everything needed is copied under the lock, and the messages go out without it, because
    // their handlers call functions that take it again.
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
    // The same rule as in the control: arrows shrink to half the length when the bar is short.
    int arrow = std::min<int>(metrics::kScrollBar, length / 2);
    int start = 0, size = 0;
    draw::ScrollThumb(length, arrow, state, &start, &size);
    // The ends are tested first, then the thumb splits the track. With a length of 100, arrows of
    // 16 and a thumb at 30..49, 20 is a page up, 40 the thumb and 60 a page down.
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
        // A loop of its own that takes the thread's messages until the button goes up. Those it
        // has no use for are still dispatched, so painting and timers go on during the drag.
        for (;;) {
            MSG msg;
            if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
                // Checked before waiting: if the release never reached this queue, the loop ends
                // here instead of waiting for it.
                if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) break;
                WaitMessage();
                continue;
            }
            if (msg.message == WM_QUIT) {
                // Posted again because PeekMessageW has removed it, and the outer message loop
                // still has to see it.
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
                // The window may have been destroyed by a message dispatched above. The break
                // leaves the whole loop, and the checks after it stop any further sends.
                if (!w) break;
                POINT origin = ClientOriginLocked(*w);
                // msg.pt is in screen coordinates for client and non-client moves alike, so both
                // are handled the same way.
                at = vertical ? msg.pt.y - origin.y : msg.pt.x - origin.x;
            }
            int next = draw::ScrollPositionAt(length, arrow, state, at - grab);
            if (next == position) continue;
            position = next;
            {
                // As in the control, the full position is stored before the message that carries
                // 16 bits of it.
                std::lock_guard<std::mutex> lock(S().mutex);
                if (WindowRecord* w = FindLocked(hwnd))
                    w->scroll[vertical ? SB_VERT : SB_HORZ].trackPosition = position;
            }
            SendMessageW(hwnd, message, MAKEWPARAM(SB_THUMBTRACK, position), 0);
        }
        if (GetCapture() == hwnd) ReleaseCapture();
        if (!IsWindow(hwnd)) return;
        // Sent even when the thumb was not moved, with the position it had at the press.
        SendMessageW(hwnd, message, MAKEWPARAM(SB_THUMBPOSITION, position), 0);
        SendMessageW(hwnd, message, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
        return;
    }
    // The position is the one before the scroll; the window works out the new one and sets it. An
    // lParam of 0 tells a window bar from a control, which sends its handle.
    SendMessageW(hwnd, message, MAKEWPARAM(code, state.position), 0);
    SendMessageW(hwnd, message, MAKEWPARAM(SB_ENDSCROLL, 0), 0);
}

// The window menu of a frame: what its style allows in its present state.
// The chosen command comes back as WM_SYSCOMMAND; 0 when dismissed.
void ShowWindowMenu(HWND hwnd, POINT screen) {
    // Commands that do not apply are greyed, not left out, so the menu keeps the same entries for
    // each window.
    const LONG style = GetWindowLongW(hwnd, GWL_STYLE);
    const bool minimised = IsIconic(hwnd) != FALSE, maximised = IsZoomed(hwnd) != FALSE;
    const bool child = (style & WS_CHILD) != 0;
    HMENU menu = CreatePopupMenu();
    auto item = [&](UINT command, const char16_t* text, bool enabled) {
        AppendMenuW(menu, MF_STRING | (enabled ? 0 : MF_GRAYED), command, text);
    };
    item(SC_RESTORE, u"&Restore", minimised || maximised);
    item(SC_MOVE, u"&Move", !maximised);
    item(SC_SIZE, u"&Size", (style & WS_THICKFRAME) && !minimised && !maximised);
    item(SC_MINIMIZE, u"Mi&nimize", (style & WS_MINIMIZEBOX) && !minimised);
    item(SC_MAXIMIZE, u"Ma&ximize", (style & WS_MAXIMIZEBOX) && !maximised);
    AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    item(SC_CLOSE, child ? u"&Close\tCtrl+F4" : u"&Close\tAlt+F4", true);
    // TPM_RETURNCMD hands the choice back here instead of sending WM_COMMAND to the window.
    const UINT command = (UINT)TrackPopupMenuEx(menu, TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN,
                                                screen.x, screen.y, hwnd, nullptr);
    DestroyMenu(menu);
    // The menu runs its own message loop, in which the window may have been destroyed. Sending the
    // command lets the window's procedure see it before the default handling.
    if (command && IsWindow(hwnd)) SendMessageW(hwnd, WM_SYSCOMMAND, command, 0);
}

// Where the window menu opens: under the caption's icon.
POINT WindowMenuPoint(HWND hwnd) {
    RECT window{};
    GetWindowRect(hwnd, &window);
    return POINT{window.left + GetSystemMetrics(SM_CXFRAME),
                 window.top + GetSystemMetrics(SM_CYFRAME) + GetSystemMetrics(SM_CYCAPTION)};
}

// The window's rectangle in its parent's client coordinates (the screen for
// a top-level window), as SetWindowPos takes it.
RECT PlacedRect(HWND hwnd) {
    RECT r{};
    GetWindowRect(hwnd, &r);
    // The style is checked because GetParent also returns the owner of a popup, whose position is
    // still in screen coordinates.
    if (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) {
        if (HWND parent = GetParent(hwnd)) MapWindowPoints(nullptr, parent, (POINT*)&r, 2);
    }
    return r;
}

// Moves (HTCAPTION) or sizes (a border's hit-test code) the window by the
// pointer until the button goes up, or by the arrow keys until Return; Esc
// puts it back.  With `byKeys` and no edge yet (sizing from the window
// menu), the first arrow key chooses the edge.  For windows that no display
// moves itself: children, and every window without a display.
void TrackMoveSize(HWND hwnd, int hitTest, POINT start, bool byKeys) {
    if (IsZoomed(hwnd) || IsIconic(hwnd)) return;
    // Kept unchanged for Esc, while the second copy follows each step that is applied.
    const RECT original = PlacedRect(hwnd);
    RECT placed = original;
    const int minWidth = GetSystemMetrics(SM_CXMINTRACK);
    const int minHeight = GetSystemMetrics(SM_CYMINTRACK);
    POINT pointer = start;
    // 0 means that no edge is chosen yet; pointer moves then have no effect on the window.
    int edge = hitTest;
    // Paired with WM_EXITSIZEMOVE at the end, which is left out just when the window no longer
    // exists.
    SendMessageW(hwnd, WM_ENTERSIZEMOVE, 0, 0);
    SetCapture(hwnd);
    // Adds a step to the last placement. When sizing, the moving edge is held back by the opposite
    // one: with the right side at 300 and a minimum width of 100, a left side at 190 moved by 20
    // stops at 200, not 210. A corner passes two of the tests, one for each direction.
    auto apply = [&](int dx, int dy) {
        RECT next = placed;
        if (edge == HTCAPTION) {
            next = RECT{next.left + dx, next.top + dy, next.right + dx, next.bottom + dy};
        } else {
            if (edge == HTLEFT || edge == HTTOPLEFT || edge == HTBOTTOMLEFT)
                next.left = std::min<LONG>(next.left + dx, next.right - minWidth);
            if (edge == HTRIGHT || edge == HTTOPRIGHT || edge == HTBOTTOMRIGHT)
                next.right = std::max<LONG>(next.right + dx, next.left + minWidth);
            if (edge == HTTOP || edge == HTTOPLEFT || edge == HTTOPRIGHT)
                next.top = std::min<LONG>(next.top + dy, next.bottom - minHeight);
            if (edge == HTBOTTOM || edge == HTBOTTOMLEFT || edge == HTBOTTOMRIGHT)
                next.bottom = std::max<LONG>(next.bottom + dy, next.top + minHeight);
        }
        // Skips steps that change nothing, such as pushing against the minimum size, so no
        // needless messages are sent.
        if (next.left == placed.left && next.top == placed.top && next.right == placed.right &&
            next.bottom == placed.bottom)
            return;
        placed = next;
        SetWindowPos(hwnd, nullptr, placed.left, placed.top, placed.right - placed.left,
                     placed.bottom - placed.top, SWP_NOZORDER | SWP_NOACTIVATE);
    };
    constexpr int kKeyStep = 8;
    bool done = false;
    while (!done) {
        MSG msg;
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            // The button is not looked at in a move by keys, where it was never down.
            if (!byKeys && !(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) break;
            if (GetCapture() != hwnd) break;
            // Like a menu's loop: without a display the loop ends once the
            // queued input is spent.
            const Presenter::IdleAnswer answer = CurrentPresenter().MenuIdle({});
            if (answer == Presenter::IdleAnswer::GiveUp) break;
            if (answer == Presenter::IdleAnswer::Wait) WaitMessage();
            continue;
        }
        switch (msg.message) {
            case WM_QUIT:
                PostQuitMessage((int)msg.wParam);
                done = true;
                break;
            case WM_MOUSEMOVE:
            case WM_NCMOUSEMOVE:
                // The pointer is noted even without an edge, so once a key has chosen one, just
                // the movement after that counts.
                if (edge) apply(msg.pt.x - pointer.x, msg.pt.y - pointer.y);
                pointer = msg.pt;
                break;
            case WM_LBUTTONUP:
            case WM_NCLBUTTONUP:
            case WM_LBUTTONDOWN:
            case WM_NCLBUTTONDOWN:
                // By mouse, the release ends the loop and a further press is ignored. By keys,
                // either one accepts the present place.
                done = msg.message == WM_LBUTTONUP || msg.message == WM_NCLBUTTONUP || byKeys;
                break;
            case WM_KEYDOWN:
            case WM_SYSKEYDOWN: {
                int dx = 0, dy = 0;
                switch (msg.wParam) {
                    case VK_LEFT:
                        dx = -kKeyStep;
                        break;
                    case VK_RIGHT:
                        dx = kKeyStep;
                        break;
                    case VK_UP:
                        dy = -kKeyStep;
                        break;
                    case VK_DOWN:
                        dy = kKeyStep;
                        break;
                    case VK_RETURN:
                        done = true;
                        break;
                    case VK_ESCAPE:
                        placed = original;
                        SetWindowPos(hwnd, nullptr, original.left, original.top,
                                     original.right - original.left, original.bottom - original.top,
                                     SWP_NOZORDER | SWP_NOACTIVATE);
                        done = true;
                        break;
                }
                // The first arrow key only picks the edge and moves nothing: after Left picks
                // HTLEFT, the next Left widens the window by 8. Up and Down then do nothing,
                // because apply ignores dy for a side edge.
                if (!edge && (dx || dy))
                    edge = dx < 0 ? HTLEFT : dx > 0 ? HTRIGHT : dy < 0 ? HTTOP : HTBOTTOM;
                else if (dx || dy)
                    apply(dx, dy);
                break;
            }
            case WM_KEYUP:
            case WM_SYSKEYUP:
            case WM_CHAR:
            case WM_SYSCHAR:
                break;  // the loop reads keys as they go down
            default:
                TranslateMessage(&msg);
                DispatchMessageW(&msg);
        }
        // A handler may have destroyed the window, so nothing more may be sent to it.
        if (!IsWindow(hwnd)) return;
        // Losing the capture ends the loop and keeps the place reached so far. WM_CANCELMODE can
        // bring this about, as its default handling releases the capture.
        if (GetCapture() != hwnd) break;
    }
    if (GetCapture() == hwnd) ReleaseCapture();
    SendMessageW(hwnd, WM_EXITSIZEMOVE, 0, 0);
}

// Null for an unknown window as well as for a class without a brush; WM_ERASEBKGND treats both as
// nothing to erase.
HBRUSH ClassBrush(HWND hwnd) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    return w ? w->cls->info.hbrBackground : nullptr;
}

}  // namespace

}  // namespace platform::user

using namespace platform::user;

// Many defaults are steps in a chain: a release on the close button sends WM_SYSCOMMAND, that
// sends WM_CLOSE, and that destroys the window. Each step goes through the window's own procedure,
// which can stop it there. Cases that send messages or redraw let go of the mutex first, as the
// handlers may take it.
LRESULT DefWindowProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Menus get first refusal on these keys; when MenuKeyDefault takes one, the cases below do not
    // see it.
    if ((message == WM_SYSKEYDOWN || message == WM_SYSKEYUP || message == WM_SYSCHAR ||
         message == WM_KEYDOWN) &&
        MenuKeyDefault(hwnd, message, wParam))
        return 0;
    switch (message) {
        case WM_NCCREATE: {
            auto* cs = (CREATESTRUCTW*)lParam;
            // The name may be a resource number instead of a pointer, and reading that as text
            // would crash.
            if (cs && cs->lpszName && !IS_INTRESOURCE(cs->lpszName)) {
                std::lock_guard<std::mutex> lock(S().mutex);
                if (WindowRecord* w = FindLocked(hwnd)) w->text = FromWide(cs->lpszName);
            }
            // FALSE here would make the creation of the window fail.
            return TRUE;
        }
        case WM_CLOSE:
            DestroyWindow(hwnd);
            return 0;
        case WM_NCHITTEST:
            // The macros keep the sign, so points on a screen left of or above the main one come
            // out negative as they should.
            return HitTest(hwnd, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        case WM_SETCURSOR: {
            HWND parent = GetParent(hwnd);
            // The parent may choose the cursor first. Its own default asks its parent in turn, so
            // the outermost window that answers wins.
            if (parent && (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) &&
                SendMessageW(parent, WM_SETCURSOR, wParam, lParam))
                return TRUE;
            if (LOWORD(lParam) == HTCLIENT) {
                HCURSOR cursor = (HCURSOR)GetClassLongPtrW(hwnd, GCLP_HCURSOR);
                if (cursor) {
                    SetCursor(cursor);
                    return TRUE;
                }
                // Without a class cursor the present one is left alone, so a program can set its
                // own.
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
            // Returning 0 tells the caller that the background has not been erased.
            if (!brush) return 0;
            RECT client;
            GetClientRect(hwnd, &client);
            FillWithBrush((HDC)wParam, client, brush);
            return 1;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            // The pair marks the window as painted; without it the system would go on producing
            // WM_PAINT.
            BeginPaint(hwnd, &ps);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_SETTEXT: {
            bool topLevel, caption;
            {
                // Both answers are worked out under the lock, because the redraw and the presenter
                // run after it is released.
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
            // wParam counts the closing zero, the returned length does not.
            return CopyOut(w->text, (LPWSTR)lParam, (int)wParam);
        }
        case WM_GETTEXTLENGTH: {
            std::lock_guard<std::mutex> lock(S().mutex);
            WindowRecord* w = FindLocked(hwnd);
            return w ? (LRESULT)w->text.size() : 0;
        }
        // WM_SIZE and WM_MOVE come from here, so a window that handles this message without
        // passing it on gets neither.
        case WM_WINDOWPOSCHANGED: {
            auto* pos = (WINDOWPOS*)lParam;
            if (!pos) return 0;
            // A new frame can change the client area while the window keeps its size. When ShowBar
            // shows a bar, SWP_NOSIZE and SWP_NOMOVE are both set, yet WM_SIZE is sent and WM_MOVE
            // is not.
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
                    // In the parent's client coordinates, as w->rect is, and not in screen
                    // coordinates.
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
                // The parent's answer counts when it is not 0, so it can keep a click in a child
                // from activating the window.
                LRESULT r = SendMessageW(parent, WM_MOUSEACTIVATE, wParam, lParam);
                if (r) return r;
            }
            return 1;  // MA_ACTIVATE
        }
        case WM_SYSCOMMAND:
            // The low four bits of the command are for the system's own use and are masked off:
            // 0xF012 is handled as 0xF010, SC_MOVE.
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
                    // Alt+Space opens the window menu. Other characters, and a space in a window
                    // without WS_SYSMENU, go to the menu bar.
                    if (lParam == u' ' && (GetWindowLongW(hwnd, GWL_STYLE) & WS_SYSMENU)) {
                        ShowWindowMenu(hwnd, WindowMenuPoint(hwnd));
                        return 0;
                    }
                    TrackMenuBar(hwnd, false, (WPARAM)lParam, POINT{0, 0});
                    return 0;
                case SC_MOUSEMENU:
                    TrackMenuBar(hwnd, true, 0, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
                    return 0;
                case SC_MOVE:
                case SC_SIZE: {
                    // From the window menu: the keys move or size the window.
                    POINT at{};
                    GetCursorPos(&at);
                    // SC_SIZE starts with edge 0, so the first arrow key chooses which side moves.
                    TrackMoveSize(hwnd, (wParam & 0xFFF0) == SC_MOVE ? HTCAPTION : 0, at, true);
                    return 0;
                }
            }
            return 0;
        // A display presenter moves and sizes top-level windows itself; the
        // rest (children, or no display) are moved here.
        case WM_NCLBUTTONDOWN:
            if (wParam == HTVSCROLL || wParam == HTHSCROLL)
                ClickScrollBar(hwnd, wParam == HTVSCROLL,
                               POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
            // Sent as a command instead of opening the menu directly, so the window can catch it.
            if (wParam == HTMENU) SendMessageW(hwnd, WM_SYSCOMMAND, SC_MOUSEMENU, lParam);
            if (wParam == HTSYSMENU) {
                ShowWindowMenu(hwnd, WindowMenuPoint(hwnd));
                return 0;
            }
            // The eight sizing codes are consecutive, from HTLEFT to HTBOTTOMRIGHT. A press on the
            // close, minimise or maximise button matches nothing here; those act on the release.
            if (wParam == HTCAPTION || (wParam >= HTLEFT && wParam <= HTBOTTOMRIGHT)) {
                const POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                const bool sizable =
                    wParam == HTCAPTION || (GetWindowLongW(hwnd, GWL_STYLE) & WS_THICKFRAME);
                if (!sizable) return 0;
                // Only a root window is offered to the presenter. If it takes the job, the loop
                // here must not run as well.
                if (GetAncestor(hwnd, GA_ROOT) == hwnd &&
                    CurrentPresenter().BeginMoveSize(hwnd, (int)wParam, at))
                    return 0;
                TrackMoveSize(hwnd, (int)wParam, at, false);
            }
            return 0;
        case WM_SYSKEYDOWN:
            // Bit 29 is set while Alt is held. The close goes to the root window, so Alt+F4 works
            // with the focus in a child, and it is posted so that this key is finished first.
            if (wParam == VK_F4 && (lParam & (1 << 29))) {
                HWND top = GetAncestor(hwnd, GA_ROOT);
                PostMessageW(top, WM_SYSCOMMAND, SC_CLOSE, 0);
            }
            return 0;
        case WM_NCLBUTTONDBLCLK:
            if (wParam == HTSYSMENU && (GetWindowLongW(hwnd, GWL_STYLE) & WS_SYSMENU)) {
                SendMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, lParam);
                return 0;
            }
            // Must come before the caption test: HitTest reports a minimised window as all
            // caption, so a double click would otherwise maximise it.
            if (IsIconic(hwnd)) {  // an icon restores to where it was
                SendMessageW(hwnd, WM_SYSCOMMAND, SC_RESTORE, lParam);
                return 0;
            }
            if (wParam == HTCAPTION && (GetWindowLongW(hwnd, GWL_STYLE) & WS_MAXIMIZEBOX))
                SendMessageW(hwnd, WM_SYSCOMMAND, IsZoomed(hwnd) ? SC_RESTORE : SC_MAXIMIZE,
                             lParam);
            return 0;
        case WM_NCLBUTTONUP:
            // Acting on the release means that a press on a button which is let go elsewhere does
            // nothing.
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
            // Passed up from child to parent until some window handles it or a window without
            // WS_CHILD is reached.
            if (parent && (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD))
                return SendMessageW(parent, message, wParam, lParam);
            return 0;
        }
        case WM_CTLCOLORMSGBOX:
        case WM_CTLCOLORBTN:
        case WM_CTLCOLORDLG:
        case WM_CTLCOLORSTATIC:
        case WM_CTLCOLORSCROLLBAR:
            // System brushes are shared, so whoever receives one must not delete it.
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
                // Set before the redraw, so the frame is painted in its new state.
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
            // -1 tells the list box to carry out its own action for the key.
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
            // The old icon goes back to the caller, who may still need to destroy it; nothing is
            // freed here.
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
