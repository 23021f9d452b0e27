// Window classes: process-wide, looked up by name (case-insensitive) or atom.
#include "platform/user/internal/classes.h"

#include <cstring>

#include "platform/user/internal/errors.h"
#include "platform/user/internal/state.h"
#include "platform/user/internal/system_bridge.h"

namespace platform::user {

// Keeps the table of window classes and answers the calls that register, look up, change and
// remove them. Every lookup goes through one search by name or atom, and each window shares its
// class record, so a change made through one window is seen by all windows of that class.
// Functions ending in Locked expect the caller to hold S().mutex, which is not recursive. The
// built-in classes are registered once, before the first application class, and survive a reset.
std::shared_ptr<ClassRecord> FindClassLocked(LPCWSTR name) {
    if (!name) return nullptr;
    if (IS_INTRESOURCE(name)) {
        ATOM atom = (ATOM)(uintptr_t)name;
        for (auto& [key, cls] : S().classes)
            if (cls->atom == atom) return cls;
        return nullptr;
    }
    auto it = S().classes.find(Lower(FromWide(name)));
    return it == S().classes.end() ? nullptr : it->second;
}

namespace {
ATOM RegisterLocked(const WNDCLASSEXW& wc, bool system) {
    // A class needs a name and a window procedure. Negative extra sizes are refused here because
    // they are later turned into unsigned sizes.
    if (!wc.lpszClassName || !wc.lpfnWndProc || wc.cbWndExtra < 0 || wc.cbClsExtra < 0) {
        SetError(kErrorInvalidParameter);
        return 0;
    }
    if (FindClassLocked(wc.lpszClassName)) {
        SetError(kErrorClassAlreadyExists);
        return 0;
    }
    auto cls = std::make_shared<ClassRecord>();
    cls->name = IS_INTRESOURCE(wc.lpszClassName) ? u"#" + std::u16string(u"atom")
                                                 : FromWide(wc.lpszClassName);
    // The structure copy still holds the caller's string pointers. Both name pointers are
    // redirected below to strings owned by the record, so the caller may free its own. The record
    // lives on the heap behind a shared_ptr, which keeps those pointers stable.
    cls->info = wc;
    // A menu name may be a resource number rather than a string; such a value is kept as it is.
    if (wc.lpszMenuName && !IS_INTRESOURCE(wc.lpszMenuName)) {
        cls->menuName = FromWide(wc.lpszMenuName);
        cls->info.lpszMenuName = cls->menuName.c_str();
    }
    cls->info.lpszClassName = cls->name.c_str();
    cls->classExtra.assign((size_t)wc.cbClsExtra, 0);
    cls->atom = S().nextAtom++;
    cls->system = system;
    // The key is lower-cased in the same way as in FindClassLocked, which makes "MyClass" and
    // "MYCLASS" the same class.
    S().classes[Lower(cls->name)] = cls;
    return cls->atom;
}
}  // namespace

void RegisterSystemClass(LPCWSTR name, WNDPROC proc, UINT style, int windowExtra, LPCWSTR cursor,
                         int backgroundColor) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.style = style | CS_GLOBALCLASS;
    wc.lpfnWndProc = proc;
    wc.cbWndExtra = windowExtra;
    wc.lpszClassName = name;
    wc.hCursor = cursor ? LoadCursorW(nullptr, cursor) : nullptr;
    // Class backgrounds carry a system colour as its index plus one, because index 0 would
    // otherwise look like a null brush. A negative colour means no background brush.
    wc.hbrBackground = backgroundColor >= 0 ? (HBRUSH)(uintptr_t)(backgroundColor + 1) : nullptr;
    std::lock_guard<std::mutex> lock(S().mutex);
    // A name that is already present is left alone, so registering a built-in class again changes
    // nothing and reports no error.
    if (!FindClassLocked(name)) RegisterLocked(wc, true);
}

// Must be called without S().mutex, because RegisterSystemClass takes it. Concurrent first callers
// wait until all classes are registered.
void EnsureSystemClasses() {
    static std::once_flag once;
    std::call_once(once, [] {
        RegisterControlClasses();
        RegisterCommonControlClasses();
        RegisterDialogAndMdiClasses();
        RegisterMenuWindowClass();
    });
}

// System classes have to stay, since the once flag in EnsureSystemClasses would not register them
// a second time. The caller holds the mutex.
void ResetClassesLocked() {
    for (auto it = S().classes.begin(); it != S().classes.end();) {
        // Erasing returns the next iterator, so the loop advances by hand only when an entry is
        // kept.
        if (it->second->system)
            ++it;
        else
            it = S().classes.erase(it);
    }
}

}  // namespace platform::user

using namespace platform::user;

ATOM RegisterClassExW(const WNDCLASSEXW* wc) {
    // Comes first so that an application cannot claim a built-in name: registering "Button" fails
    // with kErrorClassAlreadyExists.
    EnsureSystemClasses();
    if (!wc) {
        SetError(kErrorInvalidParameter);
        return 0;
    }
    std::lock_guard<std::mutex> lock(S().mutex);
    return RegisterLocked(*wc, false);
}

ATOM RegisterClassW(const WNDCLASSW* wc) {
    // Passing null on lets RegisterClassExW set the error.
    if (!wc) return RegisterClassExW(nullptr);
    // Zeroing leaves hIconSm null, the one handle WNDCLASSW does not have.
    WNDCLASSEXW ex{};
    ex.cbSize = sizeof(ex);
    ex.style = wc->style;
    ex.lpfnWndProc = wc->lpfnWndProc;
    ex.cbClsExtra = wc->cbClsExtra;
    ex.cbWndExtra = wc->cbWndExtra;
    ex.hInstance = wc->hInstance;
    ex.hIcon = wc->hIcon;
    ex.hCursor = wc->hCursor;
    ex.hbrBackground = wc->hbrBackground;
    ex.lpszMenuName = wc->lpszMenuName;
    ex.lpszClassName = wc->lpszClassName;
    return RegisterClassExW(&ex);
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
    std::lock_guard<std::mutex> lock(S().mutex);
    auto cls = FindClassLocked(className);
    // A system class is reported as if it did not exist, so it can't be removed.
    if (!cls || cls->system) {
        SetError(kErrorClassDoesNotExist);
        return FALSE;
    }
    // Windows are compared by record, not by name, and a single remaining one blocks the removal.
    for (auto& [value, w] : S().windows) {
        if (w->cls == cls) {
            SetError(kErrorClassHasWindows);
            return FALSE;
        }
    }
    S().classes.erase(Lower(cls->name));
    return TRUE;
}

BOOL GetClassInfoExW(HINSTANCE, LPCWSTR className, WNDCLASSEXW* wc) {
    EnsureSystemClasses();
    std::lock_guard<std::mutex> lock(S().mutex);
    auto cls = FindClassLocked(className);
    if (!cls) {
        SetError(kErrorClassDoesNotExist);
        return FALSE;
    }
    if (wc) {
        *wc = cls->info;
        // The name pointers in the copy still refer to strings in the class record, so they last
        // only as long as the class does.
        wc->cbSize = sizeof(*wc);
    }
    // The atom doubles as the TRUE result.
    return cls->atom;
}

int GetClassNameW(HWND hwnd, LPWSTR buffer, int capacity) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    if (!w) {
        SetError(kErrorInvalidWindowHandle);
        return 0;
    }
    return CopyOut(w->cls->name, buffer, capacity);
}

ULONG_PTR GetClassLongPtrW(HWND hwnd, int index) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    if (!w) {
        SetError(kErrorInvalidWindowHandle);
        return 0;
    }
    const WNDCLASSEXW& info = w->cls->info;
    switch (index) {
        case GCLP_HBRBACKGROUND:
            return (ULONG_PTR)info.hbrBackground;
        case GCLP_HCURSOR:
            return (ULONG_PTR)info.hCursor;
        case GCLP_HICON:
            return (ULONG_PTR)info.hIcon;
        case GCLP_HICONSM:
            return (ULONG_PTR)info.hIconSm;
        case GCL_STYLE:
            return info.style;
        case GCLP_WNDPROC:
            return (ULONG_PTR)info.lpfnWndProc;
    }
    // The sign is tested before the cast, since a negative index would wrap to a huge unsigned
    // value. The whole value must fit: with 16 extra bytes and an 8-byte LONG_PTR, index 8 is the
    // last one accepted.
    if (index >= 0 && (size_t)index + sizeof(LONG_PTR) <= w->cls->classExtra.size()) {
        LONG_PTR value;
        // memcpy is used because the index need not be aligned for a LONG_PTR.
        memcpy(&value, w->cls->classExtra.data() + index, sizeof(value));
        return (ULONG_PTR)value;
    }
    SetError(kErrorInvalidIndex);
    return 0;
}

// Returns the previous value. That value may itself be 0, so the return value alone does not tell
// failure from success.
ULONG_PTR SetClassLongPtrW(HWND hwnd, int index, LONG_PTR value) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    if (!w) {
        SetError(kErrorInvalidWindowHandle);
        return 0;
    }
    WNDCLASSEXW& info = w->cls->info;
    ULONG_PTR old = 0;
    switch (index) {
        case GCLP_HBRBACKGROUND:
            old = (ULONG_PTR)info.hbrBackground;
            info.hbrBackground = (HBRUSH)value;
            return old;
        case GCLP_HCURSOR:
            old = (ULONG_PTR)info.hCursor;
            info.hCursor = (HCURSOR)value;
            return old;
        case GCLP_HICON:
            old = (ULONG_PTR)info.hIcon;
            info.hIcon = (HICON)value;
            return old;
        case GCLP_HICONSM:
            old = (ULONG_PTR)info.hIconSm;
            info.hIconSm = (HICON)value;
            return old;
        case GCL_STYLE:
            old = info.style;
            info.style = (UINT)value;
            return old;
    }
    if (index >= 0 && (size_t)index + sizeof(LONG_PTR) <= w->cls->classExtra.size()) {
        LONG_PTR previous;
        // The old value is read out before the new one overwrites the same bytes.
        memcpy(&previous, w->cls->classExtra.data() + index, sizeof(previous));
        memcpy(w->cls->classExtra.data() + index, &value, sizeof(value));
        return (ULONG_PTR)previous;
    }
    SetError(kErrorInvalidIndex);
    return 0;
}
