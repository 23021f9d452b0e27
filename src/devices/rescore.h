// Rescore: the current score rebuilt from the staves and voices chosen in the
// Rescore dialog's rows (g_staffLabels, in the order the user arranged them),
// on the chosen paper.  The staves become temporary tracks appended after the
// project's own, Create Score lays them out, and only those tracks are
// removed again: the user's transcription and its audio stay as they were.
// User-interface thread only.
#pragma once

#include <cstdint>

// Centisecond clock (Clock_Centiseconds) of the last write of the score
// backup "_BackupFile_" by a Rescore.
extern int32_t g_lastScoreBackupClock;

// Rebuilds the score from rows 0 .. rowCount - 1 of g_staffLabels.  pageSize:
// width and height in inches; portrait, else landscape.  Before the score is
// replaced it becomes a score undo step and the backup file.  False, with the
// score unchanged, when no row is chosen, when the project's tracks and the
// chosen staves would not fit the track slots (a message says so), when the
// conversion is refused, and when the new score got no pages (the old one is
// back from the undo step).  Automatic page margins are off afterwards in
// every case.
bool RescoreFromStaves(uint32_t rowCount, const float* pageSize, bool portrait);
