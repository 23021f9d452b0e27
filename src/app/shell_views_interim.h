// INTERIM: what the stand-ins of the shell's views and toolbars record, for
// their callers' tests; goes with the stand-ins when the shell is built.
#pragma once

#include "app/globals.h"

extern MouseEvent g_lastMouseEvent;
extern int32_t g_mouseEventCount;
extern int32_t g_toolbarHoverClears;
// Appends a button with the command to the toolbar's table; its index.
int AddToolbarButtonInterim(HWND toolbar, int command);
void ClearToolbarButtonsInterim();
int ToolbarButtonStateInterim(HWND toolbar, int button);
