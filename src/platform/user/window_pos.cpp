// Showing, moving, sizing, z-order, placement and coordinate mapping.
#include <algorithm>

#include "platform/user/internal/errors.h"
#include "platform/user/internal/metrics.h"
#include "platform/user/internal/presenter.h"
#include "platform/user/internal/system_bridge.h"
#include "platform/user/internal/windows.h"

namespace platform::user {

// Changes a window's rectangle, visibility, state and place in the z-order, and answers geometry
// and hit-test questions. ShowWindow, MoveWindow and SetWindowPlacement work out a target and hand
// it to SetWindowPos, which updates the record, requests repainting, sends the messages and
// handles activation. A record's rect is relative to its parent's client area, or to the screen
// for a top-level window, and normalRect remembers the place to restore to. The mutex is held only
// while records are read or written and is released before messages go out, so windows are looked
// up again afterwards.
RECT WorkAreaLocked() {
    auto monitors = CurrentPresenter().Monitors();
    for (auto& m : monitors)
        if (m.primary) return m.work;
    return monitors.empty() ? RECT{0, 0, 1920, 1080} : monitors.front().work;
}

// The result is larger than the area it fills, so that the borders fall outside it.
RECT MaximisedRectLocked(const WindowRecord& w) {
    RECT in = ClientInsetsLocked(w);
    if (WindowRecord* parent = FindLocked(w.parent)) {
        RECT client = ClientRectLocked(*parent);
        // All four insets are added, so the child's own client area exactly covers the parent's. A
        // client area of 800 by 600 with insets 8, 31, 8, 8 gives (-8, -31, 808, 608).
        return RECT{client.left - in.left, client.top - in.top, client.right + in.right,
                    client.bottom + in.bottom};
    }
    RECT work = WorkAreaLocked();
    // The left inset is used on all four sides. The top inset also contains the caption, which
    // would be pushed off the screen. A work area of 1920 by 1040 with a left inset of 8 gives
    // (-8, -8, 1928, 1048).
    int frame = in.left;
    return RECT{work.left - frame, work.top - frame, work.right + frame, work.bottom + frame};
}

// Changes the record only, without messages or repainting, which are left to the caller. Returns
// false if the window is already maximised.
bool MaximiseHiddenLocked(WindowRecord& w) {
    if (w.style & WS_MAXIMIZE) return false;
    // A minimised window's rect is its parking place, so normalRect is left as it was when the
    // window got minimised.
    if (!(w.style & WS_MINIMIZE)) w.normalRect = w.rect;
    // The style changes first because the insets used on the next line are computed from the
    // record.
    w.style = (w.style | WS_MAXIMIZE) & ~WS_MINIMIZE;
    w.rect = MaximisedRectLocked(w);
    return true;
}

void SendSizeAndMove(HWND hwnd) {
    RECT client;
    POINT origin;
    WPARAM type;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        if (!w) return;
        client = ClientRectLocked(*w);
        RECT in = ClientInsetsLocked(*w);
        // The origin is that of the client area, not of the frame: a left edge of 100 with an
        // inset of 8 reports 108.
        origin = POINT{w->rect.left + in.left, w->rect.top + in.top};
        // Maximised is tested first, so it wins if both bits are set.
        type = (w->style & WS_MAXIMIZE)   ? SIZE_MAXIMIZED
               : (w->style & WS_MINIMIZE) ? SIZE_MINIMIZED
                                          : SIZE_RESTORED;
    }
    SendMessageW(hwnd, WM_SIZE, type, MAKELPARAM(client.right, client.bottom));
    SendMessageW(hwnd, WM_MOVE, 0, MAKELPARAM(origin.x, origin.y));
}

namespace {

void ReorderLocked(WindowRecord& w, HWND after) {
    WindowRecord* parent = FindLocked(w.parent);
    std::vector<HWND>& list = parent ? parent->children : S().topLevel;
    // The window leaves the list before a position is searched, since inserting and erasing
    // invalidate vector iterators. Moving 3 behind 1 in the list 1, 2, 3 first gives 1, 2 and then
    // 1, 3, 2.
    list.erase(std::remove(list.begin(), list.end(), w.handle), list.end());
    // Finds the first place behind the leading topmost windows, which keeps ordinary windows from
    // rising above them.
    auto afterTopmost = [&] {
        auto pos = list.begin();
        while (pos != list.end()) {
            WindowRecord* o = FindLocked(*pos);
            if (!o || !(o->exStyle & WS_EX_TOPMOST)) break;
            ++pos;
        }
        return pos;
    };
    if (after == HWND_TOPMOST) {
        // Among siblings the request only moves the window to the front; the topmost bit is for
        // windows without a parent.
        if (!parent) w.exStyle |= WS_EX_TOPMOST;
        list.insert(list.begin(), w.handle);
    } else if (after == HWND_NOTOPMOST) {
        w.exStyle &= ~WS_EX_TOPMOST;
        list.insert(afterTopmost(), w.handle);
    } else if (after == HWND_TOP) {
        // Children and topmost windows go to the very front, others to the front of the ordinary
        // group.
        list.insert((w.exStyle & WS_EX_TOPMOST) || parent ? list.begin() : afterTopmost(),
                    w.handle);
    } else if (after == HWND_BOTTOM) {
        list.push_back(w.handle);
    } else {
        auto it = std::find(list.begin(), list.end(), after);
        // If the reference window isn't in this list, the window goes to the end.
        list.insert(it == list.end() ? list.end() : it + 1, w.handle);
    }
}

}  // namespace

}  // namespace platform::user

using namespace platform::user;

BOOL SetWindowPos(HWND hwnd, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    WINDOWPOS pos{};
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        if (!w) {
            SetError(kErrorInvalidWindowHandle);
            return FALSE;
        }
        pos.hwnd = hwnd;
        pos.hwndInsertAfter = insertAfter;
        // Parts the caller doesn't want changed are filled in from the current rectangle, so
        // WM_WINDOWPOSCHANGING carries a complete position.
        pos.x = (flags & SWP_NOMOVE) ? w->rect.left : x;
        pos.y = (flags & SWP_NOMOVE) ? w->rect.top : y;
        pos.cx = (flags & SWP_NOSIZE) ? w->rect.right - w->rect.left : std::max(0, cx);
        pos.cy = (flags & SWP_NOSIZE) ? w->rect.bottom - w->rect.top : std::max(0, cy);
        pos.flags = flags;
        // Showing a visible window or hiding a hidden one drops the flag, so shown and hidden
        // further down mean a real change.
        if ((flags & SWP_SHOWWINDOW) && (w->style & WS_VISIBLE)) pos.flags &= ~SWP_SHOWWINDOW;
        if ((flags & SWP_HIDEWINDOW) && !(w->style & WS_VISIBLE)) pos.flags &= ~SWP_HIDEWINDOW;
    }
    // The handler may edit pos. The position, show, hide and z-order steps below therefore read
    // pos and not the original arguments.
    if (!(flags & SWP_NOSENDCHANGING)) SendMessageW(hwnd, WM_WINDOWPOSCHANGING, 0, (LPARAM)&pos);

    RECT oldRect{}, newRect{}, oldClient{}, newClient{}, oldInParent{};
    bool shown = false, hidden = false, topLevel = false, hasParent = false, wasActive = false;
    UINT classStyle = 0;
    HWND parent = nullptr;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        // The window may have been destroyed by that handler.
        if (!w) return FALSE;
        oldRect = w->rect;
        oldClient = ClientRectLocked(*w);
        w->rect = RECT{pos.x, pos.y, pos.x + pos.cx, pos.y + pos.cy};
        newRect = w->rect;
        if (!(pos.flags & SWP_NOZORDER)) ReorderLocked(*w, pos.hwndInsertAfter);
        if (pos.flags & SWP_SHOWWINDOW) {
            w->style |= WS_VISIBLE;
            shown = true;
        }
        if (pos.flags & SWP_HIDEWINDOW) {
            w->style &= ~WS_VISIBLE;
            hidden = true;
        }
        newClient = ClientRectLocked(*w);
        parent = w->parent;
        hasParent = FindLocked(parent) != nullptr;
        topLevel = !hasParent;
        classStyle = w->cls->info.style;
        oldInParent = oldRect;
        ThreadQueue* q = ExistingQueueLocked(w->thread);
        // Read now, because activation may move during the messages below.
        wasActive = q && q->active == hwnd;
        // Adds the no-move and no-size flags when the result equals the old state, so
        // WM_WINDOWPOSCHANGED reports what really changed, not what was asked for.
        if (newRect.left == oldRect.left && newRect.top == oldRect.top) pos.flags |= SWP_NOMOVE;
        // Client and outer size must both be unchanged, since a new frame can alter the client
        // area while the outer size stays the same.
        if (newClient.right == oldClient.right && newClient.bottom == oldClient.bottom &&
            newRect.right - newRect.left == oldRect.right - oldRect.left &&
            newRect.bottom - newRect.top == oldRect.bottom - oldRect.top)
            pos.flags |= SWP_NOSIZE;
    }
    bool moved = !(pos.flags & SWP_NOMOVE);
    bool sized = !(pos.flags & SWP_NOSIZE);
    if (flags & SWP_FRAMECHANGED) SendMessageW(hwnd, WM_NCCALCSIZE, FALSE, (LPARAM)&newRect);
    if (!(flags & SWP_NOREDRAW) && (shown || sized || (flags & SWP_FRAMECHANGED)))
        RedrawFrame(hwnd);
    if (!(flags & SWP_NOREDRAW)) {
        if (shown) {
            InvalidateInternal(hwnd, nullptr, true, true);
        } else if (sized && IsWindowVisible(hwnd)) {
            // Classes with CS_HREDRAW or CS_VREDRAW repaint everything when that dimension
            // changes. The others repaint only the newly exposed part, and shrinking exposes
            // nothing.
            bool whole = ((classStyle & CS_HREDRAW) && newClient.right != oldClient.right) ||
                         ((classStyle & CS_VREDRAW) && newClient.bottom != oldClient.bottom);
            if (whole) {
                InvalidateInternal(hwnd, nullptr, true, false);
            } else {
                if (newClient.right > oldClient.right) {
                    // Growing from 200 to 300 wide at a height of 100 invalidates (200, 0, 300,
                    // 100).
                    RECT strip{oldClient.right, 0, newClient.right, newClient.bottom};
                    InvalidateInternal(hwnd, &strip, true, false);
                }
                if (newClient.bottom > oldClient.bottom) {
                    RECT strip{0, oldClient.bottom, newClient.right, newClient.bottom};
                    InvalidateInternal(hwnd, &strip, true, false);
                }
            }
        }
        // The parent must repaint the place the window left and the place it now takes, or only
        // the old one if it was hidden. A child's rect is already in the parent's client
        // coordinates, so no conversion is needed.
        if (hasParent && (hidden || ((moved || sized) && IsWindowVisible(hwnd)))) {
            InvalidateInternal(parent, &oldInParent, true, false);
            if (!hidden) InvalidateInternal(parent, &newRect, true, false);
        }
    }
    SendMessageW(hwnd, WM_WINDOWPOSCHANGED, 0, (LPARAM)&pos);
    // Only a visible top-level window is activated here, and only if the caller didn't forbid it;
    // a child never is.
    if (topLevel && !(flags & SWP_NOACTIVATE) && IsWindowVisible(hwnd) && !hidden &&
        (!(GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)))
        SetActiveWindow(hwnd);
    // A hidden window can't stay active, so activation is passed on.
    if (hidden && wasActive) ActivateOtherWindow(hwnd);
    if (topLevel) CurrentPresenter().WindowChanged(hwnd);
    return TRUE;
}

BOOL MoveWindow(HWND hwnd, int x, int y, int width, int height, BOOL repaint) {
    // The position in the z-order and the activation stay as they are, so the null insertAfter is
    // ignored.
    return SetWindowPos(hwnd, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND hwnd) {
    // The missing SWP_NOACTIVATE is deliberate in effect: a visible top-level window is also
    // activated.
    return SetWindowPos(hwnd, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

// Returns whether the window was visible before, not whether the call worked. FALSE can thus mean
// a hidden window that was shown, or an error.
BOOL ShowWindow(HWND hwnd, int command) {
    bool wasVisible, child, minimised, maximised, mdiChild;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        if (!w) {
            SetError(kErrorInvalidWindowHandle);
            return FALSE;
        }
        wasVisible = (w->style & WS_VISIBLE) != 0;
        child = (w->style & WS_CHILD) != 0;
        minimised = (w->style & WS_MINIMIZE) != 0;
        maximised = (w->style & WS_MAXIMIZE) != 0;
        mdiChild = child && (w->exStyle & WS_EX_MDICHILD);
    }
    if (command == SW_HIDE) {
        if (!wasVisible) return FALSE;
        SendMessageW(hwnd, WM_SHOWWINDOW, FALSE, 0);
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        return TRUE;
    }
    enum { Keep, Maximise, Minimise, Restore } change = Keep;
    bool activate = true;
    switch (command) {
        case SW_SHOWMAXIMIZED:
            change = Maximise;
            break;
        case SW_SHOWMINIMIZED:
            change = Minimise;
            break;
        case SW_MINIMIZE:
        case SW_SHOWMINNOACTIVE:
            change = Minimise;
            activate = false;
            break;
        case SW_SHOWNORMAL:
        case SW_RESTORE:
        case SW_SHOWDEFAULT:
            change = Restore;
            break;
        case SW_SHOWNOACTIVATE:
            change = Restore;
            activate = false;
            break;
        case SW_SHOWNA:
            activate = false;
            break;
        case SW_SHOW:
            break;
        default:
            SetError(kErrorInvalidParameter);
            return FALSE;
    }
    // Requests for the state the window already has become Keep. SW_SHOWNORMAL on a normal window
    // then shows it where it is, instead of jumping to a normalRect that may be out of date.
    if (change == Restore && !minimised && !maximised) change = Keep;
    if (change == Maximise && maximised) change = Keep;
    if (change == Minimise && minimised) change = Keep;
    RECT target{};
    bool styleChanged = change != Keep;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        if (!w) return FALSE;
        switch (change) {
            case Maximise:
                MaximiseHiddenLocked(*w);
                break;
            case Minimise: {
                // When a maximised window is minimised, normalRect still holds the size from
                // before maximising and must not be overwritten with the maximised rectangle.
                if (!(w->style & WS_MAXIMIZE)) w->normalRect = w->rect;
                w->style = (w->style | WS_MINIMIZE) & ~WS_MAXIMIZE;
                WindowRecord* parent = FindLocked(w->parent);
                if (parent) {
                    RECT client = ClientRectLocked(*parent);
                    // A minimised child sits in the bottom left corner of its parent's client
                    // area.
                    w->rect = RECT{0, client.bottom - metrics::kMinimisedHeight,
                                   metrics::kMinimisedWidth, client.bottom};
                } else {
                    // A minimised top-level window is parked far off the screen instead of being
                    // hidden, so it keeps WS_VISIBLE.
                    w->rect = RECT{-32000, -32000, -32000 + metrics::kMinimisedWidth,
                                   -32000 + metrics::kMinimisedHeight};
                }
                break;
            }
            case Restore:
                w->style &= ~(WS_MINIMIZE | WS_MAXIMIZE);
                w->rect = w->normalRect;
                break;
            case Keep:
                break;
        }
        // The target has to be copied before the record's rectangle is cleared below.
        target = w->rect;
        // SetWindowPos below compares against the old rectangle for WM_SIZE.
        if (styleChanged) w->rect = RECT{0, 0, 0, 0};
    }
    if (!wasVisible) SendMessageW(hwnd, WM_SHOWWINDOW, TRUE, 0);
    // Without a state change the position is left alone. With one, the new rectangle is applied
    // and the frame recalculated.
    UINT flags = SWP_SHOWWINDOW | (styleChanged ? SWP_FRAMECHANGED : (SWP_NOMOVE | SWP_NOSIZE));
    if (!activate || child) flags |= SWP_NOACTIVATE;
    if (!activate || child) flags |= SWP_NOZORDER;  // showing a child keeps the sibling order
    SetWindowPos(hwnd, HWND_TOP, target.left, target.top, target.right - target.left,
                 target.bottom - target.top, flags);
    // SetWindowPos drops the show flag for a window that was already visible and might then
    // repaint only strips, so the whole window is invalidated here.
    if (styleChanged && IsWindowVisible(hwnd)) InvalidateInternal(hwnd, nullptr, true, true);
    // Sent when the state changed, or when a hidden MDI child is shown, but not for commands that
    // ask for no activation.
    if (child && activate && (change != Keep || (mdiChild && !wasVisible))) {
        // MDI children and other child windows activate inside their parent only.
        SendMessageW(hwnd, WM_CHILDACTIVATE, 0, 0);
    }
    return wasVisible ? TRUE : FALSE;
}

BOOL GetWindowPlacement(HWND hwnd, WINDOWPLACEMENT* placement) {
    if (!placement) return FALSE;
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    if (!w) {
        SetError(kErrorInvalidWindowHandle);
        return FALSE;
    }
    placement->length = sizeof(WINDOWPLACEMENT);
    placement->flags = 0;
    // Minimised is tested first, the reverse of the order in SendSizeAndMove.
    placement->showCmd = (w->style & WS_MINIMIZE)   ? SW_SHOWMINIMIZED
                         : (w->style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED
                                                    : SW_SHOWNORMAL;
    placement->ptMinPosition = w->minPosition;
    placement->ptMaxPosition = w->maxPosition;
    // normalRect is kept current only for minimised or maximised windows; a plain window's own
    // rect is the right answer.
    placement->rcNormalPosition =
        (w->style & (WS_MINIMIZE | WS_MAXIMIZE)) ? w->normalRect : w->rect;
    return TRUE;
}

BOOL SetWindowPlacement(HWND hwnd, const WINDOWPLACEMENT* placement) {
    if (!placement) return FALSE;
    bool plain;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        if (!w) {
            SetError(kErrorInvalidWindowHandle);
            return FALSE;
        }
        w->normalRect = placement->rcNormalPosition;
        w->minPosition = placement->ptMinPosition;
        w->maxPosition = placement->ptMaxPosition;
        // A minimised or maximised window keeps its present rectangle and only remembers the new
        // normal one for a later restore.
        plain = !(w->style & (WS_MINIMIZE | WS_MAXIMIZE));
    }
    const RECT& r = placement->rcNormalPosition;
    // Moving comes before ShowWindow on purpose of order: if showCmd maximises, ShowWindow saves
    // the current rect as normalRect, which by then is the requested position.
    if (plain)
        SetWindowPos(hwnd, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
    ShowWindow(hwnd, (int)placement->showCmd);
    return TRUE;
}

BOOL GetClientRect(HWND hwnd, LPRECT rect) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    if (!w || !rect) {
        SetError(kErrorInvalidWindowHandle);
        return FALSE;
    }
    *rect = ClientRectLocked(*w);
    return TRUE;
}

BOOL GetWindowRect(HWND hwnd, LPRECT rect) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    // A null rect reports the same error as an unknown window.
    if (!w || !rect) {
        SetError(kErrorInvalidWindowHandle);
        return FALSE;
    }
    *rect = ScreenRectLocked(*w);
    return TRUE;
}

BOOL ClientToScreen(HWND hwnd, LPPOINT point) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    if (!w || !point) return FALSE;
    // With the client origin at screen (108, 131), client point (10, 10) becomes (118, 141).
    // ScreenToClient subtracts the same origin.
    POINT origin = ClientOriginLocked(*w);
    point->x += origin.x;
    point->y += origin.y;
    return TRUE;
}

BOOL ScreenToClient(HWND hwnd, LPPOINT point) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    if (!w || !point) return FALSE;
    POINT origin = ClientOriginLocked(*w);
    point->x -= origin.x;
    point->y -= origin.y;
    return TRUE;
}

// A null window stands for the screen, whose origin is (0, 0). Both handles are checked before any
// point is touched, so a failure leaves the array unchanged.
int MapWindowPoints(HWND from, HWND to, LPPOINT points, UINT count) {
    std::lock_guard<std::mutex> lock(S().mutex);
    POINT a{0, 0}, b{0, 0};
    if (from) {
        WindowRecord* w = FindLocked(from);
        if (!w) {
            SetError(kErrorInvalidWindowHandle);
            return 0;
        }
        a = ClientOriginLocked(*w);
    }
    if (to) {
        WindowRecord* w = FindLocked(to);
        if (!w) {
            SetError(kErrorInvalidWindowHandle);
            return 0;
        }
        b = ClientOriginLocked(*w);
    }
    // From origin (108, 131) to origin (50, 60) the shift is (58, 71), so point (1, 2) becomes
    // (59, 73).
    int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; points && i < count; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    // Packs the shift into the low and high words. A result of 0 can be a failure or two windows
    // with the same origin.
    return MAKELONG((short)dx, (short)dy);
}

namespace {
bool Contains(const RECT& r, POINT p) {
    // Right and bottom are exclusive, so a point on a shared edge belongs to just one of two
    // adjoining rectangles.
    return p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom;
}

// A group box only frames the controls inside it: the pointer passes
// through it to them (Windows' group box answers HTTRANSPARENT).
bool IsGroupBoxLocked(const WindowRecord& w) {
    // The low four bits hold the button type, but they mean something else for other classes, so
    // the class name is checked as well.
    if ((w.style & 0x0F) != BS_GROUPBOX || !w.cls) return false;
    const std::u16string& name = w.cls->name;
    const char16_t* button = u"button";
    if (name.size() != 6) return false;
    for (size_t i = 0; i < 6; ++i) {
        // Folds ASCII capitals only: B, 66, becomes b, 98. The length test above keeps the index
        // within the name.
        const char16_t c = name[i] >= u'A' && name[i] <= u'Z' ? name[i] + 32 : name[i];
        if (c != button[i]) return false;
    }
    return true;
}

// The handle must belong to a live window. Children are tried from front to back and the first
// acceptable one wins; the point stays in screen coordinates at each level. With no match the
// answer is the window itself.
HWND DeepestLocked(HWND hwnd, POINT screen) {
    WindowRecord* w = FindLocked(hwnd);
    for (HWND child : w->children) {
        WindowRecord* c = FindLocked(child);
        if (!c || !(c->style & WS_VISIBLE)) continue;
        if (!Contains(ScreenRectLocked(*c), screen)) continue;
        // Skipping a transparent child or a group box lets the siblings behind it be tried.
        if (c->exStyle & WS_EX_TRANSPARENT) continue;
        if (IsGroupBoxLocked(*c)) continue;
        // A disabled child hands the point to its parent, and siblings behind it are not tried.
        if (c->style & WS_DISABLED) return hwnd;
        return DeepestLocked(child, screen);
    }
    return hwnd;
}
}  // namespace

HWND WindowFromPoint(POINT point) {
    std::lock_guard<std::mutex> lock(S().mutex);
    // The list runs from front to back, so the first visible window containing the point is the
    // one on top.
    for (HWND top : S().topLevel) {
        WindowRecord* w = FindLocked(top);
        if (!w || !(w->style & WS_VISIBLE)) continue;
        if (!Contains(ScreenRectLocked(*w), point)) continue;
        return DeepestLocked(top, point);
    }
    return nullptr;
}

// Looks at direct children only, and the point is in the parent's client coordinates. Visibility
// isn't tested, so hidden children are found too. Outside the client area the result is null;
// inside it but on no child, it is the parent.
HWND ChildWindowFromPoint(HWND parent, POINT point) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* p = FindLocked(parent);
    if (!p) return nullptr;
    RECT client = ClientRectLocked(*p);
    if (!Contains(client, point)) return nullptr;
    for (HWND child : p->children) {
        WindowRecord* c = FindLocked(child);
        if (c && Contains(c->rect, point)) return child;
    }
    return parent;
}

BOOL AdjustWindowRectEx(LPRECT rect, DWORD style, BOOL menu, DWORD exStyle) {
    if (!rect) return FALSE;
    // A temporary record lets the inset calculation used for real windows answer for a window that
    // doesn't exist yet.
    WindowRecord probe;
    probe.style = style;
    probe.exStyle = exStyle;
    // The 1 is no real menu handle, just a non-null mark that a menu is present.
    probe.menu = menu ? (HMENU)1 : nullptr;
    RECT in = ClientInsetsLocked(probe);
    // Grows a client rectangle to the matching outer one: (0, 0, 300, 200) with insets 8, 31, 8, 8
    // becomes (-8, -31, 308, 208).
    rect->left -= in.left;
    rect->top -= in.top;
    rect->right += in.right;
    rect->bottom += in.bottom;
    return TRUE;
}

BOOL AdjustWindowRect(LPRECT rect, DWORD style, BOOL menu) {
    return AdjustWindowRectEx(rect, style, menu, 0);
}
