// INTERIM: the timing-error painter is not built (timing_errors.h).
#include "render/painters/timing_errors.h"

int g_timingErrorPaints = 0;

void PaintTimingErrors(bool) {
    ++g_timingErrorPaints;
}
