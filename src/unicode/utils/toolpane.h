// Floating tool panes over the MDI client, anchored to one of its corners,
// and the status field's text.  User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

struct ToolPane {
    HWND window;
    int32_t xOffset, yOffset;  // from the anchor corner of the MDI client's window rectangle
    int32_t width, height;     // client size
    uint8_t corner;            // 0 top-left, 1 top-right, 2 bottom-left, 3 bottom-right
    uint8_t alpha;             // opacity of a layered pane
    uint8_t thickFrame;
    uint8_t systemMenu;
    HWND parent;
    HINSTANCE instance;
    // Where a caption drag began (recorded by the shell's mouse dispatch):
    // the pane's left and top and the cursor, in screen coordinates.
    int32_t dragLeft, dragTop;
    POINT dragCursor;
};

// The keypad palette's class: its margin is 12 and its sizes are client sizes.
extern const WCHAR kKeypadClass[];

HWND ToolPane_Create(ToolPane* pane, const WCHAR* className, const WCHAR* title);
void ToolPane_Place(ToolPane* pane);
void ToolPane_Resize(ToolPane* pane, int32_t width, int32_t height);
void ToolPane_Drag(ToolPane* pane);

// The last status text (256 characters).
extern WCHAR g_statusText[256];
int StatusBar_SetTextId(UINT id);
