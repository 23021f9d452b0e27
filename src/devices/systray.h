// The notification-area object.
#pragma once

class CSystemTray {
public:
    // Makes the one global instance (g_systemTray) during the library's
    // start-up; Destroy removes it at exit.
    static void Initialise();
    static void Destroy();
};

// The global instance; null before start-up and after exit.
extern CSystemTray* g_systemTray;
