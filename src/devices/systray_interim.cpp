// INTERIM: the notification-area object without its window, icon or menu;
// only the global instance that the library's start-up makes and destroys.
// The devices subsystem replaces this with the tray of the hidden modes.
#include "devices/systray.h"

CSystemTray* g_systemTray = nullptr;  // made and destroyed by the library start-up

void CSystemTray::Initialise() {
    if (!g_systemTray) g_systemTray = new CSystemTray;
}

void CSystemTray::Destroy() {
    delete g_systemTray;
    g_systemTray = nullptr;
}
