// Dropped files as a display presenter (and the tests) hand them over.
#pragma once

#include <string>
#include <vector>

#include "platform/win32.h"

namespace platform::shell::internal {

// Records the paths (already in the system's "Z:\…" form) as a drop and posts
// WM_DROPFILES to `window`.  Null, and nothing posted, when the window does not
// accept files or the message cannot be posted.
HDROP PostDroppedFiles(HWND window, std::vector<std::u16string> paths);

}  // namespace platform::shell::internal
