// Stand-ins for the track view services that the note edits call.
#include <algorithm>

#include "devices/audio_state.h"
#include "engine/analysis_setup.h"
#include "model/globals.h"
#include "trackview/trackview_state.h"

NoteRecord g_noteBackup = {};

double WaveviewXToTime(int32_t x) {
    const double scale = static_cast<double>(g_trackViewZoom) * g_viewPixelsPerSecond;
    if (!(scale > 0)) return 0.0;
    return (x + static_cast<double>(g_trackViewScrollX) -
            (g_trackLabelWidth + 2 * g_trackLaneMargin + 82) + 1) /
           scale;
}
