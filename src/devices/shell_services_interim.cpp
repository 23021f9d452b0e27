// INTERIM: the capture pump has nothing to serve, and the tray hand-over only
// hides the frame, until the capture and input-assistant pieces of the
// devices are built.
#include "app/globals.h"
#include "devices/shell_services.h"

int g_capturePumpRuns = 0;
int g_capturePumpResult = 0;

int MVRecordCapturedDataThread() {
    ++g_capturePumpRuns;
    return g_capturePumpResult;
}

void HideFrameToTray() {
    if (g_hwndFrame) ShowWindow(g_hwndFrame, SW_HIDE);
}
