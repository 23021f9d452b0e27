// What a test reset clears in each part of the window manager (lock held).
#pragma once

#include "platform/win32.h"

namespace platform::user {
void ResetClassesLocked();
void ResetMenusLocked();
void ResetAcceleratorsLocked();
void ResetSystemLocked();
void SetSystemColorLocked(int index, COLORREF color);
}  // namespace platform::user
