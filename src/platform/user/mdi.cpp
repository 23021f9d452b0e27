// The multiple-document interface: the "MDICLIENT" class, MDI children,
// DefFrameProc, DefMDIChildProc and TranslateMDISysAccel.
#include <algorithm>

#include "platform/user/internal/classes.h"
#include "platform/user/internal/errors.h"
#include "platform/user/internal/menus.h"
#include "platform/user/internal/system_bridge.h"
#include "platform/user/internal/windows.h"

namespace platform::user {

namespace {

// The client's private state, hung on WindowRecord::control at WM_NCCREATE and reached through
// WithData. Activate lets `active` become only null or a member of `children`, and
// MdiChildDestroying replaces it before it takes the child off the list.
struct MdiClientData : ControlData {
    HMENU windowMenu = nullptr;
    UINT firstChild = 0;
    // The index is part of the id: with firstChild 100 the third child is 102. Removing a child
    // therefore renumbers those after it.
    std::vector<HWND> children;  // creation order; ids firstChild + index
    HWND active = nullptr;
    // Written together with barWithSystemMenu, which remembers the bar the menu was put in, as the
    // frame may have been given another bar since.
    HMENU systemMenu = nullptr;  // the maximised child's menu placed at position 0 of the bar
    HMENU barWithSystemMenu = nullptr;
    // What the menu holds now, which can differ from children.size() until the next
    // RefreshWindowList; removal must go by this count.
    int listed = 0;  // window-list entries in windowMenu
};

// Runs `f` on the client's data under the lock; false when `client` is no MDI client.
template <typename F>
bool WithData(HWND client, F f) {
    // The mutex is not recursive, so `f` must not call a user function that takes it. Callers copy
    // what they need out of the data, let the lock go, and only then send messages or change
    // menus.
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(client);
    if (!w || !w->control) return false;
    // Other built-in controls also keep data in `control`; the cast turns them away.
    auto* data = dynamic_cast<MdiClientData*>(w->control.get());
    if (!data) return false;
    f(*data, *w);
    return true;
}

HWND FrameOf(HWND client) {
    return GetParent(client);
}

// Takes the `listed` window-list entries and their separator off the end of `menu`.
void RemoveWindowList(HMENU menu, UINT first, int listed) {
    // With nothing listed the function must stop here, or a separator of the program's own at the
    // end of the menu would be deleted below.
    if (!menu || !IsMenu(menu) || !listed) return;
    // Deleting by command id finds the entries wherever they stand, for instance after the program
    // added items behind them.
    for (int i = 0; i < listed; ++i) DeleteMenu(menu, first + (UINT)i, MF_BYCOMMAND);
    int count = GetMenuItemCount(menu);
    if (count > 0 && (GetMenuState(menu, (UINT)count - 1, MF_BYPOSITION) & MF_SEPARATOR))
        DeleteMenu(menu, (UINT)count - 1, MF_BYPOSITION);
}

// Rebuilds the whole list from a snapshot: the old entries go by the recorded count, then a
// separator and one entry per child are appended. Without children no separator is left behind.
// The menu calls and the reading of titles run after the lock is released.
void RefreshWindowList(HWND client) {
    HMENU menu = nullptr;
    UINT first = 0;
    int listed = 0;
    std::vector<HWND> children;
    HWND active = nullptr;
    if (!WithData(client, [&](MdiClientData& d, WindowRecord&) {
            menu = d.windowMenu;
            first = d.firstChild;
            listed = d.listed;
            children = d.children;
            active = d.active;
        }))
        return;
    if (!menu || !IsMenu(menu)) return;
    RemoveWindowList(menu, first, listed);
    if (!children.empty()) AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
    for (size_t i = 0; i < children.size(); ++i) {
        WCHAR title[128];
        GetWindowTextW(children[i], title, 128);
        // The access digits run from 1 to 9 and start over, so the tenth child shows 1 again. The
        // command ids stay distinct, and it is by these that DefFrameProcW finds the child.
        std::u16string text = u"&" + std::u16string(1, (char16_t)(u'1' + (i % 9))) + u" " + title;
        AppendMenuW(menu, MF_STRING | (children[i] == active ? MF_CHECKED : 0), first + (UINT)i,
                    text.c_str());
    }
    WithData(client, [&](MdiClientData& d, WindowRecord&) { d.listed = (int)children.size(); });
}

// Keeps the maximised child's system menu at position 0 of the frame's bar.
void UpdateMaximisedMenu(HWND client) {
    HWND frame = FrameOf(client);
    HMENU bar = GetMenu(frame);
    HWND active = nullptr;
    HMENU systemMenu = nullptr, placedIn = nullptr;
    WithData(client, [&](MdiClientData& d, WindowRecord&) {
        active = d.active;
        systemMenu = d.systemMenu;
        placedIn = d.barWithSystemMenu;
    });
    bool want = active && IsZoomed(active) && bar;
    if (systemMenu && (!want || placedIn != bar)) {
        // The old bar may be gone or its first item may be another one by now; the test keeps the
        // program's own item from being removed.
        if (IsMenu(placedIn) && GetSubMenu(placedIn, 0) == systemMenu)
            RemoveMenu(placedIn, 0, MF_BYPOSITION);
        DestroyMenu(systemMenu);
        systemMenu = nullptr;
        placedIn = nullptr;
    }
    if (want && !systemMenu) {
        systemMenu = CreatePopupMenu();
        // These SC_ values come back to the frame as WM_COMMAND ids from 0xF000 up, and
        // DefFrameProcW passes them to the maximised child as WM_SYSCOMMAND.
        AppendMenuW(systemMenu, MF_STRING, SC_RESTORE, u"&Restore");
        AppendMenuW(systemMenu, MF_STRING, SC_MINIMIZE, u"Mi&nimize");
        AppendMenuW(systemMenu, MF_SEPARATOR, 0, nullptr);
        AppendMenuW(systemMenu, MF_STRING, SC_CLOSE, u"&Close\tCtrl+F4");
        AppendMenuW(systemMenu, MF_STRING, SC_NEXTWINDOW, u"Nex&t\tCtrl+F6");
        // Inserting at 0 moves the program's own items one place to the right, which matters to
        // code that addresses the bar by position.
        InsertMenuW(bar, 0, MF_BYPOSITION | MF_POPUP | MF_BITMAP, (UINT_PTR)systemMenu, nullptr);
        placedIn = bar;
    }
    WithData(client, [&](MdiClientData& d, WindowRecord&) {
        d.systemMenu = systemMenu;
        d.barWithSystemMenu = placedIn;
    });
    DrawMenuBar(frame);
}

// Makes `child` the active one, or none when it is null. The record changes first, then the old
// child is told, then the new one, and the menus follow last. Because the new value is already
// stored when messages go out, a nested call for the same child returns early and does not
// recurse.
void Activate(HWND client, HWND child) {
    HWND old = nullptr;
    bool keepMaximised = false;
    WithData(client, [&](MdiClientData& d, WindowRecord&) {
        old = d.active;
        // A window that is not on the list is treated as the current child, so the call ends
        // without effect.
        if (child && std::find(d.children.begin(), d.children.end(), child) == d.children.end())
            child = old;
        if (old != child) d.active = child;
    });
    if (old == child) return;
    // Read before any message goes out or any window is shown, since those steps may change the
    // old child's state.
    keepMaximised = old && IsWindow(old) && IsZoomed(old);
    if (child) SetWindowPos(child, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    if (old && IsWindow(old)) {
        SendMessageW(old, WM_NCACTIVATE, FALSE, 0);
        SendMessageW(old, WM_MDIACTIVATE, (WPARAM)old, (LPARAM)child);
    }
    if (child) {
        if (keepMaximised && !IsZoomed(child)) {
            ShowWindow(child, SW_SHOWMAXIMIZED);
            if (IsWindow(old)) ShowWindow(old, SW_SHOWNOACTIVATE);
        }
        SendMessageW(child, WM_NCACTIVATE, TRUE, 0);
        SendMessageW(child, WM_MDIACTIVATE, (WPARAM)old, (LPARAM)child);
        HWND frame = FrameOf(client);
        // Focus moves only when the frame's top-level window is the thread's active one, so
        // activating a child in an inactive frame leaves the focus alone.
        if (GetActiveWindow() == GetAncestor(frame, GA_ROOT)) SetFocus(child);
    }
    UpdateMaximisedMenu(client);
    RefreshWindowList(client);
}

// Steps through creation order, not z-order, and wraps at both ends. It gives null without
// children; a lone child gets itself back, which Activate then ignores. An unknown `from` counts
// as index 0.
HWND NextChild(HWND client, HWND from, bool previous) {
    std::vector<HWND> order;
    WithData(client, [&](MdiClientData& d, WindowRecord&) { order = d.children; });
    if (order.empty()) return nullptr;
    auto it = std::find(order.begin(), order.end(), from);
    size_t n = order.size(), i = it == order.end() ? 0 : (size_t)(it - order.begin());
    // Adding n first keeps the unsigned sum from going below zero: with 3 children, the one before
    // index 0 is (0 + 3 - 1) % 3 = 2.
    return order[previous ? (i + n - 1) % n : (i + 1) % n];
}

// Works on a copy of the list because showing and moving windows must happen without the lock.
// Maximised children are restored first so they can take a place; hidden and minimised ones get
// none and do not count in the division.
void Arrange(HWND client, bool cascade, bool vertical) {
    std::vector<HWND> order;
    WithData(client, [&](MdiClientData& d, WindowRecord&) { order = d.children; });
    RECT area;
    GetClientRect(client, &area);
    std::vector<HWND> shown;
    for (HWND child : order) {
        if (IsZoomed(child)) ShowWindow(child, SW_RESTORE);
        if (IsWindowVisible(child) && !IsIconic(child)) shown.push_back(child);
    }
    int n = (int)shown.size();
    for (int i = 0; i < n; ++i) {
        if (cascade) {
            // Each child is shifted 26 pixels right and down from the one before, so the third
            // sits at (52, 52). In an 800 by 600 client each measures 600 by 450.
            int step = 26 * i;
            MoveWindow(shown[(size_t)i], step, step, area.right * 3 / 4, area.bottom * 3 / 4, TRUE);
        } else if (vertical) {
            // The loop body runs only with n above zero, so the division holds. Its remainder
            // stays uncovered: 800 pixels for 3 children give 266 each and leave 2 at the right
            // edge.
            int w = area.right / n;
            MoveWindow(shown[(size_t)i], i * w, 0, w, area.bottom, TRUE);
        } else {
            int h = area.bottom / n;
            MoveWindow(shown[(size_t)i], 0, i * h, area.right, h, TRUE);
        }
    }
}

// Handles the WM_MDI messages on state read through WithData. Cases that act on windows or menus
// do so after the lock is released, as these calls can lead back into this procedure.
LRESULT CALLBACK MdiClientProc(HWND client, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_NCCREATE: {
            auto* cs = (CREATESTRUCTW*)lParam;
            auto data = std::make_unique<MdiClientData>();
            // Without a CLIENTCREATESTRUCT the client still works: it has no window menu to fill,
            // and child ids start at 0.
            if (cs && cs->lpCreateParams) {
                auto* ccs = (CLIENTCREATESTRUCT*)cs->lpCreateParams;
                data->windowMenu = (HMENU)ccs->hWindowMenu;
                data->firstChild = ccs->idFirstChild;
            }
            std::lock_guard<std::mutex> lock(S().mutex);
            if (WindowRecord* w = FindLocked(client)) w->control = std::move(data);
            return TRUE;
        }
        case WM_MDICREATE: {
            auto* mcs = (MDICREATESTRUCTW*)lParam;
            if (!mcs) return 0;
            return (LRESULT)CreateMDIWindowW(mcs->szClass, mcs->szTitle, mcs->style, mcs->x, mcs->y,
                                             mcs->cx, mcs->cy, client, (HINSTANCE)mcs->hOwner,
                                             mcs->lParam);
        }
        case WM_MDIDESTROY:
            if (IsWindow((HWND)wParam)) DestroyWindow((HWND)wParam);
            return 0;
        case WM_MDIACTIVATE:
            Activate(client, (HWND)wParam);
            return 0;
        case WM_MDIGETACTIVE: {
            HWND active = nullptr;
            WithData(client, [&](MdiClientData& d, WindowRecord&) { active = d.active; });
            // The maximised flag is optional; the caller passes the address of a BOOL or 0.
            if (lParam) *(BOOL*)lParam = active && IsZoomed(active);
            return (LRESULT)active;
        }
        case WM_MDIMAXIMIZE:
            ShowWindow((HWND)wParam, SW_MAXIMIZE);
            Activate(client, (HWND)wParam);
            // Needed even after Activate, which returns before its own menu update when the child
            // was already active.
            UpdateMaximisedMenu(client);
            return 0;
        case WM_MDIRESTORE:
            ShowWindow((HWND)wParam, SW_RESTORE);
            UpdateMaximisedMenu(client);
            return 0;
        case WM_MDINEXT: {
            HWND from = (HWND)wParam;
            // A null wParam means to start from the active child.
            if (!from) WithData(client, [&](MdiClientData& d, WindowRecord&) { from = d.active; });
            HWND next = NextChild(client, from, lParam != 0);
            if (next) Activate(client, next);
            return 0;
        }
        case WM_MDISETMENU: {
            HWND frame = FrameOf(client);
            HMENU old = GetMenu(frame);
            HMENU frameMenu = (HMENU)wParam;
            if (frameMenu && frameMenu != old) {
                // The maximised child's menu moves to the new bar.  The menu
                // calls take the same lock as WithData, so they run after it.
                HMENU systemMenu = nullptr, bar = nullptr;
                // Taking both fields out in one step makes the client forget the old menu, so the
                // UpdateMaximisedMenu call below builds a fresh one in the new bar.
                WithData(client, [&](MdiClientData& d, WindowRecord&) {
                    systemMenu = d.systemMenu;
                    bar = d.barWithSystemMenu;
                    d.barWithSystemMenu = nullptr;
                    d.systemMenu = nullptr;
                });
                if (systemMenu && IsMenu(bar) && GetSubMenu(bar, 0) == systemMenu)
                    RemoveMenu(bar, 0, MF_BYPOSITION);
                if (systemMenu) DestroyMenuInternal(systemMenu);
                SetMenu(frame, frameMenu);
            }
            if (lParam) {
                // The list moves: a menu shown again later must not keep a
                // stale copy, nor get a second one.
                HMENU oldWindowMenu = nullptr;
                UINT first = 0;
                int listed = 0;
                WithData(client, [&](MdiClientData& d, WindowRecord&) {
                    oldWindowMenu = d.windowMenu;
                    first = d.firstChild;
                    listed = d.listed;
                });
                // For the same menu nothing is taken off here, as RefreshWindowList replaces the
                // entries itself. A new menu starts with a count of 0 because none of the list is
                // in it yet.
                if (oldWindowMenu != (HMENU)lParam) {
                    RemoveWindowList(oldWindowMenu, first, listed);
                    WithData(client, [&](MdiClientData& d, WindowRecord&) {
                        d.windowMenu = (HMENU)lParam;
                        d.listed = 0;
                    });
                }
            }
            UpdateMaximisedMenu(client);
            RefreshWindowList(client);
            return (LRESULT)old;
        }
        case WM_PARENTNOTIFY:
            // A click inside a child reaches the client as this notification. The point is turned
            // into screen coordinates to match GetWindowRect, and the search stops at the topmost
            // visible child under it, so a covered one is not activated.
            if (LOWORD(wParam) == WM_LBUTTONDOWN) {
                POINT at{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
                ClientToScreen(client, &at);
                for (HWND child : ChildrenOf(client)) {  // the top one first
                    RECT r{};
                    if (!IsWindowVisible(child) || !GetWindowRect(child, &r) || at.x < r.left ||
                        at.x >= r.right || at.y < r.top || at.y >= r.bottom)
                        continue;
                    Activate(client, child);
                    break;
                }
            }
            return 0;
        case WM_MDIREFRESHMENU:
            RefreshWindowList(client);
            return (LRESULT)GetMenu(FrameOf(client));
        case WM_MDICASCADE:
            Arrange(client, true, false);
            return TRUE;
        case WM_MDITILE:
            // Without the horizontal flag the children stand side by side as columns; with it they
            // are stacked as rows.
            Arrange(client, false, (wParam & MDITILE_HORIZONTAL) == 0);
            return TRUE;
        case WM_SIZE: {
            HWND active = nullptr;
            WithData(client, [&](MdiClientData& d, WindowRecord&) { active = d.active; });
            if (active && IsZoomed(active)) {
                // Moved, not just placed: the child lays out its views again.
                RECT r{};
                {
                    // The lock covers only the reading of the rectangle; SetWindowPos sends
                    // messages and must run after the inner block ends.
                    std::lock_guard<std::mutex> lock(S().mutex);
                    WindowRecord* w = FindLocked(active);
                    if (w) r = MaximisedRectLocked(*w);
                }
                SetWindowPos(active, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top,
                             SWP_NOZORDER | SWP_NOACTIVATE);
            }
            break;
        }
        case WM_SETFOCUS: {
            HWND active = nullptr;
            WithData(client, [&](MdiClientData& d, WindowRecord&) { active = d.active; });
            // The client hands the focus on to its active child and keeps it when there is none.
            if (active) SetFocus(active);
            return 0;
        }
    }
    return DefWindowProcW(client, message, wParam, lParam);
}

}  // namespace

void RegisterMdiClientClass() {
    RegisterSystemClass(u"MDICLIENT", MdiClientProc, 0, 0, IDC_ARROW, COLOR_APPWORKSPACE);
}

// The child joins the list and gets its id before it is activated, because Activate ignores
// windows that are not listed. A hidden child causes no refresh here; it appears in the window
// menu at the next one, for instance when its title is set.
void MdiChildCreated(HWND client, HWND child, bool visible) {
    WithData(client, [&](MdiClientData& d, WindowRecord&) { d.children.push_back(child); });
    // Ids follow the creation order.
    std::vector<HWND> order;
    UINT first = 0;
    WithData(client, [&](MdiClientData& d, WindowRecord&) {
        order = d.children;
        first = d.firstChild;
    });
    for (size_t i = 0; i < order.size(); ++i)
        SetWindowLongPtrW(order[i], GWLP_ID, first + (LONG_PTR)i);
    // A program that creates its child hidden names it first, and its
    // WM_MDIACTIVATE must see that name; showing the child activates it.
    if (visible) Activate(client, child);
}

// Runs while the child is still a window, since it may be sent its deactivation messages. The
// successor is activated before the child leaves the list, and the ids and menus are brought up to
// date last.
void MdiChildDestroying(HWND client, HWND child) {
    HWND active = nullptr;
    WithData(client, [&](MdiClientData& d, WindowRecord&) { active = d.active; });
    if (active == child) {
        HWND next = nullptr;
        std::vector<HWND> z = ChildrenOf(client);
        // The successor is the topmost visible MDI child, so z-order decides here, unlike in
        // NextChild. The style test passes over other windows placed in the client.
        for (HWND h : z)
            if (h != child && IsWindowVisible(h) &&
                (GetWindowLongW(h, GWL_EXSTYLE) & WS_EX_MDICHILD)) {
                next = h;
                break;
            }
        if (!next) {
            // With no successor Activate is not used: the child is told directly that it loses
            // activation, with 0 for the window that follows.
            SendMessageW(child, WM_NCACTIVATE, FALSE, 0);
            SendMessageW(child, WM_MDIACTIVATE, (WPARAM)child, 0);
            WithData(client, [&](MdiClientData& d, WindowRecord&) { d.active = nullptr; });
        } else {
            // Read before Activate, which may change the leaving child's size.
            bool maximised = IsZoomed(child);
            Activate(client, next);
            if (maximised && !IsZoomed(next)) ShowWindow(next, SW_SHOWMAXIMIZED);
        }
    }
    std::vector<HWND> order;
    UINT first = 0;
    WithData(client, [&](MdiClientData& d, WindowRecord&) {
        d.children.erase(std::remove(d.children.begin(), d.children.end(), child),
                         d.children.end());
        order = d.children;
        first = d.firstChild;
    });
    // Ids close up after the removal: with firstChild 100 and the child 101 gone, 102 becomes 101.
    // DefFrameProcW turns an id into an index, so a gap would select the wrong child.
    for (size_t i = 0; i < order.size(); ++i)
        SetWindowLongPtrW(order[i], GWLP_ID, first + (LONG_PTR)i);
    UpdateMaximisedMenu(client);
    RefreshWindowList(client);
}

}  // namespace platform::user

using namespace platform::user;

HWND CreateMDIWindowW(LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                      int height, HWND parent, HINSTANCE instance, LPARAM param) {
    DWORD clientStyle = (DWORD)GetWindowLongW(parent, GWL_STYLE);
    DWORD childStyle = style | WS_CHILD | WS_CLIPSIBLINGS;
    // Unless the client has MDIS_ALLCHILDSTYLES, the child gets a caption, a sizing frame and its
    // buttons whatever the caller asked for.
    if (!(clientStyle & MDIS_ALLCHILDSTYLES))
        childStyle |= WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
    RECT area;
    GetClientRect(parent, &area);
    // The default in x also overrides y, and the default in width also overrides height. In an 800
    // by 600 client the default is 600 by 450 at the origin.
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) {
        width = area.right * 3 / 4;
        height = area.bottom * 3 / 4;
    }
    // Passed as the creation parameter, so the child's procedure finds this structure in
    // lpCreateParams and `param` inside it. It lives on this stack frame and must not be kept
    // after creation.
    MDICREATESTRUCTW mcs{className, windowName, (HANDLE)instance, x, y, width, height,
                         style,     param};
    // WS_VISIBLE decides only for clients with MDIS_ALLCHILDSTYLES; elsewhere the child is shown
    // even when the caller left it out.
    bool visible = (style & WS_VISIBLE) || !(clientStyle & MDIS_ALLCHILDSTYLES);
    return CreateWindowExW(WS_EX_MDICHILD, className, windowName,
                           visible ? (childStyle | WS_VISIBLE) : childStyle, x, y, width, height,
                           parent, nullptr, instance, &mcs);
}

// Handles what a frame shares with its client and leaves the rest to DefWindowProcW. With a null
// or destroyed client everything goes there.
LRESULT DefFrameProcW(HWND frame, HWND client, UINT message, WPARAM wParam, LPARAM lParam) {
    if (client && IsWindow(client)) {
        switch (message) {
            case WM_COMMAND: {
                UINT id = LOWORD(wParam);
                HWND target = nullptr, active = nullptr;
                WithData(client, [&](MdiClientData& d, WindowRecord&) {
                    active = d.active;
                    // The id gives the index directly: with firstChild 100 and three children, 101
                    // selects children[1] and 103 is no child. The window list is tried before the
                    // system commands.
                    if (id >= d.firstChild && id < d.firstChild + d.children.size())
                        target = d.children[id - d.firstChild];
                });
                if (target) {
                    SendMessageW(client, WM_MDIACTIVATE, (WPARAM)target, 0);
                    if (IsIconic(target)) ShowWindow(target, SW_RESTORE);
                    return 0;
                }
                // Ids from 0xF000 up are the SC_ commands of the menu placed in the bar; they are
                // passed on only while the active child is maximised.
                if (id >= 0xF000 && active && IsZoomed(active))
                    return SendMessageW(active, WM_SYSCOMMAND, wParam, lParam);
                return 0;
            }
            case WM_SIZE:
                // The client fills the whole client area. A frame with a toolbar or status bar has
                // to place the client itself and not pass WM_SIZE on to here.
                MoveWindow(client, 0, 0, LOWORD(lParam), HIWORD(lParam), TRUE);
                return 0;
            case WM_SETFOCUS:
                SetFocus(client);
                return 0;
            case WM_NCACTIVATE: {
                HWND active = (HWND)SendMessageW(client, WM_MDIGETACTIVE, 0, 0);
                // The active child's caption follows the frame's; the frame's own caption is then
                // left to DefWindowProcW.
                if (active) SendMessageW(active, WM_NCACTIVATE, wParam, lParam);
                break;
            }
        }
    }
    return DefWindowProcW(frame, message, wParam, lParam);
}

// Turns a child's own events into requests to the client, its parent, so that the active child,
// the bar and the window list stay in step. A child procedure that swallows one of these messages
// loses that link.
LRESULT DefMDIChildProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND client = GetParent(hwnd);
    switch (message) {
        case WM_CLOSE:
            SendMessageW(client, WM_MDIDESTROY, (WPARAM)hwnd, 0);
            return 0;
        case WM_CHILDACTIVATE:
            Activate(client, hwnd);
            return 0;
        case WM_SETFOCUS: {
            HWND active = (HWND)SendMessageW(client, WM_MDIGETACTIVE, 0, 0);
            // Activate stores the new child before it sets the focus, so the WM_SETFOCUS this
            // causes finds the child active and goes no further.
            if (active != hwnd) Activate(client, hwnd);
            break;
        }
        case WM_SIZE:
            // A new size may come from maximising or restoring, so the menu in the frame's bar is
            // checked again.
            UpdateMaximisedMenu(client);
            break;
        case WM_SETTEXT: {
            // The window list names the child by its title.
            const LRESULT result = DefWindowProcW(hwnd, message, wParam, lParam);
            RefreshWindowList(client);
            return result;
        }
        case WM_SYSCOMMAND:
            // The system uses the low four bits of the command itself; a double click on the
            // caption sends 0xF032, which the mask turns into SC_MAXIMIZE, 0xF030.
            switch (wParam & 0xFFF0) {
                case SC_MAXIMIZE:
                    SendMessageW(client, WM_MDIMAXIMIZE, (WPARAM)hwnd, 0);
                    return 0;
                case SC_RESTORE:
                    SendMessageW(client, WM_MDIRESTORE, (WPARAM)hwnd, 0);
                    return 0;
                case SC_NEXTWINDOW:
                    SendMessageW(client, WM_MDINEXT, (WPARAM)hwnd, 0);
                    return 0;
                case SC_PREVWINDOW:
                    SendMessageW(client, WM_MDINEXT, (WPARAM)hwnd, 1);
                    return 0;
            }
            break;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// To be called from the message loop before translating and dispatching; TRUE means the key was
// used up and the message should go no further. Without an active child the key is left to the
// program.
BOOL TranslateMDISysAccel(HWND client, LPMSG msg) {
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    // A negative key state means the key is down, so Ctrl must be held and Alt must not.
    if (GetKeyState(VK_CONTROL) >= 0 || GetKeyState(VK_MENU) < 0) return FALSE;
    HWND active = (HWND)SendMessageW(client, WM_MDIGETACTIVE, 0, 0);
    if (!active) return FALSE;
    switch (msg->wParam) {
        case VK_F4:
            SendMessageW(active, WM_SYSCOMMAND, SC_CLOSE, 0);
            return TRUE;
        case VK_F6:
        case VK_TAB:
            // Shift reverses the direction. The command goes to the child, whose DefMDIChildProcW
            // turns it into WM_MDINEXT for the client, so the child's own procedure sees it first.
            SendMessageW(active, WM_SYSCOMMAND,
                         GetKeyState(VK_SHIFT) < 0 ? SC_PREVWINDOW : SC_NEXTWINDOW, 0);
            return TRUE;
    }
    return FALSE;
}
