// Accelerator tables and TranslateAccelerator.
#include <map>

#include "platform/user/internal/errors.h"
#include "platform/user/internal/menus.h"
#include "platform/user/internal/resources.h"
#include "platform/user/internal/system_bridge.h"

namespace platform::user {
namespace {
// Every accelerator table (owner: this file; any thread; guarded by State::mutex).
std::map<uintptr_t, std::vector<ACCEL>>& Tables() {
    // The map is built on the first call. Callers hold S().mutex for as long as they use the
    // reference or an iterator into it.
    static std::map<uintptr_t, std::vector<ACCEL>> tables;
    return tables;
}
}  // namespace

// The caller must already hold S().mutex. Handles given out earlier then match nothing: copying
// returns 0 and translating reports an invalid handle.
void ResetAcceleratorsLocked() {
    Tables().clear();
}

}  // namespace platform::user

using namespace platform::user;

HACCEL CreateAcceleratorTableW(LPACCEL entries, int count) {
    if (!entries || count <= 0) {
        SetError(kErrorInvalidParameter);
        return nullptr;
    }
    std::lock_guard<std::mutex> lock(S().mutex);
    uintptr_t value = NewHandleLocked();
    // The entries are copied, so the caller may free its array straight away.
    Tables()[value] = std::vector<ACCEL>(entries, entries + count);
    return (HACCEL)value;
}

BOOL DestroyAcceleratorTable(HACCEL table) {
    std::lock_guard<std::mutex> lock(S().mutex);
    return Tables().erase((uintptr_t)table) ? TRUE : FALSE;
}

int CopyAcceleratorTableW(HACCEL table, LPACCEL entries, int count) {
    std::lock_guard<std::mutex> lock(S().mutex);
    auto it = Tables().find((uintptr_t)table);
    // With no output array the return value is the table's size; otherwise it is the number
    // copied, so asking for 3 of 5 entries returns 3.
    if (it == Tables().end()) return 0;
    if (!entries) return (int)it->second.size();
    int n = std::min<int>(count, (int)it->second.size());
    for (int i = 0; i < n; ++i) entries[i] = it->second[(size_t)i];
    return n;
}

HACCEL LoadAcceleratorsW(HINSTANCE, LPCWSTR name) {
    auto entries = FindAcceleratorResource(name);
    if (!entries || entries->empty()) {
        SetError(kErrorResourceNameNotFound);
        return nullptr;
    }
    // Each successful load makes a new table with its own handle. CreateAcceleratorTableW takes
    // the non-recursive mutex itself, so it must not be held here.
    return CreateAcceleratorTableW(entries->data(), (int)entries->size());
}

int TranslateAcceleratorW(HWND hwnd, HACCEL table, LPMSG msg) {
    if (!msg || !hwnd) return 0;
    UINT m = msg->message;
    bool key = m == WM_KEYDOWN || m == WM_SYSKEYDOWN;
    bool character = m == WM_CHAR || m == WM_SYSCHAR;
    if (!key && !character) return 0;
    std::vector<ACCEL> entries;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        auto it = Tables().find((uintptr_t)table);
        if (it == Tables().end()) {
            SetError(kErrorInvalidAccelHandle);
            return 0;
        }
        // Matching works on a copy because the messages sent below run window procedures, which
        // may call back into functions that lock the same mutex.
        entries = it->second;
    }
    bool shift = GetKeyState(VK_SHIFT) < 0;
    bool control = GetKeyState(VK_CONTROL) < 0;
    // Bit 29 of lParam is the context code, set when Alt was down as the message was generated.
    bool alt = GetKeyState(VK_MENU) < 0 || (msg->lParam & (1 << 29));
    for (const ACCEL& a : entries) {
        if (a.fVirt & FVIRTKEY) {
            if (!key || a.key != (WORD)msg->wParam) continue;
            // Modifiers must match exactly: an entry for Ctrl+S does not fire on Ctrl+Shift+S.
            if (((a.fVirt & FSHIFT) != 0) != shift) continue;
            if (((a.fVirt & FCONTROL) != 0) != control) continue;
            if (((a.fVirt & FALT) != 0) != alt) continue;
        } else {
            // Character entries compare the character code and Alt only, since Shift is already
            // reflected in the character.
            if (!character || a.key != (WORD)msg->wParam) continue;
            if (((a.fVirt & FALT) != 0) != ((msg->lParam & (1 << 29)) != 0)) continue;
        }
        // A greyed item of the window's own menu swallows the key without a command.
        HMENU menu = GetMenu(hwnd);
        if (menu) {
            // Sent before the item is looked up, and without the lock, so that the window can grey
            // or enable its items first.
            SendMessageW(hwnd, WM_INITMENU, (WPARAM)menu, 0);
            std::lock_guard<std::mutex> lock(S().mutex);
            MenuRecord* owner;
            size_t index;
            if (LocateItemLocked(menu, a.cmd, MF_BYCOMMAND, &owner, &index) &&
                (owner->items[index].state & MFS_GRAYED))
                return 1;
        }
        // The high word 1 marks an accelerator as the source: command 100 arrives as 0x00010064.
        SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(a.cmd, 1), 0);
        return 1;
    }
    return 0;
}
