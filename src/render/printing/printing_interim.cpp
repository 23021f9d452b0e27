// INTERIM: the print loop and its page geometry are not built (see
// printing.h).
#include "render/printing/printing.h"
#include "render/view/transform.h"

PrinterGeometry PrinterPageGeometry(HDC printer) {
    PrinterGeometry geometry{};
    const int width = printer ? GetDeviceCaps(printer, HORZRES) : 0;
    const int height = printer ? GetDeviceCaps(printer, VERTRES) : 0;
    const double scale = DeviceScaleFactor();
    geometry.viewportExtent = {width > 0 ? width : 1, height > 0 ? height : 1};
    geometry.windowExtent = {static_cast<LONG>(geometry.viewportExtent.cx * scale),
                             static_cast<LONG>(geometry.viewportExtent.cy * scale)};
    geometry.shift = {0, 0};
    return geometry;
}
