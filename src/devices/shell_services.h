// The devices' services the program entry and the frame set-up call.
#pragma once

#include "platform/win32.h"

// The DDE command server's callback (DDEML calls it on the user-interface
// thread).
HDDEDATA CALLBACK DdeServerCallback(UINT type, UINT format, HCONV conversation, HSZ topic, HSZ item,
                                    HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2);
// The capture pump: serves the capture buffer's notification; negative on
// failure.
int MVRecordCapturedDataThread();
// INTERIM: how often the pump ran (the pump has nothing to serve yet).
extern int g_capturePumpRuns;
// Releases the segment player made at start-up.
void ReleaseSegmentPlayer();
// Hides the frame into the notification area (hidden starts).
void HideFrameToTray();
