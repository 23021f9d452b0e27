// Menus: menu bars and pop-ups as handles to item lists, LoadMenu from the
// resource registry, and TrackPopupMenu answered by the presenter.
#include "platform/user/internal/menus.h"

#include <algorithm>
#include <map>

#include "platform/user/internal/errors.h"
#include "platform/user/internal/presenter.h"
#include "platform/user/internal/resources.h"
#include "platform/user/internal/system_bridge.h"
#include "platform/user/internal/windows.h"

namespace platform::user {

namespace {

// Every menu (owner: this file; any thread; guarded by State::mutex).
std::map<uintptr_t, MenuRecord>& Menus() {
    // A function-local static is built on first use, so it does not depend on initialization order
    // across translation units. Map nodes keep their address when other entries are added or
    // erased, which is what lets FindMenuLocked hand out pointers into it.
    static std::map<uintptr_t, MenuRecord> menus;
    return menus;
}

// The meaning of text depends on the flags: it is item data for owner-drawn items, a bitmap handle
// for bitmap items and a string otherwise. The separator test comes first, so MF_SEPARATOR
// combined with MF_OWNERDRAW yields a separator and text is ignored.
MenuItemRecord ItemFromFlags(UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    MenuItemRecord item;
    if (flags & MF_SEPARATOR) {
        item.type = MFT_SEPARATOR;
    } else if (flags & MF_OWNERDRAW) {
        item.type = MFT_OWNERDRAW;
        item.data = (ULONG_PTR)text;
    } else if (flags & MF_BITMAP) {
        item.type = MFT_BITMAP;
        item.bitmap = (HBITMAP)text;
    } else {
        item.text = FromWide(text);
    }
    // These layout bits have the same values as their MFT_ counterparts, so they can be merged
    // into the type without translation.
    item.type |= flags & (MF_MENUBARBREAK | MF_MENUBREAK | MF_RIGHTJUSTIFY);
    // An item made here carries either a submenu or an id. The lookups below rely on a non-null
    // submenu to tell the two kinds apart.
    if (flags & MF_POPUP)
        item.submenu = (HMENU)idOrPopup;
    else
        item.id = (UINT)idOrPopup;
    // MFS_GRAYED covers both the grayed bit (1) and the disabled bit (2), so MF_DISABLED alone is
    // stored as 3.
    if (flags & (MF_GRAYED | MF_DISABLED)) item.state |= MFS_GRAYED;
    if (flags & MF_CHECKED) item.state |= MFS_CHECKED;
    if (flags & MF_DEFAULT) item.state |= MFS_DEFAULT;
    return item;
}

// Works depth first, because a parent item needs the handle of its finished pop-up. It must run
// without State::mutex held: the create and append calls each lock it, and std::mutex cannot be
// locked twice by one thread.
HMENU BuildMenu(const std::vector<MenuResourceItem>& items, bool popup) {
    HMENU menu = popup ? CreatePopupMenu() : CreateMenu();
    for (const auto& entry : items) {
        if (entry.flags & MF_POPUP) {
            HMENU sub = BuildMenu(entry.items, true);
            // With MF_OWNERDRAW left in, ItemFromFlags would keep the address of the caption
            // buffer as item data instead of reading the caption. Masking the bit makes the pop-up
            // a text item.
            AppendMenuW(menu, (entry.flags & ~MF_OWNERDRAW) | MF_POPUP, (UINT_PTR)sub,
                        entry.text.c_str());
        } else if (entry.flags & MF_OWNERDRAW) {
            // Owner-drawn resource items start with null item data. Passing the text pointer here
            // would store an address inside the resource entry as that data.
            AppendMenuW(menu, entry.flags, entry.id, (LPCWSTR)(uintptr_t)0);
        } else {
            AppendMenuW(menu, entry.flags, entry.id, entry.text.c_str());
        }
    }
    return menu;
}

// Folds state and type bits into the single MF_ style word used by GetMenuState and WM_MENUSELECT.
// For example, a checked (0x8) item that is grayed (0x3) gives 0xB, and a separator type adds
// 0x800.
UINT StateFlags(const MenuItemRecord& item) {
    UINT flags = item.state & (MFS_GRAYED | MFS_CHECKED | MFS_DEFAULT | MFS_HILITE);
    flags |= item.type & (MFT_SEPARATOR | MFT_OWNERDRAW | MFT_BITMAP | MFT_MENUBARBREAK |
                          MFT_MENUBREAK | MFT_RADIOCHECK);
    return flags;
}

}  // namespace

// The pointer stays valid only until the record is erased, so use it under the same lock that
// covered the lookup. An unknown or destroyed handle gives null.
MenuRecord* FindMenuLocked(HMENU menu) {
    auto it = Menus().find((uintptr_t)menu);
    return it == Menus().end() ? nullptr : &it->second;
}

// Finds an item and reports the menu that directly holds it, which may be a nested pop-up. The
// outputs are written only on success, so callers must test the result before using them.
// MF_BYPOSITION looks at the given menu alone; without it, item is a command id.
bool LocateItemLocked(HMENU menu, UINT item, UINT flags, MenuRecord** owner, size_t* index) {
    MenuRecord* m = FindMenuLocked(menu);
    if (!m) return false;
    if (flags & MF_BYPOSITION) {
        if (item >= m->items.size()) return false;
        *owner = m;
        *index = item;
        return true;
    }
    // Plain items of this menu are checked before any pop-up is entered, so the nearest match
    // wins. If id 100 sits inside the pop-up at index 0 and also directly at index 2, the result
    // is index 2 of this menu.
    for (size_t i = 0; i < m->items.size(); ++i) {
        const MenuItemRecord& it = m->items[i];
        if (!it.submenu && it.id == item) {
            *owner = m;
            *index = i;
            return true;
        }
    }
    // Nested pop-ups are searched too; a pop-up's own handle matches as well.
    for (size_t i = 0; i < m->items.size(); ++i) {
        const MenuItemRecord& it = m->items[i];
        if (!it.submenu) continue;
        // The recursive call sets owner and index to the nested menu, so callers edit the right
        // list. A submenu handle with no record simply returns false and the scan goes on.
        if (LocateItemLocked(it.submenu, item, flags, owner, index)) return true;
        // Handles are narrowed to UINT for this comparison, matching the wID that GetMenuItemInfoW
        // reports for a pop-up item.
        if ((UINT)(uintptr_t)it.submenu == item) {
            *owner = m;
            *index = i;
            return true;
        }
    }
    return false;
}

// Collects the pop-ups that must open to reach a command, outermost first. The starting menu is
// not included, so success with an empty path means the command is in that menu itself.
bool FindCommandPathLocked(HMENU menu, UINT command, std::vector<HMENU>& path) {
    MenuRecord* m = FindMenuLocked(menu);
    if (!m) return false;
    for (const MenuItemRecord& item : m->items) {
        // Separators are excluded so that their id cannot be taken for a command.
        if (!item.submenu && item.id == command && !(item.type & MFT_SEPARATOR)) return true;
        if (item.submenu) {
            path.push_back(item.submenu);
            if (FindCommandPathLocked(item.submenu, command, path)) return true;
            // Undoes the push for a branch without the command, so a failed search leaves path as
            // it was on entry.
            path.pop_back();
        }
    }
    return false;
}

// Destroys a menu and the pop-ups below it. Must be called without State::mutex held, since each
// level takes the lock itself.
void DestroyMenuInternal(HMENU menu) {
    std::vector<HMENU> subs;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        MenuRecord* m = FindMenuLocked(menu);
        if (!m) return;
        for (auto& item : m->items)
            if (item.submenu) subs.push_back(item.submenu);
        // The child handles are gathered first because erasing the record frees its item list.
        // Erasing before descending also means that a handle met a second time finds no record and
        // returns at once.
        Menus().erase((uintptr_t)menu);
    }
    for (HMENU sub : subs) DestroyMenuInternal(sub);
}

// Returns a copy, so a caller can walk the items and send messages without holding the lock. An
// unknown menu gives an empty list.
std::vector<MenuItemRecord> MenuItems(HMENU menu) {
    std::lock_guard<std::mutex> lock(S().mutex);
    MenuRecord* m = FindMenuLocked(menu);
    return m ? m->items : std::vector<MenuItemRecord>{};
}

// The caller holds State::mutex. Handles given out earlier are unknown to the lookups afterwards.
void ResetMenusLocked() {
    Menus().clear();
}

UINT AnswerScriptedPopup(HMENU menu, POINT at, HWND owner, bool notifyOpen, UINT command);

// Returns the chosen command, or 0 for none. The presenter either asks for interactive tracking
// with kTrackMenu or supplies the answer itself as a command id. No lock may be held here, because
// window procedures that receive these messages can call back into the menu functions.
UINT RunPopupMenu(HMENU menu, UINT flags, POINT at, HWND owner, bool notifyOpen) {
    PopupMenuRequest request{menu, flags, at, owner, CurrentThread()};
    UINT scripted = CurrentPresenter().PopupMenu(request);
    if (scripted == Presenter::kTrackMenu) {
        if (notifyOpen) SendMessageW(owner, WM_ENTERMENULOOP, TRUE, 0);
        UINT chosen = TrackPopupLoop(menu, flags, at, owner, notifyOpen);
        if (notifyOpen) {
            // The 0xFFFF flags with a null menu handle are the standard sign that the menu has
            // closed. It goes out before WM_EXITMENULOOP, so the owner can clear its item help
            // while still in the menu loop.
            SendMessageW(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
            SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
        }
        CurrentPresenter().PopupMenuClosed(request, chosen);
        return chosen;
    }
    return AnswerScriptedPopup(menu, at, owner, notifyOpen, scripted);
}

// A scripted answer goes through the notifications a user's choice would.
UINT AnswerScriptedPopup(HMENU menu, POINT, HWND owner, bool notifyOpen, UINT command) {
    if (notifyOpen) {
        SendMessageW(owner, WM_ENTERMENULOOP, TRUE, 0);
        // Sent before the items are read, so entries the owner adds or changes in response are
        // seen by the loop below.
        SendMessageW(owner, WM_INITMENUPOPUP, (WPARAM)menu, MAKELPARAM(0, FALSE));
    }
    // Owner-drawn items are measured and drawn as the menu appears.
    for (const MenuItemRecord& item : MenuItems(menu)) {
        // The loop walks the copy from MenuItems, so a handler may edit the menu during these
        // messages without disturbing the iteration.
        if (!(item.type & MFT_OWNERDRAW)) continue;
        // Width and height start at 0 and are filled in by the owner. They then size the rectangle
        // passed to WM_DRAWITEM, which stays empty if the owner leaves them alone.
        MEASUREITEMSTRUCT measure{ODT_MENU, 0, item.id, 0, 0, item.data};
        SendMessageW(owner, WM_MEASUREITEM, 0, (LPARAM)&measure);
        // SendMessageW returns only after the owner has handled the drawing, so the screen DC can
        // be released in the same pass.
        HDC dc = GetDC(nullptr);
        DRAWITEMSTRUCT draw{ODT_MENU,
                            0,
                            item.id,
                            ODA_DRAWENTIRE,
                            (item.state & MFS_GRAYED) ? (UINT)ODS_GRAYED : 0u,
                            (HWND)menu,
                            dc,
                            RECT{0, 0, (LONG)measure.itemWidth, (LONG)measure.itemHeight},
                            item.data};
        SendMessageW(owner, WM_DRAWITEM, 0, (LPARAM)&draw);
        ReleaseDC(nullptr, dc);
    }
    UINT result = 0;
    if (command) {
        std::vector<HMENU> path;
        bool found, enabled = false;
        UINT itemFlags = 0;
        HMENU holder = menu;
        {
            // The lock covers only the lookup. The state, flags and holder are taken out as
            // values, because m must not be used once the lock is gone and handlers may change the
            // menu.
            std::lock_guard<std::mutex> lock(S().mutex);
            found = FindCommandPathLocked(menu, command, path);
            MenuRecord* m;
            size_t index;
            if (found && LocateItemLocked(menu, command, MF_BYCOMMAND, &m, &index)) {
                enabled = !(m->items[index].state & MFS_GRAYED);
                itemFlags = StateFlags(m->items[index]);
            }
            // For a command inside File, then Recent, path holds those two pop-ups and holder
            // becomes Recent. With an empty path, holder stays the menu that was opened.
            if (!path.empty()) holder = path.back();
        }
        // Nested pop-ups are announced from the outside in, as if each were opened in turn. The
        // starting menu is not in path, so it is not announced again here.
        for (size_t i = 0; found && i < path.size(); ++i)
            SendMessageW(owner, WM_INITMENUPOPUP, (WPARAM)path[i], MAKELPARAM(0, FALSE));
        if (found) {
            SendMessageW(owner, WM_MENUSELECT, MAKEWPARAM(command, itemFlags), (LPARAM)holder);
        }
        // A grayed item is still reported as selected above, but it yields 0, so no command
        // follows from it.
        if (found && enabled) result = command;
    }
    SendMessageW(owner, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    if (notifyOpen) SendMessageW(owner, WM_EXITMENULOOP, TRUE, 0);
    return result;
}

}  // namespace platform::user

using namespace platform::user;

// NewHandleLocked and the insertion share one lock, so the handle already has its record when the
// caller receives it.
HMENU CreateMenu() {
    std::lock_guard<std::mutex> lock(S().mutex);
    uintptr_t value = NewHandleLocked();
    Menus()[value] = MenuRecord{};
    return (HMENU)value;
}

// Differs from CreateMenu in marking the record as a pop-up; the handles share one table and the
// same item functions.
HMENU CreatePopupMenu() {
    std::lock_guard<std::mutex> lock(S().mutex);
    uintptr_t value = NewHandleLocked();
    MenuRecord record;
    record.popup = true;
    Menus()[value] = record;
    return (HMENU)value;
}

BOOL DestroyMenu(HMENU menu) {
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        if (!FindMenuLocked(menu)) {
            SetError(kErrorInvalidMenuHandle);
            return FALSE;
        }
        // Windows using this menu let go of it before the record disappears, so GetMenu does not
        // return its dead handle.
        for (auto& [value, w] : S().windows)
            if (w->menu == menu) w->menu = nullptr;
    }
    // Called after the lock is released, because DestroyMenuInternal locks the same mutex.
    DestroyMenuInternal(menu);
    return TRUE;
}

BOOL IsMenu(HMENU menu) {
    std::lock_guard<std::mutex> lock(S().mutex);
    return FindMenuLocked(menu) != nullptr;
}

// Adds to the end of the given menu only. What text must point to depends on flags, as
// ItemFromFlags describes.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    std::lock_guard<std::mutex> lock(S().mutex);
    MenuRecord* m = FindMenuLocked(menu);
    if (!m) {
        SetError(kErrorInvalidMenuHandle);
        return FALSE;
    }
    m->items.push_back(ItemFromFlags(flags, idOrPopup, text));
    return TRUE;
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    std::lock_guard<std::mutex> lock(S().mutex);
    MenuRecord* m = FindMenuLocked(menu);
    if (!m) {
        SetError(kErrorInvalidMenuHandle);
        return FALSE;
    }
    // MF_BYPOSITION says how to read position and is no property of the item, so it is removed
    // before conversion.
    MenuItemRecord item = ItemFromFlags(flags & ~MF_BYPOSITION, idOrPopup, text);
    if (flags & MF_BYPOSITION) {
        // A position past the end is clamped: 7 in a menu of three items inserts at 3, which
        // appends. The value -1 also means the end.
        size_t at = std::min<size_t>(position, m->items.size());
        if (position == (UINT)-1) at = m->items.size();
        m->items.insert(m->items.begin() + (long)at, item);
        return TRUE;
    }
    MenuRecord* owner;
    size_t index;
    if (!LocateItemLocked(menu, position, MF_BYCOMMAND, &owner, &index)) {
        m->items.push_back(item);  // as Windows does for an unknown command
        return TRUE;
    }
    // The new item goes before the one found, in the menu that holds it, which can be a pop-up
    // below the menu passed in.
    owner->items.insert(owner->items.begin() + (long)index, item);
    return TRUE;
}

// Replaces the whole record. A check mark, gray state or default mark that is not repeated in
// flags is gone afterwards.
BOOL ModifyMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrPopup, LPCWSTR text) {
    std::lock_guard<std::mutex> lock(S().mutex);
    MenuRecord* owner;
    size_t index;
    if (!LocateItemLocked(menu, position, flags & MF_BYPOSITION, &owner, &index)) return FALSE;
    owner->items[index] = ItemFromFlags(flags & ~MF_BYPOSITION, idOrPopup, text);
    return TRUE;
}

// Only fields selected by fMask are read from info; the others keep the defaults of a new record.
// The record is built before locking because it needs nothing from the menu table.
BOOL InsertMenuItemW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
    if (!info) return FALSE;
    MenuItemRecord record;
    if (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) record.type = info->fType;
    // MIIM_STRING always supplies text. The older MIIM_TYPE does so only for plain items, because
    // for the other types dwTypeData is not a string.
    if ((info->fMask & MIIM_STRING) ||
        ((info->fMask & MIIM_TYPE) &&
         !(info->fType & (MFT_OWNERDRAW | MFT_BITMAP | MFT_SEPARATOR))))
        record.text = FromWide(info->dwTypeData);
    if (info->fMask & MIIM_STATE) record.state = info->fState;
    if (info->fMask & MIIM_ID) record.id = info->wID;
    if (info->fMask & MIIM_SUBMENU) record.submenu = info->hSubMenu;
    if (info->fMask & MIIM_DATA) record.data = info->dwItemData;
    // Under MIIM_TYPE an owner-drawn item carries its data in dwTypeData. An explicit MIIM_DATA
    // value takes precedence, so this applies only without it.
    if ((info->fMask & MIIM_TYPE) && (info->fType & MFT_OWNERDRAW) && !(info->fMask & MIIM_DATA))
        record.data = (ULONG_PTR)info->dwTypeData;
    std::lock_guard<std::mutex> lock(S().mutex);
    MenuRecord* m = FindMenuLocked(menu);
    if (!m) return FALSE;
    if (byPosition) {
        size_t at = std::min<size_t>(item, m->items.size());
        m->items.insert(m->items.begin() + (long)at, record);
        return TRUE;
    }
    MenuRecord* owner;
    size_t index;
    // An id that is not found appends to the menu passed in, as InsertMenuW does.
    if (!LocateItemLocked(menu, item, MF_BYCOMMAND, &owner, &index)) {
        m->items.push_back(record);
        return TRUE;
    }
    owner->items.insert(owner->items.begin() + (long)index, record);
    return TRUE;
}

// Only detaches the item. A pop-up it referred to keeps its record and can be attached elsewhere;
// DeleteMenu is the variant that destroys it.
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) {
    std::lock_guard<std::mutex> lock(S().mutex);
    MenuRecord* owner;
    size_t index;
    if (!LocateItemLocked(menu, position, flags, &owner, &index)) return FALSE;
    owner->items.erase(owner->items.begin() + (long)index);
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) {
    HMENU sub = nullptr;
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        MenuRecord* owner;
        size_t index;
        if (!LocateItemLocked(menu, position, flags, &owner, &index)) return FALSE;
        // The handle has to be saved before the erase, which invalidates the item. The pop-up is
        // destroyed later, once the lock is released.
        sub = owner->items[index].submenu;
        owner->items.erase(owner->items.begin() + (long)index);
    }
    if (sub) DestroyMenuInternal(sub);
    return TRUE;
}

// Fills only the fields named by fMask and leaves the rest of info untouched.
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPMENUITEMINFOW info) {
    if (!info) return FALSE;
    std::lock_guard<std::mutex> lock(S().mutex);
    MenuRecord* owner;
    size_t index;
    if (!LocateItemLocked(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND, &owner, &index))
        return FALSE;
    const MenuItemRecord& r = owner->items[index];
    if (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) info->fType = r.type;
    if (info->fMask & MIIM_STATE) info->fState = r.state;
    // A pop-up item reports its narrowed handle as id. LocateItemLocked accepts that value, so it
    // can be passed back as a command lookup.
    if (info->fMask & MIIM_ID) info->wID = r.submenu ? (UINT)(uintptr_t)r.submenu : r.id;
    if (info->fMask & MIIM_SUBMENU) info->hSubMenu = r.submenu;
    if (info->fMask & MIIM_DATA) info->dwItemData = r.data;
    if (info->fMask & MIIM_BITMAP) info->hbmpItem = r.bitmap;
    if (info->fMask & (MIIM_STRING | MIIM_TYPE)) {
        // With a buffer, cch is its capacity on entry and the result of CopyOut on return. With a
        // null buffer or a cch of 0, nothing is copied and cch receives the stored text size.
        if (info->dwTypeData && info->cch > 0)
            info->cch = (UINT)CopyOut(r.text, info->dwTypeData, (int)info->cch);
        else
            info->cch = (UINT)r.text.size();
    }
    return TRUE;
}

// Updates the existing record in place, so fields outside fMask keep their values, unlike
// ModifyMenuW.
BOOL SetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, LPCMENUITEMINFOW info) {
    if (!info) return FALSE;
    std::lock_guard<std::mutex> lock(S().mutex);
    MenuRecord* owner;
    size_t index;
    if (!LocateItemLocked(menu, item, byPosition ? MF_BYPOSITION : MF_BYCOMMAND, &owner, &index))
        return FALSE;
    MenuItemRecord& r = owner->items[index];
    if (info->fMask & (MIIM_TYPE | MIIM_FTYPE)) {
        r.type = info->fType;
        // MIIM_TYPE makes dwTypeData serve as data, bitmap or string according to fType. MIIM_DATA
        // and MIIM_BITMAP are applied further down, so they win when both are given.
        if ((info->fMask & MIIM_TYPE) && (info->fType & MFT_OWNERDRAW))
            r.data = (ULONG_PTR)info->dwTypeData;
        if ((info->fMask & MIIM_TYPE) && (info->fType & MFT_BITMAP))
            r.bitmap = (HBITMAP)info->dwTypeData;
        if ((info->fMask & MIIM_TYPE) &&
            !(info->fType & (MFT_OWNERDRAW | MFT_BITMAP | MFT_SEPARATOR)))
            r.text = FromWide(info->dwTypeData);
    }
    if (info->fMask & MIIM_STRING) r.text = FromWide(info->dwTypeData);
    // Replaces the full state word. To change one flag alone, the caller must include the current
    // bits or use EnableMenuItem or CheckMenuItem.
    if (info->fMask & MIIM_STATE) r.state = info->fState;
    if (info->fMask & MIIM_ID) r.id = info->wID;
    if (info->fMask & MIIM_SUBMENU) r.submenu = info->hSubMenu;
    if (info->fMask & MIIM_DATA) r.data = info->dwItemData;
    if (info->fMask & MIIM_BITMAP) r.bitmap = info->hbmpItem;
    return TRUE;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR buffer, int capacity, UINT flags) {
    std::lock_guard<std::mutex> lock(S().mutex);
    MenuRecord* owner;
    size_t index;
    // Cleared before the lookup, so a caller that ignores the return value still gets an empty
    // string when the item is missing.
    if (buffer && capacity > 0) buffer[0] = 0;
    if (!LocateItemLocked(menu, item, flags, &owner, &index)) return 0;
    // A null buffer asks for the text size instead of a copy.
    if (!buffer) return (int)owner->items[index].text.size();
    return CopyOut(owner->items[index].text, buffer, capacity);
}

// Returns the earlier gray and disabled bits, or -1 if there is no such item. Enabling an item
// whose state was 3 returns 3 and leaves both bits clear.
DWORD EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    std::lock_guard<std::mutex> lock(S().mutex);
    MenuRecord* owner;
    size_t index;
    if (!LocateItemLocked(menu, item, flags & MF_BYPOSITION, &owner, &index)) return (DWORD)-1;
    MenuItemRecord& r = owner->items[index];
    DWORD previous = r.state & MFS_GRAYED;
    // Both bits are cleared first, so flags without MF_GRAYED or MF_DISABLED enable the item.
    // Either bit alone is enough for AnswerScriptedPopup to refuse the command.
    r.state &= ~MFS_GRAYED;
    if (flags & MF_GRAYED) r.state |= MF_GRAYED;
    if (flags & MF_DISABLED) r.state |= MF_DISABLED;
    return previous;
}

// Returns the earlier check bit, or -1 if the item is missing, so 0 means it existed and was
// unchecked.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
    std::lock_guard<std::mutex> lock(S().mutex);
    MenuRecord* owner;
    size_t index;
    if (!LocateItemLocked(menu, item, flags & MF_BYPOSITION, &owner, &index)) return (DWORD)-1;
    MenuItemRecord& r = owner->items[index];
    DWORD previous = r.state & MFS_CHECKED;
    if (flags & MF_CHECKED)
        r.state |= MFS_CHECKED;
    else
        r.state &= ~MFS_CHECKED;
    return previous;
}

// Checks one item of a group and unchecks the others. With positions 2 to 5 and check 4, items 2,
// 3 and 5 are cleared and the result is TRUE. With check 9, all four are cleared and the result is
// FALSE.
BOOL CheckMenuRadioItem(HMENU menu, UINT first, UINT last, UINT check, UINT flags) {
    std::lock_guard<std::mutex> lock(S().mutex);
    MenuRecord* owner;
    size_t a, b;
    if (!LocateItemLocked(menu, first, flags, &owner, &a)) return FALSE;
    MenuRecord* owner2;
    // Both ends must lie in the same menu, since the loop uses their indexes on one item list.
    if (!LocateItemLocked(menu, last, flags, &owner2, &b) || owner2 != owner) return FALSE;
    bool done = false;
    // Taking the smaller and larger index lets the ends be given in either order.
    for (size_t i = std::min(a, b); i <= std::max(a, b); ++i) {
        MenuItemRecord& r = owner->items[i];
        bool mine = (flags & MF_BYPOSITION) ? i == check : r.id == check;
        if (mine) {
            r.state |= MFS_CHECKED;
            r.type |= MFT_RADIOCHECK;
            done = true;
        } else {
            r.state &= ~MFS_CHECKED;
        }
    }
    return done;
}

int GetMenuItemCount(HMENU menu) {
    std::lock_guard<std::mutex> lock(S().mutex);
    MenuRecord* m = FindMenuLocked(menu);
    if (!m) {
        SetError(kErrorInvalidMenuHandle);
        return -1;
    }
    return (int)m->items.size();
}

UINT GetMenuItemID(HMENU menu, int position) {
    std::lock_guard<std::mutex> lock(S().mutex);
    MenuRecord* m = FindMenuLocked(menu);
    // The sign is tested before the cast to size_t, which would turn a negative position into a
    // huge one.
    if (!m || position < 0 || (size_t)position >= m->items.size()) return (UINT)-1;
    const MenuItemRecord& r = m->items[(size_t)position];
    // Pop-up items have no command id to return, so they give -1, just like a bad position.
    return r.submenu ? (UINT)-1 : r.id;
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    std::lock_guard<std::mutex> lock(S().mutex);
    MenuRecord* owner;
    size_t index;
    if (!LocateItemLocked(menu, item, flags, &owner, &index)) return (UINT)-1;
    const MenuItemRecord& r = owner->items[index];
    UINT state = StateFlags(r);
    if (r.submenu) {
        MenuRecord* sub = FindMenuLocked(r.submenu);
        UINT count = sub ? (UINT)sub->items.size() : 0;
        // For a pop-up the low byte holds flags and the high byte the item count: five items with
        // no other flags give 0x0510. Flags above 0xFF do not fit and are dropped.
        return MAKEWORD(state | MF_POPUP, count);
    }
    return state;
}

// Null covers an unknown menu, a position out of range and an item without a pop-up.
HMENU GetSubMenu(HMENU menu, int position) {
    std::lock_guard<std::mutex> lock(S().mutex);
    MenuRecord* m = FindMenuLocked(menu);
    if (!m || position < 0 || (size_t)position >= m->items.size()) return nullptr;
    return m->items[(size_t)position].submenu;
}

BOOL SetMenuDefaultItem(HMENU menu, UINT item, UINT byPosition) {
    std::lock_guard<std::mutex> lock(S().mutex);
    MenuRecord* m = FindMenuLocked(menu);
    if (!m) return FALSE;
    // Clearing first keeps at most one default in the menu. It also means that -1 removes the
    // default, and that an item not found leaves the menu without one.
    for (auto& r : m->items) r.state &= ~MFS_DEFAULT;
    if (item == (UINT)-1) return TRUE;
    for (size_t i = 0; i < m->items.size(); ++i) {
        if (byPosition ? i == item : (m->items[i].id == item && !m->items[i].submenu)) {
            m->items[i].state |= MFS_DEFAULT;
            return TRUE;
        }
    }
    return FALSE;
}

// Returns the first default item as a position or an id, or -1 if none is marked. Pop-ups are not
// searched.
UINT GetMenuDefaultItem(HMENU menu, UINT byPosition, UINT) {
    std::lock_guard<std::mutex> lock(S().mutex);
    MenuRecord* m = FindMenuLocked(menu);
    if (!m) return (UINT)-1;
    for (size_t i = 0; i < m->items.size(); ++i)
        if (m->items[i].state & MFS_DEFAULT) return byPosition ? (UINT)i : m->items[i].id;
    return (UINT)-1;
}

BOOL SetMenu(HWND hwnd, HMENU menu) {
    {
        std::lock_guard<std::mutex> lock(S().mutex);
        WindowRecord* w = FindLocked(hwnd);
        // Child windows cannot have a menu bar, so they are refused with the same error as an
        // unknown window.
        if (!w || (w->style & WS_CHILD)) {
            SetError(kErrorInvalidWindowHandle);
            return FALSE;
        }
        // A null menu is allowed and removes the menu bar.
        if (menu && !FindMenuLocked(menu)) {
            SetError(kErrorInvalidMenuHandle);
            return FALSE;
        }
        w->menu = menu;
    }
    // Runs after the lock is released. SWP_FRAMECHANGED makes the window recompute its frame for
    // the new menu bar, while the other flags keep size, position, order and activation as they
    // are.
    SetWindowPos(hwnd, nullptr, 0, 0, 0, 0,
                 SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
    return TRUE;
}

HMENU GetMenu(HWND hwnd) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(hwnd);
    return (w && !(w->style & WS_CHILD)) ? w->menu : nullptr;
}

HMENU GetSystemMenu(HWND, BOOL) {
    return nullptr;
}

BOOL DrawMenuBar(HWND hwnd) {
    if (!IsWindow(hwnd)) return FALSE;
    RedrawFrame(hwnd);
    CurrentPresenter().WindowChanged(hwnd);
    return TRUE;
}

// The choice comes back either as the return value, with TPM_RETURNCMD, or as a WM_COMMAND
// message. In the first case 0 means nothing was chosen; in the second, TRUE says only that the
// menu ran.
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS) {
    if (!IsMenu(menu) || !IsWindow(owner)) {
        SetError(!IsMenu(menu) ? kErrorInvalidMenuHandle : kErrorInvalidWindowHandle);
        return FALSE;
    }
    UINT command = RunPopupMenu(menu, flags, POINT{x, y}, owner, true);
    if (flags & TPM_RETURNCMD) return (BOOL)command;
    // The command is posted, not sent, so the owner handles it from its message queue after the
    // menu-closing notifications. TPM_NONOTIFY suppresses this message.
    if (command && !(flags & TPM_NONOTIFY))
        PostMessageW(owner, WM_COMMAND, MAKEWPARAM(command, 0), 0);
    return TRUE;
}

BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}

BOOL EndMenu() {
    return TRUE;
}

// The top level is built as a menu bar and nested entries as pop-ups. An unknown name gives null
// with an error set.
HMENU LoadMenuW(HINSTANCE, LPCWSTR name) {
    auto items = FindMenuResource(name);
    if (!items) {
        SetError(kErrorResourceNameNotFound);
        return nullptr;
    }
    return BuildMenu(*items, false);
}
