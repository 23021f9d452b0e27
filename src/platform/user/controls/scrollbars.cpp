// Window scroll bars (SB_HORZ, SB_VERT) and the "ScrollBar" control (SB_CTL).
// Positions are clamped to nMin..nMax - max(nPage - 1, 0); a window bar whose
// range fits in its page is hidden, which changes the client size.
#include <algorithm>

#include "platform/user/controls/control_util.h"
#include "platform/user/draw/painters.h"
#include "platform/user/internal/classes.h"
#include "platform/user/internal/errors.h"
#include "platform/user/internal/metrics.h"
#include "platform/user/internal/system_bridge.h"
#include "platform/user/internal/windows.h"

namespace platform::user {

namespace {

// Highest position at which the last page still ends at the maximum. With a range of 0..99, a page
// of 10 gives 99 - 9 = 90, while a page of 0 or 1 gives 99. The outer max keeps the result at or
// above the minimum, which the std::clamp in SetScrollInfo relies on.
int MaxPosition(const ScrollBarState& s) {
    return std::max(s.minimum, s.maximum - std::max<int>((int)s.page - 1, 0));
}

bool IsControlLocked(const WindowRecord& w) {
    return Lower(w.cls->name) == u"scrollbar";
}

// Needs S().mutex held, and the result points into the record, so use it before the lock goes. A
// ScrollBar control keeps its state in slot 0, the slot SB_HORZ has on other windows. SB_CTL on a
// window of another class, or an unknown bar such as SB_BOTH, gives null.
ScrollBarState* BarLocked(WindowRecord& w, int bar) {
    if (bar == SB_CTL) return IsControlLocked(w) ? &w.scroll[0] : nullptr;
    if (bar == SB_HORZ || bar == SB_VERT) return &w.scroll[bar];
    return nullptr;
}

// Flips the style bit that ClientInsetsLocked reads, then has the frame worked out again. It takes
// the mutex itself, so callers must have released it.
void ShowBar(HWND hwnd, int bar, bool show) {
    DWORD bit = bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL;
    DWORD style = StyleOf(hwnd);
    // Stopping here when nothing changes matters: a frame change ends in WM_SIZE, and a window
    // that sets its scroll range while handling WM_SIZE would otherwise keep starting new ones.
    if (((style & bit) != 0) == show) return;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        if (!w) return;
        if (show)
            w->style |= bit;
        else
            w->style &= ~bit;
    }
    // Position, size and order stay as they are. SWP_FRAMECHANGED alone makes DefWindowProcW send
    // WM_SIZE with the new client size.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

// Tells the parent what was asked for; the control does not move itself, so the parent has to set
// the new position. The position is read afresh on each call, so an SB_ENDSCROLL carries whatever
// the parent set while handling the code before it. MAKEWPARAM keeps 16 bits of it: 70000 arrives
// as 4464.
void SendScroll(HWND control, UINT code) {
    bool vertical = (StyleOf(control) & SBS_VERT) != 0;
    int position = GetScrollPos(control, SB_CTL);
    SendMessageW(GetParent(control), vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, position),
                 (LPARAM)control);
}

struct ThumbDrag : ControlData {
    bool dragging = false;
    int grab = 0;  // where on the thumb it was taken, along the bar
    // The position last reported to the parent, so that a pointer move that changes nothing is not
    // sent again.
    int position = 0;
};

// The bar's parts as the painter lays them out (draw/nonclient.cpp).
struct Geometry {
    bool vertical;
    int length, arrow;
    // Measured from the start of the client area, the same scale as the pointer's coordinate along
    // the bar.
    int thumbStart, thumbSize;
    bool movable;
    ScrollBarState state;
};

// The state is copied under the lock and laid out after it is released. Callers get a snapshot,
// which is out of date as soon as a message handler changes the range.
Geometry GeometryOf(HWND hwnd) {
    Geometry g{};
    g.vertical = (StyleOf(hwnd) & SBS_VERT) != 0;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        if (WindowRecord* w = FindLocked(hwnd)) g.state = w->scroll[0];
    }
    RECT client;
    GetClientRect(hwnd, &client);
    g.length = g.vertical ? client.bottom : client.right;
    int thickness = g.vertical ? client.right : client.bottom;
    // Arrow buttons are square until the bar is too short for two of them. At 16 thick and 30
    // long, each gets 15.
    g.arrow = std::min<int>(thickness, g.length / 2);
    draw::ScrollThumb(g.length, g.arrow, g.state, &g.thumbStart, &g.thumbSize);
    // A thumb can be dragged when the range is not empty, more than 4 pixels of track remain
    // between the arrows, and the page does not cover the range. For 0..99, a page of 99 can move
    // and a page of 100 cannot. The count is taken in long long because a full int range would
    // overflow.
    g.movable = g.state.maximum > g.state.minimum && g.length > 2 * g.arrow + 4 &&
                (g.state.page == 0 ||
                 (long long)g.state.maximum - g.state.minimum + 1 > (long long)g.state.page);
    return g;
}

// The SBM_ messages are thin wrappers over the public functions with SB_CTL. Keys and mouse go the
// other way: they become WM_HSCROLL or WM_VSCROLL to the parent and leave the stored position
// alone.
LRESULT CALLBACK ScrollBarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case SBM_SETPOS:
            return SetScrollPos(hwnd, SB_CTL, (int)wParam, (BOOL)lParam);
        case SBM_GETPOS:
            return GetScrollPos(hwnd, SB_CTL);
        case SBM_SETRANGE:
        case SBM_SETRANGEREDRAW:
            SetScrollRange(hwnd, SB_CTL, (int)wParam, (int)lParam, message == SBM_SETRANGEREDRAW);
            // Read after the range is set, so this is the position as clamped to the new range.
            return GetScrollPos(hwnd, SB_CTL);
        case SBM_GETRANGE:
            GetScrollRange(hwnd, SB_CTL, (LPINT)wParam, (LPINT)lParam);
            return 0;
        case SBM_SETSCROLLINFO:
            return SetScrollInfo(hwnd, SB_CTL, (LPCSCROLLINFO)lParam, (BOOL)wParam);
        case SBM_GETSCROLLINFO:
            return GetScrollInfo(hwnd, SB_CTL, (LPSCROLLINFO)lParam);
        case SBM_ENABLE_ARROWS:
            return EnableScrollBar(hwnd, SB_CTL, (UINT)wParam);
        case WM_GETDLGCODE:
            // Makes a dialog leave the arrow keys to the bar instead of moving the focus with
            // them.
            return DLGC_WANTARROWS;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            ScrollBarState state;
            {
                std::lock_guard<std::mutex> lock(S().mutex);
                if (WindowRecord* w = FindLocked(hwnd)) state = w->scroll[0];
            }
            RECT client;
            GetClientRect(hwnd, &client);
            draw::PaintScrollBar(dc, client, (StyleOf(hwnd) & SBS_VERT) != 0, state,
                                 !IsWindowEnabled(hwnd));
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_ENABLE:
            // WM_PAINT asks IsWindowEnabled for the look, so a change of that state needs a
            // repaint.
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_KEYDOWN: {
            bool vertical = (StyleOf(hwnd) & SBS_VERT) != 0;
            // 0xFFFF marks a key with nothing to do: arrow keys across the bar's direction send no
            // message at all, not even SB_ENDSCROLL.
            UINT code;
            switch (wParam) {
                case VK_UP:
                    code = vertical ? SB_LINEUP : 0xFFFF;
                    break;
                case VK_DOWN:
                    code = vertical ? SB_LINEDOWN : 0xFFFF;
                    break;
                case VK_LEFT:
                    code = vertical ? 0xFFFF : SB_LINELEFT;
                    break;
                case VK_RIGHT:
                    code = vertical ? 0xFFFF : SB_LINERIGHT;
                    break;
                case VK_PRIOR:
                    code = SB_PAGEUP;
                    break;
                case VK_NEXT:
                    code = SB_PAGEDOWN;
                    break;
                case VK_HOME:
                    code = SB_TOP;
                    break;
                case VK_END:
                    code = SB_BOTTOM;
                    break;
                default:
                    code = 0xFFFF;
            }
            if (code != 0xFFFF) {
                SendScroll(hwnd, code);
                SendScroll(hwnd, SB_ENDSCROLL);
            }
            return 0;
        }
        case WM_LBUTTONDOWN:
        // The class has CS_DBLCLKS, so the second of two quick presses arrives as a double click.
        // Treating it as a press keeps fast clicking from losing every other step.
        case WM_LBUTTONDBLCLK: {
            Geometry g = GeometryOf(hwnd);
            int along = g.vertical ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
            UINT code;
            // The arrows are tested before the thumb. With a length of 100 and arrows of 16, 0..15
            // is a line up, 84..99 a line down, and the rest is thumb or track. The UP and DOWN
            // codes have the same values as LEFT and RIGHT, so they serve both directions.
            if (along < g.arrow) {
                code = SB_LINEUP;
            } else if (along >= g.length - g.arrow) {
                code = SB_LINEDOWN;
            } else if (g.movable && along >= g.thumbStart && along < g.thumbStart + g.thumbSize) {
                // The thumb follows the pointer until the button goes up.
                if (auto* d = ControlOf<ThumbDrag>(hwnd)) {
                    d->dragging = true;
                    d->grab = along - g.thumbStart;
                    d->position = g.state.position;
                    // Capture keeps the moves and the button release coming here once the pointer
                    // leaves the bar.
                    SetCapture(hwnd);
                }
                return 0;
            } else {
                code = along < g.thumbStart ? SB_PAGEUP : SB_PAGEDOWN;
            }
            SendScroll(hwnd, code);
            SendScroll(hwnd, SB_ENDSCROLL);
            return 0;
        }
        case WM_MOUSEMOVE: {
            auto* d = ControlOf<ThumbDrag>(hwnd);
            if (!d || !d->dragging) return 0;
            // Taken again on each move, since the parent may have changed the range while handling
            // the last one.
            Geometry g = GeometryOf(hwnd);
            int along = g.vertical ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
            // Taking off the grab offset gives the place where the thumb should start, so it does
            // not jump to the pointer when the drag begins.
            int position = draw::ScrollPositionAt(g.length, g.arrow, g.state, along - d->grab);
            if (position == d->position) return 0;
            d->position = position;
            {
                // Stored before the message goes out, so a handler that asks for SIF_TRACKPOS gets
                // the full int rather than the 16 bits in wParam. The settled position stays
                // unchanged until the parent sets it.
                std::lock_guard<std::mutex> lock(S().mutex);
                if (WindowRecord* w = FindLocked(hwnd)) w->scroll[0].trackPosition = position;
            }
            SendMessageW(GetParent(hwnd), g.vertical ? WM_VSCROLL : WM_HSCROLL,
                         MAKEWPARAM(SB_THUMBTRACK, position), (LPARAM)hwnd);
            return 0;
        }
        case WM_LBUTTONUP: {
            auto* d = ControlOf<ThumbDrag>(hwnd);
            if (!d || !d->dragging) return 0;
            // Cleared before any message is sent, so a move handled in the meantime no longer
            // tracks.
            d->dragging = false;
            if (GetCapture() == hwnd) ReleaseCapture();
            bool vertical = (StyleOf(hwnd) & SBS_VERT) != 0;
            SendMessageW(GetParent(hwnd), vertical ? WM_VSCROLL : WM_HSCROLL,
                         MAKEWPARAM(SB_THUMBPOSITION, d->position), (LPARAM)hwnd);
            SendScroll(hwnd, SB_ENDSCROLL);
            return 0;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

void RegisterScrollBarClass() {
    RegisterSystemClass(u"ScrollBar", ScrollBarProc,
                        CS_DBLCLKS | CS_PARENTDC | CS_HREDRAW | CS_VREDRAW, 0, IDC_ARROW, -1);
}

}  // namespace platform::user

using namespace platform::user;

// Applies range, page and position in that order, because each is limited by the one before.
// Returns the position after clamping: 95 with 0..99 and a page of 10 becomes 90. A failure
// returns 0, which can also be a real position.
int SetScrollInfo(HWND hwnd, int bar, LPCSCROLLINFO info, BOOL redraw) {
    if (!info) return 0;
    int position;
    bool showChange = false, show = false;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        ScrollBarState* s = w ? BarLocked(*w, bar) : nullptr;
        if (!s) {
            SetError(w ? kErrorInvalidParameter : kErrorInvalidWindowHandle);
            return 0;
        }
        if (info->fMask & SIF_RANGE) {
            s->minimum = info->nMin;
            s->maximum = std::max(info->nMin, info->nMax);
        }
        if (info->fMask & SIF_PAGE) {
            s->page = std::min<UINT>(info->nPage, (UINT)(s->maximum - s->minimum + 1));
        }
        if (info->fMask & SIF_POS) s->position = info->nPos;
        // Runs whatever the mask holds, so a smaller range or a larger page also pulls the old
        // position in.
        s->position = std::clamp(s->position, s->minimum, MaxPosition(*s));
        s->trackPosition = s->position;
        position = s->position;
        if (bar != SB_CTL) {
            // Lets GetScrollInfo answer for this bar even while it is hidden.
            w->scrollUsed[bar] = true;
            // With a page of 0 a bar fits just when its range is empty. Otherwise it fits when the
            // page covers all the values: 0..99 counts as 100.
            bool fits = s->page ? (long long)s->maximum - s->minimum + 1 <= (long long)s->page
                                : s->maximum <= s->minimum;
            show = !fits || (info->fMask & SIF_DISABLENOSCROLL);
            // A call with SIF_POS alone neither shows nor hides the bar.
            if (info->fMask & (SIF_RANGE | SIF_PAGE | SIF_DISABLENOSCROLL)) showChange = true;
        }
    }
    // Done after the lock is released, since ShowBar takes it again. The WM_SIZE it causes may set
    // the bar anew, yet the return value stays what this call stored.
    if (showChange) ShowBar(hwnd, bar, show);
    if (redraw && bar == SB_CTL) InvalidateRect(hwnd, nullptr, TRUE);
    if (redraw && bar != SB_CTL) RedrawFrame(hwnd);
    return position;
}

BOOL GetScrollInfo(HWND hwnd, int bar, LPSCROLLINFO info) {
    if (!info) return FALSE;
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    ScrollBarState* s = w ? BarLocked(*w, bar) : nullptr;
    if (!s) return FALSE;
    if (bar != SB_CTL) {
        DWORD bit = bar == SB_HORZ ? WS_HSCROLL : WS_VSCROLL;
        // A window bar that is neither in the style nor ever set has nothing to report. On failure
        // the caller's structure is left untouched.
        if (!(w->style & bit) && !w->scrollUsed[bar]) return FALSE;
    }
    if (info->fMask & SIF_RANGE) {
        info->nMin = s->minimum;
        info->nMax = s->maximum;
    }
    if (info->fMask & SIF_PAGE) info->nPage = s->page;
    if (info->fMask & SIF_POS) info->nPos = s->position;
    if (info->fMask & SIF_TRACKPOS) info->nTrackPos = s->trackPosition;
    return TRUE;
}

int SetScrollPos(HWND hwnd, int bar, int pos, BOOL redraw) {
    int previous = GetScrollPos(hwnd, bar);
    SCROLLINFO info{sizeof(info), SIF_POS, 0, 0, 0, pos, 0};
    SetScrollInfo(hwnd, bar, &info, redraw);
    return previous;
}

int GetScrollPos(HWND hwnd, int bar) {
    SCROLLINFO info{sizeof(info), SIF_POS, 0, 0, 0, 0, 0};
    return GetScrollInfo(hwnd, bar, &info) ? info.nPos : 0;
}

// Goes through SetScrollInfo, so the position is clamped and an empty range such as 0..0 with no
// page hides a window bar. The result tells whether the window exists, not whether the bar does.
BOOL SetScrollRange(HWND hwnd, int bar, int minimum, int maximum, BOOL redraw) {
    SCROLLINFO info{sizeof(info), SIF_RANGE, minimum, maximum, 0, 0, 0};
    SetScrollInfo(hwnd, bar, &info, redraw);
    return IsWindow(hwnd);
}

// Either pointer may be null, and on failure both results are set to 0.
BOOL GetScrollRange(HWND hwnd, int bar, LPINT minimum, LPINT maximum) {
    SCROLLINFO info{sizeof(info), SIF_RANGE, 0, 0, 0, 0, 0};
    BOOL ok = GetScrollInfo(hwnd, bar, &info);
    if (minimum) *minimum = ok ? info.nMin : 0;
    if (maximum) *maximum = ok ? info.nMax : 0;
    return ok;
}

BOOL ShowScrollBar(HWND hwnd, int bar, BOOL show) {
    if (!IsWindow(hwnd)) return FALSE;
    // The comma drops ShowWindow's result, which tells the earlier visibility, not success.
    if (bar == SB_CTL) return ShowWindow(hwnd, show ? SW_SHOW : SW_HIDE), TRUE;
    if (bar == SB_HORZ || bar == SB_BOTH) ShowBar(hwnd, SB_HORZ, show != FALSE);
    if (bar == SB_VERT || bar == SB_BOTH) ShowBar(hwnd, SB_VERT, show != FALSE);
    return TRUE;
}

BOOL EnableScrollBar(HWND hwnd, UINT bar, UINT arrows) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    if (!w) return FALSE;
    // Handled apart because BarLocked knows no SB_BOTH.
    if (bar == SB_BOTH) {
        w->scroll[0].disabledArrows = w->scroll[1].disabledArrows = arrows;
        return TRUE;
    }
    ScrollBarState* s = BarLocked(*w, (int)bar);
    if (!s) return FALSE;
    s->disabledArrows = arrows;
    return TRUE;
}
