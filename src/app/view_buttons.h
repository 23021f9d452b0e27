// Rows of small icon buttons drawn inside the top and bottom edges of the
// track view and the score view, built from the toolbar command table, and
// the tab background drawn behind a group of them.  The painters draw them;
// this file places them, follows the pointer over them and runs their
// commands.  User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// One in-view icon button.
struct ViewIconButton {
    uint8_t group;          // 0 top row, 1 bottom row, 2 second top row
    int32_t x, y;           // within the row
    int32_t width, height;  // 22 x 22
    HICON icon;
    int32_t state;    // 0 normal, 1 under the pointer, 2 pressed
    int32_t command;  // WM_COMMAND posted to the frame; 0: ToolbarButtonAction(key)
    uint16_t helpId;  // tooltip tool id and text
    int32_t key;      // row of g_toolbarCommands
};

// The score view's buttons and how many are in use.
constexpr int kScoreViewButtons = 16;
extern ViewIconButton g_scoreViewButtons[kScoreViewButtons];
extern int32_t g_scoreViewButtonCount;

// The status text of the button under the pointer, kept while no audio
// operation or playback runs (64 characters).
extern WCHAR g_viewButtonStatusText[64];

// Appends a button of the key's row in g_toolbarCommands (no icon, command
// or help when the key is missing) at x + 1, y 1, state 0, and registers its
// tooltip with the view's tooltip window (SetToolbarTooltip of the view).
// Only the score view's and the track view's arrays are known; count is
// in/out.
void AddViewIconButton(ViewIconButton* buttons, int32_t* count, int group, int x, int key);
// Registers every button's tooltip again at the button's current place.
void LayoutViewIconButtons(ViewIconButton* buttons, int32_t count);
// The button's rectangle in the view's client pixels (the track view's
// horizontal scroll added to x, as its hover passes content x); false
// when the button's row is not shown.
bool ViewIconButtonRect(const ViewIconButton* buttons, int index, RECT* rect);
// Sets the states from the pointer (x as the view's hover passes it),
// repaints the view when they changed and, in the track view, follows the
// side panels too.  True when the pointer is over a button or a side-panel
// element.
bool HoverViewIconButtons(ViewIconButton* buttons, int count, int x, int y);
// A click: a track-view side-panel element under the pointer takes it;
// otherwise (not for the secondary click) the first button under the
// pointer posts its command to the frame or runs ToolbarButtonAction.
// False when nothing took the click.
bool ApplyViewPanelClick(ViewIconButton* buttons, int count, bool secondary);

// Fills the tab-shaped background behind the buttons of `group` on
// g_hdcCurrent, moved by (xOffset, yOffset) pixels (trackview/side_panels.cpp).
void PanelTabBackground(const ViewIconButton* buttons, int count, int group, int xOffset,
                        int yOffset);
