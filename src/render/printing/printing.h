// Printing of the score: the Print command, its page loop and the printer
// page's mapping.  User-interface thread; the page painter is called without
// g_paintMutex (the painters take no lock).
#pragma once

#include "platform/win32/types.h"

// The Print command of the score window, and the score's Save As PDF.
// Saves the current page's data; with no outputPath asks for the printer
// and the page range, with one prints every page into that file (the
// internal path form) without asking.  Prints each page of the range with the page painter at zoom
// 1 with g_printing set; Escape stops after the page in hand.  The zoom, g_printing, the current
// page with its data and the view rows are back as they were on every way out, a throw included,
// and the printer DC is deleted.  True when every page asked for was sent (or Escape stopped the
// job); false when the dialog was cancelled or the printer failed, which is told to the user
// (string 10288).  The job takes the score's name (see ScoreDocumentName in the source).
bool PrintScore(const WCHAR* outputPath = nullptr);

// The printer page's isotropic mapping for a page paint: the window and
// viewport extents, and the shift of the page origin in score units.  The
// page with its fixed margins is fitted into the printable area, never
// enlarged, centred horizontally and placed at the top.
struct PrinterGeometry {
    SIZE windowExtent;
    SIZE viewportExtent;
    POINT shift;
};
// Also sets g_pageUnitFactorX and g_pageUnitFactorY (24 / g_staffSpace).
// A printer or page without size gives a one-to-one mapping at the device
// scale with no shift.
PrinterGeometry PrinterPageGeometry(HDC printer);
