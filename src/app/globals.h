// Window and handle globals of the application shell that the desktop library
// reads.
#pragma once

#include "platform/win32/types.h"

// The main frame window: owner of every message box; null before it exists.
// Written by the user-interface thread at start-up, read from any thread.
extern HWND g_hwndFrame;
// The MDI client of the frame (DefFrameProc's client); null before it exists.
extern HWND g_hwndMdiClient;
// The program's module instance: the key of every resource load.  Set by the
// program entry before anything loads a resource.
extern HINSTANCE g_hInstance;
