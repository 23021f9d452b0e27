// Marks on bars whose voices do not fill the time signature.
// User-interface thread, inside a paint.
#pragma once

// Walks the page and marks bad bars; draws only with `draw`.
// INTERIM: the timing-error painter is not built; counts its calls only.
void PaintTimingErrors(bool draw);
extern int g_timingErrorPaints;
