// The window tree, window longs, texts and properties.
#include <algorithm>
#include <cstring>

#include "platform/user/internal/classes.h"
#include "platform/user/internal/errors.h"
#include "platform/user/internal/presenter.h"
#include "platform/user/internal/run_on_thread.h"
#include "platform/user/internal/system_bridge.h"
#include "platform/user/internal/windows.h"

using namespace platform::user;

namespace {

// Callers of the helpers ending in Locked hold S().mutex already; std::mutex is not recursive, so
// nothing here may lock it again. Functions that merely answer yes or no, such as IsWindow, use
// FindLocked directly and set no error here for an unknown handle.
WindowRecord* FindOrFailLocked(HWND hwnd) {
    WindowRecord* w = FindLocked(hwnd);
    if (!w) SetError(kErrorInvalidWindowHandle);
    return w;
}

// Depth first, with a window listed before its own descendants: children A (holding A1) and B come
// out as A, A1, B. Handles are collected instead of record pointers so that the list can outlive
// the lock.
void CollectDescendantsLocked(const WindowRecord& w, std::vector<HWND>& out) {
    for (HWND child : w.children) {
        out.push_back(child);
        if (WindowRecord* c = FindLocked(child)) CollectDescendantsLocked(*c, out);
    }
}

// An integer name becomes '#' followed by one character whose code is that integer, not its
// digits: 0x41 gives "#A". String names are lowered, which makes property lookups ignore case.
std::u16string PropertyKey(LPCWSTR name) {
    if (IS_INTRESOURCE(name)) return u"#" + std::u16string(1, (char16_t)(uintptr_t)name);
    return Lower(FromWide(name));
}

}  // namespace

BOOL IsWindow(HWND hwnd) {
    std::lock_guard<std::mutex> lock(S().mutex);
    return FindLocked(hwnd) != nullptr;
}

BOOL IsWindowVisible(HWND hwnd) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    return w && IsVisibleLocked(*w);
}

BOOL IsWindowEnabled(HWND hwnd) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    return w && !(w->style & WS_DISABLED);
}

// Returns the previous state, nonzero if the window was disabled. The style changes under the
// lock, but the focus calls and messages come after its release, because IsChild and any window
// procedure calling back into these functions take the same mutex.
BOOL EnableWindow(HWND hwnd, BOOL enable) {
    bool wasDisabled;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindOrFailLocked(hwnd);
        if (!w) return FALSE;
        wasDisabled = (w->style & WS_DISABLED) != 0;
        // Already in the requested state, so no message goes out. Enabling an enabled window
        // compares false with !TRUE, which match, and returns FALSE.
        if (wasDisabled == !enable) return wasDisabled;
        if (enable)
            w->style &= ~WS_DISABLED;
        else
            w->style |= WS_DISABLED;
    }
    if (!enable) {
        // A disabled window loses the focus and the capture.
        HWND focus = GetFocus();
        // IsChild extends the test to focus held deeper inside the window, since disabling a
        // parent must also take the keyboard from its controls.
        if (focus && (focus == hwnd || IsChild(hwnd, focus))) SetFocus(nullptr);
        if (GetCapture() == hwnd) ReleaseCapture();
    }
    SendMessageW(hwnd, WM_ENABLE, enable ? TRUE : FALSE, 0);
    InvalidateRect(hwnd, nullptr, TRUE);
    return wasDisabled;
}

BOOL IsChild(HWND parent, HWND hwnd) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    // The climb ends at the first window without WS_CHILD, so a popup is not counted as a child
    // even if its parent field is set.
    while (w && (w->style & WS_CHILD)) {
        // A WS_CHILD window with no parent would match a null argument; the extra test turns that
        // into FALSE.
        if (w->parent == parent) return parent != nullptr;
        w = FindLocked(w->parent);
    }
    return FALSE;
}

BOOL IsIconic(HWND hwnd) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    return w && (w->style & WS_MINIMIZE);
}

BOOL IsZoomed(HWND hwnd) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    return w && (w->style & WS_MAXIMIZE);
}

HWND GetParent(HWND hwnd) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindOrFailLocked(hwnd);
    if (!w) return nullptr;
    if (w->style & WS_CHILD) return w->parent;
    if (w->parent) return w->parent;
    // Reached only when there is no parent, so a parent takes precedence over an owner. A window
    // that has an owner but not WS_POPUP reports null.
    if (w->style & WS_POPUP) return w->owner;
    return nullptr;
}

HWND SetParent(HWND hwnd, HWND newParent) {
    std::unique_lock<std::mutex> lock(S().mutex);
    WindowRecord* w = FindOrFailLocked(hwnd);
    if (!w) return nullptr;
    // Both handles are checked before any list is touched, so a failure leaves the tree as it was.
    if (newParent && !FindOrFailLocked(newParent)) return nullptr;
    // Climbs from the new parent to the root and refuses if the window itself turns up, as that
    // would make a loop that the recursive descendant walk could not leave. With A holding B and B
    // holding C, SetParent(A, C) visits C, B, A and fails.
    for (HWND p = newParent; p; p = FindLocked(p) ? FindLocked(p)->parent : nullptr)
        if (p == hwnd) {
            SetError(kErrorInvalidParameter);
            return nullptr;
        }
    HWND old = w->parent;
    // A window is listed in one place: its parent's children, or topLevel when no parent is found.
    // The parent field and these lists have to change together, since some lookups climb and
    // others descend.
    if (WindowRecord* p = FindLocked(old)) {
        p->children.erase(std::remove(p->children.begin(), p->children.end(), hwnd),
                          p->children.end());
    } else {
        S().topLevel.erase(std::remove(S().topLevel.begin(), S().topLevel.end(), hwnd),
                           S().topLevel.end());
    }
    w->parent = newParent;
    // Inserting at the front puts the window first among its new siblings, where GetTopWindow and
    // GW_HWNDFIRST look.
    if (WindowRecord* p = FindLocked(newParent))
        p->children.insert(p->children.begin(), hwnd);
    else
        S().topLevel.insert(S().topLevel.begin(), hwnd);
    // The thread id is copied while the record is protected; after the unlock another thread may
    // destroy the window, so w must not be used again.
    DWORD thread = w->thread;
    lock.unlock();
    // A display presenter shows top-levels only: tell it this one came or went.
    RunOnThread(thread, [hwnd] { CurrentPresenter().WindowChanged(hwnd); });
    return old ? old : GetDesktopWindow();
}

HWND GetAncestor(HWND hwnd, UINT flags) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindOrFailLocked(hwnd);
    if (!w) return nullptr;
    switch (flags) {
        case GA_PARENT:
            return w->parent ? w->parent : GetDesktopWindow();
        case GA_ROOT:
            return TopLevelOfLocked(hwnd);
        case GA_ROOTOWNER: {
            HWND root = TopLevelOfLocked(hwnd);
            // Follows owners up from the root while they still have a record, so a stale owner
            // handle ends the walk at the last live window. For a control in dialog D owned by
            // main window M, the root is D and the result is M.
            WindowRecord* r = FindLocked(root);
            while (r && FindLocked(r->owner)) r = FindLocked(r->owner);
            return r ? r->handle : root;
        }
    }
    return nullptr;
}

HWND GetWindow(HWND hwnd, UINT command) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindOrFailLocked(hwnd);
    if (!w) return nullptr;
    if (command == GW_OWNER) return w->owner;
    if (command == GW_CHILD) return w->children.empty() ? nullptr : w->children.front();
    // Siblings are the parent's children, or the top-level list when there is no parent. Front to
    // back is the order in which next and previous move.
    WindowRecord* p = FindLocked(w->parent);
    const std::vector<HWND>& siblings = p ? p->children : S().topLevel;
    auto it = std::find(siblings.begin(), siblings.end(), hwnd);
    switch (command) {
        case GW_HWNDFIRST:
            return siblings.empty() ? nullptr : siblings.front();
        case GW_HWNDLAST:
            return siblings.empty() ? nullptr : siblings.back();
        case GW_HWNDNEXT:
            // The end test comes first because it + 1 is invalid on an end iterator. In the list
            // A, B, C the next of A is B, and the next of C is null.
            return (it == siblings.end() || it + 1 == siblings.end()) ? nullptr : *(it + 1);
        case GW_HWNDPREV:
            return (it == siblings.end() || it == siblings.begin()) ? nullptr : *(it - 1);
    }
    SetError(kErrorInvalidParameter);
    return nullptr;
}

HWND GetTopWindow(HWND hwnd) {
    if (!hwnd) {
        std::lock_guard<std::mutex> lock(S().mutex);
        return S().topLevel.empty() ? nullptr : S().topLevel.front();
    }
    // GetWindow locks for itself, so the lock above is confined to the null branch.
    return GetWindow(hwnd, GW_CHILD);
}

HWND GetDesktopWindow() {
    // The desktop is not a window of ours; callers use it only as "no parent".
    return nullptr;
}

// Takes a snapshot under the lock and calls back without it, because the callback may use
// functions here that lock the same mutex. Windows created during the walk are not visited. The
// result is TRUE even if the callback stops early.
BOOL EnumChildWindows(HWND parent, WNDENUMPROC proc, LPARAM param) {
    std::vector<HWND> all;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        if (WindowRecord* w = FindLocked(parent)) {
            CollectDescendantsLocked(*w, all);
        } else if (!parent) {
            // A null parent means the whole tree: each top-level window followed by its
            // descendants. A non-null handle without a record yields an empty walk.
            for (HWND top : S().topLevel) {
                all.push_back(top);
                if (WindowRecord* t = FindLocked(top)) CollectDescendantsLocked(*t, all);
            }
        }
    }
    for (HWND hwnd : all) {
        if (!IsWindow(hwnd)) continue;  // destroyed during the walk
        if (!proc(hwnd, param)) break;
    }
    return TRUE;
}

BOOL EnumWindows(WNDENUMPROC proc, LPARAM param) {
    std::vector<HWND> all;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        all = S().topLevel;
    }
    for (HWND hwnd : all) {
        if (!IsWindow(hwnd)) continue;
        if (!proc(hwnd, param)) break;
    }
    return TRUE;
}

// The result says whether the thread had top-level windows when the snapshot was taken; a callback
// that stops the walk does not change it.
BOOL EnumThreadWindows(DWORD threadId, WNDENUMPROC proc, LPARAM param) {
    std::vector<HWND> all;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        for (HWND top : S().topLevel)
            if (FindLocked(top)->thread == threadId) all.push_back(top);
    }
    for (HWND hwnd : all) {
        if (!IsWindow(hwnd)) continue;
        if (!proc(hwnd, param)) break;
    }
    return !all.empty();
}

// A null class or title matches anything, and the first match from the front wins. An unknown
// class ends the search at once. Classes are compared by record identity, titles exactly,
// including case.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    std::lock_guard<std::mutex> lock(S().mutex);
    std::shared_ptr<ClassRecord> cls;
    if (className) {
        cls = FindClassLocked(className);
        if (!cls) return nullptr;
    }
    for (HWND top : S().topLevel) {
        WindowRecord* w = FindLocked(top);
        if (cls && w->cls != cls) continue;
        if (windowName && w->text != FromWide(windowName)) continue;
        return top;
    }
    return nullptr;
}

DWORD GetWindowThreadProcessId(HWND hwnd, LPDWORD processId) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindOrFailLocked(hwnd);
    // Every live window reports process id 1. The output is written for a bad handle too, as 0, so
    // the caller does not read an unset value.
    if (processId) *processId = w ? 1 : 0;
    return w ? w->thread : 0;
}

// ---- Window longs ---------------------------------------------------------------

LONG_PTR GetWindowLongPtrW(HWND hwnd, int index) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindOrFailLocked(hwnd);
    if (!w) return 0;
    if (index >= 0) {
        // The index is a byte offset into the extra bytes. If a full LONG_PTR does not fit but a
        // LONG does, the LONG is read and sign-extended: with 12 extra bytes and 8-byte pointers,
        // index 8 fails 16 <= 12 but passes 12 <= 12.
        if ((size_t)index + sizeof(LONG_PTR) > w->extra.size()) {
            if ((size_t)index + sizeof(LONG) <= w->extra.size()) {
                LONG value;
                memcpy(&value, w->extra.data() + index, sizeof(value));
                return value;
            }
            SetError(kErrorInvalidIndex);
            return 0;
        }
        LONG_PTR value;
        // memcpy because the offset need not be aligned for the type.
        memcpy(&value, w->extra.data() + index, sizeof(value));
        return value;
    }
    switch (index) {
        case GWL_STYLE:
            // The cast through LONG sign-extends, so with a 64-bit LONG_PTR the style 0x80000000
            // comes back as 0xFFFFFFFF80000000.
            return (LONG_PTR)(LONG)w->style;
        case GWL_EXSTYLE:
            return (LONG_PTR)(LONG)w->exStyle;
        case GWLP_WNDPROC:
            return (LONG_PTR)w->proc;
        case GWLP_HINSTANCE:
            return (LONG_PTR)w->instance;
        case GWLP_HWNDPARENT:
            // One index serves two links: the parent for a child window, the owner for others.
            return (LONG_PTR)((w->style & WS_CHILD) ? w->parent : w->owner);
        case GWLP_ID:
            return w->id;
        case GWLP_USERDATA:
            return w->userData;
    }
    SetError(kErrorInvalidIndex);
    return 0;
}

LONG GetWindowLongW(HWND hwnd, int index) {
    // Extra bytes are read here at LONG width, so four remaining bytes are enough. The lock ends
    // with this block, as GetWindowLongPtrW below takes it again.
    if (index >= 0) {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindOrFailLocked(hwnd);
        if (!w) return 0;
        if ((size_t)index + sizeof(LONG) > w->extra.size()) {
            SetError(kErrorInvalidIndex);
            return 0;
        }
        LONG value;
        memcpy(&value, w->extra.data() + index, sizeof(value));
        return value;
    }
    return (LONG)GetWindowLongPtrW(hwnd, index);
}

namespace {
// T sets how many extra bytes are exchanged and checked against the bounds. Most indexes finish
// under the lock; the two style indexes leave the switch without writing, because messages must be
// sent around their change.
template <typename T>
LONG_PTR SetLongImpl(HWND hwnd, int index, T value) {
    DWORD oldStyle = 0, newStyle = 0;
    bool styleChange = false;
    LONG_PTR old = 0;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindOrFailLocked(hwnd);
        if (!w) return 0;
        if (index >= 0) {
            if ((size_t)index + sizeof(T) > w->extra.size()) {
                SetError(kErrorInvalidIndex);
                return 0;
            }
            T previous;
            memcpy(&previous, w->extra.data() + index, sizeof(T));
            memcpy(w->extra.data() + index, &value, sizeof(T));
            return (LONG_PTR)previous;
        }
        switch (index) {
            case GWL_STYLE:
            case GWL_EXSTYLE: {
                DWORD& field = index == GWL_STYLE ? w->style : w->exStyle;
                old = (LONG_PTR)(LONG)field;
                oldStyle = field;
                newStyle = (DWORD)value;
                styleChange = true;
                break;
            }
            case GWLP_WNDPROC:
                old = (LONG_PTR)w->proc;
                w->proc = (WNDPROC)(LONG_PTR)value;
                return old;
            case GWLP_HINSTANCE:
                old = (LONG_PTR)w->instance;
                w->instance = (HINSTANCE)(LONG_PTR)value;
                return old;
            case GWLP_HWNDPARENT:
                // A child's parent is also recorded in the parent's children list, which this
                // exchange would leave behind; SetParent updates both.
                if (w->style & WS_CHILD) {
                    SetError(kErrorInvalidParameter);
                    return 0;
                }
                old = (LONG_PTR)w->owner;
                w->owner = (HWND)(LONG_PTR)value;
                return old;
            case GWLP_ID:
                old = w->id;
                w->id = (LONG_PTR)value;
                return old;
            case GWLP_USERDATA:
                old = w->userData;
                w->userData = (LONG_PTR)value;
                return old;
            default:
                SetError(kErrorInvalidIndex);
                return 0;
        }
    }
    if (styleChange) {
        STYLESTRUCT change{oldStyle, newStyle};
        // The handler receives a pointer to change and may edit styleNew. What it leaves there is
        // what gets stored and then reported by WM_STYLECHANGED.
        SendMessageW(hwnd, WM_STYLECHANGING, (WPARAM)index, (LPARAM)&change);
        {
            std::lock_guard<std::mutex> lock(S().mutex);
            // Looked up afresh, since the lock was released and the handler may have destroyed the
            // window.
            WindowRecord* w = FindLocked(hwnd);
            if (!w) return old;
            (index == GWL_STYLE ? w->style : w->exStyle) = change.styleNew;
        }
        SendMessageW(hwnd, WM_STYLECHANGED, (WPARAM)index, (LPARAM)&change);
        if (GetAncestor(hwnd, GA_ROOT) == hwnd) CurrentPresenter().WindowChanged(hwnd);
    }
    return old;
}
}  // namespace

LONG SetWindowLongW(HWND hwnd, int index, LONG value) {
    return (LONG)SetLongImpl<LONG>(hwnd, index, value);
}

LONG_PTR SetWindowLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    // Styles are 32 bits wide and go through the LONG version. Unknown negative indexes take the
    // same route and are rejected by its default case.
    if (index < 0 && index != GWLP_WNDPROC && index != GWLP_HINSTANCE && index != GWLP_HWNDPARENT &&
        index != GWLP_ID && index != GWLP_USERDATA)
        return SetLongImpl<LONG>(hwnd, index, (LONG)value);
    return SetLongImpl<LONG_PTR>(hwnd, index, value);
}

// ---- Texts -------------------------------------------------------------------

BOOL SetWindowTextW(HWND hwnd, LPCWSTR text) {
    if (!IsWindow(hwnd)) {
        SetError(kErrorInvalidWindowHandle);
        return FALSE;
    }
    // The text is not stored here: the window procedure handles WM_SETTEXT and its result decides
    // the return value. Null is sent as an empty string.
    return SendMessageW(hwnd, WM_SETTEXT, 0, (LPARAM)(text ? text : u"")) ? TRUE : FALSE;
}

int GetWindowTextW(HWND hwnd, LPWSTR buffer, int capacity) {
    // Terminated first, so a failed lookup leaves an empty string in the buffer.
    if (buffer && capacity > 0) buffer[0] = 0;
    DWORD thread;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindOrFailLocked(hwnd);
        if (!w) return 0;
        thread = w->thread;
        // For a window of another thread the stored text is copied directly, so the caller does
        // not wait for that thread to handle a message. The window's own thread asks through
        // WM_GETTEXT, after the lock is released.
        if (thread != CurrentThread()) return CopyOut(w->text, buffer, capacity);
    }
    if (!buffer || capacity <= 0) return 0;
    return (int)SendMessageW(hwnd, WM_GETTEXT, (WPARAM)capacity, (LPARAM)buffer);
}

int GetWindowTextLengthW(HWND hwnd) {
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindOrFailLocked(hwnd);
        if (!w) return 0;
        // Same split as in GetWindowTextW: stored length across threads, message within the
        // thread.
        if (w->thread != CurrentThread()) return (int)w->text.size();
    }
    return (int)SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0);
}

// ---- Properties ------------------------------------------------------------------

BOOL SetPropW(HWND hwnd, LPCWSTR name, HANDLE data) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindOrFailLocked(hwnd);
    if (!w || !name) return FALSE;
    std::u16string key = PropertyKey(name);
    // An existing key is overwritten, which keeps keys unique per window; lookup and removal rely
    // on that when they stop at the first match.
    for (auto& [k, v] : w->properties)
        if (k == key) {
            v = data;
            return TRUE;
        }
    w->properties.emplace_back(key, data);
    return TRUE;
}

HANDLE GetPropW(HWND hwnd, LPCWSTR name) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    if (!w || !name) return nullptr;
    std::u16string key = PropertyKey(name);
    for (auto& [k, v] : w->properties)
        if (k == key) return v;
    return nullptr;
}

// Hands the stored handle back and drops the entry without freeing what the handle refers to. A
// missing window, name or entry gives null.
HANDLE RemovePropW(HWND hwnd, LPCWSTR name) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    if (!w || !name) return nullptr;
    std::u16string key = PropertyKey(name);
    for (auto it = w->properties.begin(); it != w->properties.end(); ++it)
        if (it->first == key) {
            HANDLE data = it->second;
            w->properties.erase(it);
            return data;
        }
    return nullptr;
}

HWND GetDlgItem(HWND dialog, int id) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindOrFailLocked(dialog);
    if (!w) return nullptr;
    for (HWND child : w->children) {
        WindowRecord* c = FindLocked(child);
        // Just the low 16 bits are compared, so -1 finds a child whose id is 65535. The search
        // covers direct children, not deeper ones.
        if (c && (WORD)c->id == (WORD)id) return child;
    }
    return nullptr;
}

int GetDlgCtrlID(HWND hwnd) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindOrFailLocked(hwnd);
    return w ? (int)w->id : 0;
}
