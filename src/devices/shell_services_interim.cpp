// INTERIM: the DDE server answers no transaction, the capture pump has
// nothing to serve, and the tray hand-over only hides the frame, until the DDE
// server, the capture and input-assistant pieces of the devices are built.
#include "app/globals.h"
#include "devices/shell_services.h"

HDDEDATA CALLBACK DdeServerCallback(UINT, UINT, HCONV, HSZ, HSZ, HDDEDATA, ULONG_PTR, ULONG_PTR) {
    return nullptr;
}

int g_capturePumpRuns = 0;
int g_capturePumpResult = 0;

int MVRecordCapturedDataThread() {
    ++g_capturePumpRuns;
    return g_capturePumpResult;
}

void HideFrameToTray() {
    if (g_hwndFrame) ShowWindow(g_hwndFrame, SW_HIDE);
}
