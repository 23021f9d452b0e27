// INTERIM: services of the shell's score windows that the score view calls,
// until the shell builds the rhythm-error view.  User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// The rhythm-error view of the score window (below 10: closed).
extern HWND g_hwndRhythmErrorView;
