// INTERIM: services of the shell's score windows that the score view calls,
// until the shell builds the rhythm-error view, the keypad and the in-view
// icon buttons.  User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// The rhythm-error view of the score window (below 10: closed).
extern HWND g_hwndRhythmErrorView;
// Makes the keypad show the selected element; counts its calls only.
void SyncKeypadToSelection();
extern int32_t g_keypadSyncCalls;
// 1 when the point lies on one of the view's icon buttons; there are none yet.
int HoverViewIconButtons(const void* buttons, int32_t count, int32_t x, int32_t y);
