// Printing of the score.  User-interface thread.
#pragma once

#include "platform/win32/types.h"

// The printer page's mapping for a page paint: the window and viewport
// extents and the shift of the page origin (score units).
struct PrinterGeometry {
    SIZE windowExtent;
    SIZE viewportExtent;
    POINT shift;
};
// INTERIM: the print loop is not built.  Maps the printable area one to one
// at the device scale (window extent = viewport extent x the device scale)
// with no shift.
PrinterGeometry PrinterPageGeometry(HDC printer);
