// Focus, activation, capture, key state, the pointer, and user input entering
// the queues.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "platform/user/internal/errors.h"
#include "platform/user/internal/input_sink.h"
#include "platform/user/internal/metrics.h"
#include "platform/user/internal/presenter.h"
#include "platform/user/internal/run_on_thread.h"
#include "platform/user/internal/system_bridge.h"
#include "platform/user/internal/windows.h"

namespace platform::user {

// Callers hold S().mutex, as for the other functions with Locked in their names. The mutex is not
// recursive, so these must not take it again, and messages are sent only after it is released.
bool PostToQueueLocked(DWORD thread, const QueuedMessage& entry, UINT bits);

namespace {

// Climbs the parent chain from hwnd, which itself counts as part of the subtree. An unknown handle
// gives false.
bool InSubtreeLocked(HWND root, HWND hwnd) {
    for (WindowRecord* w = FindLocked(hwnd); w; w = FindLocked(w->parent))
        if (w->handle == root) return true;
    return false;
}

// Follows owners upwards, so a dialog owned by a dialog of `owner` counts too. The limit of 64
// steps ends the walk if the chain should loop.
bool OwnedByLocked(HWND hwnd, HWND owner) {
    WindowRecord* w = FindLocked(hwnd);
    for (int depth = 0; w && depth < 64; ++depth) {
        if (w->owner == owner) return true;
        w = FindLocked(w->owner);
    }
    return false;
}

// The front-most visible, enabled window owned by `owner`: where activation
// goes when the owner itself is disabled by a modal dialog.
HWND EnabledOwnedWindowLocked(HWND owner) {
    for (HWND top : S().topLevel) {
        WindowRecord* t = FindLocked(top);
        if (t && !t->destroying && (t->style & WS_VISIBLE) && !(t->style & WS_DISABLED) &&
            OwnedByLocked(top, owner))
            return top;
    }
    return nullptr;
}

// Activates `hwnd` (a top-level window or null) for the queue of `thread`.
HWND ActivateForThread(DWORD thread, HWND hwnd) {
    // State and window order change first, under the lock; the messages follow with it released.
    // Handlers therefore already see the new active window, and may call back into these
    // functions.
    HWND old;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        ThreadQueue& q = QueueLocked(thread);
        old = q.active;
        // Activating the window that is active already sends nothing and leaves the order as it
        // is.
        if (old == hwnd) return old;
        q.active = hwnd;
        if (hwnd) {
            S().foreground = hwnd;
            auto& list = S().topLevel;
            WindowRecord* w = FindLocked(hwnd);
            if (w && std::find(list.begin(), list.end(), hwnd) != list.end()) {
                list.erase(std::remove(list.begin(), list.end(), hwnd), list.end());
                auto pos = list.begin();
                // An ordinary window goes behind the topmost ones at the front. With the list T,
                // A, B and T topmost, activating B gives T, B, A.
                if (!(w->exStyle & WS_EX_TOPMOST))
                    while (pos != list.end() && FindLocked(*pos) &&
                           (FindLocked(*pos)->exStyle & WS_EX_TOPMOST))
                        ++pos;
                list.insert(pos, hwnd);
                // Owned windows stay in front of their owner, as the display
                // keeps transient windows above theirs.
                std::vector<HWND> owned;
                // Collected in list order, so the owned windows keep their order among themselves.
                // If D belongs to B, the list T, B, A, D becomes T, D, B, A.
                for (HWND h : list)
                    if (h != hwnd && OwnedByLocked(h, hwnd)) owned.push_back(h);
                if (!owned.empty()) {
                    list.erase(std::remove_if(list.begin(), list.end(),
                                              [&](HWND h) {
                                                  return std::find(owned.begin(), owned.end(), h) !=
                                                         owned.end();
                                              }),
                               list.end());
                    // The window is searched for again because the erase above invalidated the
                    // earlier positions.
                    list.insert(std::find(list.begin(), list.end(), hwnd), owned.begin(),
                                owned.end());
                }
            }
        } else if (S().foreground == old) {
            // Reached only if the foreground window was this thread's; one belonging to another
            // thread stays in front.
            S().foreground = nullptr;
        }
    }
    if (hwnd) CurrentPresenter().WindowActivated(hwnd);
    // The old window hears first. Handles are tested again before sending, since a handler may
    // have destroyed either window in the meantime.
    if (old && IsWindow(old)) {
        SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
        SendMessageW(old, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, IsIconic(old) ? 1 : 0),
                     (LPARAM)hwnd);
    }
    if (hwnd && IsWindow(hwnd)) {
        SendMessageW(hwnd, WM_NCACTIVATE, TRUE, 0);
        SendMessageW(hwnd, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, IsIconic(hwnd) ? 1 : 0), (LPARAM)old);
    } else {
        // With no window to activate, the thread gives up its focus as well. It is cleared before
        // the message goes out, so GetFocus in the handler already returns null.
        HWND focus;
        {
            std::lock_guard<std::mutex> lock(S().mutex);
            ThreadQueue& q = QueueLocked(thread);
            focus = q.focus;
            q.focus = nullptr;
        }
        if (focus && IsWindow(focus)) SendMessageW(focus, WM_KILLFOCUS, 0, 0);
    }
    return old;
}

UINT MouseKeyFlagsLocked() {
    State& s = S();
    auto down = [&](int vk) { return (s.asyncKeys[vk] & 0x80) != 0; };
    bool left = down(VK_LBUTTON), right = down(VK_RBUTTON);
    // The key table holds the physical buttons, while the flags report the logical ones: with
    // swapped buttons, a held left button gives MK_RBUTTON.
    if (s.swapButtons) std::swap(left, right);
    UINT flags = 0;
    if (left) flags |= MK_LBUTTON;
    if (right) flags |= MK_RBUTTON;
    if (down(VK_MBUTTON)) flags |= MK_MBUTTON;
    if (down(VK_SHIFT)) flags |= MK_SHIFT;
    if (down(VK_CONTROL)) flags |= MK_CONTROL;
    return flags;
}

// Falls back to the front-most visible window when there is no valid foreground window. *thread is
// written only when a window is returned.
HWND ForegroundThreadWindowLocked(DWORD* thread) {
    State& s = S();
    HWND fg = s.foreground;
    WindowRecord* w = FindLocked(fg);
    if (!w) {
        for (HWND top : s.topLevel) {
            WindowRecord* t = FindLocked(top);
            if (t && (t->style & WS_VISIBLE)) {
                w = t;
                break;
            }
        }
    }
    if (!w) return nullptr;
    *thread = w->thread;
    return w->handle;
}

// The foreground thread's capture comes first, then that of another queue. A capture whose window
// no longer exists is passed over.
HWND MouseTargetLocked(POINT) {
    DWORD thread = 0;
    if (ForegroundThreadWindowLocked(&thread)) {
        ThreadQueue& q = QueueLocked(thread);
        if (q.capture && FindLocked(q.capture)) return q.capture;
    }
    for (auto& [id, q] : S().queues)
        if (q->capture && FindLocked(q->capture)) return q->capture;
    return nullptr;
}

void PostMouseLocked(HWND target, UINT message, POINT screen, WPARAM wParam, bool raw) {
    WindowRecord* w = FindLocked(target);
    if (!w) return;
    QueuedMessage entry;
    entry.msg.hwnd = target;
    entry.msg.message = message;
    entry.msg.wParam = wParam;
    // The position stays in screen coordinates here; CookMouseMessage turns raw entries into
    // client or non-client messages. The wheel is posted with raw false and keeps its screen
    // position.
    entry.msg.lParam = MAKELPARAM(screen.x, screen.y);
    entry.msg.time = (DWORD)NowMilliseconds();
    entry.msg.pt = screen;
    entry.rawMouse = raw;
    entry.input = true;
    UINT bits = message == WM_MOUSEMOVE ? QS_MOUSEMOVE : QS_MOUSEBUTTON;
    PostToQueueLocked(w->thread, entry, bits);
}

}  // namespace

// Finds a successor for a window that is about to go. Nothing happens unless the thread's active
// window is `leaving` or lies within it, so closing a background window does not move the
// activation.
void ActivateOtherWindow(HWND leaving) {
    DWORD thread;
    HWND next = nullptr;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(leaving);
        if (!w) return;
        thread = w->thread;
        ThreadQueue& q = QueueLocked(thread);
        if (!q.active || !InSubtreeLocked(leaving, q.active)) return;
        WindowRecord* owner = FindLocked(w->owner);
        // The owner comes first, so closing a dialog returns to the window it was opened from.
        // Failing that, the front-most usable window of the same thread is taken.
        if (owner && IsVisibleLocked(*owner) && !(owner->style & WS_DISABLED)) {
            next = owner->handle;
        } else {
            for (HWND top : S().topLevel) {
                WindowRecord* t = FindLocked(top);
                if (!t || top == leaving || t->thread != thread || t->owner == leaving) continue;
                if (!IsVisibleLocked(*t) || (t->style & WS_DISABLED) || t->destroying) continue;
                next = top;
                break;
            }
        }
    }
    // With no candidate next is null, which leaves the thread without an active window or focus.
    ActivateForThread(thread, next);
}

// Takes focus and capture away from a window and its children. The window's record must still
// exist at this point, because its thread and the parent chain are read from it.
void DropFocusAndCapture(HWND dying) {
    HWND oldFocus = nullptr, oldCapture = nullptr;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(dying);
        if (!w) return;
        ThreadQueue& q = QueueLocked(w->thread);
        if (q.focus && InSubtreeLocked(dying, q.focus)) {
            oldFocus = q.focus;
            q.focus = nullptr;
        }
        if (q.capture && InSubtreeLocked(dying, q.capture)) {
            oldCapture = q.capture;
            q.capture = nullptr;
        }
    }
    // Sent only after both fields are cleared and the lock is released, so the handlers find
    // neither still set.
    if (oldFocus) SendMessageW(oldFocus, WM_KILLFOCUS, 0, 0);
    if (oldCapture) SendMessageW(oldCapture, WM_CAPTURECHANGED, 0, 0);
}

// ---- Input entering the queues ----------------------------------------------------

namespace {
// The common path for keys with and without text: updates the key table, builds the message and
// queues it without a target window.
void QueueKey(int virtualKey, bool down, const std::u16string* text, int repeat) {
    std::lock_guard<std::mutex> lock(S().mutex);
    State& s = S();
    int vk = virtualKey & 0xFF;
    // Must be read before set() changes the table, or the repeat flag below would be set on each
    // press.
    bool wasDown = (s.asyncKeys[vk] & 0x80) != 0;
    auto set = [&](int key) {
        if (down) {
            // The low bit is the toggle state. It flips only when a key goes from up to down, so a
            // held Caps Lock does not flicker as it repeats.
            if (!(s.asyncKeys[key] & 0x80)) s.asyncKeys[key] ^= 0x01;
            s.asyncKeys[key] |= 0x80;
        } else {
            s.asyncKeys[key] &= (BYTE)~0x80;
        }
    };
    set(vk);
    // The left and right keys also drive the common code, which the modifier tests look at.
    if (vk == VK_LSHIFT || vk == VK_RSHIFT) set(VK_SHIFT);
    if (vk == VK_LCONTROL || vk == VK_RCONTROL) set(VK_CONTROL);
    if (vk == VK_LMENU || vk == VK_RMENU) set(VK_MENU);
    // The thread is the foreground one now; its window is chosen when the
    // thread reads the key (RetrievedKeyLocked).
    DWORD thread = 0;
    // The key table has been updated by now, even though nobody receives the key.
    if (!ForegroundThreadWindowLocked(&thread)) return;
    bool alt = (s.asyncKeys[VK_MENU] & 0x80) != 0;
    bool control = (s.asyncKeys[VK_CONTROL] & 0x80) != 0;
    // Alt makes a system key unless Ctrl is down too. When VK_MENU itself is released, alt is
    // already false, and the last test is what still makes it WM_SYSKEYUP.
    bool system = (alt && !control) || vk == VK_F10 || (vk == VK_MENU && !control);
    UINT message = system ? (down ? WM_SYSKEYDOWN : WM_SYSKEYUP) : (down ? WM_KEYDOWN : WM_KEYUP);
    // The low word is the repeat count. A first press gives 1, a repeat sets bit 30 for
    // 0x40000001, and a release sets bits 30 and 31 for 0xC0000001; bit 29 tells that Alt is down.
    LPARAM lParam = std::clamp(repeat, 1, 0xFFFF);
    if (alt) lParam |= 1 << 29;
    if (down && wasDown) lParam |= 1 << 30;
    if (!down) lParam |= (LPARAM)((1u << 30) | (1u << 31));
    QueuedMessage entry;
    if (down && text) {
        entry.hasKeyText = true;
        entry.keyText = *text;
    }
    entry.msg.message = message;
    entry.msg.wParam = (WPARAM)vk;
    entry.msg.lParam = (LPARAM)(LONG)(DWORD)lParam;
    entry.msg.time = (DWORD)NowMilliseconds();
    entry.msg.pt = s.cursor;
    entry.input = true;
    entry.rawKey = true;
    PostToQueueLocked(thread, entry, QS_KEY);
}
}  // namespace

// Picks the window at the moment the key is read, so a focus change made by an earlier message
// already counts. False means the thread has neither a focus nor an active window to take the key.
bool RetrievedKeyLocked(DWORD thread, MSG& msg) {
    ThreadQueue& q = QueueLocked(thread);
    HWND focus = FindLocked(q.focus) ? q.focus : nullptr;
    HWND target = focus ? focus : (FindLocked(q.active) ? q.active : nullptr);
    if (!target) return false;
    msg.hwnd = target;
    // Without a focus window the active window gets the keys as system keys.
    if (!focus && msg.message == WM_KEYDOWN) msg.message = WM_SYSKEYDOWN;
    if (!focus && msg.message == WM_KEYUP) msg.message = WM_SYSKEYUP;
    return true;
}

void DeliverKey(int virtualKey, bool down) {
    QueueKey(virtualKey, down, nullptr, 1);
}

// Even an empty text marks the key press as having its text supplied, which DeliverKey does not
// do.
void DeliverKeyText(int virtualKey, bool down, const std::u16string& text, int repeat) {
    QueueKey(virtualKey, down, &text, repeat);
}

void DeliverWindowPlaced(HWND hwnd, RECT screen) {
    DWORD thread;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        // Child windows are placed by the program alone, so only windows without a parent are
        // moved here.
        if (!w || FindLocked(w->parent)) return;
        const RECT& r = w->rect;
        // Ends the round when the window is already where the display says, so no further
        // SetWindowPos follows.
        if (r.left == screen.left && r.top == screen.top && r.right == screen.right &&
            r.bottom == screen.bottom)
            return;
        thread = w->thread;
    }
    RunOnThread(thread, [hwnd, screen] {
        SetWindowPos(hwnd, nullptr, screen.left, screen.top, screen.right - screen.left,
                     screen.bottom - screen.top, SWP_NOZORDER | SWP_NOACTIVATE);
    });
}

// Goes in as the system menu's Close command, so the window's own handlers decide whether it
// really closes.
void DeliverWindowClose(HWND hwnd) {
    if (IsWindow(hwnd)) PostMessageW(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void DeliverWindowActivated(HWND hwnd) {
    DWORD thread;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        if (!w) return;
        thread = w->thread;
    }
    // The display's focus news can arrive after a modal dialog has disabled
    // the window: the dialog keeps the activation, or input would go nowhere.
    RunOnThread(thread, [thread, hwnd] {
        HWND target = hwnd;
        {
            // Looked up again on the window's own thread, as it may have been destroyed or
            // disabled since the first look.
            std::lock_guard<std::mutex> lock(S().mutex);
            WindowRecord* w = FindLocked(hwnd);
            if (!w) return;
            if (w->style & WS_DISABLED) target = EnabledOwnedWindowLocked(hwnd);
        }
        if (target) ActivateForThread(thread, target);
    });
}

void DeliverMouseMove(POINT screen) {
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        S().cursor = screen;
    }
    CurrentPresenter().CursorMoved(screen);
    // Called without the lock and before it is taken again; the capture, if there is one, then
    // overrides the window under the pointer.
    HWND target = WindowFromPoint(screen);
    std::lock_guard<std::mutex> lock(S().mutex);
    if (HWND captured = MouseTargetLocked(screen)) target = captured;
    if (target) PostMouseLocked(target, WM_MOUSEMOVE, screen, MouseKeyFlagsLocked(), true);
}

void DeliverMouseButton(int button, bool down, POINT screen) {
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        S().cursor = screen;
    }
    HWND target = WindowFromPoint(screen);
    std::lock_guard<std::mutex> lock(S().mutex);
    State& s = S();
    // Updated before MouseKeyFlagsLocked reads the table, so a press carries its own button's flag
    // and a release does not.
    if (down)
        s.asyncKeys[button] |= 0x80;
    else
        s.asyncKeys[button] &= (BYTE)~0x80;
    // The table keeps the physical button and the message names the logical one: with swapped
    // buttons, VK_LBUTTON arrives as WM_RBUTTONDOWN. Codes other than left and right count as the
    // middle button.
    int logical = button;
    if (s.swapButtons && button == VK_LBUTTON) logical = VK_RBUTTON;
    if (s.swapButtons && button == VK_RBUTTON) logical = VK_LBUTTON;
    UINT message = logical == VK_LBUTTON   ? (down ? WM_LBUTTONDOWN : WM_LBUTTONUP)
                   : logical == VK_RBUTTON ? (down ? WM_RBUTTONDOWN : WM_RBUTTONUP)
                                           : (down ? WM_MBUTTONDOWN : WM_MBUTTONUP);
    if (HWND captured = MouseTargetLocked(screen)) target = captured;
    if (target) PostMouseLocked(target, message, screen, MouseKeyFlagsLocked(), true);
}

void DeliverMouseWheel(POINT screen, int delta) {
    HWND target = WindowFromPoint(screen);
    std::lock_guard<std::mutex> lock(S().mutex);
    DWORD thread = 0;
    if (ForegroundThreadWindowLocked(&thread)) {
        ThreadQueue& q = QueueLocked(thread);
        // The wheel goes to the foreground thread's focus window, wherever the pointer is. The
        // window under the pointer gets it only when there is no such focus.
        if (q.focus) target = q.focus;
    }
    if (!target) return;
    // The high word carries the signed distance: -120 is stored as 0xFF88.
    WPARAM wParam = MAKEWPARAM(MouseKeyFlagsLocked(), (short)delta);
    PostMouseLocked(target, WM_MOUSEWHEEL, screen, wParam, false);
}

// A button pressed in a child window is told to each parent up the chain
// (until a window that asked not to notify), the point in that parent's
// client coordinates; this is how an MDI child is activated by a click.
void SendParentNotify(HWND hwnd, UINT message, POINT screen) {
    POINT at = screen;
    ScreenToClient(hwnd, &at);
    while ((GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD) &&
           !(GetWindowLongW(hwnd, GWL_EXSTYLE) & WS_EX_NOPARENTNOTIFY)) {
        HWND parent = GetParent(hwnd);
        if (!parent) break;
        // The point is carried over one level at a time, and hwnd then becomes the parent, so the
        // next test looks at the parent's own styles.
        MapWindowPoints(hwnd, parent, &at, 1);
        hwnd = parent;
        SendMessageW(hwnd, WM_PARENTNOTIFY, MAKEWPARAM(message, 0), MAKELPARAM(at.x, at.y));
    }
}

// Turns a raw screen-position entry into the message the program sees. It must run on the thread
// that reads the queue, since capture, active window and click history belong to that thread. With
// remove false the message is only being looked at, so activation, cursor and click history are
// left alone.
MSG CookMouseMessage(const MSG& raw, bool remove) {
    MSG msg = raw;
    POINT screen{GET_X_LPARAM(raw.lParam), GET_Y_LPARAM(raw.lParam)};
    HWND hwnd = raw.hwnd;
    // A capturing window gets client messages wherever the pointer is, so it is not asked for a
    // hit test.
    bool captured = GetCapture() == hwnd && hwnd;
    bool buttonDown = raw.message == WM_LBUTTONDOWN || raw.message == WM_RBUTTONDOWN ||
                      raw.message == WM_MBUTTONDOWN;
    LRESULT hit = HTCLIENT;
    if (!captured) {
        hit = SendMessageW(hwnd, WM_NCHITTEST, 0, raw.lParam);
        // A window transparent to the pointer passes it to the one beneath (its parent).
        while (hit == HTTRANSPARENT && GetParent(hwnd) &&
               (GetWindowLongW(hwnd, GWL_STYLE) & WS_CHILD)) {
            hwnd = GetParent(hwnd);
            msg.hwnd = hwnd;
            hit = SendMessageW(hwnd, WM_NCHITTEST, 0, raw.lParam);
        }
        if (buttonDown && remove) {
            SendParentNotify(hwnd, raw.message, screen);
            HWND top = GetAncestor(hwnd, GA_ROOT);
            if (top && top != GetActiveWindow()) {
                LRESULT how = SendMessageW(hwnd, WM_MOUSEACTIVATE, (WPARAM)top,
                                           MAKELPARAM((WORD)hit, raw.message));
                // The window's answer can refuse the activation. It happens before the press is
                // returned, so the program handles the click with its window already active.
                if (how != MA_NOACTIVATE && how != MA_NOACTIVATEANDEAT) SetActiveWindow(top);
            }
        }
        if (remove && (raw.message == WM_MOUSEMOVE || buttonDown))
            SendMessageW(hwnd, WM_SETCURSOR, (WPARAM)hwnd, MAKELPARAM((WORD)hit, raw.message));
    }
    if (hit == HTCLIENT) {
        POINT client = screen;
        // Uses hwnd as it stands after transparent windows were passed over, matching msg.hwnd.
        ScreenToClient(hwnd, &client);
        msg.lParam = MAKELPARAM(client.x, client.y);
    } else {
        // Client and non-client mouse messages lie a fixed distance apart: WM_LBUTTONDOWN 0x201
        // less 0x160 is 0xA1, WM_NCLBUTTONDOWN. These keep screen coordinates and carry the hit
        // code in wParam.
        msg.message = raw.message - (WM_MOUSEMOVE - WM_NCMOUSEMOVE);
        msg.wParam = (WPARAM)hit;
        msg.lParam = raw.lParam;
    }
    // Only removed messages count as clicks; otherwise looking at a press and then fetching it
    // would make a double click.
    if (remove && buttonDown) {
        bool doubleClicks = (GetClassLongPtrW(hwnd, GCL_STYLE) & CS_DBLCLKS) != 0;
        std::lock_guard<std::mutex> lock(S().mutex);
        ThreadQueue& q = QueueLocked(CurrentThread());
        bool again = q.lastDownMessage == msg.message && q.lastDownWindow == hwnd &&
                     raw.time - q.lastDownTime <= (DWORD)metrics::kDoubleClickMs &&
                     std::abs(screen.x - q.lastDownPoint.x) <= metrics::kDoubleClickSlop &&
                     std::abs(screen.y - q.lastDownPoint.y) <= metrics::kDoubleClickSlop;
        // Client double clicks need the CS_DBLCLKS class style; on the frame or caption they are
        // reported regardless.
        if (again && (doubleClicks || hit != HTCLIENT)) {
            msg.message += 2;  // ...BUTTONDOWN -> ...BUTTONDBLCLK
            // Forgetting the press makes a third quick one start afresh: down, double, down,
            // double.
            q.lastDownMessage = 0;
        } else {
            q.lastDownMessage = msg.message;
            q.lastDownWindow = hwnd;
            q.lastDownTime = raw.time;
            q.lastDownPoint = screen;
        }
    }
    return msg;
}

}  // namespace platform::user

using namespace platform::user;

// Accepts only windows of the calling thread. A child stands for its top-level window, and null
// takes the activation away.
HWND SetActiveWindow(HWND hwnd) {
    DWORD me = CurrentThread();
    if (hwnd) {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        if (!w || w->thread != me) {
            SetError(kErrorInvalidWindowHandle);
            return nullptr;
        }
        hwnd = TopLevelOfLocked(hwnd);
    }
    return ActivateForThread(me, hwnd);
}

HWND GetActiveWindow() {
    std::lock_guard<std::mutex> lock(S().mutex);
    return QueueLocked(CurrentThread()).active;
}

BOOL SetForegroundWindow(HWND hwnd) {
    DWORD thread;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        if (!w) return FALSE;
        thread = w->thread;
        hwnd = TopLevelOfLocked(hwnd);
        // Set here too, because ActivateForThread returns early when the window is already its
        // thread's active one and would then leave the foreground unchanged.
        S().foreground = hwnd;
    }
    if (thread == CurrentThread()) {
        ActivateForThread(thread, hwnd);
    } else {
        RunOnThread(thread, [thread, hwnd] { ActivateForThread(thread, hwnd); });
    }
    return TRUE;
}

HWND GetForegroundWindow() {
    std::lock_guard<std::mutex> lock(S().mutex);
    return S().foreground;
}

HWND SetFocus(HWND hwnd) {
    DWORD me = CurrentThread();
    if (hwnd) {
        HWND top;
        {
            std::lock_guard<std::mutex> lock(S().mutex);
            WindowRecord* w = FindLocked(hwnd);
            if (!w || w->thread != me) {
                SetError(kErrorInvalidWindowHandle);
                return nullptr;
            }
            top = TopLevelOfLocked(hwnd);
        }
        // The top-level window is activated first. Its handlers may move the focus themselves, so
        // the old focus is read only afterwards.
        if (GetActiveWindow() != top) ActivateForThread(me, top);
    }
    HWND old;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        ThreadQueue& q = QueueLocked(me);
        old = q.focus;
        if (old == hwnd) return old;
        q.focus = hwnd;
    }
    // The loser is told before the winner, and each handle is tested first because the handler
    // before it may have destroyed the window.
    if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, (WPARAM)hwnd, 0);
    if (hwnd && IsWindow(hwnd)) SendMessageW(hwnd, WM_SETFOCUS, (WPARAM)old, 0);
    return old;
}

HWND GetFocus() {
    std::lock_guard<std::mutex> lock(S().mutex);
    return QueueLocked(CurrentThread()).focus;
}

HWND SetCapture(HWND hwnd) {
    HWND old;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        if (!w) return nullptr;
        // Stored in the queue of the window's own thread, while ReleaseCapture and GetCapture look
        // at the caller's queue.
        ThreadQueue& q = QueueLocked(w->thread);
        old = q.capture;
        q.capture = hwnd;
    }
    // Capturing again with the same window sends nothing.
    if (old && old != hwnd && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, (LPARAM)hwnd);
    return old;
}

BOOL ReleaseCapture() {
    HWND old;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        ThreadQueue& q = QueueLocked(CurrentThread());
        old = q.capture;
        q.capture = nullptr;
    }
    if (old && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    std::lock_guard<std::mutex> lock(S().mutex);
    return QueueLocked(CurrentThread()).capture;
}

SHORT GetKeyState(int virtualKey) {
    std::lock_guard<std::mutex> lock(S().mutex);
    // Read from the calling thread's own key table, whereas GetAsyncKeyState reads the shared
    // table that changes as soon as input is delivered. The result has the high bit for down and
    // the low bit for toggled.
    BYTE state = QueueLocked(CurrentThread()).keyState[virtualKey & 0xFF];
    return (SHORT)(((state & 0x80) ? 0x8000 : 0) | (state & 0x01));
}

SHORT GetAsyncKeyState(int virtualKey) {
    std::lock_guard<std::mutex> lock(S().mutex);
    return (S().asyncKeys[virtualKey & 0xFF] & 0x80) ? (SHORT)0x8000 : 0;
}

BOOL GetKeyboardState(PBYTE state) {
    if (!state) return FALSE;
    std::lock_guard<std::mutex> lock(S().mutex);
    // Copies the whole key table, so the caller's buffer must be at least as large.
    std::copy(std::begin(QueueLocked(CurrentThread()).keyState),
              std::end(QueueLocked(CurrentThread()).keyState), state);
    return TRUE;
}

UINT MapVirtualKeyW(UINT code, UINT) {
    // Codes map to themselves, so scan codes and virtual keys are the same numbers here.
    return code;
}

BOOL GetCursorPos(LPPOINT point) {
    if (!point) return FALSE;
    std::lock_guard<std::mutex> lock(S().mutex);
    *point = S().cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    // Takes the same route as a real movement: the presenter is told, and the window under the new
    // position, or the capturing one, gets a WM_MOUSEMOVE.
    DeliverMouseMove(POINT{x, y});
    return TRUE;
}

BOOL SwapMouseButton(BOOL swap) {
    std::lock_guard<std::mutex> lock(S().mutex);
    BOOL old = S().swapButtons;
    // Affects messages and flags made from now on; the key table keeps physical buttons and needs
    // no change.
    S().swapButtons = swap != FALSE;
    return old;
}

UINT GetDoubleClickTime() {
    // The same limit CookMouseMessage applies when it pairs two presses.
    return metrics::kDoubleClickMs;
}

BOOL DragDetect(HWND, POINT) {
    return FALSE;
}

BOOL TrackMouseEvent(LPTRACKMOUSEEVENT track) {
    return track != nullptr;
}
