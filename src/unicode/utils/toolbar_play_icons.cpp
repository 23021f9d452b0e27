// The score toolbar's transport button follows the score playback.
#include "app/globals.h"
#include "app/toolbars.h"
#include "unicode/utils/icons.h"

// Finds the button by its picture: one showing another of the three icons is switched. With state
// 1, buttons showing icon 0 or 2 change and the rest stay. The view is repainted only after a
// change.
void Toolbar_SetPlayIcons(int state) {
    if (state < 0 || state > 2) return;
    HICON icons[3];
    for (int i = 0; i < 3; ++i) icons[i] = ToolbarIcon(kPlayIcons[i]);
    if (!icons[state]) return;
    int count = 0;
    ToolbarButton* buttons = ToolbarButtonsOfWindow(g_hwndScoreToolbar, &count);
    bool changed = false;
    for (int i = 0; buttons && i < count; ++i) {
        ToolbarButton& b = buttons[i];
        if (!b.icon || b.icon == icons[state]) continue;
        // The button's icon is non-null here, so a failed icon lookup cannot match it.
        if (b.icon != icons[0] && b.icon != icons[1] && b.icon != icons[2]) continue;
        b.icon = icons[state];
        changed = true;
    }
    if (changed && IsRealHandle(g_hwndScoreView) && IsWindowVisible(g_hwndScoreView))
        InvalidateRect(g_hwndScoreView, nullptr, FALSE);
}
