// The owner-drawn items of the score menu's barline (52000-52006) and symbol
// (54000-54008) pop-ups.  The frame passes WM_MEASUREITEM and WM_DRAWITEM
// here; user-interface thread, during menu tracking.
#pragma once

#include "platform/win32.h"

// The barline pictures, one 25 x 27 cell per barline item (id - 52000);
// made by InitInstance, null before.
extern HIMAGELIST g_hBarlineImages;
constexpr UINT kBarlineBitmap = 266;

// Symbols 25 x 35, barlines 25 x 27; false for other items.
bool MeasureSymbolMenuItem(MEASUREITEMSTRUCT* item);
// Paints the item; true for barline items only (symbol items are painted
// all the same).
bool DrawSymbolMenuItem(const DRAWITEMSTRUCT* item);
