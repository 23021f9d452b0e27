// How the shell's notifications reach a window: tray-icon clicks as the
// icon's callback message, drops as WM_DROPFILES.
// INTERIM: the window manager's PostMessage does not exist yet; until it does,
// posted messages are only recorded (platform::testing::ShellPostedMessages).
// Switch PostWindowMessage over to PostMessageW then.
#pragma once

#include "platform/win32/types.h"

namespace platform::shell::internal {

bool PostWindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace platform::shell::internal
