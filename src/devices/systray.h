// The notification-area object.
#pragma once

#include "platform/win32/types.h"

class CSystemTray {
public:
    // Makes the one global instance (g_systemTray) during the library's
    // start-up; Destroy removes it at exit.
    static void Initialise();
    static void Destroy();
    // The notification-area callback (the frame's WM_APP + 10).
    // INTERIM: notes its call only (devices/frame_commands_interim.cpp).
    LRESULT HandleTrayMessage(WPARAM wParam, LPARAM lParam);
};

// The global instance; null before start-up and after exit.
extern CSystemTray* g_systemTray;
