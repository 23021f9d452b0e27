// Where a bar-timed playback or export of the tracks starts.
#pragma once

// The bar position (fractional, from 0) of the selection's start: the time
// selection's start, else the lowest selected note's, else 0; at or past
// the current track's end, the time selection's start bar (0 when none).
// User-interface thread.
float PlaybackStartBar();
