// The window manager, resources, dialogs and controls (USER32, COMCTL32,
// COMDLG32 as the system uses them).  Split by concern; this header gathers them.
// Text calls are the wide forms; the unsuffixed names refer to them.
#pragma once

#include "platform/win32/user/controls.h"
#include "platform/win32/user/dialogs.h"
#include "platform/win32/user/input.h"
#include "platform/win32/user/menus.h"
#include "platform/win32/user/system.h"
#include "platform/win32/user/windows.h"
