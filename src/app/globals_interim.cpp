// INTERIM: the shell's frame, MDI client and instance globals, defined here until the
// application shell (program entry, frame window) is built; nothing sets them
// yet, so message boxes have no owner and strings load from the null instance.
#include "app/globals.h"

HWND g_hwndFrame = nullptr;
HWND g_hwndMdiClient = nullptr;
HINSTANCE g_hInstance = nullptr;
