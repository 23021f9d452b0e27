// How the shell's notifications reach a window: tray-icon clicks as the
// icon's callback message, drops as WM_DROPFILES.
// INTERIM: until the window manager's PostMessageW is merged, posted messages
// are only recorded (platform::testing::ShellPostedMessages).  Switch
// PostWindowMessage over to PostMessageW then (and keep the record for tests).
#pragma once

#include "platform/win32/types.h"

namespace platform::shell::internal {

bool PostWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform::shell::internal
