// The devices' services the program entry and the frame set-up call.
#pragma once

#include "platform/win32.h"

// The DDE command server's callback (DDEML calls it on the user-interface
// thread).
HDDEDATA CALLBACK DdeServerCallback(UINT type, UINT format, HCONV conversation, HSZ topic, HSZ item,
                                    HDDEDATA data, ULONG_PTR data1, ULONG_PTR data2);
// The capture pump (capture.h): serves the capture buffer's notification; 0
// normally, 1 when nothing records or the capture failed.
int MVRecordCapturedDataThread();
// Releases the segment player made at start-up (midi_playback.cpp).
void ReleaseSegmentPlayer();
// Hides the frame into the notification area (hidden starts).
void HideFrameToTray();
