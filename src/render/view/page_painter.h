// The page painter: paints the current page and rebuilds the object table and
// the row tables (render.h).  User-interface thread only.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// Repaint-all flag: called over a 100 x 100 area with it to rebuild the tables.
constexpr uint32_t kPaintRepaintAll = 1;
void PaintScorePage(HDC hdc, const RECT* area, uint32_t flags);
