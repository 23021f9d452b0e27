// INTERIM: the DDE server answers no transaction, and the tray hand-over only
// hides the frame, until the DDE server and the input-assistant pieces of the
// devices are built.
#include "app/globals.h"
#include "devices/shell_services.h"

HDDEDATA CALLBACK DdeServerCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
    return nullptr;
}

void HideFrameToTray() {
    if (g_hwndFrame) ShowWindow(g_hwndFrame, SW_HIDE);
}
