// INTERIM: the tray hand-over only hides the frame, until the input-assistant
// pieces of the devices are built.
#include "app/globals.h"
#include "devices/shell_services.h"

void HideFrameToTray() {
    if (g_hwndFrame) ShowWindow(g_hwndFrame, SW_HIDE);
}
