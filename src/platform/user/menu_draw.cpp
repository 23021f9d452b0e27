// Layout and painting of the menu bar and of pop-up menus in the classic look.
#include "platform/user/internal/menu_draw.h"

#include <algorithm>

#include "platform/user/draw/theme.h"
#include "platform/user/internal/metrics.h"
#include "platform/user/internal/windows.h"

namespace platform::user {

namespace {

// Turns menu item records into rectangles and paints from those rectangles, for the menu bar and
// for pop-ups. Rectangles are matched to items by index, so a layout holds one entry for each
// item, hidden ones included. The bar's layout is worked out afresh by both the painting and the
// hit test, which keeps clicks in step with what is drawn, while a pop-up's layout is made once
// and handed to the painter by the caller. Layout coordinates start at the top left of the bar or
// pop-up; callers add the screen or window offset. Owner-drawn items are measured and painted
// through messages, so application code can run in the middle of both.
constexpr int kBarPadding = 7;    // each side of a bar item's text
constexpr int kPopupBorder = 3;   // raised edge plus one pixel of face
constexpr int kCheckColumn = 18;  // room for the check mark left of the text
constexpr int kArrowColumn = 18;  // room for the submenu arrow right of the text
constexpr int kAcceleratorGap = 12;
constexpr int kSeparatorHeight = 9;
constexpr int kMdiButtonWidth = 16, kMdiButtonHeight = 14;

// Recognised by shape: the bitmap flag is set, but there is no bitmap handle and there is a
// submenu. An ordinary bitmap item has a handle and fails the test.
bool IsMdiSystemItem(const MenuItemRecord& item) {
    return (item.type & MFT_BITMAP) && !item.bitmap && item.submenu;
}

// The maximised MDI child whose system menu sits in `frame`'s bar, if any.
HWND MaximisedChildOf(HWND frame) {
    for (HWND child : ChildrenOf(frame)) {
        bool client;
        {
            // The lock covers the lookup alone and is released before the SendMessageW below. A
            // window procedure may call back into code that takes this mutex, which is not
            // recursive.
            std::lock_guard<std::mutex> lock(S().mutex);
            WindowRecord* w = FindLocked(child);
            client = w && IsMdiClientLocked(*w);
        }
        if (!client) continue;
        BOOL maximised = FALSE;
        HWND active = (HWND)SendMessageW(child, WM_MDIGETACTIVE, 0, (LPARAM)&maximised);
        // The first MDI client settles the answer: if its active child is not maximised the result
        // is null, and later children are not asked.
        return active && maximised ? active : nullptr;
    }
    return nullptr;
}

// The part before the tab, so "Open\tCtrl+O" gives "Open". Without a tab, find returns npos and
// substr takes the whole text.
std::u16string Label(const MenuItemRecord& item) {
    return item.text.substr(0, item.text.find(u'\t'));
}

}  // namespace

// Tries the small icon from the window, then from its class, then the big icon from each in the
// same order. The first handle found is used.
void PaintSmallIcon(HDC dc, HWND hwnd, const RECT& rect) {
    HICON icon = (HICON)SendMessageW(hwnd, WM_GETICON, 0, 0);
    if (!icon) icon = (HICON)GetClassLongPtrW(hwnd, GCLP_HICONSM);
    if (!icon) icon = (HICON)SendMessageW(hwnd, WM_GETICON, 1, 0);
    if (!icon) icon = (HICON)GetClassLongPtrW(hwnd, GCLP_HICON);
    int size = std::min(rect.right - rect.left, rect.bottom - rect.top);
    // The icon is a square no larger than the shorter side of the rectangle, capped at kSmallIcon
    // and then centred, so a wide item does not stretch it.
    size = std::min(size, (int)metrics::kSmallIcon);
    int x = (rect.left + rect.right - size) / 2, y = (rect.top + rect.bottom - size) / 2;
    if (icon && DrawIconEx(dc, x, y, icon, size, size, 0, nullptr, DI_NORMAL)) return;
    // No picture: a plain window symbol keeps the place recognisable.
    RECT box{x + 1, y + 2, x + size - 1, y + size - 2};
    draw::Fill(dc, box, draw::Sys(COLOR_WINDOW));
    draw::Frame(dc, box, draw::Sys(COLOR_BTNTEXT));
    draw::Fill(dc, RECT{box.left, box.top, box.right, box.top + 3}, draw::Sys(COLOR_ACTIVECAPTION));
}

// Places items from left to right in coordinates relative to the bar. An item that does not fit
// still gets an entry, because callers use the index in layout.items as the menu position.
MenuBarLayout LayOutMenuBar(HDC dc, HMENU bar, HWND frame, int width) {
    MenuBarLayout layout;
    std::vector<MenuItemRecord> items = MenuItems(bar);
    int right = width;
    // Space for the three buttons is reserved whenever the system item comes first, even if no
    // maximised child is found; in that case maximisedChild stays null and PaintMenuBar draws no
    // buttons.
    if (!items.empty() && IsMdiSystemItem(items[0])) {
        layout.maximisedChild = MaximisedChildOf(frame);
        int top = (metrics::kMenuBar - kMdiButtonHeight) / 2;
        // The buttons are placed from the right. For a width of 400, close spans 382 to 398,
        // restore 364 to 380 and minimise 348 to 364, and the items must end by 346.
        layout.close = RECT{width - 2 - kMdiButtonWidth, top, width - 2, top + kMdiButtonHeight};
        layout.restore = RECT{layout.close.left - 2 - kMdiButtonWidth, top, layout.close.left - 2,
                              top + kMdiButtonHeight};
        layout.minimise = RECT{layout.restore.left - kMdiButtonWidth, top, layout.restore.left,
                               top + kMdiButtonHeight};
        right = layout.minimise.left - 2;
    }
    int x = 0;
    for (const MenuItemRecord& item : items) {
        int w;
        if (IsMdiSystemItem(item))
            w = metrics::kSmallIcon + 4;
        else if (item.type & MFT_SEPARATOR)
            w = 6;
        else if (item.type & MFT_OWNERDRAW) {
            // Width and height start at zero, so an owner that does not answer gets an item of
            // padding alone, 14 pixels wide.
            MEASUREITEMSTRUCT measure{ODT_MENU, 0, item.id, 0, 0, item.data};
            SendMessageW(frame, WM_MEASUREITEM, 0, (LPARAM)&measure);
            w = (int)measure.itemWidth + 2 * kBarPadding;
        } else {
            w = draw::TextSize(dc, Label(item), draw::UiFont()).cx + 2 * kBarPadding;
        }
        // A hidden item does not advance x, so a narrower one after it can still be shown. With
        // right at 346 and x at 320, a width of 40 is dropped but a following 20 fits. The test on
        // x lets the first item appear even when it is too wide.
        if (x + w > right && x > 0) {
            layout.items.push_back(RECT{0, 0, 0, 0});  // past the end: not shown
            continue;
        }
        // The last pixel row of the bar is left out of the item; MenuBarItemAt adds it back for
        // clicks.
        layout.items.push_back(RECT{x, 0, x + w, metrics::kMenuBar - 1});
        x += w;
    }
    return layout;
}

void PaintMenuBar(HDC dc, HMENU bar, HWND frame, const RECT& area) {
    draw::FillSys(dc, area, COLOR_MENU);
    MenuBarLayout layout = LayOutMenuBar(dc, bar, frame, area.right - area.left);
    std::vector<MenuItemRecord> items = MenuItems(bar);
    MenuBarHighlight highlight = MenuBarHighlightOf(frame);
    // The items are fetched again after the layout, and measuring may have run application code
    // that changed the menu. Checking both sizes keeps the index valid in either list.
    for (size_t i = 0; i < items.size() && i < layout.items.size(); ++i) {
        RECT r = layout.items[i];
        if (r.right <= r.left) continue;
        draw::Offset(&r, area.left, area.top);
        const MenuItemRecord& item = items[i];
        bool hot = highlight.item == (int)i;
        if (IsMdiSystemItem(item)) {
            if (layout.maximisedChild) PaintSmallIcon(dc, layout.maximisedChild, r);
            continue;
        }
        if (item.type & MFT_SEPARATOR) continue;
        // An open item looks pressed in, and one that is merely selected looks raised. The label
        // below moves one pixel right and down with the pressed look.
        if (hot) DrawEdge(dc, &r, highlight.open ? BDR_SUNKENOUTER : BDR_RAISEDINNER, BF_RECT);
        if (item.type & MFT_OWNERDRAW) {
            // For menus the window field of this structure carries the menu handle, hence the
            // cast. The rectangle has already been moved to the coordinates of dc.
            DRAWITEMSTRUCT drawItem{ODT_MENU,
                                    0,
                                    item.id,
                                    ODA_DRAWENTIRE,
                                    (hot ? (UINT)ODS_SELECTED : 0u) |
                                        ((item.state & MFS_GRAYED) ? (UINT)ODS_GRAYED : 0u),
                                    (HWND)bar,
                                    dc,
                                    r,
                                    item.data};
            SendMessageW(frame, WM_DRAWITEM, 0, (LPARAM)&drawItem);
            continue;
        }
        RECT text = r;
        if (hot && highlight.open) draw::Offset(&text, 1, 1);
        draw::Text(dc, Label(item), text, DT_SINGLELINE | DT_VCENTER | DT_CENTER, draw::UiFont(),
                   draw::Sys(COLOR_MENUTEXT), (item.state & MFS_GRAYED) != 0);
    }
    if (layout.maximisedChild) {
        RECT buttons[3] = {layout.minimise, layout.restore, layout.close};
        draw::CaptionKind kinds[3] = {draw::CaptionKind::Minimise, draw::CaptionKind::Restore,
                                      draw::CaptionKind::Close};
        for (int i = 0; i < 3; ++i) {
            draw::Offset(&buttons[i], area.left, area.top);
            draw::CaptionButton(dc, buttons[i], kinds[i], false);
        }
    }
}

// Gives an empty rectangle for an unknown window, a child window, a minimised one or one without a
// menu. It takes the state lock itself, so the caller must not hold it.
RECT MenuBarScreenRect(HWND frame) {
    std::lock_guard<std::mutex> lock(S().mutex);
    WindowRecord* w = FindLocked(frame);
    if (!w || (w->style & WS_CHILD) || !w->menu || (w->style & WS_MINIMIZE)) return RECT{};
    RECT screen = ScreenRectLocked(*w);
    POINT origin = ClientOriginLocked(*w);
    RECT in = ClientInsetsLocked(*w);
    // The bar sits right above the client edge and the client area.
    int edges = ((w->exStyle & WS_EX_CLIENTEDGE) ? metrics::kClientEdge : 0) +
                ((w->exStyle & WS_EX_STATICEDGE) ? metrics::kStaticEdge : 0);
    // Worked upwards from the client area: with the client origin at y 100 and edges of 2 pixels,
    // the bar ends at 98 and starts kMenuBar pixels higher.
    int bottom = origin.y - edges;
    int frameWidth = in.left - edges - ((w->style & WS_VSCROLL) ? 0 : 0);
    return RECT{screen.left + frameWidth, bottom - metrics::kMenuBar, screen.right - frameWidth,
                bottom};
}

// Returns the item index, or -1 for a point outside the bar or on no item. A frame without a bar
// gives an empty rectangle, which the first test rejects for every point.
int MenuBarItemAt(HWND frame, POINT screen) {
    RECT bar = MenuBarScreenRect(frame);
    if (screen.x < bar.left || screen.x >= bar.right || screen.y < bar.top ||
        screen.y >= bar.bottom)
        return -1;
    // The screen's device context serves only to measure text here; nothing is drawn on it.
    HDC dc = GetDC(nullptr);
    MenuBarLayout layout = LayOutMenuBar(dc, GetMenu(frame), frame, bar.right - bar.left);
    ReleaseDC(nullptr, dc);
    POINT p{screen.x - bar.left, screen.y - bar.top};
    for (size_t i = 0; i < layout.items.size(); ++i) {
        const RECT& r = layout.items[i];
        // The extra pixel covers the row that the layout leaves free under each item. A hidden
        // item has left and right both zero, so no x can match it.
        if (p.x >= r.left && p.x < r.right && p.y >= r.top && p.y < r.bottom + 1) return (int)i;
    }
    return -1;
}

// Works in two passes: the first measures each item and collects the widest parts of each column,
// the second places the rows. A column's width is known only after its last row, so the passes
// cannot be merged.
PopupLayout LayOutPopup(HDC dc, HMENU menu, HWND owner) {
    PopupLayout layout;
    std::vector<MenuItemRecord> items = MenuItems(menu);
    // Columns: each starts at a break; widths are those of the widest row.
    struct Column {
        // Both ends are inclusive, and the columns together cover the items in order without gaps.
        size_t first, last;
        int labelWidth = 0, acceleratorWidth = 0, ownerWidth = 0, height = 0;
    };
    std::vector<Column> columns;
    std::vector<int> heights(items.size(), 0);
    for (size_t i = 0; i < items.size(); ++i) {
        const MenuItemRecord& item = items[i];
        // The first item opens a column with or without a break flag, so a break on item 0 does
        // not leave an empty column in front.
        if (columns.empty() || (i > 0 && (item.type & (MFT_MENUBREAK | MFT_MENUBARBREAK))))
            columns.push_back(Column{i, i});
        Column& c = columns.back();
        c.last = i;
        int h;
        if (item.type & MFT_SEPARATOR) {
            h = kSeparatorHeight;
        } else if (item.type & MFT_OWNERDRAW) {
            MEASUREITEMSTRUCT measure{ODT_MENU, 0, item.id, 0, 0, item.data};
            SendMessageW(owner, WM_MEASUREITEM, 0, (LPARAM)&measure);
            // At least one pixel, so a row whose owner gives no height still has a place that can
            // be hit.
            h = std::max(1, (int)measure.itemHeight);
            c.ownerWidth = std::max(c.ownerWidth, (int)measure.itemWidth);
        } else if ((item.type & MFT_BITMAP) && item.bitmap) {
            BITMAP bm{};
            GetObjectW(item.bitmap, sizeof bm, &bm);
            // One spare pixel above and one below the picture; PaintPopup draws it one pixel down
            // and in.
            h = bm.bmHeight + 2;
            c.ownerWidth = std::max(c.ownerWidth, (int)bm.bmWidth);
        } else {
            size_t tab = item.text.find(u'\t');
            c.labelWidth = std::max(
                c.labelWidth, (int)draw::TextSize(dc, item.text.substr(0, tab), draw::UiFont()).cx);
            // Without this check npos + 1 would wrap to 0, and the whole label would be measured
            // as an accelerator.
            if (tab != std::u16string::npos)
                c.acceleratorWidth =
                    std::max(c.acceleratorWidth,
                             (int)draw::TextSize(dc, item.text.substr(tab + 1), draw::UiFont()).cx);
            h = metrics::kMenuBar - 2;
        }
        heights[i] = h;
        c.height += h;
    }
    layout.items.resize(items.size());
    int x = kPopupBorder, tallest = 0;
    for (const Column& c : columns) {
        int textWidth =
            c.labelWidth + (c.acceleratorWidth ? kAcceleratorGap + c.acceleratorWidth : 0);
        // With labels up to 80 wide and accelerators up to 40, the text needs 80 + 12 + 40 = 132
        // and the row 18 + 132 + 18 = 168. An owner-drawn item or bitmap 200 wide would raise the
        // column to 200.
        int w = std::max(kCheckColumn + textWidth + kArrowColumn, c.ownerWidth);
        // The four pixels make room for the dividing line that PaintPopup draws. The test on x
        // skips the first column, which has nothing to its left.
        if (x > kPopupBorder) x += (items[c.first].type & MFT_MENUBARBREAK) ? 4 : 0;
        int y = kPopupBorder;
        for (size_t i = c.first; i <= c.last; ++i) {
            layout.items[i] = RECT{x, y, x + w, y + heights[i]};
            y += heights[i];
        }
        tallest = std::max(tallest, c.height);
        x += w;
    }
    // One column 168 wide and 60 high gives a window of 174 by 66. An empty menu gives 6 by 6, the
    // border alone.
    layout.size = SIZE{x + kPopupBorder, tallest + 2 * kPopupBorder};
    return layout;
}

// Paints from the layout it is given without measuring again, so the layout must belong to this
// menu. A selected value of -1 matches no row.
void PaintPopup(HDC dc, HMENU menu, const PopupLayout& layout, int selected, HWND owner) {
    RECT all{0, 0, layout.size.cx, layout.size.cy};
    draw::FillSys(dc, all, COLOR_MENU);
    DrawEdge(dc, &all, EDGE_RAISED, BF_RECT);
    std::vector<MenuItemRecord> items = MenuItems(menu);
    for (size_t i = 0; i < items.size() && i < layout.items.size(); ++i) {
        const MenuItemRecord& item = items[i];
        RECT r = layout.items[i];
        bool hot = (int)i == selected && !(item.type & MFT_SEPARATOR);
        bool grey = (item.state & MFS_GRAYED) != 0;
        if (i > 0 && (item.type & MFT_MENUBARBREAK)) {
            // Lies in the gap left by LayOutPopup: if the earlier column ends at 171, this one
            // starts at 175 and the line takes 172 to 174.
            RECT line{r.left - 3, kPopupBorder, r.left - 1, layout.size.cy - kPopupBorder};
            DrawEdge(dc, &line, EDGE_ETCHED, BF_LEFT);
        }
        if (item.type & MFT_SEPARATOR) {
            RECT line{r.left + 1, (r.top + r.bottom) / 2 - 1, r.right - 1,
                      (r.top + r.bottom) / 2 + 1};
            DrawEdge(dc, &line, EDGE_ETCHED, BF_TOP);
            continue;
        }
        // The owner paints the whole row, highlight and check mark included, so this branch leaves
        // before any of the drawing below.
        if (item.type & MFT_OWNERDRAW) {
            DRAWITEMSTRUCT drawItem{ODT_MENU,
                                    0,
                                    item.id,
                                    ODA_DRAWENTIRE,
                                    (hot ? (UINT)ODS_SELECTED : 0u) |
                                        (grey ? (UINT)ODS_GRAYED : 0u) |
                                        ((item.state & MFS_CHECKED) ? (UINT)ODS_CHECKED : 0u),
                                    (HWND)menu,
                                    dc,
                                    r,
                                    item.data};
            SendMessageW(owner, WM_DRAWITEM, 0, (LPARAM)&drawItem);
            continue;
        }
        if (hot) draw::FillSys(dc, r, COLOR_HIGHLIGHT);
        COLORREF ink = draw::Sys(hot ? COLOR_HIGHLIGHTTEXT : COLOR_MENUTEXT);
        // A greyed row under the highlight is written in plain grey ink. An unselected greyed row
        // is instead marked as disabled in the MenuText call below.
        if (hot && grey) ink = draw::Sys(COLOR_GRAYTEXT);
        if (item.state & MFS_CHECKED) {
            RECT mark{r.left, r.top, r.left + kCheckColumn, r.bottom};
            if (item.type & MFT_RADIOCHECK)
                draw::RadioDot(dc, mark, grey ? draw::Sys(COLOR_GRAYTEXT) : ink);
            else
                draw::CheckMark(dc, mark, grey ? draw::Sys(COLOR_GRAYTEXT) : ink);
        }
        if ((item.type & MFT_BITMAP) && item.bitmap) {
            HDC source = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(source, item.bitmap);
            BITMAP bm{};
            GetObjectW(item.bitmap, sizeof bm, &bm);
            BitBlt(dc, r.left + 1, r.top + 1, bm.bmWidth, bm.bmHeight, source, 0, 0, SRCCOPY);
            // The old object goes back first, because the bitmap should not still be selected when
            // its device context is deleted.
            SelectObject(source, old);
            DeleteDC(source);
        } else {
            RECT text{r.left + kCheckColumn, r.top, r.right - kArrowColumn, r.bottom};
            draw::MenuText(dc, item.text, text, ink, grey && !hot);
        }
        if (item.submenu) {
            RECT arrow{r.right - kArrowColumn, r.top, r.right - 4, r.bottom};
            draw::Arrow(dc, arrow, draw::Direction::Right, grey ? draw::Sys(COLOR_GRAYTEXT) : ink);
        }
    }
}

}  // namespace platform::user
