// Small rules shared by the score's document and view files.
#pragma once

#include <cstdint>

#include "app/globals.h"
#include "platform/win32.h"

// Below this much free disk space the score's page and undo files are not written.
inline constexpr uint32_t kLowDiskBytes = 0x400000;

// A window that is there now: a real handle the presenter still knows.
inline bool WindowExists(HWND window) {
    return IsRealHandle(window) && IsWindow(window);
}
