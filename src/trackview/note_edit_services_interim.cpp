// Stand-ins for the track view services that the note edits call.
#include <algorithm>

#include "devices/audio_state.h"
#include "engine/analysis_setup.h"
#include "model/globals.h"
#include "trackview/trackview_state.h"

NoteRecord g_noteBackup = {};
