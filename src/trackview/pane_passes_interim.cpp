// INTERIM: see PaintPitchPaneNotes and PaintLanePane in waveview_paint.h.
#include "trackview/waveview_paint.h"

void PaintPitchPaneNotes(WaveviewPaint&) {}

void PaintLanePane(WaveviewPaint&) {}
