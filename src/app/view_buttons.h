// The in-view icon buttons of the score view, owned by the shell, and the tab
// background drawn behind a group of them.  User-interface thread.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// One in-view icon button (the view's 40-byte record).
struct ViewIconButton {
    uint8_t group;
    uint8_t reserved[3];
    int32_t x, y;  // pixels of the view
    HICON icon;
    int32_t state;  // 0 normal, 1 hot, 2 pressed
    HBITMAP backgrounds[3];
};

// The score view's buttons and how many are in use.
constexpr int kScoreViewButtons = 16;
extern ViewIconButton g_scoreViewButtons[kScoreViewButtons];
extern int32_t g_scoreViewButtonCount;

// Fills the tab-shaped background behind the buttons of `group` on
// g_hdcCurrent, moved by (xOffset, yOffset) pixels.
void PanelTabBackground(const ViewIconButton* buttons, int count, int group, int xOffset,
                        int yOffset);
// Calls so far, for tests of the page painter.
extern int32_t g_panelTabBackgroundCalls;
