// Saving the tracks outside the project document: the MIDI files and score
// exports of the tracks with the choices of their Save dialog, and the
// automatic backup of the track part.
#pragma once

#include <cstdint>

#include "platform/win32/types.h"

// The track window's Save As choices, kept for the next dialog (the run
// only; the timing choice is the stored "MV Save Timing", g_trackSaveTiming):
// which tracks the MIDI writer takes (0 current track, 1 selected tracks,
// 2 all tracks; initially 2), and whether only the selected time is written.
// User-interface thread.
extern int32_t g_midiExportTrackChoice;
extern uint8_t g_trackSaveSelectedTimeOnly;
// The path of the last file written by each MIDI saver; their titles (the
// name without folder and extension) are the model's g_sourceTitles at the
// indexes below, which the track window's caption shows.
enum : int { kTitleScore = 0, kTitlePerformance = 1, kTitleSonivell = 2, kTitleMusicXml = 3 };
extern WCHAR g_trackMidiPaths[3][MAX_PATH];
// Set while a caption update waits (RequestCaptionUpdate).
extern uint8_t g_captionPending;

// Write the tracks as a Standard MIDI File through the track MIDI writer,
// with the pitch and loudness detail of each note (Performance) or without
// it (Score); with the selected-time-only choice, the selection's time
// range.  False while audio is opened or recorded or MIDI is recorded, or
// when the writer wrote nothing (it reports why).  On success the path and
// title are remembered.  Called on the user-interface thread and, for a
// plug-in session's result files, on the wave-data thread.
bool SaveTracksMidiScore(const WCHAR* path);
bool SaveTracksMidiPerformance(const WCHAR* path);
// The tracks with bar-quantised times; with the selected-time-only choice
// from the playback start bar to the selection's end bar.
bool SaveTracksMidiQuantised(const WCHAR* path);

// Builds a score from the tracks for an export (the score stays closed to
// the user).  False, after message 11507, while a created score with pages
// is open; also false when no page could be built.
bool CreateTemporaryScore();
// A score from the tracks written as a score document, or sent to one of
// the outside notation programs; the temporary score is closed afterwards.
void SaveTracksAsScoreFile(const WCHAR* path);
void SendTracksToDerevuva();
void SendTracksToTessaly();

// Asks the track window to show its caption again: nothing while notes go
// out live to the virtual MIDI device; 0 clears the pending value, another
// value is kept when none is pending.
void RequestCaptionUpdate(uint8_t pending);

// The hook of the track window's Save dialog (templates 1131 and 1291).
UINT_PTR CALLBACK WaveviewSaveAsHook(HWND hook, UINT message, WPARAM wParam, LPARAM lParam);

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
