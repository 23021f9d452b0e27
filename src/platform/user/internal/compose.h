// One picture of a top-level window as a screen would show it.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/win32.h"

namespace platform::user {

struct ComposedPicture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;  // 0x00RRGGBB, rows top-down
};

// Paints the frames still waiting for WM_NCPAINT (windows of the calling
// thread), then composes the window's surface with those of its visible
// descendants, bottom of the z-order first, each clipped to its parent's
// client area.  Empty for no window.
ComposedPicture ComposeWindow(HWND topLevel);

}  // namespace platform::user
