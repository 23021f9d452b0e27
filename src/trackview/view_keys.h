// The track view's keyboard commands: note navigation and extension, the
// transposing keys, deletion, the time-range clipboard, undo and redo,
// playback and recording control and the Escape cascade.
//
// User-interface thread.  Model changes take g_modelMutex; the transposing
// keys take it a second time inside the batch that BeginNoteBatch opened.
// Refusals are silent.
#pragma once

#include <cstdint>

// A TranslateKey code routed to the track view (or an Edit-menu command's
// code).  True for Home and End; false for every other code, handled or not.
bool OnWaveviewKey(int32_t code);

// The last code the handler saw and how many it saw (the frame's routing
// tests read them).
extern int32_t g_lastWaveviewKey;
extern int32_t g_waveviewKeyCount;
