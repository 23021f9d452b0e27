// Menu records shared by menus, accelerators, MDI and the presenters.
#pragma once

#include <string>
#include <vector>

#include "platform/user/internal/state.h"

namespace platform::user {

struct MenuItemRecord {
    UINT type = MFT_STRING;  // MFT_* bits
    UINT state = 0;          // MFS_* bits
    UINT id = 0;
    HMENU submenu = nullptr;
    ULONG_PTR data = 0;
    HBITMAP bitmap = nullptr;
    std::u16string text;
};

struct MenuRecord {
    bool popup = false;
    std::vector<MenuItemRecord> items;
};

// Lock held for these.
MenuRecord* FindMenuLocked(HMENU menu);
// Finds an item by position or by command (searching nested pop-ups).
bool LocateItemLocked(HMENU menu, UINT item, UINT flags, MenuRecord** owner, size_t* index);
// The chain of pop-ups from `menu` down to the one holding `command`.
bool FindCommandPathLocked(HMENU menu, UINT command, std::vector<HMENU>& path);
void ResetMenusLocked();

// A copy of a menu's items (lock not held).
std::vector<MenuItemRecord> MenuItems(HMENU menu);

// Shows a pop-up through the presenter: WM_INITMENUPOPUP, owner-drawn items
// measured and drawn, WM_MENUSELECT; returns the chosen enabled command or 0.
UINT RunPopupMenu(HMENU menu, UINT flags, POINT at, HWND owner, bool notifyOpen);

// The tracking loop (menu_tracking.cpp).  TrackPopupLoop shows `menu` at a
// screen point and returns the chosen enabled command or 0.
UINT TrackPopupLoop(HMENU menu, UINT flags, POINT at, HWND owner, bool notify);
// Runs the menu bar of `frame`; the chosen command is posted as WM_COMMAND
// (WM_SYSCOMMAND to a maximised MDI child for its own menu).
void TrackMenuBar(HWND frame, bool mouse, WPARAM key, POINT at);
// DefWindowProc's keys that open the menu bar; true when taken.
bool MenuKeyDefault(HWND hwnd, UINT message, WPARAM wParam);

}  // namespace platform::user
