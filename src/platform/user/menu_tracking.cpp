// The menu tracking loop: the menu bar entered by Alt, F10, mnemonics and
// clicks, drop-downs and TrackPopupMenu shown as pop-up windows of the class
// "#32768", driven by the calling thread's own input until a command is
// chosen or the menus are dismissed.
#include <algorithm>

#include "platform/user/draw/theme.h"
#include "platform/user/internal/classes.h"
#include "platform/user/internal/menu_draw.h"
#include "platform/user/internal/metrics.h"
#include "platform/user/internal/presenter.h"
#include "platform/user/internal/system_bridge.h"
#include "platform/user/internal/windows.h"

namespace platform::user {

namespace {

// Runs menus as a modal loop on the calling thread. An entry function builds a Tracker on its
// stack, opens a pop-up or selects a bar item, and lets the loop take messages from the queue; key
// and mouse handlers change the Tracker until it is done or the loop gives up. Open pop-ups form a
// stack with the innermost last, and their window procedure finds what to paint through the
// thread's current Tracker, so that pointer must be set before a pop-up is shown. A chosen command
// is only recorded in the loop; it is returned or posted after the menus have closed.
constexpr UINT kFirstSystemCommand = 0xF000;

// The selected index refers to both the menu's items and layout.items; -1 means no row is
// selected.
struct OpenPopup {
    HMENU menu = nullptr;
    HWND window = nullptr;
    PopupLayout layout;
    int selected = -1;
};

// Serves both kinds of tracking: bar is null for a free pop-up. Keys act on popups.back(), or on
// the bar when the list is empty. A command of 0 means that nothing was chosen.
struct Tracker {
    HWND owner = nullptr;
    HMENU bar = nullptr;  // tracking the owner's menu bar
    int barItem = -1;
    bool barOpen = false;
    UINT flags = 0;  // TPM_* of a pop-up
    bool notify = true;
    std::vector<OpenPopup> popups;
    bool done = false;
    UINT command = 0;
    HWND systemTarget = nullptr;  // receives WM_SYSCOMMAND for ids from 0xF000
};

// The tracker of the calling thread while its loop runs (owner: this file;
// only its own thread touches it).
thread_local Tracker* t_tracker = nullptr;
// Alt or F10 went down and nothing else followed yet (DefWindowProc's view).
thread_local int t_lonelyMenuKey = 0;

std::vector<MenuItemRecord> Items(HMENU menu) {
    return MenuItems(menu);
}

bool Selectable(const MenuItemRecord& item) {
    return !(item.type & MFT_SEPARATOR) && !(item.state & MFS_GRAYED);
}

// The item's type and state bits have the same values as the MF_ flags of WM_MENUSELECT, so they
// are copied over by mask. The highlight bit is added because the item is being selected.
UINT SelectFlags(const MenuItemRecord& item) {
    UINT flags = MF_HILITE | (item.state & (MFS_GRAYED | MFS_CHECKED | MFS_DEFAULT));
    flags |= item.type & (MFT_OWNERDRAW | MFT_BITMAP | MFT_SEPARATOR);
    if (item.submenu) flags |= MF_POPUP;
    return flags;
}

// Finds the character after the first single ampersand: "Save &As" gives A, and "R&&D &x" passes
// over the doubled one and gives X. Writing the bound as i + 1 < size copes with empty text and a
// trailing ampersand. The result is 0 if there is none.
char16_t Mnemonic(const std::u16string& text) {
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] != u'&') continue;
        if (text[i + 1] == u'&') {
            ++i;
            continue;
        }
        char16_t c = text[i + 1];
        return (c >= u'a' && c <= u'z') ? (char16_t)(c - u'a' + u'A') : c;
    }
    return 0;
}

void AnnounceSelection(Tracker& t, HMENU menu, int index) {
    if (!t.notify) return;
    std::vector<MenuItemRecord> items = Items(menu);
    if (index < 0 || index >= (int)items.size()) return;
    const MenuItemRecord& item = items[(size_t)index];
    // WM_MENUSELECT names an item that opens a submenu by its position and other items by their
    // command id.
    WPARAM id = item.submenu ? (WPARAM)index : (WPARAM)item.id;
    SendMessageW(t.owner, WM_MENUSELECT, MAKEWPARAM(id, SelectFlags(item)), (LPARAM)menu);
}

// Searches only the tracker now running on this thread. The pointer leads into the popups vector,
// so it must not be kept across opening or closing a menu.
OpenPopup* FindPopup(HWND window) {
    if (!t_tracker) return nullptr;
    for (OpenPopup& p : t_tracker->popups)
        if (p.window == window) return &p;
    return nullptr;
}

void Repaint(OpenPopup& p) {
    // No erase is asked for, since PaintPopup fills the whole window itself.
    InvalidateRect(p.window, nullptr, FALSE);
    UpdateWindow(p.window);
}

void RepaintBar(Tracker& t) {
    if (!t.bar) return;
    RedrawFrame(t.owner);
    PaintPendingFrames(t.owner);
}

void SelectInPopup(Tracker& t, size_t level, int index) {
    OpenPopup& p = t.popups[level];
    // Mouse moves within one row end here, so they neither repaint the pop-up nor send
    // WM_MENUSELECT again.
    if (p.selected == index) return;
    p.selected = index;
    Repaint(p);
    AnnounceSelection(t, p.menu, index);
}

// The level is the number of pop-ups to keep, so 0 closes them all, innermost first.
void ClosePopupsFrom(Tracker& t, size_t level) {
    while (t.popups.size() > level) {
        HWND window = t.popups.back().window;
        // The entry leaves the list before its window is destroyed, so messages sent during the
        // destruction can no longer find it through FindPopup.
        t.popups.pop_back();
        if (window) DestroyWindow(window);
    }
}

RECT WorkArea() {
    RECT work{0, 0, 0, 0};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
    return work;
}

// Tries each item once from `from`, wrapping at both ends, and returns -1 if none can be selected.
// With 5 items, a step of -1 from 0 gives (0 - 1 + 5) % 5 = 4; adding count keeps the remainder
// from going negative. For a menu with items, `from` must be a valid index.
int FirstSelectable(HMENU menu, int from, int step) {
    std::vector<MenuItemRecord> items = Items(menu);
    int count = (int)items.size();
    for (int n = 0, i = from; n < count; ++n, i = (i + step + count) % count)
        if (Selectable(items[(size_t)i])) return i;
    return -1;
}

// Opens `menu` as a pop-up with its corner near `at` (screen); `position` is
// its index in the parent for WM_INITMENUPOPUP.  `avoid` is the rectangle of
// the item it belongs to, so a flipped menu does not cover it.
void OpenMenu(Tracker& t, HMENU menu, int position, POINT at, const RECT* avoid, bool selectFirst) {
    // Sent before anything is measured, because the owner may add, remove or grey items in answer.
    if (t.notify)
        SendMessageW(t.owner, WM_INITMENUPOPUP, (WPARAM)menu, MAKELPARAM(position, FALSE));
    OpenPopup p;
    p.menu = menu;
    HDC dc = GetDC(nullptr);
    p.layout = LayOutPopup(dc, menu, t.owner);
    ReleaseDC(nullptr, dc);
    int w = p.layout.size.cx, h = p.layout.size.cy;
    // The alignment flags apply only to a free pop-up. With at.x at 500 and a width of 200,
    // centring gives 400 and right alignment 300.
    if (!avoid) {
        if (t.flags & TPM_CENTERALIGN) at.x -= w / 2;
        if (t.flags & TPM_RIGHTALIGN) at.x -= w;
        if (t.flags & TPM_VCENTERALIGN) at.y -= h / 2;
        if (t.flags & TPM_BOTTOMALIGN) at.y -= h;
    }
    RECT work = WorkArea();
    // A submenu that would cross the right edge moves to the left of its parent item: with the
    // edge at 1000, x at 897, a width of 150 and the item starting at 700, it lands at 550. A bar
    // drop-down or free pop-up is just pushed left until it fits.
    if (at.x + w > work.right)
        at.x = avoid && t.popups.size() > 0 ? avoid->left - w : work.right - w;
    // A drop-down of the bar flips above its item, whereas other menus slide up until their bottom
    // meets the work area.
    if (at.y + h > work.bottom) at.y = avoid && !t.popups.size() ? avoid->top - h : work.bottom - h;
    // Applied last, so a menu larger than the work area still shows its top left corner.
    at.x = std::max<LONG>(at.x, work.left);
    at.y = std::max<LONG>(at.y, work.top);
    EnsureSystemClasses();
    p.window = CreateWindowExW(WS_EX_TOPMOST | WS_EX_TOOLWINDOW, u"#32768", u"",
                               WS_POPUP | WS_CLIPSIBLINGS, at.x, at.y, w, h, t.owner, nullptr,
                               nullptr, nullptr);
    if (selectFirst) p.selected = FirstSelectable(menu, 0, 1);
    // Must come before the window is shown: UpdateWindow paints at once, and the window procedure
    // draws only pop-ups it finds in this list. Adding an entry can move the vector, so references
    // to older entries end here.
    t.popups.push_back(p);
    if (p.window) {
        // Shown without activation, so the owner stays the active window while its menu is open.
        ShowWindow(p.window, SW_SHOWNA);
        UpdateWindow(p.window);
    }
    if (selectFirst && p.selected >= 0) AnnounceSelection(t, menu, p.selected);
}

RECT BarItemScreenRect(Tracker& t, int item) {
    RECT bar = MenuBarScreenRect(t.owner);
    HDC dc = GetDC(nullptr);
    MenuBarLayout layout = LayOutMenuBar(dc, t.bar, t.owner, bar.right - bar.left);
    ReleaseDC(nullptr, dc);
    if (item < 0 || item >= (int)layout.items.size()) return RECT{};
    RECT r = layout.items[(size_t)item];
    draw::Offset(&r, bar.left, bar.top);
    // The layout stops one pixel short of the bar's bottom; extending the item makes the drop-down
    // start right at the bar's edge.
    r.bottom = bar.bottom;
    return r;
}

// Closes whatever is open, even for the same item, and then opens again if asked. The bar counts
// as open only when the item has a submenu, and the selection is announced only when it changes.
void SelectBarItem(Tracker& t, int item, bool open, bool selectFirst) {
    std::vector<MenuItemRecord> items = Items(t.bar);
    if (item < 0 || item >= (int)items.size()) return;
    bool changed = item != t.barItem;
    ClosePopupsFrom(t, 0);
    t.barItem = item;
    t.barOpen = open && items[(size_t)item].submenu;
    RepaintBar(t);
    if (changed) AnnounceSelection(t, t.bar, item);
    if (t.barOpen) {
        RECT r = BarItemScreenRect(t, item);
        OpenMenu(t, items[(size_t)item].submenu, item, POINT{r.left, r.bottom}, &r, selectFirst);
    }
}

// Separators, greyed items and items with a submenu are ignored, so the loop goes on. For others
// it just records the id; delivery waits until the menus have closed.
void Choose(Tracker& t, const MenuItemRecord& item) {
    if (!Selectable(item) || item.submenu) return;
    t.command = item.id;
    t.done = true;
}

// Opens the submenu of the selected item of the innermost pop-up.
void OpenSelectedSubmenu(Tracker& t, bool selectFirst) {
    // There must be at least one open pop-up, as back() is taken without a check.
    OpenPopup& p = t.popups.back();
    std::vector<MenuItemRecord> items = Items(p.menu);
    if (p.selected < 0 || p.selected >= (int)items.size()) return;
    const MenuItemRecord& item = items[(size_t)p.selected];
    if (!item.submenu || (item.state & MFS_GRAYED)) return;
    RECT r = p.layout.items[(size_t)p.selected];
    POINT corner{r.right, r.top};
    ClientToScreen(p.window, &corner);
    // Rebuilds the item's screen rectangle from its converted top right corner: for a corner at
    // 900, 300 and a row of 168 by 20 it runs from 732, 300 to 900, 320.
    RECT avoid{corner.x - (r.right - r.left), corner.y, corner.x, corner.y + (r.bottom - r.top)};
    // Three pixels is the border width of a pop-up, so the first row of the submenu lines up with
    // the item that opened it.
    OpenMenu(t, item.submenu, p.selected, POINT{corner.x - 3, corner.y - 3}, &avoid, selectFirst);
}

void MoveBar(Tracker& t, int step) {
    std::vector<MenuItemRecord> items = Items(t.bar);
    int count = (int)items.size();
    if (!count) return;
    int next = t.barItem;
    // Wraps round and passes over separators: with 4 items, a step right from 3 reaches 0. Greyed
    // items can be landed on. The count limits the search when the bar holds nothing but
    // separators.
    for (int n = 0; n < count; ++n) {
        next = (next + step + count) % count;
        if (!(items[(size_t)next].type & MFT_SEPARATOR)) break;
    }
    SelectBarItem(t, next, t.barOpen, true);
}

// Takes virtual key codes and applies them to the innermost pop-up, or to the bar when none is
// open.
void HandleKey(Tracker& t, WPARAM key) {
    bool inPopup = !t.popups.empty();
    switch (key) {
        case VK_ESCAPE:
            if (inPopup) {
                // Escape goes back one level at a time. When the last drop-down closes, the bar
                // keeps its selected item and tracking goes on; a free pop-up has no bar to return
                // to and ends.
                ClosePopupsFrom(t, t.popups.size() - 1);
                if (t.popups.empty()) {
                    if (!t.bar) t.done = true;
                    t.barOpen = false;
                    RepaintBar(t);
                }
            } else {
                t.done = true;
            }
            return;
        case VK_MENU:
        case VK_F10:
            t.done = true;
            return;
        case VK_UP:
        case VK_DOWN: {
            if (!inPopup) {
                if (t.bar && key == VK_DOWN) SelectBarItem(t, t.barItem, true, true);
                return;
            }
            OpenPopup& p = t.popups.back();
            int step = key == VK_DOWN ? 1 : -1;
            int count = (int)Items(p.menu).size();
            if (!count) return;
            // With nothing selected, Down starts at the first row and Up at the last. Otherwise
            // the search starts one row on, so Down from row 4 of 5 begins at 0.
            int from =
                p.selected < 0 ? (step > 0 ? 0 : count - 1) : (p.selected + step + count) % count;
            int next = FirstSelectable(p.menu, from, step);
            if (next >= 0) SelectInPopup(t, t.popups.size() - 1, next);
            return;
        }
        case VK_RIGHT:
            if (inPopup) {
                OpenPopup& p = t.popups.back();
                std::vector<MenuItemRecord> items = Items(p.menu);
                // An item with a submenu takes the key even if it is greyed and the submenu stays
                // closed. Only other items let Right move along the bar.
                if (p.selected >= 0 && p.selected < (int)items.size() &&
                    items[(size_t)p.selected].submenu) {
                    OpenSelectedSubmenu(t, true);
                    return;
                }
            }
            if (t.bar) MoveBar(t, 1);
            return;
        case VK_LEFT:
            // In a nested submenu Left returns to the parent menu; with one drop-down open it
            // moves to the neighbouring bar item instead.
            if (t.popups.size() > 1) {
                ClosePopupsFrom(t, t.popups.size() - 1);
                return;
            }
            if (t.bar) MoveBar(t, -1);
            return;
        case VK_RETURN:
        case VK_SPACE:
            if (inPopup) {
                OpenPopup& p = t.popups.back();
                std::vector<MenuItemRecord> items = Items(p.menu);
                if (p.selected < 0 || p.selected >= (int)items.size()) return;
                if (items[(size_t)p.selected].submenu)
                    OpenSelectedSubmenu(t, true);
                else
                    Choose(t, items[(size_t)p.selected]);
            } else if (t.bar) {
                SelectBarItem(t, t.barItem, true, true);
            }
            return;
    }
    // A mnemonic of the innermost menu.
    char16_t c = (char16_t)key;
    // Virtual key codes equal the character codes for these two ranges only. Other codes can look
    // like letters, such as VK_F1, whose value is that of a lowercase p, so they are dropped
    // without a beep.
    if (!((c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9'))) return;
    HMENU menu = inPopup ? t.popups.back().menu : t.bar;
    if (!menu) return;
    std::vector<MenuItemRecord> items = Items(menu);
    for (size_t i = 0; i < items.size(); ++i) {
        // The first item with the letter wins, and later duplicates cannot be reached this way.
        if (Mnemonic(items[i].text) != c || (items[i].type & MFT_SEPARATOR)) continue;
        if (!inPopup) {
            SelectBarItem(t, (int)i, true, true);
        } else {
            SelectInPopup(t, t.popups.size() - 1, (int)i);
            if (items[i].submenu)
                OpenSelectedSubmenu(t, true);
            else
                Choose(t, items[i]);
        }
        return;
    }
    MessageBeep(0);
}

// The pop-up level and item under a screen point; level -1 for none.
std::pair<int, int> PopupItemAt(Tracker& t, POINT screen) {
    // Searched from the innermost outwards, because a submenu overlaps the edge of its parent. A
    // result with a level but item -1 means the pop-up's border, which differs from a point
    // outside all of them.
    for (int level = (int)t.popups.size() - 1; level >= 0; --level) {
        OpenPopup& p = t.popups[(size_t)level];
        RECT window;
        if (!GetWindowRect(p.window, &window) || !draw::Contains(window, screen)) continue;
        POINT local{screen.x - window.left, screen.y - window.top};
        for (size_t i = 0; i < p.layout.items.size(); ++i)
            if (draw::Contains(p.layout.items[i], local)) return {level, (int)i};
        return {level, -1};
    }
    return {-1, -1};
}

// Pop-ups are tested before the bar, so one that covers part of the bar gets the mouse there.
void HandleMouse(Tracker& t, UINT message, POINT screen) {
    auto [level, item] = PopupItemAt(t, screen);
    int barItem = (level < 0 && t.bar) ? MenuBarItemAt(t.owner, screen) : -1;
    bool down = message == WM_LBUTTONDOWN || message == WM_RBUTTONDOWN ||
                message == WM_NCLBUTTONDOWN || message == WM_NCRBUTTONDOWN ||
                message == WM_LBUTTONDBLCLK || message == WM_NCLBUTTONDBLCLK;
    bool up = message == WM_LBUTTONUP || message == WM_RBUTTONUP || message == WM_NCLBUTTONUP ||
              message == WM_NCRBUTTONUP;
    bool move = message == WM_MOUSEMOVE || message == WM_NCMOUSEMOVE;
    if (level >= 0) {
        if (item < 0) return;
        // Pop-ups deeper than the one under the pointer are closed: a hit on level 0 of three
        // keeps just the first.
        ClosePopupsFrom(t,
                        (size_t)level + 1 > t.popups.size() ? t.popups.size() : (size_t)level + 1);
        std::vector<MenuItemRecord> items = Items(t.popups[(size_t)level].menu);
        const MenuItemRecord& entry = items[(size_t)item];
        if (entry.type & MFT_SEPARATOR) return;
        SelectInPopup(t, (size_t)level, item);
        // Submenus open on hovering as well as on a press, with no row selected. Choosing waits
        // for the button's release, so pressing on the bar, dragging to an item and letting go
        // works in one movement.
        if (entry.submenu && (move || down)) OpenSelectedSubmenu(t, false);
        if (up) Choose(t, entry);
        return;
    }
    if (barItem >= 0) {
        // A second press on the open bar item closes its drop-down but leaves the item selected
        // and the loop running.
        if (down && barItem == t.barItem && t.barOpen) {
            ClosePopupsFrom(t, 0);
            t.barOpen = false;
            RepaintBar(t);
        } else if (down || (move && t.barOpen && barItem != t.barItem)) {
            SelectBarItem(t, barItem, true, false);
        }
        return;
    }
    if (down) t.done = true;  // a click outside the menus dismisses them
}

bool IsMouse(UINT message) {
    return (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
           (message >= WM_NCMOUSEMOVE && message <= 0x00A9);  // to WM_NCMBUTTONDBLCLK
}

// Expects the first pop-up or bar item to be set up already. On the way out it closes the pop-ups
// and puts back the tracker that was current before, so a nested menu can end without disturbing
// the outer one.
void Run(Tracker& t) {
    Tracker* outer = t_tracker;
    t_tracker = &t;
    HWND capture = t.popups.empty() ? t.owner : t.popups.front().window;
    SetCapture(capture);
    while (!t.done) {
        MSG msg;
        // The queue is polled, not waited on, so that the presenter is asked what to do when it
        // runs empty. It can let the loop wait for input, poll again or end the tracking.
        if (!PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            std::vector<HWND> windows;
            for (const OpenPopup& p : t.popups) windows.push_back(p.window);
            Presenter::IdleAnswer answer = CurrentPresenter().MenuIdle(windows);
            if (answer == Presenter::IdleAnswer::GiveUp) break;
            if (answer == Presenter::IdleAnswer::Wait) WaitMessage();
            continue;
        }
        if (msg.message == WM_QUIT) {
            // The quit message has been taken from the queue here, so it is posted again with its
            // exit code for the application's own loop.
            PostQuitMessage((int)msg.wParam);
            break;
        }
        if (msg.message == WM_KEYDOWN || msg.message == WM_SYSKEYDOWN) {
            HandleKey(t, msg.wParam);
        } else if (msg.message == WM_KEYUP || msg.message == WM_SYSKEYUP ||
                   msg.message == WM_CHAR || msg.message == WM_SYSCHAR) {
            // Keys are read as they go down; the rest of a stroke is dropped.
        } else if (IsMouse(msg.message)) {
            HandleMouse(t, msg.message, msg.pt);
        } else {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        // A message just handled may have destroyed the owner, which must then receive no further
        // menu messages from this loop.
        if (!IsWindow(t.owner)) break;
    }
    ClosePopupsFrom(t, 0);
    t.barItem = -1;
    t.barOpen = false;
    // Capture is released only if it is still the one set above; a window that took it in the
    // meantime keeps it.
    if (GetCapture() == capture) ReleaseCapture();
    // Comes before the repaint so that MenuBarHighlightOf no longer finds this tracker and the bar
    // is drawn without a highlight.
    t_tracker = outer;
    if (t.bar) RepaintBar(t);
}

LRESULT CALLBACK MenuWindowProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_PAINT: {
            PAINTSTRUCT ps;
            HDC dc = BeginPaint(hwnd, &ps);
            // A window with no entry in the tracker draws nothing, but BeginPaint and EndPaint
            // still validate it, which stops further WM_PAINT messages.
            if (OpenPopup* p = FindPopup(hwnd))
                PaintPopup(dc, p->menu, p->layout, p->selected, t_tracker->owner);
            EndPaint(hwnd, &ps);
            return 0;
        }
        case WM_MOUSEACTIVATE:
            return MA_NOACTIVATE;
        case WM_ERASEBKGND:
            // Reports the background as erased, because PaintPopup covers the whole area and a
            // separate erase would flicker.
            return 1;
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

// Sends WM_SYSCOMMAND ids of a maximised MDI child's menu to that child.
void Deliver(Tracker& t, HWND frame) {
    if (!t.command) return;
    // An id of 0xF060 goes to the maximised child as a system command, while 0x0065 goes to the
    // frame as WM_COMMAND. Both are posted, so they are handled after the menu code has returned.
    if (t.command >= kFirstSystemCommand && t.systemTarget) {
        PostMessageW(t.systemTarget, WM_SYSCOMMAND, t.command, 0);
        return;
    }
    PostMessageW(frame, WM_COMMAND, MAKEWPARAM(t.command, 0), 0);
}

}  // namespace

void RegisterMenuWindowClass() {
    RegisterSystemClass(u"#32768", MenuWindowProc, CS_SAVEBITS | CS_DBLCLKS, 0, IDC_ARROW,
                        COLOR_MENU);
}

// PaintMenuBar asks here which item to highlight. The answer is the default value unless this
// thread is tracking that very frame's bar; a free pop-up does not count.
MenuBarHighlight MenuBarHighlightOf(HWND frame) {
    if (!t_tracker || t_tracker->owner != frame || !t_tracker->bar) return MenuBarHighlight{};
    return MenuBarHighlight{t_tracker->barItem, t_tracker->barOpen};
}

UINT TrackPopupLoop(HMENU menu, UINT flags, POINT at, HWND owner, bool notify) {
    Tracker t;
    t.owner = owner;
    t.flags = flags;
    t.notify = notify;
    Tracker* outer = t_tracker;
    // Set before OpenMenu because the pop-up is painted as it opens. Run saves and restores this
    // same pointer, so the earlier tracker is put back here.
    t_tracker = &t;
    OpenMenu(t, menu, 0, at, nullptr, false);
    Run(t);
    t_tracker = outer;
    // When the loop stops early, for a quit message, a presenter that gives up or a destroyed
    // owner, done is still false and the result is 0.
    return t.done ? t.command : 0;
}

// The menu bar of `frame`, entered from the keyboard (key: a mnemonic, or 0
// for the first item) or by a click at a screen point.
void TrackMenuBar(HWND frame, bool mouse, WPARAM key, POINT at) {
    HMENU bar = GetMenu(frame);
    // A second entry on the same thread is refused while a tracker is current, so the bar is not
    // tracked twice at once.
    if (!bar || t_tracker || !GetMenuItemCount(bar)) return;
    if (mouse) {
        // The buttons of a maximised MDI child sit in the bar but are no items.
        RECT area = MenuBarScreenRect(frame);
        HDC dc = GetDC(nullptr);
        MenuBarLayout layout = LayOutMenuBar(dc, bar, frame, area.right - area.left);
        ReleaseDC(nullptr, dc);
        if (layout.maximisedChild) {
            POINT p{at.x - area.left, at.y - area.top};
            UINT command = draw::Contains(layout.minimise, p)  ? SC_MINIMIZE
                           : draw::Contains(layout.restore, p) ? SC_RESTORE
                           : draw::Contains(layout.close, p)   ? SC_CLOSE
                                                               : 0;
            if (command) {
                // A click on one of these buttons is complete in itself: the command is posted to
                // the child and no menu loop is entered.
                PostMessageW(layout.maximisedChild, WM_SYSCOMMAND, command, 0);
                return;
            }
        }
    }
    Tracker t;
    t.owner = frame;
    t.bar = bar;
    t.notify = true;
    {
        HDC dc = GetDC(nullptr);
        RECT area = MenuBarScreenRect(frame);
        t.systemTarget = LayOutMenuBar(dc, bar, frame, area.right - area.left).maximisedChild;
        ReleaseDC(nullptr, dc);
    }
    SendMessageW(frame, WM_ENTERMENULOOP, FALSE, 0);
    // The owner hears of the menu before any item is selected or measured for display, so it can
    // bring its items up to date first.
    SendMessageW(frame, WM_INITMENU, (WPARAM)bar, 0);
    t_tracker = &t;
    if (mouse) {
        int item = MenuBarItemAt(frame, at);
        if (item >= 0) SelectBarItem(t, item, true, false);
    } else if (key) {
        // HandleKey compares with capital letters, so a typed f (0x66) becomes F (0x46).
        HandleKey(t, (key >= u'a' && key <= u'z') ? key - u'a' + u'A' : key);
        if (t.barItem < 0) t.done = true;  // no item has that mnemonic
    } else {
        int first = 0;
        // If the bar holds only separators, the index runs past the end, SelectBarItem ignores it
        // and no loop is started.
        std::vector<MenuItemRecord> items = Items(bar);
        while (first < (int)items.size() && (items[(size_t)first].type & MFT_SEPARATOR)) ++first;
        SelectBarItem(t, first, false, false);
    }
    // Cleared so that Run saves null as the tracker to put back. Until here it had to be set for
    // the first drop-down and the highlight to be painted.
    t_tracker = nullptr;
    // Skipped when nothing was selected, for example after a click between items or an unknown
    // mnemonic. The closing messages below are sent all the same, to pair with WM_ENTERMENULOOP.
    if (!t.done && t.barItem >= 0) Run(t);
    ClosePopupsFrom(t, 0);
    RepaintBar(t);
    // Flags of 0xFFFF with no menu handle are the standard sign that the menu has closed.
    SendMessageW(frame, WM_MENUSELECT, MAKEWPARAM(0, 0xFFFF), 0);
    SendMessageW(frame, WM_EXITMENULOOP, FALSE, 0);
    Deliver(t, frame);
}

// DefWindowProc's part: the keys that enter the menu bar.  Returns true when
// the message was taken.
bool MenuKeyDefault(HWND hwnd, UINT message, WPARAM wParam) {
    HWND top = GetAncestor(hwnd, GA_ROOT);
    switch (message) {
        case WM_SYSKEYDOWN:
            if ((wParam == VK_MENU || wParam == VK_F10)) {
                t_lonelyMenuKey = (int)wParam;
                return false;
            }
            // Another key pressed with Alt cancels the lone stroke: after Alt down, F down and Alt
            // up, the release no longer enters the menu bar.
            t_lonelyMenuKey = 0;
            return false;
        case WM_KEYDOWN:
            t_lonelyMenuKey = 0;
            return false;
        case WM_SYSKEYUP:
            if ((int)wParam == t_lonelyMenuKey && (wParam == VK_MENU || wParam == VK_F10)) {
                t_lonelyMenuKey = 0;
                if (GetMenu(top)) SendMessageW(top, WM_SYSCOMMAND, SC_KEYMENU, 0);
                return true;
            }
            return false;
        case WM_SYSCHAR:
            t_lonelyMenuKey = 0;
            // Alt with Space is left to the caller, and so are characters for a window without a
            // menu.
            if (wParam == VK_SPACE || !GetMenu(top)) return false;
            // The character travels in lParam; the lone Alt or F10 above sends 0 there, which
            // stands for no mnemonic.
            SendMessageW(top, WM_SYSCOMMAND, SC_KEYMENU, (LPARAM)wParam);
            return true;
    }
    return false;
}

}  // namespace platform::user

using namespace platform::user;

// Looks first through the pop-ups open on this thread, whatever hwnd is, and then at the bar of
// hwnd. The result is in screen coordinates.
BOOL GetMenuItemRect(HWND hwnd, HMENU menu, UINT item, LPRECT rect) {
    if (!rect) return FALSE;
    if (t_tracker)
        for (OpenPopup& p : t_tracker->popups)
            if (p.menu == menu && item < p.layout.items.size()) {
                RECT window;
                GetWindowRect(p.window, &window);
                *rect = p.layout.items[item];
                draw::Offset(rect, window.left, window.top);
                return TRUE;
            }
    if (!hwnd || GetMenu(hwnd) != menu) return FALSE;
    RECT bar = MenuBarScreenRect(hwnd);
    HDC dc = GetDC(nullptr);
    MenuBarLayout layout = LayOutMenuBar(dc, menu, hwnd, bar.right - bar.left);
    ReleaseDC(nullptr, dc);
    // An item that did not fit on the bar has an empty rectangle and is reported as a failure, as
    // is an index past the end.
    if (item >= layout.items.size() || layout.items[item].right <= layout.items[item].left)
        return FALSE;
    *rect = layout.items[item];
    draw::Offset(rect, bar.left, bar.top);
    return TRUE;
}
