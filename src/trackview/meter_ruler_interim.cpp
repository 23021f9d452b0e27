// INTERIM: the level meter is not built; its time ruler draws nothing.
#include "trackview/meter_ruler.h"

void DrawMeterTimeRuler(HDC, const RECT*) {}
