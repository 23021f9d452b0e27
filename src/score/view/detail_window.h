// The detail window: the current page's picture unscaled around the object
// being worked on.  User-interface thread, inside a paint.
#pragma once

#include "platform/win32/types.h"

// Paints the detail window into `dc` (its client area, window pixels).
void PaintDetailWindow(int originX, int originY, HDC dc, const RECT* update);
