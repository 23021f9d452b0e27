// The level meter's picture, painted through the redraw dispatcher.
// User-interface thread, inside a paint of the meter.
#pragma once

#include "platform/win32/types.h"

// Paints the whole meter (bars, texts) off screen and copies it to dc at the
// client origin; a failed bitmap paints nothing.
void DrawMeterTimeRuler(HDC dc, const RECT* update);
