// INTERIM: the input-assistant mode is not built yet.  The service records
// its call and does nothing else.
#include "devices/score_playback.h"

DeviceCalls g_deviceCalls;
void ToggleApplicationMode() {
    ++g_deviceCalls.toggleMode;
}
