// Icons as GDI sees them: a colour bitmap and a monochrome mask.  The
// resource loader (window manager) registers each icon it makes.
#pragma once

#include "platform/win32/types.h"

namespace platform::gdi {

// The icon's images: `mask` 1 bit per pixel (1 = transparent), `colour`
// 32-bit; the bitmaps stay owned by the caller.  Null `colour`: the mask's
// lower half is the image (monochrome icons).
void RegisterIcon(HICON icon, HBITMAP colour, HBITMAP mask);
void UnregisterIcon(HICON icon);

}  // namespace platform::gdi
