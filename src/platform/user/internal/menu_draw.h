// Laying out and drawing menus: the menu bar in a window's non-client area and
// the pop-up menu windows of the tracking loop (menu_tracking.cpp).
#pragma once

#include <vector>

#include "platform/user/internal/menus.h"

namespace platform::user {

// The menu bar of `frame`: item rectangles relative to the bar's top-left, and
// the buttons of a maximised MDI child at the bar's right end.
struct MenuBarLayout {
    std::vector<RECT> items;  // one per item, empty rectangles for hidden ones
    HWND maximisedChild = nullptr;
    RECT minimise{}, restore{}, close{};
};
MenuBarLayout LayOutMenuBar(HDC dc, HMENU bar, HWND frame, int width);
// Draws the bar into `area` (window DC coordinates).
void PaintMenuBar(HDC dc, HMENU bar, HWND frame, const RECT& area);

// The item of the bar under a screen point, or -1.
int MenuBarItemAt(HWND frame, POINT screen);
// The bar's rectangle in screen coordinates (empty when there is no bar).
RECT MenuBarScreenRect(HWND frame);

// The bar item the tracking loop shows as selected (-1 none) and whether its
// drop-down is open, for the painter.
struct MenuBarHighlight {
    int item = -1;
    bool open = false;
};
MenuBarHighlight MenuBarHighlightOf(HWND frame);

// A pop-up's rows in its window's client coordinates.
struct PopupLayout {
    SIZE size{0, 0};
    std::vector<RECT> items;
};
PopupLayout LayOutPopup(HDC dc, HMENU menu, HWND owner);
void PaintPopup(HDC dc, HMENU menu, const PopupLayout& layout, int selected, HWND owner);

// Draws the small icon of a window (its own, else its class's) in `rect`.
void PaintSmallIcon(HDC dc, HWND hwnd, const RECT& rect);

}  // namespace platform::user
