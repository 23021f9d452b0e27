// Update regions, WM_PAINT and the window DCs handed out by BeginPaint and GetDC.
// The update region is kept as its bounding rectangle, which is what
// GetUpdateRect and PAINTSTRUCT.rcPaint report.
#include <algorithm>
#include <map>

#include "platform/user/internal/errors.h"
#include "platform/user/internal/presenter.h"
#include "platform/user/internal/system_bridge.h"
#include "platform/user/internal/windows.h"

namespace platform::user {

namespace {

// Which window each open DC belongs to (guarded by State::mutex).
std::map<HDC, HWND>& OpenDcs() {
    // A DC is entered when BeginPaint, GetDC or GetWindowDC opens it and leaves in ReleaseDC. A
    // null window is a valid entry, for a DC opened without one.
    static std::map<HDC, HWND> dcs;
    return dcs;
}

// Right and bottom lie outside the rectangle, so equal edges mean empty. Reversed edges count as
// empty too.
bool Empty(const RECT& r) {
    return r.right <= r.left || r.bottom <= r.top;
}

// Rectangles that do not meet would give reversed edges: {0,0,10,10} and {20,0,30,10} have left 20
// and right 10. Such results become all zeros.
RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
           std::min(a.bottom, b.bottom)};
    if (Empty(r)) return RECT{0, 0, 0, 0};
    return r;
}

// The bounding box of both. An empty side is skipped, otherwise a zero rectangle would stretch
// {50,50,60,60} out to the origin.
RECT Union(const RECT& a, const RECT& b) {
    if (Empty(a)) return b;
    if (Empty(b)) return a;
    return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                std::max(a.bottom, b.bottom)};
}

// Takes client coordinates, or null for the whole client area, and works down through the visible
// children. The caller holds State::mutex. Nothing is sent here: the owner thread finds the
// WM_PAINT when it next looks for messages.
void InvalidateLocked(WindowRecord& w, const RECT* rect, bool erase, bool children) {
    RECT client = ClientRectLocked(w);
    RECT r = rect ? Intersect(*rect, client) : client;
    if (!Empty(r)) {
        // One rectangle has to cover everything, so it may grow well past the parts: {0,0,10,10}
        // and then {90,90,100,100} give {0,0,100,100}. An earlier request to erase is kept even if
        // this call does not ask for it.
        w.update = w.hasUpdate ? Union(w.update, r) : r;
        w.hasUpdate = true;
        if (erase) w.eraseNeeded = true;
        NotifyThreadLocked(w.thread, QS_PAINT);
    }
    // A window that clips its children keeps the damage to itself unless the caller asks for the
    // children as well.
    if (!children && (w.style & WS_CLIPCHILDREN)) return;
    if (Empty(r)) return;
    for (HWND child : w.children) {
        WindowRecord* c = FindLocked(child);
        if (!c || !(c->style & WS_VISIBLE)) continue;
        RECT overlap = Intersect(r, c->rect);
        if (Empty(overlap)) continue;
        RECT in = ClientInsetsLocked(*c);
        // The overlap is moved into the child's own client coordinates. For a child at 100 with an
        // inset of 2, an overlap starting at 110 becomes 8. Parts over the child's frame fall
        // outside its client area and are clipped off in the recursive call.
        int dx = c->rect.left + in.left, dy = c->rect.top + in.top;
        RECT local{overlap.left - dx, overlap.top - dy, overlap.right - dx, overlap.bottom - dy};
        InvalidateLocked(*c, &local, erase, children);
    }
}

// Takes a rectangle out of the update region. A null rectangle clears it all, including the
// pending erase. The caller holds State::mutex.
void ValidateLocked(WindowRecord& w, const RECT* rect) {
    if (!rect) {
        w.hasUpdate = false;
        w.update = RECT{0, 0, 0, 0};
        w.eraseNeeded = false;
        return;
    }
    if (!w.hasUpdate) return;
    RECT& u = w.update;
    const RECT& v = *rect;
    // One rectangle can only lose a strip that spans a whole side. From {0,0,100,100}, validating
    // {0,0,100,40} leaves {0,40,100,100}, while {20,20,40,40} in the middle changes nothing. The
    // region may thus stay too large but never loses a part that still needs painting.
    bool coversX = v.left <= u.left && v.right >= u.right;
    bool coversY = v.top <= u.top && v.bottom >= u.bottom;
    if (coversX && coversY) {
        ValidateLocked(w, nullptr);
    } else if (coversX && v.top <= u.top && v.bottom > u.top) {
        u.top = v.bottom;
    } else if (coversX && v.bottom >= u.bottom && v.top < u.bottom) {
        u.bottom = v.top;
    } else if (coversY && v.left <= u.left && v.right > u.left) {
        u.left = v.right;
    } else if (coversY && v.right >= u.right && v.left < u.right) {
        u.right = v.left;
    }
    if (Empty(u)) ValidateLocked(w, nullptr);
}

// ValidateLocked on the window and, where `children` or the window does not
// clip its children, on the children under the rectangle (client
// coordinates; null: everything).
void ValidateTreeLocked(WindowRecord& w, const RECT* rect, bool children) {
    ValidateLocked(w, rect);
    if (!children && (w.style & WS_CLIPCHILDREN)) return;
    for (HWND child : w.children) {
        WindowRecord* c = FindLocked(child);
        // Unlike invalidation, this does not skip hidden children.
        if (!c) continue;
        if (!rect) {
            ValidateTreeLocked(*c, nullptr, children);
            continue;
        }
        RECT overlap = Intersect(*rect, c->rect);
        if (Empty(overlap)) continue;
        RECT in = ClientInsetsLocked(*c);
        int dx = c->rect.left + in.left, dy = c->rect.top + in.top;
        RECT local{overlap.left - dx, overlap.top - dy, overlap.right - dx, overlap.bottom - dy};
        ValidateTreeLocked(*c, &local, children);
    }
}

// The frame and background a window is owed, without its WM_PAINT.
void EraseNow(HWND hwnd, bool children) {
    // The flags are copied and cleared under the lock, and the messages go out after it is
    // released, since SendMessageW locks again. Clearing first means a request made by a handler
    // is not lost. The update rectangle stays, so WM_PAINT still follows.
    bool frame = false, erase = false;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        if (!w || !IsVisibleLocked(*w)) return;
        frame = w->frameNeeded;
        erase = w->hasUpdate && w->eraseNeeded;
        w->frameNeeded = w->eraseNeeded = false;
    }
    if (frame) SendMessageW(hwnd, WM_NCPAINT, 1, 0);
    if (erase) {
        HDC dc = GetDC(hwnd);
        SendMessageW(hwnd, WM_ERASEBKGND, (WPARAM)dc, 0);
        ReleaseDC(hwnd, dc);
    }
    if (children)
        for (HWND child : ChildrenOf(hwnd)) EraseNow(child, true);
}

// Sends what is pending at once instead of waiting for the message loop. Children are visited even
// when the window itself needs nothing, because each keeps its own update state.
void PaintNow(HWND hwnd, bool children) {
    bool needs = false, frameOnly = false;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        if (!w) return;
        needs = (w->hasUpdate || w->internalPaint) && IsVisibleLocked(*w);
        // The frame is sent by itself only when no WM_PAINT goes out, because BeginPaint sends a
        // pending WM_NCPAINT during that message.
        frameOnly = !needs && w->frameNeeded && IsVisibleLocked(*w);
        if (frameOnly) w->frameNeeded = false;
    }
    if (needs) SendMessageW(hwnd, WM_PAINT, 0, 0);
    if (frameOnly) SendMessageW(hwnd, WM_NCPAINT, 1, 0);
    if (children)
        for (HWND child : ChildrenOf(hwnd)) PaintNow(child, true);
}

}  // namespace

// Takes the lock itself, so it must not be called with the mutex held. An unknown window is
// ignored without an error.
void InvalidateInternal(HWND hwnd, const RECT* rect, bool erase, bool children) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    if (w) InvalidateLocked(*w, rect, erase, children);
}

// Only marks the frame and tells the presenter. The WM_NCPAINT is sent later by whichever of
// PaintPendingFrames, PaintNow, EraseNow or BeginPaint picks up the mark first and clears it.
void RedrawFrame(HWND hwnd) {
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        if (!w) return;
        w->frameNeeded = true;
    }
    CurrentPresenter().WindowPainted(TopLevelOf(hwnd));
}

void PaintPendingFrames(HWND hwnd) {
    bool needs;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        // A hidden window, or one owned by another thread, ends the walk for its whole subtree, so
        // nothing below it is painted here.
        if (!w || w->thread != CurrentThread() || !(w->style & WS_VISIBLE)) return;
        needs = w->frameNeeded;
        w->frameNeeded = false;
    }
    if (needs) SendMessageW(hwnd, WM_NCPAINT, 1, 0);
    for (HWND child : ChildrenOf(hwnd)) PaintPendingFrames(child);
}

// For callers without the lock; code that already holds the mutex has to use TopLevelOfLocked.
HWND TopLevelOf(HWND hwnd) {
    std::lock_guard<std::mutex> lock(S().mutex);
    return TopLevelOfLocked(hwnd);
}

}  // namespace platform::user

using namespace platform::user;

BOOL InvalidateRect(HWND hwnd, const RECT* rect, BOOL erase) {
    if (!hwnd) {
        // The whole screen: every top-level window.
        std::vector<HWND> tops;
        {
            std::lock_guard<std::mutex> lock(S().mutex);
            tops = S().topLevel;
        }
        // Works from a copy of the list because InvalidateInternal takes the mutex for each
        // window. Children are included here even where the window clips them.
        for (HWND top : tops) InvalidateInternal(top, nullptr, erase, true);
        return TRUE;
    }
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    if (!w) {
        SetError(kErrorInvalidWindowHandle);
        return FALSE;
    }
    // For a single window the children follow only if it lacks WS_CLIPCHILDREN.
    InvalidateLocked(*w, rect, erase != FALSE, false);
    return TRUE;
}

// Only the bounding box of the region is used, so an L-shaped region invalidates its full
// rectangle. A null region means the whole client area.
BOOL InvalidateRgn(HWND hwnd, HRGN region, BOOL erase) {
    RECT box;
    if (region && RegionBox(region, &box)) return InvalidateRect(hwnd, &box, erase);
    return InvalidateRect(hwnd, nullptr, erase);
}

BOOL ValidateRect(HWND hwnd, const RECT* rect) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    if (!w) {
        SetError(kErrorInvalidWindowHandle);
        return FALSE;
    }
    ValidateLocked(*w, rect);
    // A request made with RDW_INTERNALPAINT has no area, so validating a part must not cancel it;
    // only validating everything does.
    if (!rect) w->internalPaint = false;
    return TRUE;
}

BOOL ValidateRgn(HWND hwnd, HRGN region) {
    RECT box;
    if (region && RegionBox(region, &box)) return ValidateRect(hwnd, &box);
    return ValidateRect(hwnd, nullptr);
}

// Reports the pending rectangle without clearing it, so WM_PAINT still comes. When asked to erase,
// it takes the erase flag first and sends WM_ERASEBKGND after unlocking, so BeginPaint does not
// erase a second time.
BOOL GetUpdateRect(HWND hwnd, LPRECT rect, BOOL erase) {
    bool has, eraseNow = false;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        if (!w) {
            SetError(kErrorInvalidWindowHandle);
            return FALSE;
        }
        has = w->hasUpdate;
        if (rect) *rect = has ? w->update : RECT{0, 0, 0, 0};
        if (erase && has && w->eraseNeeded) {
            eraseNow = true;
            w->eraseNeeded = false;
        }
    }
    if (eraseNow) {
        HDC dc = GetDC(hwnd);
        SendMessageW(hwnd, WM_ERASEBKGND, (WPARAM)dc, 0);
        ReleaseDC(hwnd, dc);
    }
    return has ? TRUE : FALSE;
}

// Paints the window alone, not its children. With nothing pending, or while the window is hidden,
// no message is sent and the result is still TRUE.
BOOL UpdateWindow(HWND hwnd) {
    if (!IsWindow(hwnd)) {
        SetError(kErrorInvalidWindowHandle);
        return FALSE;
    }
    // From another thread this is a send: the caller waits for the owner.
    PaintNow(hwnd, false);
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rect, HRGN region, UINT flags) {
    if (!hwnd) {
        std::vector<HWND> tops;
        {
            std::lock_guard<std::mutex> lock(S().mutex);
            tops = S().topLevel;
        }
        for (HWND top : tops) RedrawWindow(top, rect, region, flags);
        return TRUE;
    }
    // A region, when given, is used instead of the rectangle; the update
    // region keeps its bounding box.
    RECT box;
    const RECT* area = rect;
    if (region) area = RegionBox(region, &box) ? &box : nullptr;
    bool allChildren = (flags & RDW_ALLCHILDREN) != 0;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        if (!w) {
            SetError(kErrorInvalidWindowHandle);
            return FALSE;
        }
        const bool children =
            allChildren || (!(flags & RDW_NOCHILDREN) && !(w->style & WS_CLIPCHILDREN));
        if (flags & RDW_INVALIDATE) {
            InvalidateLocked(*w, area, (flags & RDW_ERASE) != 0, children);
            if (flags & RDW_FRAME) w->frameNeeded = true;
        }
        // Asks for a WM_PAINT without marking any area. If nothing else is invalid, BeginPaint
        // then reports an rcPaint of all zeros.
        if (flags & RDW_INTERNALPAINT) {
            w->internalPaint = true;
            NotifyThreadLocked(w->thread, QS_PAINT);
        }
        if (flags & RDW_VALIDATE) {
            if (flags & RDW_NOCHILDREN)
                ValidateLocked(*w, area);
            else
                ValidateTreeLocked(*w, area, children);
            if (flags & RDW_NOFRAME) w->frameNeeded = false;
        }
        if (flags & RDW_NOINTERNALPAINT) w->internalPaint = false;
        if (flags & RDW_NOERASE) w->eraseNeeded = false;
    }
    // These run after the lock is gone because they send messages. RDW_UPDATENOW goes before
    // RDW_ERASENOW, as painting through BeginPaint erases too.
    if (flags & RDW_UPDATENOW)
        PaintNow(hwnd, allChildren);
    else if (flags & RDW_ERASENOW)
        EraseNow(hwnd, allChildren);
    return TRUE;
}

// Takes over all pending paint state in one locked step before sending anything. Whatever a
// handler invalidates during WM_NCPAINT or WM_ERASEBKGND is then new state and brings another
// WM_PAINT.
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT paint) {
    if (!paint) return nullptr;
    *paint = PAINTSTRUCT{};
    bool erase, frame;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        if (!w) {
            SetError(kErrorInvalidWindowHandle);
            return nullptr;
        }
        // The rectangle and the erase flag must be read before ValidateLocked, which resets both.
        paint->rcPaint = w->hasUpdate ? w->update : RECT{0, 0, 0, 0};
        erase = w->eraseNeeded;
        ValidateLocked(*w, nullptr);
        w->internalPaint = false;
        frame = w->frameNeeded;
        w->frameNeeded = false;
    }
    if (frame) SendMessageW(hwnd, WM_NCPAINT, 1, 0);
    HDC dc = OpenWindowDC(hwnd, true, &paint->rcPaint);
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        OpenDcs()[dc] = hwnd;
    }
    paint->hdc = dc;
    paint->fErase = FALSE;
    // fErase ends up TRUE only if an erase was due and WM_ERASEBKGND returned 0, which leaves the
    // background to the painting code.
    if (erase) paint->fErase = SendMessageW(hwnd, WM_ERASEBKGND, (WPARAM)dc, 0) ? FALSE : TRUE;
    return dc;
}

// The update region was already cleared in BeginPaint, so nothing is validated here. The DC is
// closed before the presenter is told that the window was painted.
BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* paint) {
    if (!paint) return FALSE;
    ReleaseDC(hwnd, paint->hdc);
    CurrentPresenter().WindowPainted(TopLevelOf(hwnd));
    return TRUE;
}

// A null window is allowed and skips the check. The DC must go back through ReleaseDC, which
// removes the entry made here and closes it.
HDC GetDC(HWND hwnd) {
    if (hwnd && !IsWindow(hwnd)) {
        SetError(kErrorInvalidWindowHandle);
        return nullptr;
    }
    HDC dc = OpenWindowDC(hwnd, true, nullptr);
    std::lock_guard<std::mutex> lock(S().mutex);
    OpenDcs()[dc] = hwnd;
    return dc;
}

HDC GetWindowDC(HWND hwnd) {
    if (hwnd && !IsWindow(hwnd)) {
        SetError(kErrorInvalidWindowHandle);
        return nullptr;
    }
    HDC dc = OpenWindowDC(hwnd, false, nullptr);
    std::lock_guard<std::mutex> lock(S().mutex);
    OpenDcs()[dc] = hwnd;
    return dc;
}

// Only the window flag is looked at, to choose between the two kinds of DC; the region and the
// other flags have no effect.
HDC GetDCEx(HWND hwnd, HRGN, DWORD flags) {
    const DWORD windowFlag = 0x00000001;  // DCX_WINDOW
    return (flags & windowFlag) ? GetWindowDC(hwnd) : GetDC(hwnd);
}

// The window argument is ignored and the owner comes from the table. A DC that is unknown or
// already released returns 0 and is not closed again. As the entry is removed under the lock, only
// one of two racing threads gets to close it.
int ReleaseDC(HWND, HDC dc) {
    HWND owner;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        auto it = OpenDcs().find(dc);
        if (it == OpenDcs().end()) return 0;
        owner = it->second;
        OpenDcs().erase(it);
    }
    CloseWindowDC(dc);
    // Drawing outside WM_PAINT (drags, redraws) shows too.
    if (owner) CurrentPresenter().WindowPainted(TopLevelOf(owner));
    return 1;
}

// Null covers two cases: a DC opened without a window, and one that is not in the table.
HWND WindowFromDC(HDC dc) {
    std::lock_guard<std::mutex> lock(S().mutex);
    auto it = OpenDcs().find(dc);
    return it == OpenDcs().end() ? nullptr : it->second;
}

int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update,
                   LPRECT updateRect, UINT flags) {
    // What moves (the scroll rectangle) and what may change (the clip), both
    // inside the client area; bits may move into the clip from outside it.
    RECT source, bounds;
    RECT uncovered[2] = {};
    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        if (!w) {
            SetError(kErrorInvalidWindowHandle);
            return ERROR;
        }
        const RECT client = ClientRectLocked(*w);
        source = scroll ? Intersect(client, *scroll) : client;
        bounds = clip ? Intersect(client, *clip) : client;
        // The part of the scrolled area that nothing moved into, as two
        // rectangles that do not overlap: the strip on the side the contents
        // left, then the rest of the strip at the top or bottom.
        RECT side = source, edge = source;
        // With a source of {0,0,100,80}, dx 10 and dy 5, side becomes {0,0,10,80} and edge
        // {10,0,100,5}, which do not overlap. The min and max stop a scroll larger than the source
        // at its far edge, so all of it counts as uncovered.
        if (dx > 0) edge.left = side.right = std::min(source.right, source.left + dx);
        if (dx < 0) edge.right = side.left = std::max(source.left, source.right + dx);
        if (dy > 0) edge.bottom = std::min(source.bottom, source.top + dy);
        if (dy < 0) edge.top = std::max(source.top, source.bottom + dy);
        if (dx != 0) uncovered[0] = Intersect(side, bounds);
        if (dy != 0) uncovered[1] = Intersect(edge, bounds);
        // Pending invalid parts of the scrolled area move with the contents;
        // the update region stays a superset of what needs painting.
        if (w->hasUpdate) {
            const RECT inside = Intersect(w->update, source);
            if (!Empty(inside)) {
                const RECT moved = Intersect(
                    RECT{inside.left + dx, inside.top + dy, inside.right + dx, inside.bottom + dy},
                    bounds);
                // The old place stays in the region because one rectangle cannot have it cut out.
                // An update of {0,0,10,10} scrolled down by 20 becomes {0,0,10,30}.
                w->update = Union(w->update, moved);
            }
        }
        // The children are only collected here; SetWindowPos is called further down, after the
        // lock is released. Without a scroll rectangle all of them move, otherwise just those that
        // touch it.
        if (flags & SW_SCROLLCHILDREN) {
            for (HWND child : w->children) {
                WindowRecord* c = FindLocked(child);
                if (c && (!scroll || !Empty(Intersect(c->rect, *scroll))))
                    children.push_back(child);
            }
        }
    }
    ScrollSurface(hwnd, source, bounds, dx, dy);
    for (HWND child : children) {
        RECT r;
        {
            // A child may have been destroyed or moved since the list was made, so it is looked up
            // again and its present position is used.
            std::lock_guard<std::mutex> lock(S().mutex);
            WindowRecord* c = FindLocked(child);
            if (!c) continue;
            r = c->rect;
        }
        SetWindowPos(child, nullptr, r.left + dx, r.top + dy, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOREDRAW);
    }
    const bool erase = (flags & SW_ERASE) != 0;
    RECT box{0, 0, 0, 0};
    int pieces = 0;
    // The caller's region is emptied first, so it holds only the pieces added below, or nothing if
    // no area was uncovered.
    if (update) SetRectRgn(update, 0, 0, 0, 0);
    for (const RECT& piece : uncovered) {
        if (Empty(piece)) continue;
        ++pieces;
        box = Union(box, piece);
        if (flags & SW_INVALIDATE) InvalidateInternal(hwnd, &piece, erase, false);
        if (update) {
            HRGN part = CreateRectRgnIndirect(&piece);
            CombineRgn(update, update, part, RGN_OR);
            DeleteObject(part);
        }
    }
    CurrentPresenter().WindowPainted(TopLevelOf(hwnd));
    if (updateRect) *updateRect = box;
    if (pieces == 0) return NULLREGION;
    // Two pieces make a rectangle only when they fill their bounding box.
    auto area = [](const RECT& r) {
        // Widened before multiplying, so the area of a very large rectangle does not overflow an
        // int.
        return Empty(r) ? 0LL : (long long)(r.right - r.left) * (r.bottom - r.top);
    };
    // A purely vertical scroll leaves one strip that equals its box, hence SIMPLEREGION. In the
    // diagonal case above, the strips cover 800 + 450 = 1250 of a box of 8000, hence
    // COMPLEXREGION.
    return area(box) == area(uncovered[0]) + area(uncovered[1]) ? SIMPLEREGION : COMPLEXREGION;
}

// Without a scroll rectangle the child windows travel with the contents; with one they stay where
// they are. The uncovered strips are always invalidated with an erase.
BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* scroll, const RECT* clip) {
    UINT flags = SW_INVALIDATE | SW_ERASE | (scroll ? 0 : SW_SCROLLCHILDREN);
    return ScrollWindowEx(hwnd, dx, dy, scroll, clip, nullptr, nullptr, flags) != ERROR;
}

// Accepts the call and changes nothing, so drawing in the window goes on as before.
BOOL LockWindowUpdate(HWND) {
    return TRUE;
}
