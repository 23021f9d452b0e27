// INTERIM: see score_view_services_interim.h.
#include "app/score_view_services_interim.h"

HWND g_hwndRhythmErrorView;
int32_t g_keypadSyncCalls;

void SyncKeypadToSelection() {
    ++g_keypadSyncCalls;
}

int HoverViewIconButtons(const void*, int32_t, int32_t, int32_t) {
    return 0;
}
