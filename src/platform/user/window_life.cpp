// Creating and destroying windows, in the order of messages programs rely on:
// WM_GETMINMAXINFO (top-level), WM_NCCREATE, WM_NCCALCSIZE, WM_CREATE, WM_SIZE,
// WM_MOVE, then showing; on destruction WM_DESTROY from the window down to its
// descendants, then WM_NCDESTROY from the deepest up.
#include <algorithm>

#include "platform/user/internal/classes.h"
#include "platform/user/internal/errors.h"
#include "platform/user/internal/presenter.h"
#include "platform/user/internal/system_bridge.h"
#include "platform/user/internal/windows.h"

namespace platform::user {

// Creates and destroys windows, sending the messages each stage requires. CreateWindowInternal
// builds a record under the state mutex, links it into its parent's child list or the top-level
// list, then releases the lock and sends messages; DestroyWindow hides and deactivates the window,
// then walks its tree twice. Message handlers can destroy windows or change the lists at any
// point, so the code iterates over copies of child lists and looks a handle up again after
// sending. A record pointer must not be kept across a message.
std::vector<HWND> ChildrenOf(HWND hwnd) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    return w ? w->children : std::vector<HWND>{};
}

// The class name is lower-cased first, so the match ignores case. The record must already have its
// class.
bool IsMdiClientLocked(const WindowRecord& w) {
    return Lower(w.cls->name) == u"mdiclient";
}

namespace {

int g_cascade = 0;  // next default position slot (guarded by State::mutex)

// The list runs from front to back with topmost windows leading. An ordinary window goes right
// after that leading run, so it lands above the other ordinary ones; a topmost one goes to the
// very front.
void InsertTopLevelLocked(HWND hwnd, bool topmost) {
    auto& list = S().topLevel;
    auto pos = list.begin();
    if (!topmost) {
        while (pos != list.end()) {
            WindowRecord* other = FindLocked(*pos);
            if (!other || !(other->exStyle & WS_EX_TOPMOST)) break;
            ++pos;
        }
    }
    list.insert(pos, hwnd);
}

void UnlinkLocked(WindowRecord& w) {
    auto drop = [&](std::vector<HWND>& list) {
        list.erase(std::remove(list.begin(), list.end(), w.handle), list.end());
    };
    // A window whose parent can't be found is looked for in the top-level list. Removing a handle
    // that isn't there changes nothing.
    if (WindowRecord* parent = FindLocked(w.parent))
        drop(parent->children);
    else
        drop(S().topLevel);
}

void MarkDestroying(HWND hwnd) {
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        if (!w) return;
        // Set before WM_DESTROY is sent, so a handler that calls DestroyWindow on the same window
        // gets FALSE instead of starting over.
        w->destroying = true;
    }
    SendMessageW(hwnd, WM_DESTROY, 0, 0);
    // The children are read after the message, so those the handler has already destroyed are not
    // visited.
    for (HWND child : ChildrenOf(hwnd)) MarkDestroying(child);
}

// Second pass of destruction: children are freed first, then this window gets WM_NCDESTROY while
// its record still exists, and only then is the record removed and everything that refers to it
// cleared.
void FreeWindow(HWND hwnd) {
    for (HWND child : ChildrenOf(hwnd)) FreeWindow(child);
    SendMessageW(hwnd, WM_NCDESTROY, 0, 0);
    HMENU menu = nullptr;
    bool topLevel = false;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        if (!w) return;
        UnlinkLocked(*w);
        KillWindowTimersLocked(hwnd);
        // Senders waiting on this window get 0.
        for (auto& [thread, q] : S().queues) {
            for (auto it = q->sent.begin(); it != q->sent.end();) {
                // Entries with call set stay queued even when they name this window. The others
                // are marked done and failed before they are dropped, and the notify further down
                // wakes whoever waits on them.
                if ((*it)->hwnd == hwnd && !(*it)->call) {
                    (*it)->done = true;
                    (*it)->failed = true;
                    it = q->sent.erase(it);
                } else {
                    ++it;
                }
            }
            // Every queue is checked, not just the window's own, so that none keeps a dead handle.
            if (q->focus == hwnd) q->focus = nullptr;
            if (q->active == hwnd) q->active = nullptr;
            if (q->capture == hwnd) q->capture = nullptr;
        }
        if (S().foreground == hwnd) S().foreground = nullptr;
        // For a child the menu argument was stored as its id, so only other windows have a menu to
        // destroy.
        if (!(w->style & WS_CHILD)) {
            menu = w->menu;
            topLevel = true;
        }
        // The record ends here and w must not be used afterwards; that is why menu and topLevel
        // were copied out.
        S().windows.erase((uintptr_t)hwnd);
        S().wake.notify_all();
    }
    if (menu) DestroyMenuInternal(menu);
    ForgetWindowSurface(hwnd);
    if (topLevel) CurrentPresenter().WindowDestroyed(hwnd);
}

// The windows of `thread` whose parent is not another of its windows.
std::vector<HWND> ThreadRootsLocked(DWORD thread) {
    std::vector<HWND> roots;
    for (auto& [value, w] : S().windows) {
        if (w->thread != thread) continue;
        WindowRecord* p = FindLocked(w->parent);
        // A child of another window on the same thread is left out because destroying its root
        // reaches it. A child whose parent belongs to a different thread counts as a root.
        if (!p || p->thread != thread) roots.push_back(w->handle);
    }
    return roots;
}

}  // namespace

OwnerDisabled::OwnerDisabled(HWND owner) : owner_(owner) {
    if (owner_) EnableWindow(owner_, FALSE);
}

void OwnerDisabled::Release() {
    if (owner_) EnableWindow(owner_, TRUE);
    // Clearing the handle makes a second Release do nothing.
    owner_ = nullptr;
}

// Has to run on the ending thread itself, since DestroyWindow refuses windows of any other thread.
void EndThreadWindows(DWORD thread) {
    State& s = S();
    std::vector<HWND> roots;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        roots = ThreadRootsLocked(thread);
    }
    // Destroying one root can take others along: a dialog owned by the main window is a root too,
    // yet goes with it. Hence the check before each call.
    for (HWND hwnd : roots)
        if (IsWindow(hwnd)) DestroyWindow(hwnd);
    // What DestroyWindow left (a window already inside its own destruction
    // when the thread ended) goes without further messages.
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        roots = ThreadRootsLocked(thread);
        for (HWND hwnd : roots) {
            if (WindowRecord* w = FindLocked(hwnd)) w->proc = nullptr;
        }
    }
    for (HWND hwnd : roots) FreeWindow(hwnd);
    std::lock_guard<std::mutex> lock(s.mutex);
    auto& timers = s.timers;
    timers.erase(std::remove_if(timers.begin(), timers.end(),
                                [&](const TimerRecord& t) { return t.thread == thread; }),
                 timers.end());
    if (ThreadQueue* q = ExistingQueueLocked(thread)) {
        for (auto& item : q->sent) {
            item->done = true;
            item->failed = true;
        }
        for (auto& item : q->inSend) {
            // An item already done keeps its result; only unfinished ones are marked failed.
            if (!item->done) item->failed = true;
            item->done = true;
        }
        s.queues.erase(thread);
    }
    // Waiters recheck their items once woken, so the flags must be set before this.
    s.wake.notify_all();
}

// Returns null if the class or parent is unknown, if WM_NCCREATE or WM_CREATE refuses, or if a
// handler destroys the window along the way.
HWND CreateWindowInternal(const CreateRequest& r) {
    EnsureSystemClasses();
    State& s = S();
    HWND hwnd = nullptr;
    DWORD style = r.style;
    // The visible, maximised and minimised bits are remembered here and stripped from the record,
    // so the window stays hidden and in its normal state until WM_CREATE has succeeded.
    bool wantVisible = (style & WS_VISIBLE) != 0;
    bool wantMax = (style & WS_MAXIMIZE) != 0;
    bool wantMin = (style & WS_MINIMIZE) != 0;
    bool child = (style & WS_CHILD) != 0;
    bool topLevel = false;
    CREATESTRUCTW cs{};
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        auto cls = FindClassLocked(r.className);
        if (!cls) {
            SetError(kErrorCannotFindClass);
            return nullptr;
        }
        HWND parent = nullptr, owner = nullptr;
        if (child) {
            if (!FindLocked(r.parent)) {
                SetError(kErrorTopLevelWithChildStyle);
                return nullptr;
            }
            parent = r.parent;
        } else if (r.parent && r.parent != HWND_MESSAGE) {
            if (!FindLocked(r.parent)) {
                SetError(kErrorInvalidWindowHandle);
                return nullptr;
            }
            // An owner is always a top-level window: naming a button as parent of a popup makes
            // the window around that button the owner.
            owner = TopLevelOfLocked(r.parent);
        }
        int x = r.x, y = r.y, cx = r.width, cy = r.height;
        bool overlapped = !child && !(style & WS_POPUP);
        if (overlapped) style |= WS_CAPTION | WS_CLIPSIBLINGS;
        RECT work = WorkAreaLocked();
        if (x == CW_USEDEFAULT) {
            if (overlapped) {
                // Successive windows step 26 pixels right and down. With the work area at (0, 0),
                // the fourth lands at (78, 78) and the ninth is back at (0, 0). A default x also
                // replaces the given y.
                int slot = g_cascade++ % 8;
                x = work.left + 26 * slot;
                y = work.top + 26 * slot;
            } else {
                x = y = 0;
            }
        }
        if (cx == CW_USEDEFAULT) {
            if (overlapped) {
                // Three quarters of the work area: 1920 by 1080 gives 1440 by 810.
                cx = (work.right - work.left) * 3 / 4;
                cy = (work.bottom - work.top) * 3 / 4;
            } else {
                cx = cy = 0;
            }
        }
        auto rec = std::make_unique<WindowRecord>();
        hwnd = (HWND)NewHandleLocked();
        rec->handle = hwnd;
        rec->thread = CurrentThread();
        rec->cls = cls;
        rec->proc = cls->info.lpfnWndProc;
        rec->style = style & ~(WS_VISIBLE | WS_MAXIMIZE | WS_MINIMIZE);
        rec->exStyle = r.exStyle;
        rec->parent = parent;
        rec->owner = owner;
        // Negative sizes become 0, so right and bottom never fall below left and top.
        rec->rect = RECT{x, y, x + std::max(cx, 0), y + std::max(cy, 0)};
        rec->normalRect = rec->rect;
        // An integer resource id in place of a pointer can't be read as text, so the window text
        // stays empty.
        if (r.windowName && !IS_INTRESOURCE(r.windowName)) rec->text = FromWide(r.windowName);
        if (child)
            rec->id = (LONG_PTR)r.menu;
        else
            rec->menu = r.menu;
        rec->instance = r.instance;
        rec->extra.assign((size_t)std::max(0, cls->info.cbWndExtra), 0);
        rec->bigIcon = cls->info.hIcon;
        rec->smallIcon = cls->info.hIconSm;
        // The hook can adjust the record before any list or message refers to it. It runs with the
        // mutex held, so it must not call functions that take the lock.
        if (r.prepare) r.prepare(*rec);
        if (child) {
            // The parent was found earlier under this same lock, so the lookup can't fail. A new
            // child goes last, at the bottom of the sibling order.
            FindLocked(parent)->children.push_back(hwnd);
        } else {
            topLevel = true;
            InsertTopLevelLocked(hwnd, (r.exStyle & WS_EX_TOPMOST) != 0);
        }
        cs.lpCreateParams = r.param;
        cs.hInstance = r.instance;
        cs.hMenu = r.menu;
        cs.hwndParent = child ? parent : owner;
        cs.x = x;
        cs.y = y;
        cs.cx = cx;
        cs.cy = cy;
        cs.style = (LONG)r.style;
        cs.lpszName = r.windowName;
        cs.lpszClass = r.className;
        cs.dwExStyle = r.exStyle;
        // Must come before the next line, which moves rec away and leaves it null.
        QueueLocked(rec->thread);
        s.windows[(uintptr_t)hwnd] = std::move(rec);
    }
    WatchThreadEnd();
    if (topLevel) {
        WindowRecord* w;
        LPCWSTR menuName = nullptr;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            w = FindLocked(hwnd);
            // The class menu is used only when the caller passed none. It is loaded with the lock
            // released, so the window is looked up again before the menu is stored.
            if (w && !w->menu) menuName = w->cls->info.lpszMenuName;
        }
        if (menuName) {
            HMENU menu = LoadMenuW(nullptr, menuName);
            std::lock_guard<std::mutex> lock(s.mutex);
            if ((w = FindLocked(hwnd))) w->menu = menu;
        }
        CurrentPresenter().WindowCreated(hwnd);
        MINMAXINFO info{};
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            RECT work = WorkAreaLocked();
            info.ptMaxSize = POINT{work.right - work.left, work.bottom - work.top};
            info.ptMaxPosition = POINT{work.left, work.top};
            info.ptMinTrackSize = POINT{136, 39};
            info.ptMaxTrackSize = POINT{work.right - work.left + 12, work.bottom - work.top + 12};
        }
        SendMessageW(hwnd, WM_GETMINMAXINFO, 0, (LPARAM)&info);
    }
    // A zero answer refuses the window. It is freed directly and gets WM_NCDESTROY but no
    // WM_DESTROY, unlike a WM_CREATE failure, which goes through DestroyWindow.
    if (!SendMessageW(hwnd, WM_NCCREATE, 0, (LPARAM)&cs)) {
        if (IsWindow(hwnd)) FreeWindow(hwnd);
        return nullptr;
    }
    {
        RECT rect;
        {
            std::lock_guard<std::mutex> lock(s.mutex);
            WindowRecord* w = FindLocked(hwnd);
            if (!w) return nullptr;
            rect = w->rect;
        }
        SendMessageW(hwnd, WM_NCCALCSIZE, FALSE, (LPARAM)&rect);
    }
    if (SendMessageW(hwnd, WM_CREATE, 0, (LPARAM)&cs) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    HWND parent = nullptr;
    bool notifyParent = false;
    bool mdiChild = false;
    {
        std::lock_guard<std::mutex> lock(s.mutex);
        WindowRecord* w = FindLocked(hwnd);
        if (!w) return nullptr;  // destroyed by its own WM_CREATE
        w->created = true;
        parent = w->parent;
        notifyParent = child && !(w->exStyle & WS_EX_NOPARENTNOTIFY);
        WindowRecord* p = FindLocked(parent);
        mdiChild = child && p && IsMdiClientLocked(*p) && (w->exStyle & WS_EX_MDICHILD);
        // Saves the creation rectangle as the normal one, so a later restore has a size to return
        // to. WM_SIZE below then already reports the maximised client area.
        if (wantMax) MaximiseHiddenLocked(*w);
        if (wantMin) w->style |= WS_MINIMIZE;
    }
    SendSizeAndMove(hwnd);
    if (notifyParent) {
        LONG_PTR id = GetWindowLongPtrW(hwnd, GWLP_ID);
        SendMessageW(parent, WM_PARENTNOTIFY, MAKEWPARAM(WM_CREATE, (WORD)id), (LPARAM)hwnd);
    }
    if (mdiChild) MdiChildCreated(parent, hwnd, wantVisible);
    // The messages above may have destroyed the window, so it is checked again before showing and
    // before returning.
    if (wantVisible && IsWindow(hwnd)) {
        int command = wantMax ? SW_SHOWMAXIMIZED : wantMin ? SW_SHOWMINIMIZED : SW_SHOW;
        if (mdiChild)
            command =
                wantMax ? SW_SHOWMAXIMIZED : SW_SHOWNA;  // keeps a maximised state from activation
        ShowWindow(hwnd, command);
    }
    return IsWindow(hwnd) ? hwnd : nullptr;
}

}  // namespace platform::user

using namespace platform::user;

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param) {
    if (parent) {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* p = FindLocked(parent);
        // A window made for an MDI client without WS_CHILD gets the bit here. Otherwise
        // CreateWindowInternal would treat the client as a way to find an owner and create a
        // top-level window.
        if (p && IsMdiClientLocked(*p) && (style & WS_CHILD) == 0 && (exStyle & WS_EX_MDICHILD))
            style |= WS_CHILD;
    }
    CreateRequest r;
    r.exStyle = exStyle;
    r.className = className;
    r.windowName = windowName;
    r.style = style;
    r.x = x;
    r.y = y;
    r.width = width;
    r.height = height;
    r.parent = parent;
    r.menu = menu;
    r.instance = instance;
    r.param = param;
    return CreateWindowInternal(r);
}

BOOL DestroyWindow(HWND hwnd) {
    HWND parent = nullptr;
    bool mdiChild = false;
    std::vector<HWND> owned;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        if (!w) {
            SetError(kErrorInvalidWindowHandle);
            return FALSE;
        }
        if (w->thread != CurrentThread()) {
            SetError(kErrorAccessDenied);
            return FALSE;
        }
        // Reached when a handler calls back during destruction; no error code is set.
        if (w->destroying) return FALSE;
        parent = w->parent;
        WindowRecord* p = FindLocked(parent);
        mdiChild = (w->style & WS_CHILD) && p && IsMdiClientLocked(*p);
        // The owned windows are collected first because destroying them changes this list.
        for (HWND top : S().topLevel) {
            WindowRecord* o = FindLocked(top);
            if (o && o->owner == hwnd) owned.push_back(top);
        }
    }
    // They go before their owner, and the recursion takes care of windows owned by them in turn.
    for (HWND o : owned) DestroyWindow(o);
    if (mdiChild) MdiChildDestroying(parent, hwnd);
    // The style bit is tested too because a window inside a hidden parent isn't visible but still
    // carries WS_VISIBLE.
    if (IsWindowVisible(hwnd) || (GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE))
        SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                     SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER);
    DropFocusAndCapture(hwnd);
    ActivateOtherWindow(hwnd);
    // Hiding and deactivating run handlers, which may have finished the job already; that counts
    // as success.
    if (!IsWindow(hwnd)) return TRUE;
    // The order is fixed: the whole tree hears WM_DESTROY while all its records still exist, and
    // only then is it freed from the leaves up.
    MarkDestroying(hwnd);
    FreeWindow(hwnd);
    return TRUE;
}
