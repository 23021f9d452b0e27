// Saving the tracks outside the project document: the MIDI files of the
// tracks, and the automatic backup of the track part.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// Write the tracks as a Standard MIDI File through the track MIDI writer:
// note times on the performance grid (Score), or with the pitch and loudness
// detail of each note (Performance).  False while audio is opened or
// recorded or MIDI is recorded, or when the writer wrote nothing.  Called on
// the user-interface thread and, for a plug-in session's result files, on the
// wave-data thread.
// INTERIM: the Save As dialog's selected-time-only choice is not built (the
// whole tracks are written) and the saved path and title are not remembered.
bool SaveTracksMidiScore(const WCHAR* path);
bool SaveTracksMidiPerformance(const WCHAR* path);

// Writes the automatic project backup "_MVBackupFile_" in the shared work
// folder (quiet, backup header) when the current track has frames.  Unforced
// (the track view's timer) it waits for the "Auto save period" since the last
// backup and writes nothing while playback (also paused), recording, opening
// or another audio job, or a track-view drag runs.  Forced (end of a
// transcription, a new track, a MIDI recording's end) it first warns (message
// 10017) when less than 4 MiB are free.  Nothing is written while audio is
// opened.  A failed write leaves the previous backup as it was.  Any thread
// for the forced call (the wave-data thread at the end of a run).
void AutoBackup(BOOL force);
// Centisecond clock of the last backup (or skipped write); 0 at start.
extern uint32_t g_lastBackupClock;
// Backups written, for the callers' tests.
extern uint32_t g_autoBackups;
