// The common controls: progress bar, trackbar, tab control, list view (report
// view), tooltips and the status bar.
#include <algorithm>
#include <map>
#include <mutex>

#include "platform/testing.h"
#include "platform/user/controls/control_util.h"
#include "platform/user/draw/theme.h"
#include "platform/user/internal/classes.h"

namespace platform::user {

// Implements the window procedures of six controls and registers them as system window classes.
// Each procedure fetches its per-window state with ControlOf, answers the control's messages from
// it and hands what it does not handle to DefWindowProcW. Setters change that state and, where the
// picture depends on it, invalidate the window, so drawing happens later in WM_PAINT. User input
// in the trackbar, tab control and list view goes on to the parent as scroll messages or
// notifications, and some of those can be refused by the parent. Tooltips also share one
// process-wide, mutex-guarded map of subclassed tool windows, through which mouse messages reach
// them.
std::u16string TooltipText(HWND tooltip, HWND toolWindow, UINT_PTR id);

namespace {

// ---- Progress bar ----------------------------------------------------------------

struct ProgressData : ControlData {
    // The defaults give a 0 to 100 bar that ten PBM_STEPIT messages fill. After each message that
    // changes position or range, position lies between minimum and maximum.
    int minimum = 0, maximum = 100, position = 0, step = 10;
};

LRESULT CALLBACK ProgressProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* d = ControlOf<ProgressData>(hwnd);
    // The cases below dereference d unchecked, so a window without attached data has to leave
    // here.
    if (!d) return DefWindowProcW(hwnd, message, wParam, lParam);
    // Shared by the messages that move the bar or its range: clamps, repaints only on a real
    // change and returns the previous position, which PBM_SETPOS and its relatives must report.
    auto set = [&](int position) {
        int old = d->position;
        // std::clamp is undefined when the upper bound is below the lower one, so a reversed range
        // such as 50 to 10 is treated as 50 to 50.
        d->position = std::clamp(position, d->minimum, std::max(d->minimum, d->maximum));
        if (old != d->position) InvalidateRect(hwnd, nullptr, FALSE);
        return old;
    };
    switch (message) {
        case PBM_SETRANGE: {
            // The old limits must be packed before they are overwritten. MAKELONG keeps 16 bits of
            // each.
            LRESULT old = MAKELONG(d->minimum, d->maximum);
            // Both limits come from unsigned 16-bit words, so this message can set 0 to 65535;
            // PBM_SETRANGE32 takes full signed values. The current position is then clamped again
            // to fit the new range.
            d->minimum = LOWORD(lParam);
            d->maximum = HIWORD(lParam);
            set(d->position);
            return old;
        }
        case PBM_SETRANGE32: {
            LRESULT old = MAKELONG(d->minimum, d->maximum);
            d->minimum = (int)wParam;
            d->maximum = (int)lParam;
            set(d->position);
            return old;
        }
        case PBM_GETRANGE:
            // A nonzero wParam asks for the lower limit, zero for the upper one.
            return wParam ? d->minimum : d->maximum;
        case PBM_SETPOS:
            return set((int)wParam);
        case PBM_DELTAPOS:
            return set(d->position + (int)wParam);
        case PBM_SETSTEP: {
            int old = d->step;
            d->step = (int)wParam;
            return old;
        }
        case PBM_STEPIT: {
            int next = d->position + d->step;
            // Stepping past the end wraps and carries the excess over: in 0 to 100 with step 10,
            // position 95 gives 105 and then 5. Landing exactly on the maximum does not wrap, so
            // the full bar is shown once. A step larger than the range can still overshoot after
            // wrapping, and set clamps that.
            if (next > d->maximum) next = d->minimum + (next - d->maximum);
            return set(next);
        }
        case PBM_GETPOS:
            return d->position;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT client;
            GetClientRect(hwnd, &client);
            draw::FillSys(dc, client, COLOR_BTNFACE);
            RECT inner = client;
            DrawEdge(dc, &inner, BDR_SUNKENOUTER, BF_RECT | BF_ADJUST);
            inner = RECT{inner.left + 1, inner.top + 1, inner.right - 1, inner.bottom - 1};
            // At least 1, because it is the divisor below and an empty range would otherwise
            // divide by zero.
            int span = std::max(1, d->maximum - d->minimum);
            bool vertical = (StyleOf(hwnd) & PBS_VERTICAL) != 0;
            int length = vertical ? inner.bottom - inner.top : inner.right - inner.left;
            // The product is formed in 64 bits since a wide range times the pixel length can
            // exceed an int. Position 30 of 0 to 100 on a 200 pixel bar fills 60 pixels.
            int filled = (int)((long long)(d->position - d->minimum) * length / span);
            if (StyleOf(hwnd) & PBS_SMOOTH) {
                // A vertical bar grows upwards, so its filled part is measured from the bottom
                // edge.
                RECT bar = vertical
                               ? RECT{inner.left, inner.bottom - filled, inner.right, inner.bottom}
                               : RECT{inner.left, inner.top, inner.left + filled, inner.bottom};
                draw::FillSys(dc, bar, COLOR_HIGHLIGHT);
            } else {
                // Blocks two thirds of the bar's thickness wide with a gap of two pixels.
                int thickness = vertical ? inner.right - inner.left : inner.bottom - inner.top;
                // The lower bound of 2 keeps a block visible in a very thin bar and keeps the loop
                // below advancing.
                int block = std::max(2, thickness * 2 / 3);
                // With a thickness of 15 a block is 10 pixels and the stride 12, so 60 filled
                // pixels give five blocks starting at 0, 12, 24, 36 and 48. The last block is cut
                // at the filled length, so 50 filled pixels end in a sliver of two.
                for (int at = 0; at < filled; at += block + 2) {
                    int end = std::min(filled, at + block);
                    RECT bar =
                        vertical
                            ? RECT{inner.left, inner.bottom - end, inner.right, inner.bottom - at}
                            : RECT{inner.left + at, inner.top, inner.left + end, inner.bottom};
                    draw::FillSys(dc, bar, COLOR_HIGHLIGHT);
                }
            }
            EndPaint(hwnd, &ps);
            return 0;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// ---- Trackbar --------------------------------------------------------------------

struct TrackbarData : ControlData {
    // position is kept within minimum and maximum by the clamp in TrackbarProc. line and page are
    // the distances moved by the arrow keys and by Page Up and Page Down.
    int minimum = 0, maximum = 100, position = 0, ticFrequency = 1, line = 1, page = 20;
    bool focused = false;
};

// The channel across the middle, tick marks below (right of) it and the thumb.
void PaintTrackbar(HWND hwnd, HDC dc, const TrackbarData& d) {
    RECT client;
    GetClientRect(hwnd, &client);
    DWORD style = StyleOf(hwnd);
    bool vertical = (style & TBS_VERT) != 0;
    // The parent may colour the background through WM_CTLCOLORSTATIC, as it does for static
    // controls, so the trackbar blends in with a coloured dialog. With no parent or no brush
    // returned, the button face colour is used.
    HWND parent = GetParent(hwnd);
    HBRUSH brush = parent
                       ? (HBRUSH)SendMessageW(parent, WM_CTLCOLORSTATIC, (WPARAM)dc, (LPARAM)hwnd)
                       : nullptr;
    if (!brush) brush = GetSysColorBrush(COLOR_BTNFACE);
    // A window procedure may return a system colour index plus one in place of a real brush
    // handle. Such small values are turned into the matching system brush, so 16 becomes colour
    // 15.
    if ((uintptr_t)brush <= 31) brush = GetSysColorBrush((int)(uintptr_t)brush - 1);
    FillRect(dc, &client, brush);
    int length = vertical ? client.bottom : client.right;
    int thickness = vertical ? client.right : client.bottom;
    constexpr int kThumbLength = 11, kEnd = 8;
    // The channel sits 10 pixels in, leaving room for the ticks beyond it, and moves nearer the
    // edge when the control is thin: a thickness of 20 puts it at 8.
    int channelAt = std::min(thickness / 2 - 2, 10);
    RECT channel = vertical ? RECT{channelAt, kEnd, channelAt + 4, length - kEnd}
                            : RECT{kEnd, channelAt, length - kEnd, channelAt + 4};
    DrawEdge(dc, &channel, EDGE_SUNKEN, BF_RECT);
    int span = std::max(1, d.maximum - d.minimum);
    // The distance the thumb's centre can travel: the length without the two end margins and the
    // thumb itself. It is kept at 1 or more for windows too short to hold them.
    int track = std::max(1, length - 2 * kEnd - kThumbLength);
    // Maps a value to the pixel of the thumb's centre; ticks use the same mapping, so they line up
    // with the thumb. For a length of 227 the track is 200, and 50 in 0 to 100 lands on 8 + 5 +
    // 100 = 113. At the minimum the centre is 13 and the thumb starts at 8, flush with the
    // channel.
    auto at = [&](int value) {
        return kEnd + kThumbLength / 2 + (int)((long long)(value - d.minimum) * track / span);
    };
    if (!(style & TBS_NOTICKS)) {
        COLORREF ink = draw::Sys(COLOR_BTNTEXT);
        int step = std::max(1, d.ticFrequency);
        for (int value = d.minimum; value <= d.maximum; value += step) {
            int p = at(value);
            RECT tick = vertical ? RECT{channelAt + 14, p, channelAt + 17, p + 1}
                                 : RECT{p, channelAt + 14, p + 1, channelAt + 17};
            draw::Fill(dc, tick, ink);
            // Leaves before value + step would pass the maximum, so the addition cannot overflow
            // when the maximum is close to the largest int.
            if (value > d.maximum - step) break;
        }
        // The end of the range gets its own tick because the frequency need not divide the range:
        // 0 to 100 in steps of 30 draws 0, 30, 60 and 90 in the loop and 100 here.
        int p = at(d.maximum);
        draw::Fill(dc,
                   vertical ? RECT{channelAt + 14, p, channelAt + 17, p + 1}
                            : RECT{p, channelAt + 14, p + 1, channelAt + 17},
                   ink);
    }
    int p = at(d.position);
    RECT thumb =
        vertical
            ? RECT{channelAt - 4, p - kThumbLength / 2, channelAt + 12, p + kThumbLength / 2 + 1}
            : RECT{p - kThumbLength / 2, channelAt - 4, p + kThumbLength / 2 + 1, channelAt + 12};
    draw::RaisedBox(dc, thumb, false);
    if (d.focused) DrawFocusRect(dc, &client);
}

// Reports a user action to the parent in the form a scroll bar uses, with the trackbar's handle in
// lParam to tell the two apart. The position has only 16 bits in wParam, so a parent with a larger
// range has to read it with TBM_GETPOS. It is already stored when this is called, so that query
// gives the new value.
void TrackNotify(HWND hwnd, UINT code, int position) {
    bool vertical = (StyleOf(hwnd) & TBS_VERT) != 0;
    SendMessageW(GetParent(hwnd), vertical ? WM_VSCROLL : WM_HSCROLL, MAKEWPARAM(code, position),
                 (LPARAM)hwnd);
}

LRESULT CALLBACK TrackbarProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* d = ControlOf<TrackbarData>(hwnd);
    if (!d) return DefWindowProcW(hwnd, message, wParam, lParam);
    // Brings a candidate position into the range and tolerates a maximum below the minimum, which
    // can occur while a caller sets the two limits one after the other.
    auto clamp = [&](int v) { return std::clamp(v, d->minimum, std::max(d->minimum, d->maximum)); };
    switch (message) {
        case TBM_GETPOS:
            return d->position;
        case TBM_GETRANGEMIN:
            return d->minimum;
        case TBM_GETRANGEMAX:
            return d->maximum;
        case TBM_SETPOS:
            // A position set by the program is clamped but not reported with TrackNotify; the
            // parent hears only of keyboard and mouse changes. wParam says whether to repaint now.
            d->position = clamp((int)lParam);
            if (wParam) InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case TBM_SETRANGE:
            d->minimum = LOWORD(lParam);
            d->maximum = HIWORD(lParam);
            d->position = clamp(d->position);
            return 0;
        case TBM_SETRANGEMIN:
            d->minimum = (int)lParam;
            d->position = clamp(d->position);
            return 0;
        case TBM_SETRANGEMAX:
            d->maximum = (int)lParam;
            d->position = clamp(d->position);
            return 0;
        case TBM_SETTICFREQ:
            // A frequency of zero or less would stop the tick loop from advancing, so 1 is the
            // smallest stored.
            d->ticFrequency = std::max(1, (int)wParam);
            return 0;
        case TBM_SETPAGESIZE: {
            int old = d->page;
            d->page = (int)lParam;
            return old;
        }
        case TBM_GETPAGESIZE:
            return d->page;
        case TBM_SETLINESIZE: {
            int old = d->line;
            d->line = (int)lParam;
            return old;
        }
        case TBM_GETLINESIZE:
            return d->line;
        case TBM_CLEARTICS:
        case TBM_SETTIC:
            return TRUE;
        case WM_GETDLGCODE:
            // Without this a dialog would use the arrow keys to move between its controls and they
            // would not arrive in WM_KEYDOWN.
            return DLGC_WANTARROWS;
        case WM_KEYDOWN: {
            // Set by each handled key; the default case returns before it could be read.
            UINT code;
            int next = d->position;
            switch (wParam) {
                case VK_LEFT:
                case VK_UP:
                    code = TB_LINEUP;
                    next -= d->line;
                    break;
                case VK_RIGHT:
                case VK_DOWN:
                    code = TB_LINEDOWN;
                    next += d->line;
                    break;
                case VK_PRIOR:
                    code = TB_PAGEUP;
                    next -= d->page;
                    break;
                case VK_NEXT:
                    code = TB_PAGEDOWN;
                    next += d->page;
                    break;
                case VK_HOME:
                    code = TB_TOP;
                    next = d->minimum;
                    break;
                case VK_END:
                    code = TB_BOTTOM;
                    next = d->maximum;
                    break;
                default:
                    return 0;
            }
            // The step may run past an end, for example 95 plus a page of 20 in 0 to 100, and is
            // clamped to 100 here. The parent is notified even when the position did not change,
            // first with the kind of move and then with TB_ENDTRACK to mark its end.
            d->position = clamp(next);
            InvalidateRect(hwnd, nullptr, FALSE);
            TrackNotify(hwnd, code, d->position);
            TrackNotify(hwnd, TB_ENDTRACK, d->position);
            return 0;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            d->focused = message == WM_SETFOCUS;
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            PaintTrackbar(hwnd, dc, *d);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_LBUTTONDOWN: {
            SetFocus(hwnd);
            RECT client;
            GetClientRect(hwnd, &client);
            bool vertical = (StyleOf(hwnd) & TBS_VERT) != 0;
            int along = vertical ? GET_Y_LPARAM(lParam) : GET_X_LPARAM(lParam);
            int length = std::max<int>(1, vertical ? client.bottom : client.right);
            // The click is scaled over the full client length: at pixel 50 of 200, a range of 0 to
            // 100 gives 25. The product uses 64 bits so that large ranges do not overflow it.
            int target = d->minimum + (int)((long long)along * (d->maximum - d->minimum) / length);
            // A click jumps straight to the value under the pointer and is finished at once, so
            // the position notice is followed directly by TB_ENDTRACK.
            d->position = clamp(target);
            InvalidateRect(hwnd, nullptr, FALSE);
            TrackNotify(hwnd, TB_THUMBPOSITION, d->position);
            TrackNotify(hwnd, TB_ENDTRACK, d->position);
            return 0;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// ---- Tab control -----------------------------------------------------------------

struct TabItem {
    std::u16string text;
    LPARAM param = 0;
    int image = -1;
};

// current and focus are indexes into items, with -1 for none. ChangeTab and TCM_SETCURSEL move
// both together.
struct TabData : ControlData {
    std::vector<TabItem> items;
    int current = -1;
    int focus = -1;
};

constexpr int kTabHeight = 20;

// Computes a tab's rectangle from the text lengths to its left, at 6 pixels per character plus 12
// of padding. Painting, hit testing and TCM_GETITEMRECT share it and so agree. If the first tab is
// "Main", it spans 2 to 38 and the next one starts at 38. The index must be valid, since it is not
// checked here.
RECT TabRect(const TabData& d, int index) {
    int x = 2;
    for (int i = 0; i < index; ++i) x += 12 + 6 * (int)d.items[(size_t)i].text.size();
    return RECT{x, 2, x + 12 + 6 * (int)d.items[(size_t)index].text.size(), 2 + kTabHeight};
}

// The path for selection changes the parent must hear about, from the mouse, the arrow keys and
// TCM_SETCURFOCUS. Returns false when nothing changed: the tab is already current, the index is
// out of range or the parent refused.
bool ChangeTab(HWND hwnd, TabData& d, int index) {
    if (index == d.current || index < 0 || index >= (int)d.items.size()) return false;
    NMHDR header{};
    // A nonzero answer to TCN_SELCHANGING is a veto. At this point current still names the old
    // tab, so the parent can save its page; by the time TCN_SELCHANGE goes out it names the new
    // one.
    if (NotifyParent(hwnd, header, TCN_SELCHANGING)) return false;
    d.current = d.focus = index;
    InvalidateRect(hwnd, nullptr, TRUE);
    NotifyParent(hwnd, header, TCN_SELCHANGE);
    return true;
}

LRESULT CALLBACK TabProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* d = ControlOf<TabData>(hwnd);
    if (!d) return DefWindowProcW(hwnd, message, wParam, lParam);
    // Taken before the message is handled, so it is the count before an insertion or deletion.
    // index has meaning only for messages that carry a tab index in wParam.
    int count = (int)d->items.size();
    int index = (int)wParam;
    switch (message) {
        case TCM_INSERTITEMW: {
            auto* item = (TCITEMW*)lParam;
            if (!item) return -1;
            // The caller's mask decides which members of the structure are valid; the rest keep
            // the defaults of TabItem.
            TabItem t;
            if (item->mask & TCIF_TEXT) t.text = FromWide(item->pszText);
            if (item->mask & TCIF_PARAM) t.param = item->lParam;
            if (item->mask & TCIF_IMAGE) t.image = item->iImage;
            // An index past the end appends, so callers may pass a large number. The returned
            // index is the place actually used.
            index = std::clamp(index, 0, count);
            d->items.insert(d->items.begin() + index, t);
            // The first tab becomes current without any notification. Later, an insertion at or
            // before the current tab shifts its index by one, so the same tab stays selected: with
            // tab 1 current, inserting at 0 makes it 2.
            if (d->current < 0)
                d->current = d->focus = 0;
            else if (d->current >= index && count > 0)
                ++d->current;
            InvalidateRect(hwnd, nullptr, TRUE);
            return index;
        }
        case TCM_SETITEMW:
        case TCM_GETITEMW: {
            auto* item = (TCITEMW*)lParam;
            if (!item || index < 0 || index >= count) return FALSE;
            TabItem& t = d->items[(size_t)index];
            if (message == TCM_SETITEMW) {
                if (item->mask & TCIF_TEXT) t.text = FromWide(item->pszText);
                if (item->mask & TCIF_PARAM) t.param = item->lParam;
                if (item->mask & TCIF_IMAGE) t.image = item->iImage;
            } else {
                // The text goes into the caller's own buffer, limited by cchTextMax.
                if (item->mask & TCIF_TEXT) CopyOut(t.text, item->pszText, item->cchTextMax);
                if (item->mask & TCIF_PARAM) item->lParam = t.param;
                if (item->mask & TCIF_IMAGE) item->iImage = t.image;
            }
            return TRUE;
        }
        case TCM_GETITEMCOUNT:
            return count;
        case TCM_DELETEITEM:
            if (index < 0 || index >= count) return FALSE;
            d->items.erase(d->items.begin() + index);
            if (d->current >= (int)d->items.size()) d->current = (int)d->items.size() - 1;
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        case TCM_DELETEALLITEMS:
            d->items.clear();
            d->current = d->focus = -1;
            return TRUE;
        case TCM_GETCURSEL:
            return d->current;
        case TCM_SETCURSEL: {
            // Selects without asking or telling the parent, unlike TCM_SETCURFOCUS, and returns
            // the previous index so that the caller can restore it.
            if (index < 0 || index >= count) return -1;
            int old = d->current;
            d->current = d->focus = index;
            InvalidateRect(hwnd, nullptr, TRUE);
            return old;
        }
        case TCM_GETCURFOCUS:
            return d->focus;
        case TCM_SETCURFOCUS:
            if (!ChangeTab(hwnd, *d, index)) d->focus = index;
            return 0;
        case TCM_GETITEMRECT:
            if (index < 0 || index >= count || !lParam) return FALSE;
            *(RECT*)lParam = TabRect(*d, index);
            return TRUE;
        case TCM_ADJUSTRECT: {
            auto* r = (RECT*)lParam;
            if (!r) return 0;
            int top = kTabHeight + 4, side = 4;
            // Nonzero wParam turns a page area into the window rectangle around it; zero does the
            // reverse. A window of 0, 0, 200, 100 has the page area 4, 24, 196, 96, and the same
            // offsets lead back.
            if (wParam) {
                r->left -= side;
                r->right += side;
                r->top -= top;
                r->bottom += side;
            } else {
                r->left += side;
                r->right -= side;
                r->top += top;
                r->bottom -= side;
            }
            return 0;
        }
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT client;
            GetClientRect(hwnd, &client);
            draw::FillSys(dc, client, COLOR_BTNFACE);
            // The page frame starts at y 22, exactly where the tabs end, and is drawn first so
            // that the tabs can paint over its upper edge.
            RECT page{0, kTabHeight + 2, client.right, client.bottom};
            DrawEdge(dc, &page, EDGE_RAISED, BF_RECT | BF_SOFT);
            for (int i = 0; i < count; ++i) {
                RECT tab = TabRect(*d, i);
                bool current = i == d->current;
                // The current tab is two pixels larger at the left, top and right, and one pixel
                // longer at the bottom. That extra row covers part of the page's edge, which joins
                // the tab visually to its page.
                if (current) tab = RECT{tab.left - 2, tab.top - 2, tab.right + 2, tab.bottom + 1};
                draw::FillSys(dc, tab, COLOR_BTNFACE);
                DrawEdge(dc, &tab, EDGE_RAISED, BF_LEFT | BF_TOP | BF_RIGHT | BF_SOFT);
                draw::Text(dc, d->items[(size_t)i].text, tab,
                           DT_SINGLELINE | DT_CENTER | DT_VCENTER, draw::FontOf(hwnd),
                           draw::Sys(COLOR_BTNTEXT));
                // The focus rectangle depends on the window's focus, which is why both focus
                // messages below invalidate.
                if (current && GetFocus() == hwnd) {
                    RECT focus{tab.left + 3, tab.top + 3, tab.right - 3, tab.bottom - 2};
                    DrawFocusRect(dc, &focus);
                }
            }
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS:
            InvalidateRect(hwnd, nullptr, FALSE);
            return 0;
        case WM_KEYDOWN:
            // No range check is needed at the ends, as ChangeTab refuses -1 and the item count;
            // the selection therefore stops there and does not wrap.
            if (wParam == VK_LEFT) ChangeTab(hwnd, *d, d->current - 1);
            if (wParam == VK_RIGHT) ChangeTab(hwnd, *d, d->current + 1);
            return 0;
        case WM_LBUTTONDOWN: {
            POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            for (int i = 0; i < count; ++i) {
                RECT r = TabRect(*d, i);
                // Left and top count as inside, right and bottom do not, so the pixel where two
                // tabs meet belongs to the right one.
                if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom) {
                    ChangeTab(hwnd, *d, i);
                    break;
                }
            }
            return 0;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// ---- List view (report view) --------------------------------------------------

struct ListViewItem {
    // The length may differ from the number of columns. Item messages grow it on demand and
    // painting skips missing entries, so code that indexes it has to check or resize first.
    std::vector<std::u16string> texts;  // per column
    UINT state = 0;
    LPARAM param = 0;
};

struct ListViewColumn {
    std::u16string text;
    int width = 50;
    int format = LVCFMT_LEFT;
};

// top is the index of the first row shown and so the scroll position, counted in items. mark is
// the row last chosen by the user or set by LVM_SETSELECTIONMARK, with -1 for none. Selection and
// focus are not kept here but as bits in each item's state.
struct ListViewData : ControlData {
    std::vector<ListViewColumn> columns;
    std::vector<ListViewItem> items;
    DWORD extended = 0;
    int top = 0;
    int mark = -1;
};

constexpr int kRowHeight = 17;
constexpr int kHeaderHeight = 24;

// The header's height, or 0 with LVS_NOCOLUMNHEADER. Painting, hit testing and scrolling subtract
// or add it, so rows move up together when the header is absent.
int Header(HWND hwnd) {
    return (StyleOf(hwnd) & LVS_NOCOLUMNHEADER) ? 0 : kHeaderHeight;
}

void NotifyItem(HWND hwnd, UINT code, int item, UINT newState, UINT oldState, UINT changed,
                LPARAM param) {
    NMLISTVIEW info{};
    info.iItem = item;
    info.uNewState = newState;
    info.uOldState = oldState;
    info.uChanged = changed;
    info.lParam = param;
    NotifyParent(hwnd, info.hdr, code);
}

// Sets state bits (mask) of one item, with LVN_ITEMCHANGING/CHANGED.
void SetItemState(HWND hwnd, ListViewData& d, int index, UINT state, UINT mask) {
    ListViewItem& item = d.items[(size_t)index];
    // Bits outside the mask are kept. With LVIS_FOCUSED as 1 and LVIS_SELECTED as 2, an item in
    // state 1 given state 2 with mask 3 ends in state 2.
    UINT next = (item.state & ~mask) | (state & mask);
    // Without a change there is no notification, so setting the same state twice is silent.
    if (next == item.state) return;
    NMLISTVIEW info{};
    info.iItem = index;
    info.uNewState = next;
    info.uOldState = item.state;
    info.uChanged = LVIF_STATE;
    info.lParam = item.param;
    // A nonzero answer refuses the change, and nothing has been modified yet. The parent sees both
    // the old and the proposed state in the structure.
    if (NotifyParent(hwnd, info.hdr, LVN_ITEMCHANGING)) return;
    // The new state is stored before the other items are cleared below. Those nested calls pass a
    // state of 0, so they do not enter these loops again and the recursion stops at one level.
    // Their LVN_ITEMCHANGED notices reach the parent before the one for this item.
    UINT old = item.state;
    item.state = next;
    // Only one item has the focus; a single-selection view has one selected item.
    if (mask & state & LVIS_FOCUSED)
        for (size_t i = 0; i < d.items.size(); ++i)
            if ((int)i != index && (d.items[i].state & LVIS_FOCUSED))
                SetItemState(hwnd, d, (int)i, 0, LVIS_FOCUSED);
    if ((mask & state & LVIS_SELECTED) && (StyleOf(hwnd) & LVS_SINGLESEL))
        for (size_t i = 0; i < d.items.size(); ++i)
            if ((int)i != index && (d.items[i].state & LVIS_SELECTED))
                SetItemState(hwnd, d, (int)i, 0, LVIS_SELECTED);
    InvalidateRect(hwnd, nullptr, FALSE);
    NotifyItem(hwnd, LVN_ITEMCHANGED, index, next, old, LVIF_STATE, item.param);
}

// Applies a click or arrow key to a row. A plain choice deselects the other rows and selects this
// one; with toggle, the other rows keep their selection and only this row's bit flips. An index
// outside the list is ignored. In both cases the row takes the focus and becomes the selection
// mark.
void UserSelectsRow(HWND hwnd, ListViewData& d, int index, bool toggle) {
    if (index < 0 || index >= (int)d.items.size()) return;
    if (!toggle)
        for (size_t i = 0; i < d.items.size(); ++i)
            if ((int)i != index) SetItemState(hwnd, d, (int)i, 0, LVIS_SELECTED);
    // The exclusive or flips the selected bit and the mask drops the rest: state 3, focused and
    // selected, yields 0 and so deselects, while state 1 yields 2 and selects.
    UINT selected =
        toggle ? (d.items[(size_t)index].state ^ LVIS_SELECTED) & LVIS_SELECTED : LVIS_SELECTED;
    SetItemState(hwnd, d, index, selected | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
    d.mark = index;
}

LRESULT CALLBACK ListViewProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* d = ControlOf<ListViewData>(hwnd);
    if (!d) return DefWindowProcW(hwnd, message, wParam, lParam);
    // The number of items before the message is handled. index is wParam read as an item or column
    // index, and as -1 for messages that use it to mean none or all.
    int count = (int)d->items.size();
    int index = (int)wParam;
    switch (message) {
        case LVM_INSERTCOLUMNW: {
            auto* c = (LVCOLUMNW*)lParam;
            if (!c) return -1;
            ListViewColumn column;
            if (c->mask & LVCF_TEXT) column.text = FromWide(c->pszText);
            if (c->mask & LVCF_WIDTH) column.width = c->cx;
            if (c->mask & LVCF_FMT) column.format = c->fmt;
            index = std::clamp(index, 0, (int)d->columns.size());
            d->columns.insert(d->columns.begin() + index, column);
            // Keeps the texts under their columns by opening a gap at the new position. Rows whose
            // texts end before it need nothing, because they are extended when that column is
            // first read or written.
            for (auto& item : d->items)
                if ((int)item.texts.size() > index)
                    item.texts.insert(item.texts.begin() + index, u"");
            return index;
        }
        case LVM_DELETECOLUMN:
            if (index < 0 || index >= (int)d->columns.size()) return FALSE;
            d->columns.erase(d->columns.begin() + index);
            // Rows that never stored a text for this column have nothing to remove. The texts to
            // its right move down with their columns.
            for (auto& item : d->items)
                if ((int)item.texts.size() > index) item.texts.erase(item.texts.begin() + index);
            return TRUE;
        case LVM_GETCOLUMNWIDTH:
            return index >= 0 && index < (int)d->columns.size() ? d->columns[(size_t)index].width
                                                                : 0;
        case LVM_SETCOLUMNWIDTH:
            if (index < 0 || index >= (int)d->columns.size()) return FALSE;
            d->columns[(size_t)index].width = (short)LOWORD(lParam);
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        case LVM_GETCOLUMNW:
        case LVM_SETCOLUMNW: {
            auto* c = (LVCOLUMNW*)lParam;
            if (!c || index < 0 || index >= (int)d->columns.size()) return FALSE;
            ListViewColumn& column = d->columns[(size_t)index];
            if (message == LVM_SETCOLUMNW) {
                if (c->mask & LVCF_TEXT) column.text = FromWide(c->pszText);
                if (c->mask & LVCF_WIDTH) column.width = c->cx;
                if (c->mask & LVCF_FMT) column.format = c->fmt;
            } else {
                if (c->mask & LVCF_TEXT) CopyOut(column.text, c->pszText, c->cchTextMax);
                if (c->mask & LVCF_WIDTH) c->cx = column.width;
                if (c->mask & LVCF_FMT) c->fmt = column.format;
            }
            return TRUE;
        }
        case LVM_INSERTITEMW: {
            auto* item = (LVITEMW*)lParam;
            // Only whole rows can be inserted; texts of further columns are set afterwards with
            // LVM_SETITEMW or LVM_SETITEMTEXTW.
            if (!item || item->iSubItem != 0) return -1;
            ListViewItem row;
            // At least one entry, so that texts[0] exists even when items are added before any
            // column.
            row.texts.resize(std::max<size_t>(1, d->columns.size()));
            // LPSTR_TEXTCALLBACKW is a marker value, not a pointer to characters, and must not be
            // read as a string. Such an item gets an empty text.
            if (item->mask & LVIF_TEXT)
                row.texts[0] = item->pszText == LPSTR_TEXTCALLBACKW ? u"" : FromWide(item->pszText);
            if (item->mask & LVIF_PARAM) row.param = item->lParam;
            if (item->mask & LVIF_STATE) row.state = item->state & item->stateMask;
            int at = std::clamp(item->iItem, 0, count);
            d->items.insert(d->items.begin() + at, row);
            InvalidateRect(hwnd, nullptr, TRUE);
            // Sent after the insertion, so a parent that queries the item in its handler finds it
            // at this index.
            NotifyItem(hwnd, LVN_INSERTITEM, at, 0, 0, 0, row.param);
            return at;
        }
        case LVM_DELETEITEM: {
            if (index < 0 || index >= count) return FALSE;
            // Sent while the item still exists, so that the parent can look it up by index and
            // release whatever param refers to.
            NotifyItem(hwnd, LVN_DELETEITEM, index, 0, 0, 0, d->items[(size_t)index].param);
            d->items.erase(d->items.begin() + index);
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        case LVM_DELETEALLITEMS:
            // A single notice with item -1 stands for the whole list, again before the items are
            // gone.
            NotifyItem(hwnd, LVN_DELETEALLITEMS, -1, 0, 0, 0, 0);
            d->items.clear();
            d->top = 0;
            d->mark = -1;
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        case LVM_GETITEMCOUNT:
            return count;
        case LVM_SETITEMCOUNT:
            return TRUE;
        case LVM_SETITEMW:
        case LVM_GETITEMW: {
            auto* item = (LVITEMW*)lParam;
            if (!item || item->iItem < 0 || item->iItem >= count) return FALSE;
            ListViewItem& row = d->items[(size_t)item->iItem];
            // A negative subitem is treated as column 0, and the row is grown to hold the
            // requested one. Reading a column that was never set therefore gives an empty text.
            size_t sub = (size_t)std::max(0, item->iSubItem);
            if (row.texts.size() <= sub) row.texts.resize(sub + 1);
            if (message == LVM_SETITEMW) {
                if (item->mask & LVIF_TEXT) row.texts[sub] = FromWide(item->pszText);
                if (item->mask & LVIF_PARAM) row.param = item->lParam;
                // The state goes through SetItemState, so the parent may refuse it and the rules
                // on single focus and selection apply. Text and param are written directly.
                if (item->mask & LVIF_STATE)
                    SetItemState(hwnd, *d, item->iItem, item->state, item->stateMask);
                InvalidateRect(hwnd, nullptr, FALSE);
            } else {
                if (item->mask & LVIF_TEXT)
                    CopyOut(row.texts[sub], item->pszText, item->cchTextMax);
                if (item->mask & LVIF_PARAM) item->lParam = row.param;
                if (item->mask & LVIF_STATE) item->state = row.state & item->stateMask;
            }
            return TRUE;
        }
        case LVM_SETITEMTEXTW:
        case LVM_GETITEMTEXTW: {
            auto* item = (LVITEMW*)lParam;
            // The row comes from wParam here, not from iItem, and the mask is not consulted; the
            // structure supplies just the subitem and the buffer.
            if (!item || index < 0 || index >= count) return 0;
            ListViewItem& row = d->items[(size_t)index];
            size_t sub = (size_t)std::max(0, item->iSubItem);
            if (row.texts.size() <= sub) row.texts.resize(sub + 1);
            if (message == LVM_SETITEMTEXTW) {
                row.texts[sub] = FromWide(item->pszText);
                InvalidateRect(hwnd, nullptr, FALSE);
                return TRUE;
            }
            return CopyOut(row.texts[sub], item->pszText, item->cchTextMax);
        }
        case LVM_GETNEXTITEM: {
            UINT flags = (UINT)LOWORD(lParam);
            // The search begins after the given index, so -1 starts at the first row. With rows 1
            // and 4 selected, passing -1 gives 1, passing 1 gives 4 and passing 4 gives -1, which
            // is how callers walk the selection.
            for (int i = index + 1; i < count; ++i) {
                UINT state = d->items[(size_t)i].state;
                // The conditions add up: with both flags set, a row must be selected and focused
                // to match.
                if ((flags & LVNI_SELECTED) && !(state & LVIS_SELECTED)) continue;
                if ((flags & LVNI_FOCUSED) && !(state & LVIS_FOCUSED)) continue;
                return i;
            }
            return -1;
        }
        case LVM_GETSELECTEDCOUNT:
            return std::count_if(d->items.begin(), d->items.end(), [](const ListViewItem& i) {
                return (i.state & LVIS_SELECTED) != 0;
            });
        case LVM_SETITEMSTATE: {
            auto* item = (LVITEMW*)lParam;
            if (!item) return FALSE;
            // Index -1 applies the change to each row in turn, with separate notifications for the
            // rows whose state changes.
            if (index == -1) {
                for (int i = 0; i < count; ++i)
                    SetItemState(hwnd, *d, i, item->state, item->stateMask);
                return TRUE;
            }
            if (index < 0 || index >= count) return FALSE;
            SetItemState(hwnd, *d, index, item->state, item->stateMask);
            return TRUE;
        }
        case LVM_GETITEMSTATE:
            return index >= 0 && index < count
                       ? (LRESULT)(d->items[(size_t)index].state & (UINT)lParam)
                       : 0;
        case LVM_ENSUREVISIBLE: {
            if (index < 0 || index >= count) return FALSE;
            RECT client;
            GetClientRect(hwnd, &client);
            // Counts complete rows: a client height of 194 with the header gives 170 / 17 = 10.
            // The minimum of 1 matters in tiny windows, where 0 would scroll to index + 1 and push
            // the wanted row out at the top.
            int perPage = std::max(1, (int)(client.bottom - Header(hwnd)) / kRowHeight);
            if (index < d->top) d->top = index;
            // Scrolls just far enough to make the row the last complete one: with 10 per page, row
            // 12 sets top to 3. A row that is already visible leaves top alone.
            if (index >= d->top + perPage) d->top = index - perPage + 1;
            InvalidateRect(hwnd, nullptr, FALSE);
            return TRUE;
        }
        case LVM_GETTOPINDEX:
            return d->top;
        case LVM_GETCOUNTPERPAGE: {
            RECT client;
            GetClientRect(hwnd, &client);
            return std::max(0, (int)(client.bottom - Header(hwnd)) / kRowHeight);
        }
        case LVM_GETITEMRECT: {
            auto* r = (RECT*)lParam;
            if (!r || index < 0 || index >= count) return FALSE;
            RECT client;
            GetClientRect(hwnd, &client);
            // Rows above the first visible one get a y before the header, possibly negative. With
            // top 3 and a header, row 5 spans 58 to 75.
            int y = Header(hwnd) + (index - d->top) * kRowHeight;
            *r = RECT{0, y, client.right, y + kRowHeight};
            return TRUE;
        }
        case LVM_SETEXTENDEDLISTVIEWSTYLE: {
            DWORD old = d->extended;
            // A mask of 0 means that the complete style is replaced. Otherwise only masked bits
            // change: style 0x01 with mask and value 0x20 becomes 0x21, while mask 0 with value
            // 0x20 gives 0x20.
            DWORD mask = wParam ? (DWORD)wParam : 0xFFFFFFFF;
            d->extended = (d->extended & ~mask) | ((DWORD)lParam & mask);
            return old;
        }
        case LVM_GETEXTENDEDLISTVIEWSTYLE:
            return d->extended;
        case LVM_SETBKCOLOR:
            return TRUE;
        case LVM_REDRAWITEMS:
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        case LVM_GETSELECTIONMARK:
            return d->mark;
        case LVM_SETSELECTIONMARK: {
            int old = d->mark;
            d->mark = (int)lParam;
            return old;
        }
        case WM_GETDLGCODE:
            // Keeps a dialog from taking arrow keys and characters for its own navigation, so that
            // they arrive here.
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN: {
            SetFocus(hwnd);
            int y = GET_Y_LPARAM(lParam) - Header(hwnd);
            // With top 3 and a header, a click at y 60 is 36 pixels into the rows and hits 3 + 2 =
            // row 5. A click on the header or below the last item gives -1; it leaves the
            // selection as it is, but the parent is still notified, with item -1.
            int row = y < 0 ? -1 : d->top + y / kRowHeight;
            if (row >= count) row = -1;
            // A double click does not select again, because the press before it already did. This
            // keeps a double click with Ctrl held from toggling the row twice.
            if (row >= 0 && message != WM_LBUTTONDBLCLK)
                UserSelectsRow(hwnd, *d, row,
                               (wParam & MK_CONTROL) && !(StyleOf(hwnd) & LVS_SINGLESEL));
            // Sent after the selection has changed, so a parent that handles the click and asks
            // for the selected rows sees the new ones.
            NMITEMACTIVATE info{};
            info.iItem = row;
            info.ptAction = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
            UINT code = message == WM_LBUTTONDBLCLK ? NM_DBLCLK
                        : message == WM_RBUTTONDOWN ? NM_RCLICK
                                                    : NM_CLICK;
            NotifyParent(hwnd, info.hdr, code);
            return 0;
        }
        case WM_KEYDOWN: {
            NMLVKEYDOWN key{};
            key.wVKey = (WORD)wParam;
            // The parent hears of each key first, including keys the list does not use and keys
            // pressed in an empty list.
            NotifyParent(hwnd, key.hdr, LVN_KEYDOWN);
            if (!count) return 0;
            int focus = (int)SendMessageW(hwnd, LVM_GETNEXTITEM, (WPARAM)-1, LVNI_FOCUSED);
            int row = focus < 0 ? 0 : focus;
            switch (wParam) {
                case VK_UP:
                    row = std::max(0, row - 1);
                    break;
                case VK_DOWN:
                    // With no focused row, Down goes to the first row and not the second.
                    // Otherwise it stops at the last one.
                    row = std::min(count - 1, focus < 0 ? 0 : row + 1);
                    break;
                case VK_HOME:
                    row = 0;
                    break;
                case VK_END:
                    row = count - 1;
                    break;
                default:
                    return 0;
            }
            UserSelectsRow(hwnd, *d, row, false);
            // Follows the selection so that moving the focus by keyboard scrolls the list along
            // with it.
            SendMessageW(hwnd, LVM_ENSUREVISIBLE, (WPARAM)row, FALSE);
            return 0;
        }
        case WM_SETFOCUS:
        case WM_KILLFOCUS: {
            NMHDR header{};
            NotifyParent(hwnd, header, message == WM_SETFOCUS ? NM_SETFOCUS : NM_KILLFOCUS);
            return 0;
        }
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            NMLVCUSTOMDRAW draw{};
            draw.nmcd.dwDrawStage = CDDS_PREPAINT;
            draw.nmcd.hdc = dc;
            GetClientRect(hwnd, &draw.nmcd.rc);
            RECT client = draw.nmcd.rc;
            draw::FillSys(dc, client, COLOR_WINDOW);
            // Offers the parent custom drawing for the whole list, after the background is filled.
            // Its answer either ends painting here or, with CDRF_NOTIFYITEMDRAW, asks for a
            // further notice per row.
            LRESULT answer = NotifyParent(hwnd, draw.nmcd.hdr, NM_CUSTOMDRAW);
            if (answer & CDRF_SKIPDEFAULT) {
                // EndPaint is needed on this path too; without it the window would stay invalid
                // and WM_PAINT would come again.
                EndPaint(hwnd, &ps);
                return 0;
            }
            HFONT font = draw::FontOf(hwnd);
            bool report = (StyleOf(hwnd) & LVS_TYPEMASK) == LVS_REPORT;
            bool focused = GetFocus() == hwnd;
            bool fullRow = (d->extended & LVS_EX_FULLROWSELECT) != 0;
            if (report && Header(hwnd)) {
                int x = 0;
                for (const ListViewColumn& column : d->columns) {
                    RECT cell{x, 0, x + column.width, Header(hwnd)};
                    draw::RaisedBox(dc, cell, false);
                    RECT text{cell.left + 6, cell.top, cell.right - 6, cell.bottom};
                    draw::Text(dc, column.text, text, DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS,
                               font, draw::Sys(COLOR_BTNTEXT));
                    x = cell.right;
                }
                // Fills the header beyond the last column with an empty box. It reaches two pixels
                // past the client area so that its right border is clipped and does not look like
                // another column.
                if (x < client.right)
                    draw::RaisedBox(dc, RECT{x, 0, client.right + 2, Header(hwnd)}, false);
            }
            for (int i = d->top; i < count; ++i) {
                // Report rows under the header; the other views lay items out in a grid
                // of cells.  List views take no image lists (the program's list views
                // are report views of text), so icon views show item texts only.
                RECT row;
                if (report) {
                    int y = Header(hwnd) + (i - d->top) * kRowHeight;
                    row = RECT{0, y, client.right, y + kRowHeight};
                } else {
                    constexpr int kCellWidth = 75, kCellHeight = 40;
                    // At least one cell per row, since it is a divisor. With a width of 300 there
                    // are four, so the sixth item, k 5, lands in column 1 of row 1 at 75, 40.
                    int perRow = std::max<int>(1, client.right / kCellWidth);
                    int k = i - d->top;
                    row = RECT{(k % perRow) * kCellWidth, (k / perRow) * kCellHeight,
                               (k % perRow + 1) * kCellWidth, (k / perRow + 1) * kCellHeight};
                }
                if (row.top >= client.bottom) break;
                const ListViewItem& entry = d->items[(size_t)i];
                bool selected = (entry.state & LVIS_SELECTED) != 0;
                NMLVCUSTOMDRAW item{};
                item.nmcd.dwDrawStage = CDDS_ITEMPREPAINT;
                item.nmcd.hdc = dc;
                item.nmcd.rc = row;
                item.nmcd.dwItemSpec = (DWORD_PTR)i;
                item.nmcd.uItemState = selected ? 1u : 0u;
                item.nmcd.lItemlParam = entry.param;
                // Default colours, set before the notification because the parent may replace them
                // in the structure. They are read back below for text and cells that are not
                // highlighted.
                item.clrText = GetSysColor(COLOR_WINDOWTEXT);
                item.clrTextBk = GetSysColor(COLOR_WINDOW);
                LRESULT itemAnswer = (answer & CDRF_NOTIFYITEMDRAW)
                                         ? NotifyParent(hwnd, item.nmcd.hdr, NM_CUSTOMDRAW)
                                         : 0;
                if (itemAnswer & CDRF_SKIPDEFAULT) continue;
                // A selected row is highlighted only while the list has the focus, unless
                // LVS_SHOWSELALWAYS asks to keep it visible.
                bool highlight = selected && (focused || (StyleOf(hwnd) & LVS_SHOWSELALWAYS));
                COLORREF ink = highlight ? draw::Sys(COLOR_HIGHLIGHTTEXT) : item.clrText;
                int x = row.left;
                // At least one cell is drawn, so a report view without columns still shows the
                // first text, across the full row.
                size_t columns = report ? std::max<size_t>(1, d->columns.size()) : 1;
                for (size_t c = 0; c < columns; ++c) {
                    int width = report && c < d->columns.size() ? d->columns[c].width
                                                                : (int)(row.right - row.left);
                    RECT cell{x, row.top, x + width, row.bottom};
                    // Without LVS_EX_FULLROWSELECT the highlight covers just the first column, and
                    // the other cells keep the row's normal colours. The text colour below depends
                    // on the same flag, so highlighted text never lands on a normal background.
                    bool fill = highlight && (fullRow || c == 0);
                    draw::Fill(dc, cell, fill ? draw::Sys(COLOR_HIGHLIGHT) : item.clrTextBk);
                    RECT text{cell.left + 4, cell.top, cell.right - 4, cell.bottom};
                    UINT format = report ? DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS
                                         : DT_CENTER | DT_BOTTOM | DT_SINGLELINE;
                    if (c < entry.texts.size())
                        draw::Text(dc, entry.texts[c], text, format | DT_NOPREFIX, font,
                                   fill ? ink : item.clrText);
                    // The frame begins one pixel to the left and above, so adjoining cells draw
                    // their border on the same pixels and the grid lines stay one pixel wide.
                    if (d->extended & LVS_EX_GRIDLINES)
                        draw::Frame(dc, RECT{cell.left - 1, cell.top - 1, cell.right, cell.bottom},
                                    draw::Sys(COLOR_BTNFACE));
                    x = cell.right;
                }
                if (focused && (entry.state & LVIS_FOCUSED)) DrawFocusRect(dc, &row);
            }
            EndPaint(hwnd, &ps);
            return 0;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// ---- Tooltips ------------------------------------------------------------------
// A tip appears after the pointer rests on a tool for half a second (relayed
// mouse messages: TTM_RELAYEVENT, or the tool window subclassed for
// TTF_SUBCLASS), shows the tool's text under the pointer and goes on a click,
// when the pointer leaves the tool, or after five seconds.

struct Tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    UINT_PTR id = 0;
    RECT rect{};
    bool callback = false;
    std::u16string text;
};

// pending is set as soon as the pointer enters a tool, shown only once the tip is visible. Both
// are indexes into tools, so removing a tool has to reset them first.
struct TooltipData : ControlData {
    std::vector<Tool> tools;
    bool active = true;
    int maxWidth = -1;
    int pending = -1;  // the tool under the pointer, by index
    int shown = -1;
};

constexpr UINT_PTR kShowTimer = 1, kHideTimer = 2;
constexpr UINT kShowDelayMs = 500, kHideDelayMs = 5000;

// Tool windows subclassed for TTF_SUBCLASS: their own procedure and the tips
// that watch them (owner: this file; any thread; guarded by g_subclassMutex).
std::mutex g_subclassMutex;
struct Watched {
    WNDPROC original = nullptr;
    std::vector<HWND> tips;
};
// Creates the map on first use. Callers must hold g_subclassMutex for as long as they use the
// reference or an iterator from it.
std::map<HWND, Watched>& WatchedWindows() {
    static std::map<HWND, Watched> windows;
    return windows;
}

LRESULT CALLBACK WatchedProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Works on a copy so that the lock is released before any message is sent. The handlers called
    // below can come back into this procedure or into Watch, and the mutex is not recursive.
    Watched watched;
    {
        std::lock_guard<std::mutex> lock(g_subclassMutex);
        auto it = WatchedWindows().find(hwnd);
        if (it == WatchedWindows().end()) return DefWindowProcW(hwnd, message, wParam, lParam);
        watched = it->second;
        // WM_NCDESTROY is the last message a window receives. Dropping the entry here keeps a
        // later window with the same handle value from inheriting it; the copy still lets the
        // original procedure see this message.
        if (message == WM_NCDESTROY) WatchedWindows().erase(it);
    }
    if (message == WM_MOUSEMOVE || message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN ||
        message == WM_MBUTTONDOWN) {
        // SendMessageW returns only after the tip has handled the message, so the pointer to this
        // local stays valid for as long as it is needed. IsWindow skips tips destroyed in the
        // meantime.
        MSG msg{hwnd, message, wParam, lParam, 0, {}};
        for (HWND tip : watched.tips)
            if (IsWindow(tip)) SendMessageW(tip, TTM_RELAYEVENT, 0, (LPARAM)&msg);
    }
    return CallWindowProcW(watched.original, hwnd, message, wParam, lParam);
}

// Subclasses a tool window once and adds the tip to those that receive its mouse messages. Several
// tips can watch one window, and repeating a pair has no effect, so no message is relayed twice to
// the same tip.
void Watch(HWND tool, HWND tip) {
    std::lock_guard<std::mutex> lock(g_subclassMutex);
    auto it = WatchedWindows().find(tool);
    if (it == WatchedWindows().end()) {
        Watched watched;
        watched.original = (WNDPROC)GetWindowLongPtrW(tool, GWLP_WNDPROC);
        // Storing WatchedProc as its own original would make it call itself without end.
        if (!watched.original || watched.original == WatchedProc) return;
        // The entry is made before the procedure is replaced, so WatchedProc finds it from its
        // first message on.
        it = WatchedWindows().emplace(tool, watched).first;
        SetWindowLongPtrW(tool, GWLP_WNDPROC, (LONG_PTR)WatchedProc);
    }
    if (std::find(it->second.tips.begin(), it->second.tips.end(), tip) == it->second.tips.end())
        it->second.tips.push_back(tip);
}

// Returns the tip to rest: both timers stopped, no tool pending, window hidden if it was shown. As
// pending becomes -1, the next mouse move over a tool, even the same one, starts a new delay.
void HideTip(HWND tip, TooltipData& d) {
    KillTimer(tip, kShowTimer);
    KillTimer(tip, kHideTimer);
    d.pending = -1;
    if (d.shown >= 0) {
        d.shown = -1;
        ShowWindow(tip, SW_HIDE);
    }
}

// Runs when the delay has passed. Gets the text, sizes the window to it, places it under the
// pointer and starts the timer that ends it.
void ShowTip(HWND tip, TooltipData& d) {
    // A window timer repeats until it is killed, and the delay should fire just once.
    KillTimer(tip, kShowTimer);
    if (!d.active || d.pending < 0 || d.pending >= (int)d.tools.size()) return;
    // A copy, because TooltipText may send a message to the tool's window, whose handler can add
    // or remove tools and so move the elements.
    const Tool tool = d.tools[(size_t)d.pending];
    std::u16string text = TooltipText(tip, tool.hwnd, tool.id);
    // pending stays set, so a tool with no text is not asked again until the pointer leaves it or
    // the tip is reset.
    if (text.empty()) return;
    HDC dc = GetDC(tip);
    SIZE size = draw::TextSize(dc, text, draw::FontOf(tip), DT_SINGLELINE | DT_NOPREFIX);
    ReleaseDC(tip, dc);
    POINT at;
    GetCursorPos(&at);
    // Painting draws the window text, so it has to be in place before the window is shown.
    SetWindowTextW(tip, text.c_str());
    d.shown = d.pending;
    // The 20 pixels below the pointer keep the tip clear of the cursor, and the extra 8 by 4
    // pixels make room for the border and margin drawn in WM_PAINT. SWP_NOACTIVATE leaves the
    // focus where it was.
    SetWindowPos(tip, HWND_TOPMOST, at.x, at.y + 20, size.cx + 8, size.cy + 4,
                 SWP_NOACTIVATE | SWP_SHOWWINDOW);
    InvalidateRect(tip, nullptr, FALSE);
    SetTimer(tip, kHideTimer, kHideDelayMs, nullptr);
}

// The tool under a relayed mouse message, by index, or -1.
int ToolAt(const TooltipData& d, const MSG& msg) {
    POINT p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
    // The earliest registered match wins where rectangles overlap.
    for (size_t i = 0; i < d.tools.size(); ++i) {
        const Tool& t = d.tools[i];
        if (t.hwnd != msg.hwnd && !((t.flags & TTF_IDISHWND) && (HWND)t.id == msg.hwnd)) continue;
        if (t.flags & TTF_IDISHWND) return (int)i;
        if (p.x >= t.rect.left && p.x < t.rect.right && p.y >= t.rect.top && p.y < t.rect.bottom)
            return (int)i;
    }
    return -1;
}

// Looks a tool up by the pair of window and id and returns end() if it is unknown. info must not
// be null; the message handlers check that beforehand.
std::vector<Tool>::iterator FindTool(TooltipData& d, const TOOLINFOW* info) {
    return std::find_if(d.tools.begin(), d.tools.end(),
                        [&](const Tool& t) { return t.hwnd == info->hwnd && t.id == info->uId; });
}

LRESULT CALLBACK TooltipProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* d = ControlOf<TooltipData>(hwnd);
    if (!d) return DefWindowProcW(hwnd, message, wParam, lParam);
    auto* info = (TOOLINFOW*)lParam;
    switch (message) {
        case TTM_ADDTOOLW: {
            if (!info) return FALSE;
            Tool tool;
            tool.flags = info->uFlags;
            tool.hwnd = info->hwnd;
            tool.id = info->uId;
            tool.rect = info->rect;
            tool.callback = info->lpszText == LPSTR_TEXTCALLBACKW;
            // A value that is a resource number instead of an address must not be read as a
            // string.
            if (!tool.callback && info->lpszText && !IS_INTRESOURCE(info->lpszText))
                tool.text = FromWide(info->lpszText);
            // Adding a known tool replaces it in place. The count does not grow and the indexes
            // held in pending and shown remain right.
            auto it = FindTool(*d, info);
            if (it != d->tools.end())
                *it = tool;
            else
                d->tools.push_back(tool);
            // The window to watch is the tool itself if the id is a handle, otherwise the window
            // that contains it. Tools without TTF_SUBCLASS rely on the program to send
            // TTM_RELAYEVENT.
            if (tool.flags & TTF_SUBCLASS)
                Watch((tool.flags & TTF_IDISHWND) ? (HWND)tool.id : tool.hwnd, hwnd);
            return TRUE;
        }
        case TTM_DELTOOLW: {
            if (!info) return 0;
            auto it = FindTool(*d, info);
            HideTip(hwnd, *d);  // indexes move
            if (it != d->tools.end()) d->tools.erase(it);
            return 0;
        }
        case TTM_NEWTOOLRECTW: {
            if (!info) return 0;
            auto it = FindTool(*d, info);
            if (it != d->tools.end()) it->rect = info->rect;
            return 0;
        }
        case TTM_UPDATETIPTEXTW: {
            if (!info) return 0;
            auto it = FindTool(*d, info);
            if (it != d->tools.end()) {
                it->callback = info->lpszText == LPSTR_TEXTCALLBACKW;
                it->text = it->callback ? u"" : FromWide(info->lpszText);
            }
            return 0;
        }
        case TTM_GETTOOLCOUNT:
            return (LRESULT)d->tools.size();
        case TTM_ACTIVATE:
            d->active = wParam != 0;
            if (!d->active) HideTip(hwnd, *d);
            return 0;
        case TTM_SETMAXTIPWIDTH: {
            int old = d->maxWidth;
            d->maxWidth = (int)lParam;
            return old;
        }
        case TTM_SETDELAYTIME:
            return 0;
        case TTM_POP:
            HideTip(hwnd, *d);
            return 0;
        case TTM_RELAYEVENT: {
            auto* msg = (const MSG*)lParam;
            if (!msg) return 0;
            if (msg->message != WM_MOUSEMOVE) {
                HideTip(hwnd, *d);  // a click ends the tip
                return 0;
            }
            int tool = ToolAt(*d, *msg);
            // Moving about within the tool whose tip is visible leaves the tip alone.
            if (tool == d->shown && tool >= 0) return 0;
            // Acts only when the pointer crosses to another tool or to none. Entering tool 2 hides
            // any old tip, sets pending to 2 and starts the delay; further moves over it do not
            // restart the timer. Leaving gives -1, which hides the tip and starts nothing.
            if (tool != d->pending) {
                HideTip(hwnd, *d);
                d->pending = tool;
                if (tool >= 0 && d->active) SetTimer(hwnd, kShowTimer, kShowDelayMs, nullptr);
            }
            return 0;
        }
        case WM_TIMER:
            if (wParam == kShowTimer) ShowTip(hwnd, *d);
            if (wParam == kHideTimer) HideTip(hwnd, *d);
            return 0;
        case WM_NCHITTEST:
            // Mouse messages pass through the tip to the window of the same thread beneath it.
            // Otherwise a tip under the pointer would take the moves that keep it alive.
            return HTTRANSPARENT;
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT client;
            GetClientRect(hwnd, &client);
            draw::FillSys(dc, client, COLOR_INFOBK);
            draw::Frame(dc, client, draw::Sys(COLOR_INFOTEXT));
            RECT text{client.left + 3, client.top + 1, client.right - 3, client.bottom - 1};
            draw::Text(dc, WindowText(hwnd), text, DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX,
                       draw::FontOf(hwnd), draw::Sys(COLOR_INFOTEXT));
            EndPaint(hwnd, &ps);
            return 0;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// ---- Status bar ------------------------------------------------------------------

struct StatusData : ControlData {
    std::vector<int> parts{-1};
    std::vector<std::u16string> texts{u""};
};

LRESULT CALLBACK StatusProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* d = ControlOf<StatusData>(hwnd);
    if (!d) return DefWindowProcW(hwnd, message, wParam, lParam);
    switch (message) {
        case SB_SETPARTS: {
            // lParam must point to as many ints as are copied here. Resizing texts together with
            // parts keeps the lengths equal; parts that remain keep their text and new ones start
            // empty.
            int n = std::clamp((int)wParam, 1, 256);
            d->parts.assign((int*)lParam, (int*)lParam + n);
            d->texts.resize((size_t)n);
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        case SB_GETPARTS: {
            // Copies no more than the caller's array holds but returns the full count, so a caller
            // can ask with a null array first.
            int n = std::min<int>((int)wParam, (int)d->parts.size());
            if (lParam) std::copy(d->parts.begin(), d->parts.begin() + n, (int*)lParam);
            return (LRESULT)d->parts.size();
        }
        case SB_SETTEXTW: {
            // The low byte of wParam is the part, so 0x0102 addresses part 2; the bits above it
            // are not used. 0xFF, the number for simple mode, is mapped to part 0.
            size_t part = wParam & 0xFF;
            if (part == 0xFF) part = 0;
            if (part >= d->texts.size()) return FALSE;
            d->texts[part] = FromWide((LPCWSTR)lParam);
            InvalidateRect(hwnd, nullptr, TRUE);
            return TRUE;
        }
        case SB_GETTEXTW:
        case SB_GETTEXTLENGTHW: {
            size_t part = wParam & 0xFF;
            if (part >= d->texts.size()) return 0;
            if (message == SB_GETTEXTW && lParam) {
                const std::u16string& t = d->texts[part];
                // The message carries no buffer size. The caller must provide room for the length
                // plus a terminating zero, which SB_GETTEXTLENGTHW tells in advance; the returned
                // length excludes that zero.
                std::copy(t.begin(), t.end(), (LPWSTR)lParam);
                ((LPWSTR)lParam)[t.size()] = 0;
            }
            return (LRESULT)d->texts[part].size();
        }
        case WM_CREATE:
            // The text given at window creation becomes the text of the first part.
            d->texts[0] = WindowText(hwnd);
            return 0;
        case WM_SETTEXT:
            d->texts[0] = FromWide((LPCWSTR)lParam);
            InvalidateRect(hwnd, nullptr, FALSE);
            // The default procedure still has to store the window text, so that it matches the
            // first part.
            return DefWindowProcW(hwnd, message, wParam, lParam);
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            RECT client;
            GetClientRect(hwnd, &client);
            draw::FillSys(dc, client, COLOR_BTNFACE);
            int left = 0;
            for (size_t i = 0; i < d->parts.size(); ++i) {
                // An edge beyond the window is cut to its width. Parts of 100, 200 and -1 in a
                // window 300 wide are drawn from 0 to 98, 100 to 198 and 200 to 298, with a gap of
                // two pixels after each.
                int right =
                    d->parts[i] < 0 ? (int)client.right : std::min<int>(d->parts[i], client.right);
                RECT part{left, 2, right - 2, client.bottom};
                if (part.right > part.left) {
                    DrawEdge(dc, &part, BDR_SUNKENOUTER, BF_RECT);
                    RECT text{part.left + 3, part.top + 1, part.right - 2, part.bottom - 1};
                    draw::Text(dc, d->texts[i], text,
                               DT_SINGLELINE | DT_VCENTER | DT_LEFT | DT_NOPREFIX,
                               draw::FontOf(hwnd), draw::Sys(COLOR_BTNTEXT));
                }
                // Advances even when a part was too narrow to draw, so the next one still starts
                // at the right place.
                left = right;
            }
            if (StyleOf(hwnd) & SBARS_SIZEGRIP) {
                // Three diagonal ridges in the corner.
                for (int i = 0; i < 3; ++i)
                    for (int k = 0; k < 10 - 4 * i; ++k) {
                        // The ridges are 10, 6 and 2 pixels long and run down to the left. Each
                        // starts four rows lower than the one before and is four pixels shorter,
                        // so the three end on the same row, three above the bottom.
                        int x = client.right - 2 - k, y = client.bottom - 12 + 4 * i + k;
                        draw::Fill(dc, RECT{x, y, x + 1, y + 1}, draw::Sys(COLOR_BTNSHADOW));
                        draw::Fill(dc, RECT{x + 1, y, x + 2, y + 1}, draw::Sys(COLOR_BTNHIGHLIGHT));
                    }
            }
            EndPaint(hwnd, &ps);
            return 0;
        }
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

// Ties each class name to its procedure. CS_DBLCLKS is what makes the list view receive
// WM_LBUTTONDBLCLK, and the redraw styles repaint progress bars and tab controls in full on
// resizing, since their layout depends on the whole size.
void RegisterCommonControlClasses() {
    RegisterSystemClass(PROGRESS_CLASSW, ProgressProc, CS_HREDRAW | CS_VREDRAW, 0, IDC_ARROW,
                        COLOR_BTNFACE);
    RegisterSystemClass(TRACKBAR_CLASSW, TrackbarProc, CS_DBLCLKS, 0, IDC_ARROW, COLOR_BTNFACE);
    RegisterSystemClass(WC_TABCONTROLW, TabProc, CS_DBLCLKS | CS_HREDRAW | CS_VREDRAW, 0, IDC_ARROW,
                        COLOR_BTNFACE);
    RegisterSystemClass(WC_LISTVIEWW, ListViewProc, CS_DBLCLKS, 0, IDC_ARROW, COLOR_WINDOW);
    RegisterSystemClass(TOOLTIPS_CLASSW, TooltipProc, CS_SAVEBITS, 0, IDC_ARROW, COLOR_INFOBK);
    RegisterSystemClass(STATUSCLASSNAMEW, StatusProc, CS_DBLCLKS, 0, IDC_ARROW, COLOR_BTNFACE);
}

// The text a tooltip would show for a tool: its own, or asked from the tool's
// window with TTN_GETDISPINFOW as the tip appears.
std::u16string TooltipText(HWND tooltip, HWND toolWindow, UINT_PTR id) {
    auto* d = ControlOf<TooltipData>(tooltip);
    if (!d) return u"";
    for (const Tool& tool : d->tools) {
        if (tool.hwnd != toolWindow || tool.id != id) continue;
        if (!tool.callback) return tool.text;
        // Zero-initialised, so a handler that fills szText and leaves lpszText null is recognised
        // below, and one that does nothing yields an empty text.
        NMTTDISPINFOW info{};
        info.hdr.hwndFrom = tooltip;
        info.hdr.idFrom = id;
        info.hdr.code = TTN_GETDISPINFOW;
        info.uFlags = tool.flags;
        // The handler may change the tool list while this runs, so from here on only info is used
        // and no longer tool.
        SendMessageW(toolWindow, WM_NOTIFY, id, (LPARAM)&info);
        if (!info.lpszText) return info.szText;
        // The handler can answer with a string resource number in place of a pointer; it is then
        // loaded from the module given in hinst.
        if (IS_INTRESOURCE(info.lpszText)) {
            WCHAR text[80];
            LoadStringW(info.hinst, (UINT)(uintptr_t)info.lpszText, text, 80);
            return text;
        }
        return FromWide(info.lpszText);
    }
    return u"";
}

}  // namespace platform::user

using namespace platform::user;

void InitCommonControls() {
    EnsureSystemClasses();
}

// The result reports only whether a structure was passed. The set of classes it requests is not
// read, and the call makes the same request as InitCommonControls.
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init) {
    EnsureSystemClasses();
    return init != nullptr;
}

HWND CreateStatusWindowW(LONG style, LPCWSTR text, HWND parent, UINT id) {
    // Zeroed so that the position and width computed below are defined even if the parent's client
    // area cannot be obtained.
    RECT client{0, 0, 0, 0};
    GetClientRect(parent, &client);
    // Places the bar along the bottom at a height of 22 pixels: in a client area 300 high it
    // starts at 278. The text reaches the first part through WM_CREATE.
    return CreateWindowExW(0, STATUSCLASSNAMEW, text, (DWORD)style, 0, client.bottom - 22,
                           client.right, 22, parent, (HMENU)(uintptr_t)id, nullptr, nullptr);
}

std::u16string platform::testing::TooltipText(HWND tooltip, HWND toolWindow, UINT_PTR id) {
    // The full qualification is needed, because inside this function the plain name would find the
    // function itself and recurse.
    return platform::user::TooltipText(tooltip, toolWindow, id);
}
