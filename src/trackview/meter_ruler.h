// The level-meter window's time ruler, painted through the redraw dispatcher.
// User-interface thread, inside a paint.
#pragma once

#include "platform/win32/types.h"

// Paints the meter's time ruler into its own bitmap on dc over the update
// rectangle.
void DrawMeterTimeRuler(HDC dc, const RECT* update);
